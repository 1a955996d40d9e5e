// An agent that answers a GET with an error-status: the request delivers nothing, the terminal
// names the status and its index, the loss is reported once while it lasts, and the link stays
// up because the agent answered. An agent that answers tooBig gets the request in halves, and
// the device keeps asking in the sizes that worked.
#include "tests/core/snmpproto/SnmpTestWorld.h"
#include "tests/snmp/SnmpdRunner.h"
#include "tests/snmp/TestAgent.h"

#include "core/errors/TerminalData.h"
#include "snmp/ErrorStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

using snmptest::TTestAgent;

std::string AgentErrorLine(const char* name, int32_t index) {
    return Ansi("Агент SNMP ответил ошибкой: ") + name + Ansi(" Индекс = ") + std::to_string(index);
}

// Seven INTEGER variables 99999.20.k.0 = k * 10, and a table 99999.30: size 3, rows k * 100.
const char* const Requests = R"(<snmp_dlm_driver>
  <snmp_device device_name="seven">
    <snmp_request>
      <v oid="1.3.6.1.4.1.99999.20.1.0" vx_address="1"/>
      <v oid="1.3.6.1.4.1.99999.20.2.0" vx_address="2"/>
      <v oid="1.3.6.1.4.1.99999.20.3.0" vx_address="3"/>
      <v oid="1.3.6.1.4.1.99999.20.4.0" vx_address="4"/>
      <v oid="1.3.6.1.4.1.99999.20.5.0" vx_address="5"/>
      <v oid="1.3.6.1.4.1.99999.20.6.0" vx_address="6"/>
      <v oid="1.3.6.1.4.1.99999.20.7.0" vx_address="7"/>
    </snmp_request>
  </snmp_device>
  <snmp_device device_name="two requests">
    <snmp_request>
      <v oid="1.3.6.1.4.1.99999.20.1.0" vx_address="1"/>
      <v oid="1.3.6.1.4.1.99999.20.2.0" vx_address="2"/>
    </snmp_request>
    <snmp_request>
      <v oid="1.3.6.1.4.1.99999.20.3.0" vx_address="3"/>
    </snmp_request>
  </snmp_device>
  <snmp_device device_name="table">
    <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.30.1.0">
      <r oid="1.3.6.1.4.1.99999.30.2.%d" vx_address="10"/>
      <r oid="1.3.6.1.4.1.99999.30.2.%d" vx_address="11"/>
      <r oid="1.3.6.1.4.1.99999.30.2.%d" vx_address="12"/>
      <r oid="1.3.6.1.4.1.99999.30.2.%d" vx_address="13"/>
    </snmp_request>
  </snmp_device>
  <snmp_device device_name="present and missing">
    <snmp_request>
      <v oid="1.3.6.1.4.1.99999.1.1.0" vx_address="1"/>
      <v oid="1.3.6.1.4.1.99999.77.1.0" vx_address="2"/>
    </snmp_request>
  </snmp_device>
</snmp_dlm_driver>)";

std::vector<TTagSpec> Tags() {
    std::vector<TTagSpec> tags;
    for (int32_t address : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13}) {
        tags.push_back(NumericTag("SNMP1", address));
    }
    return tags;
}

class SnmpErrorStatus : public TSnmpWorld {
protected:
    void SetUp() override {
        ASSERT_TRUE(Agent.Start());
        for (int k = 1; k <= 7; ++k) {
            Agent.SetValue("1.3.6.1.4.1.99999.20." + std::to_string(k) + ".0", snmp::TagInteger,
                           std::to_string(k * 10));
        }
        Agent.SetValue("1.3.6.1.4.1.99999.30.1.0", snmp::TagInteger, "3");
        for (int k = 1; k <= 3; ++k) {
            Agent.SetValue("1.3.6.1.4.1.99999.30.2." + std::to_string(k), snmp::TagInteger,
                           std::to_string(k * 100));
        }
        InstallRequests(Requests);
        MakeBlock(Tags());
        Block->AddDynamicTag("LINK");
    }

    TSNMP_Device* AgentDevice(const std::string& type, const std::string& version) {
        std::vector<std::pair<std::string, std::string>> properties = {
            {"IPPort", Agent.PortText()},
            {"RequestType", type},
            {"TimeOut", "1000"},
            {"SNMPVersion", version},
            {"VarConnectStateName", "LINK"}};
        if (version == "SNMPv3") {
            properties.insert(properties.end(), {{"SNMP_V3_UserName", "agentuser"},
                                                 {"SNMP_V3_Password", "agentauthpass"},
                                                 {"SNMPv3_Privacy_Password", "agentprivpass"},
                                                 {"SNMPv3_Flag", "AuthPriv"},
                                                 {"V3Auth", "AuthSHA1"},
                                                 {"V3Priv", "PrivAES"}});
        }
        return AddDevice(properties);
    }

    // Polls once with an empty queue; the values it queued.
    std::vector<std::pair<int32_t, float>> PollValues(TSNMP_Device* device, bool& result) {
        Received.FreeAll();
        result = Poll(device);
        return Queued(Received);
    }

    std::vector<std::pair<int32_t, std::string>> Reports() const {
        return Block->Reporter->Reports();
    }

    TTestAgent Agent;
};

const std::vector<std::pair<int32_t, float>> SevenValues = {
    {1, 10.0f}, {2, 20.0f}, {3, 30.0f}, {4, 40.0f}, {5, 50.0f}, {6, 60.0f}, {7, 70.0f}};

TEST_F(SnmpErrorStatus, ErrorStatusDeliversNothingKeepsTheLinkAndIsReportedOncePerEpisode) {
    TSNMP_Device* device = AgentDevice("two requests", "SNMPv2c");
    bool ok = false;
    ASSERT_EQ(PollValues(device, ok).size(), 3u);
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(Block->DynamicValue("LINK"), 0.0f);

    // Each row: the status the agent answers from now on and the reports expected in all; each
    // of the two requests reports its own refusal once.
    struct TStep {
        int32_t Status;
        const char* Name;
        size_t Reports;
    };
    const TStep steps[] = {
        {snmp::ErrorStatusGenErr, "genErr", 2},         // starts: reported
        {snmp::ErrorStatusGenErr, "genErr", 2},         // continues: not again
        {snmp::ErrorStatusGenErr, "genErr", 2},         //
        {snmp::ErrorStatusNoSuchName, "noSuchName", 4}, // another status: a new episode
        {0, nullptr, 4},                                // cleared
        {snmp::ErrorStatusGenErr, "genErr", 6},         // came back: reported again
        {snmp::ErrorStatusTooBig, "tooBig", 8},         // one variable cannot be split
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name != nullptr ? step.Name : "cleared");
        Agent.ForceErrorStatus = step.Status;
        const auto values = PollValues(device, ok);
        EXPECT_TRUE(ok) << device->RequestTerminal.GetText();
        // The agent answered: the link stays up.
        EXPECT_TRUE(device->LinkUp);
        EXPECT_FLOAT_EQ(Block->DynamicValue("LINK"), 0.0f);
        const auto reports = Reports();
        ASSERT_EQ(reports.size(), step.Reports);
        if (step.Status == 0) {
            EXPECT_EQ(values.size(), 3u);
            continue;
        }
        EXPECT_TRUE(values.empty());
        // Both requests are refused: a line for each in every poll, and the poll goes on to
        // the second request after the first was refused.
        const auto lines = TerminalLines(device);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), AgentErrorLine(step.Name, 1)), 2)
            << device->RequestTerminal.GetText();
        EXPECT_EQ(reports.back().first, -11);
        EXPECT_EQ(reports.back().second, "SNMP agent: " + AgentErrorLine(step.Name, 1));
    }
}

TEST_F(SnmpErrorStatus, Version1NoSuchNameFromSnmpd) {
    snmptest::TSnmpdRunner snmpd;
    ASSERT_TRUE(snmpd.Start(snmptest::StandardSnmpdConfig())) << snmpd.Log();
    // The same request in v2c delivers the present variable (the missing one is an exception
    // value); in v1 the agent refuses the whole GET naming the second variable.
    struct TCase {
        const char* Version;
        std::vector<std::pair<int32_t, float>> Values;
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {"SNMPv2c", {{1, -42.0f}}, {}},
        {"SNMPv1", {}, {AgentErrorLine("noSuchName", 2)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Version);
        Devices.FreeAll();
        TSNMP_Device* device = AddDevice({{"IPPort", snmpd.PortText()},
                                          {"RequestType", "present and missing"},
                                          {"TimeOut", "2000"},
                                          {"SNMPVersion", c.Version},
                                          {"VarConnectStateName", "LINK"}});
        for (int poll = 0; poll < 2; ++poll) {
            bool ok = false;
            EXPECT_EQ(PollValues(device, ok), c.Values);
            EXPECT_TRUE(ok) << device->RequestTerminal.GetText();
            EXPECT_FLOAT_EQ(Block->DynamicValue("LINK"), 0.0f);
            for (const std::string& line : c.Lines) {
                EXPECT_TRUE(HasLine(device, line)) << device->RequestTerminal.GetText();
            }
        }
        EXPECT_EQ(Reports().size(), c.Lines.size()); // once, not on the second poll
    }
}

TEST_F(SnmpErrorStatus, TooBigSplitsTheRequestUntilEveryVariableArrivesAndKeepsTheSplit) {
    for (const char* version : {"SNMPv1", "SNMPv2c", "SNMPv3"}) {
        SCOPED_TRACE(version);
        Devices.FreeAll();
        Agent.MaxVariables = 3;
        TSNMP_Device* device = AgentDevice("seven", version);
        bool ok = false;
        Agent.ClearRequestSizes();
        EXPECT_EQ(PollValues(device, ok), SevenValues) << device->RequestTerminal.GetText();
        EXPECT_TRUE(ok);
        EXPECT_TRUE(Reports().empty()); // the split answered everything: nothing to report
        const auto first = Agent.RequestSizes();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.front(), 7u); // the whole request was tried first

        // Later polls ask in the sizes the agent takes: every GET at most three variables,
        // each variable asked once, nothing refused.
        for (int poll = 0; poll < 2; ++poll) {
            Agent.ClearRequestSizes();
            EXPECT_EQ(PollValues(device, ok), SevenValues);
            const auto sizes = Agent.RequestSizes();
            EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), size_t(0)), 7u);
            for (size_t size : sizes) {
                EXPECT_LE(size, 3u);
            }
        }
        // The agent takes more again: the device keeps its smaller requests.
        Agent.MaxVariables = 0;
        Agent.ClearRequestSizes();
        EXPECT_EQ(PollValues(device, ok), SevenValues);
        EXPECT_GT(Agent.RequestSizes().size(), 1u);
    }
}

TEST_F(SnmpErrorStatus, TooBigOnTableRowsSplitsAndKeepsRowOrder) {
    TSNMP_Device* device = AgentDevice("table", "SNMPv2c");
    Agent.MaxVariables = 2; // the size request passes; size + three rows does not
    bool ok = false;
    const std::vector<std::pair<int32_t, float>> expected = {
        {10, 3.0f}, {11, 100.0f}, {12, 200.0f}, {13, 300.0f}};
    for (int poll = 0; poll < 2; ++poll) {
        EXPECT_EQ(PollValues(device, ok), expected) << device->RequestTerminal.GetText();
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(Reports().empty());
}

} // namespace
