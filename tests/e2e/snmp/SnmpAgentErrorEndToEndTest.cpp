// Agents' error answers to GETs through the real server and the shared block: an SNMPv1 agent's
// noSuchName (a private snmpd) leaves that request's tag alone while the other request's values
// arrive, the link-state tag stays up and the error section gets one report however many polls
// see it; an agent that answers tooBig above three variables (the loopback test agent) gets the
// request in smaller GETs and every variable arrives.
#include "tests/common/DriverConfig.h"
#include "tests/e2e/common/ServerHost.h"
#include "tests/snmp/SnmpdRunner.h"
#include "tests/snmp/TestAgent.h"

#include "core/intercom/IntercomInterface.h"
#include "platform/AnsiText.h"
#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const Requests = R"(<snmp_dlm_driver>
  <snmp_device device_name="v1 missing">
    <snmp_request>
      <v oid="1.3.6.1.4.1.99999.1.1.0" vx_address="1"/>
    </snmp_request>
    <snmp_request>
      <v oid="1.3.6.1.4.1.99999.1.1.0" vx_address="2"/>
      <v oid="1.3.6.1.4.1.99999.77.1.0" vx_address="3"/>
    </snmp_request>
  </snmp_device>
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
</snmp_dlm_driver>)";

constexpr float Initial = -12345.0f;

class SnmpAgentErrorEndToEnd : public TServerHost {
protected:
    void SetUp() override {
        TServerHost::SetUp();
        ASSERT_TRUE(Snmpd.Start(snmptest::StandardSnmpdConfig())) << Snmpd.Log();
        ASSERT_TRUE(Small.Start());
        Small.MaxVariables = 3;
        for (int k = 1; k <= 7; ++k) {
            Small.SetValue("1.3.6.1.4.1.99999.20." + std::to_string(k) + ".0", snmp::TagInteger,
                           std::to_string(k * 10));
        }
        WriteFile("Plinvar.xml", Requests);

        testconfig::TSnmpDevice missing;
        missing.Name = "Old agent";
        missing.Prefix = "SNMP1";
        missing.Port = Snmpd.PortText();
        missing.Version = "SNMPv1";
        missing.RequestType = "v1 missing";
        missing.Link = "SNMP1_LINK";
        missing.RetryCount = 0;
        testconfig::TSnmpDevice small;
        small.Name = "Small agent";
        small.Prefix = "SNMP2";
        small.Port = Small.PortText();
        small.RequestType = "seven";
        small.Link = "SNMP2_LINK";
        small.RetryCount = 0;
        testconfig::TDriverOptions options;
        options.ErrorMngrDisabled = true; // the server's reporter writes the error section
        WriteFile("Plinvar.cfg", testconfig::Configuration(options, {missing, small}));
        WriteFile("Plinvar.ini", "[server]\ndelay_on_start=0\n");

        CreateBlock(10);
        int32_t id = 100;
        for (int32_t address = 1; address <= 3; ++address) {
            AddStaticTag(id++, "SNMP1_" + std::to_string(address),
                         "SNMP1: DEVICE=1; ADDRESS=" + std::to_string(address), 0, -1000, 1e9f, 0,
                         0, Initial);
        }
        for (int32_t address = 1; address <= 7; ++address) {
            AddStaticTag(id++, "SNMP2_" + std::to_string(address),
                         "SNMP2: DEVICE=1; ADDRESS=" + std::to_string(address), 0, 0, 1e9f, 0, 0,
                         Initial);
        }
        AddDynamicTag("SNMP1_LINK", 5.0f);
        AddDynamicTag("SNMP2_LINK", 5.0f);
        Block->Info.SetPrefixes("SNMP1;SNMP2");
        StartServer();
    }

    void TearDown() override {
        TServerHost::TearDown();
        Small.Stop();
        Snmpd.Stop();
    }

    // The error section's entries (read without clearing).
    std::vector<std::pair<int32_t, std::string>> Errors() {
        auto copy = std::make_unique<TServerErrorListLayout>();
        Block->Errors.ReadAll(*copy, false);
        std::vector<std::pair<int32_t, std::string>> entries;
        for (int32_t i = 0; i < copy->UsedCount(); ++i) {
            entries.emplace_back(copy->Entries[i].Code.Get(), copy->Entries[i].Text.Get());
        }
        return entries;
    }

    snmptest::TSnmpdRunner Snmpd;
    snmptest::TTestAgent Small;
};

TEST_F(SnmpAgentErrorEndToEnd, NoSuchNameIsReportedOnceAndTooBigIsSplitUntilEverythingArrives) {
    // The tooBig agent: every variable arrives, in GETs of at most three variables.
    ASSERT_TRUE(Eventually(
        [&] {
            for (int32_t address = 1; address <= 7; ++address) {
                if (StaticValue(3 + address - 1) != float(address * 10)) {
                    return false;
                }
            }
            return true;
        },
        10000));
    // The v1 agent: the good request's value arrives, the refused request's tags stay as they
    // were, and several polls later (200 ms apart) the link is still up.
    ASSERT_TRUE(Eventually([&] { return StaticValue(0) == -42.0f; }, 10000));
    const uint32_t start = platform::GetTickCount();
    Eventually([] { return false; }, 1500);
    EXPECT_GE(platform::TicksSince(start), 1500u);
    EXPECT_EQ(StaticValue(1), Initial);
    EXPECT_EQ(StaticValue(2), Initial);
    EXPECT_EQ(DynamicValue("SNMP1_LINK"), 0.0f);
    EXPECT_EQ(DynamicValue("SNMP2_LINK"), 0.0f);

    const std::string line = "Old agent: " + platform::Utf8ToAnsi("Агент SNMP ответил ошибкой: ") +
                             "noSuchName" + platform::Utf8ToAnsi(" Индекс = ") + "2";
    std::vector<std::pair<int32_t, std::string>> refusals;
    for (const auto& entry : Errors()) {
        if (entry.first != -16) { // the tray icon, where there is no desktop
            refusals.push_back(entry);
        }
    }
    EXPECT_EQ(refusals, (std::vector<std::pair<int32_t, std::string>>{{-11, line}}));

    // Later polls keep to the small GETs.
    Small.ClearRequestSizes();
    ASSERT_TRUE(Eventually([&] { return Small.RequestSizes().size() >= 8; }, 10000));
    for (size_t size : Small.RequestSizes()) {
        EXPECT_LE(size, 3u);
    }
}

} // namespace
