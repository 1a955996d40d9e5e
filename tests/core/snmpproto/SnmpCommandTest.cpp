// Commands of SNMP devices executed as the polling thread executes them (ExecuteCommand over the
// device list's real connection) against a private snmpd with writable objects: the SET reaches
// the agent in the type it last answered, through the tag's scale and inversion and the
// variable's set formula; refusals name the agent's error-status; commands that cannot be
// turned into a SET send nothing; an agent that does not answer leaves the command unanswered.
#include "tests/core/snmpproto/SnmpTestWorld.h"
#include "tests/snmp/SnmpdRunner.h"

#include "core/intercom/CommandQueue.h"
#include "core/snmpproto/SnmpCommandTexts.h"
#include "core/xml/TextValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using snmptest::TSnmpdRunner;

constexpr const char* IntegerOid = "1.3.6.1.4.1.99999.5.1.0";
constexpr const char* GaugeOid = "1.3.6.1.4.1.99999.5.2.0";
constexpr const char* TicksOid = "1.3.6.1.4.1.99999.5.3.0";
constexpr const char* ReadOnlyOid = "1.3.6.1.4.1.99999.5.4.0";
constexpr const char* CounterOid = "1.3.6.1.4.1.99999.5.5.0";
// snmpInSetRequests: how many SET PDUs the agent has taken in.
constexpr const char* SetRequestsOid = "1.3.6.1.2.1.11.17.0";

const std::vector<std::string> AgentLines = {
    "rwcommunity private 127.0.0.1",
    "createUser writer SHA \"writer-auth\" AES \"writer-priv\"",
    "rwuser writer priv",
    std::string("override -rw .") + IntegerOid + " integer 10",
    std::string("override -rw .") + GaugeOid + " unsigned 20",
    std::string("override -rw .") + TicksOid + " timeticks 30",
    std::string("override .") + ReadOnlyOid + " integer 40",
    std::string("override -rw .") + CounterOid + " counter 50",
    "override .1.3.6.1.4.1.99999.5.9.0 integer 1",
};

const char* const Requests = R"(<snmp_dlm_driver>
  <snmp_device device_name="Writable">
    <snmp_request type="normal">
      <v oid="1.3.6.1.4.1.99999.5.1.0" vx_address="1"/>
      <v oid=".1.3.6.1.4.1.99999.5.2.0" vx_address="2"/>
      <v oid="1.3.6.1.4.1.99999.5.3.0" vx_address="3" expression="%VALUE%/100"
         set_expression="%VALUE%*100"/>
      <v oid="1.3.6.1.4.1.99999.5.4.0" vx_address="4"/>
      <v oid="1.3.6.1.4.1.99999.5.1.0" vx_address="5" expression="%VALUE%*0.1"/>
      <v oid="1.3.6.1.4.1.99999.5.5.0" vx_address="6"/>
      <v oid="1.3.6.1.4.1.99999.5.1.0" vx_address="7" set_expression="%VALUE%/0"/>
      <v oid="1.3.6.1.4.1.99999.5.1.0" vx_address="9" set_expression="'ten'"/>
    </snmp_request>
    <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.5.9.0">
      <r oid="1.3.6.1.4.1.99999.5.1.%d" vx_address="8"/>
    </snmp_request>
  </snmp_device>
</snmp_dlm_driver>)";

TCommandRecord Command(int32_t address, float value, float old = 0) {
    TCommandRecord command{};
    command.DeviceName.Set("SNMP1");
    command.DeviceAddress.Set(1);
    command.Address.Set(address);
    command.Value.Set(value);
    command.Value2.Set(old);
    return command;
}

class SnmpCommand : public TSnmpWorld {
protected:
    void SetUp() override {
        snmptest::TSnmpdConfig config = snmptest::StandardSnmpdConfig();
        config.ExtraLines.insert(config.ExtraLines.end(), AgentLines.begin(), AgentLines.end());
        ASSERT_TRUE(Agent.Start(config)) << Agent.Log();
        InstallRequests(Requests);
        std::vector<TTagSpec> tags;
        for (int32_t address = 1; address <= 9; ++address) {
            tags.push_back(NumericTag("SNMP1", address));
        }
        tags[0].Scale = 5;     // address 1: the device holds 5 times the tag
        tags[1].Invert = true; // address 2: the tag is 1 where the device holds 0
        MakeBlock(tags);
    }

    TSNMP_Device* AddWriter(std::vector<std::pair<std::string, std::string>> more = {}) {
        more.insert(more.begin(), {{"IPPort", Agent.PortText()},
                                   {"RequestType", "Writable"},
                                   {"TimeOut", "2000"},
                                   {"SETCommunity", "private"}});
        return AddDevice(more);
    }

    // status and result as the polling thread sees them: 3 on success.
    uint8_t Execute(TSNMP_Device* device, const TCommandRecord& command) {
        device->ClearCommandTerminal();
        uint8_t status = 0;
        if (device->ExecuteCommand(Devices, command, status, Context())) {
            status = 3;
        }
        return status;
    }

    // The agent's value of an OID as snmpget reads it; empty when it cannot.
    std::string AgentValue(const std::string& oid) {
        std::vector<std::string> values;
        if (!snmptest::RunSnmpGet({"-v2c", "-c", "public", "-r", "0", "-t", "5",
                                   "127.0.0.1:" + Agent.PortText(), oid},
                                  values) ||
            values.size() != 1) {
            return {};
        }
        return values[0];
    }

    static bool HasCommandLine(const TSNMP_Device* device, const std::string& line) {
        for (const std::string& l : Lines(device->CommandTerminal.GetText())) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    TSnmpdRunner Agent;
};

// For SNMPv2c with SETCommunity and SNMPv3 authPriv with the device's user: INTEGER, Gauge32
// and TimeTicks objects take the converted value, and the next poll reads it back.
TEST_F(SnmpCommand, SetChangesWhatTheNextPollReads) {
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Settings;
        float Integer; // commanded for address 1 (scale 5)
        float Gauge;   // address 2 (inverted): 0 or 1
        float Ticks;   // address 3 (set formula * 100)
        const char* IntegerOnAgent;
        const char* GaugeOnAgent;
        const char* TicksOnAgent;
    };
    const Case cases[] = {
        {"SNMPv2c", {{"SNMPVersion", "SNMPv2c"}}, 7, 0, 12.5f, "35", "1", "1250"},
        {"SNMPv3 authPriv",
         {{"SNMPVersion", "SNMPv3"},
          {"SNMP_V3_UserName", "writer"},
          {"SNMPv3_Flag", "AuthPriv"},
          {"V3Auth", "AuthSHA1"},
          {"SNMP_V3_Password", "writer-auth"},
          {"V3Priv", "PrivAES"},
          {"SNMPv3_Privacy_Password", "writer-priv"},
          // The community is not what grants SNMPv3 its access.
          {"SETCommunity", "public"}},
         -2.5f, // half away from zero: -12.5 is sent as -13
         1,
         0.004f, // 0.4 hundredths: rounds to 0
         "-13",
         "0",
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Devices.FreeAll();
        TSNMP_Device* device = AddWriter(c.Settings);
        // The first poll tells the device which type each object has.
        ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
        Received.FreeAll();

        EXPECT_EQ(Execute(device, Command(1, c.Integer)), 3) << device->CommandTerminal.GetText();
        EXPECT_TRUE(HasCommandLine(device, SnmpCommandTexts().AgentAccepted));
        EXPECT_EQ(Lines(device->CommandTerminal.GetText()).back(),
                  Ansi("Команда успешно обработана."));
        EXPECT_TRUE(HasCommandLine(device, std::string("SNMP SET ") + IntegerOid +
                                               " INTEGER: " + c.IntegerOnAgent));
        EXPECT_EQ(Execute(device, Command(2, c.Gauge)), 3) << device->CommandTerminal.GetText();
        EXPECT_TRUE(HasCommandLine(device, std::string("SNMP SET ") + GaugeOid +
                                               " Gauge32: " + c.GaugeOnAgent));
        EXPECT_EQ(Execute(device, Command(3, c.Ticks)), 3) << device->CommandTerminal.GetText();

        EXPECT_EQ(AgentValue(IntegerOid), c.IntegerOnAgent);
        EXPECT_EQ(AgentValue(GaugeOid), c.GaugeOnAgent);
        EXPECT_EQ(AgentValue(TicksOid), c.TicksOnAgent);

        ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
        int32_t integer = 0;
        int32_t gauge = 0;
        ASSERT_TRUE(TryTextToInt32(c.IntegerOnAgent, integer));
        ASSERT_TRUE(TryTextToInt32(c.GaugeOnAgent, gauge));
        const auto queued = Queued(Received);
        ASSERT_GE(queued.size(), 2u);
        EXPECT_EQ(queued[0], std::make_pair(1, float(integer)));
        EXPECT_EQ(queued[1], std::make_pair(2, float(gauge)));
        Received.FreeAll();
    }
}

// Before any poll the device does not know the object's type and sends INTEGER, which a Gauge32
// object refuses; after a poll the same command is sent as Gauge32 and taken.
TEST_F(SnmpCommand, TypeIsTheOneTheAgentLastAnswered) {
    TSNMP_Device* device = AddWriter();
    EXPECT_EQ(Execute(device, Command(2, 0)), 2) << device->CommandTerminal.GetText();
    EXPECT_TRUE(HasCommandLine(device, std::string("SNMP SET ") + GaugeOid + " INTEGER: 1"));
    EXPECT_TRUE(HasCommandLine(device, SnmpCommandTexts().AgentRefused + "wrongType(7) index 1"))
        << device->CommandTerminal.GetText();
    EXPECT_EQ(AgentValue(GaugeOid), "20");

    ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
    EXPECT_EQ(Execute(device, Command(2, 0)), 3) << device->CommandTerminal.GetText();
    EXPECT_EQ(AgentValue(GaugeOid), "1");
}

// Refusals: the agent's error-status is named with its index; commands that cannot become a
// SET are refused before anything is sent. The agent's count of SET requests tells which.
TEST_F(SnmpCommand, RefusedCommandsSayWhyAndSendOnlyWhatCanBeSent) {
    const TSnmpCommandTexts& texts = SnmpCommandTexts();
    struct Case {
        const char* Name;
        std::string Community;
        int32_t Address;
        float Value;
        std::string Line;
        int Counted; // the agent's SET count moved (1) or not (0); -1: it does not count these
    };
    const std::string oidCaption = texts.OidCaption;
    const Case cases[] = {
        // Refused before the agent counts it; the refusal itself shows it was sent.
        {"read-only community", "public", 1, 3, texts.AgentRefused + "noAccess(6) index 1", -1},
        {"read-only object", "private", 4, 3, texts.AgentRefused + "notWritable(17) index 1", 1},
        {"read formula without a set formula", "private", 5, 3, texts.NoSetExpression + IntegerOid,
         0},
        {"Counter32 is not writable", "private", 6, 3,
         texts.NotWritableType + "Counter32" + oidCaption + CounterOid, 0},
        {"the set formula fails", "private", 7, 3, "", 0},
        {"the set formula gives a text", "private", 9, 3, "Evaluation exception: 'ten'", 0},
        {"a table variable", "private", 8, 3, texts.NoVariable + "8", 0},
        {"no variable", "private", 50, 3, texts.NoVariable + "50", 0},
        {"string address", "private", -1, 3, texts.NoVariable + "-1", 0},
        {"too large for INTEGER (times the scale 5)", "private", 1, 5e8f,
         texts.ValueDoesNotFit + "2500000000" + texts.TypeCaption + "INTEGER" + oidCaption +
             IntegerOid,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Devices.FreeAll();
        TSNMP_Device* device = AddWriter({{"SETCommunity", c.Community}});
        ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
        const std::string before = AgentValue(SetRequestsOid);
        ASSERT_FALSE(before.empty());

        EXPECT_EQ(Execute(device, Command(c.Address, c.Value)), 2)
            << device->CommandTerminal.GetText();
        if (!c.Line.empty()) {
            EXPECT_TRUE(HasCommandLine(device, c.Line)) << device->CommandTerminal.GetText();
        } else {
            EXPECT_NE(device->CommandTerminal.GetText().find("Evaluation error(%VALUE%/0): "),
                      std::string::npos)
                << device->CommandTerminal.GetText();
        }
        if (c.Counted >= 0) {
            EXPECT_EQ(AgentValue(SetRequestsOid) != before, c.Counted == 1);
        }
        EXPECT_EQ(AgentValue(IntegerOid), "10");
    }
}

// No agent on the port: the command is not answered (status 1, as without a connection), not
// refused.
TEST_F(SnmpCommand, NoAgentLeavesTheCommandUnanswered) {
    TSNMP_Device* device = AddWriter({{"TimeOut", "300"}});
    Set(device, "IPPort", std::to_string(snmptest::FreeUdpPort()));
    EXPECT_EQ(Execute(device, Command(1, 3)), 1);
    const std::string text = device->CommandTerminal.GetText();
    EXPECT_NE(text.find(SnmpCommandTexts().NoAnswer), std::string::npos) << text;
}

} // namespace
