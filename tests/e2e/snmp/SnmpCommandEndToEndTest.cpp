// Commands through the real server and the shared block, posted as the plug-in posts them, to
// SNMP devices polling a private snmpd with writable objects: the agent takes the SET (SNMPv2c
// with the SET community, SNMPv3 authPriv) and the command-state tag reads 1; a read-only
// community is refused (3, old value restored, the commands terminal names noAccess); a silent
// agent leaves the state at 2; a variable read through a formula without a set formula is
// refused without a SET; a scaled and inverted tag sends the converted value.
#include "tests/common/DriverConfig.h"
#include "tests/e2e/common/ServerHost.h"
#include "tests/snmp/SnmpdRunner.h"

#include "core/intercom/CommandQueue.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* IntegerOid = "1.3.6.1.4.1.99999.8.1.0";
constexpr const char* GaugeOid = "1.3.6.1.4.1.99999.8.2.0";
constexpr const char* SwitchOid = "1.3.6.1.4.1.99999.8.3.0";
constexpr const char* SetRequestsOid = "1.3.6.1.2.1.11.17.0"; // snmpInSetRequests

const char* const Requests = R"(<snmp_dlm_driver>
  <snmp_device device_name="Writable">
    <snmp_request type="normal">
      <v oid="1.3.6.1.4.1.99999.8.1.0" vx_address="1"/>
      <v oid="1.3.6.1.4.1.99999.8.2.0" vx_address="2"/>
      <v oid="1.3.6.1.4.1.99999.8.1.0" vx_address="3" expression="%VALUE%*0.1"/>
      <v oid="1.3.6.1.4.1.99999.8.3.0" vx_address="4"/>
    </snmp_request>
  </snmp_device>
</snmp_dlm_driver>)";

// One device per way of reaching the agent, each with its own tags and command-state tag.
struct TDevicePlan {
    const char* Prefix;
    const char* Version;
    const char* SetCommunity;
    bool Silent; // polls a port where nothing answers
};
const TDevicePlan Plans[] = {
    {"SNMP1", "SNMPv2c", "private", false},
    {"SNMP2", "SNMPv3", "", false},
    {"SNMP3", "SNMPv2c", "public", false}, // read-only: SETs are refused
    {"SNMP4", "SNMPv2c", "private", true},
};
constexpr int32_t TagsPerDevice = 4;
constexpr float Initial = -12345.0f;

class SnmpCommandEndToEnd : public TServerHost {
protected:
    void SetUp() override {
        TServerHost::SetUp();
        snmptest::TSnmpdConfig config;
        config.ExtraLines = {
            "rwcommunity private 127.0.0.1",
            "createUser writer SHA \"writer-auth\" AES \"writer-priv\"",
            "rwuser writer priv",
            std::string("override -rw .") + IntegerOid + " integer 10",
            std::string("override -rw .") + GaugeOid + " unsigned 20",
            std::string("override -rw .") + SwitchOid + " integer 0",
        };
        ASSERT_TRUE(Agent.Start(config)) << Agent.Log();
        WriteFile("Plinvar.xml", Requests);

        std::vector<testconfig::TSnmpDevice> devices;
        for (const TDevicePlan& plan : Plans) {
            testconfig::TSnmpDevice device;
            device.Name = plan.Prefix;
            device.Prefix = plan.Prefix;
            device.Port = plan.Silent ? std::to_string(snmptest::FreeUdpPort()) : Agent.PortText();
            device.Command = std::string(plan.Prefix) + "_CMD";
            device.Version = plan.Version;
            device.SetCommunity = plan.SetCommunity;
            device.RequestType = "Writable";
            device.RetryCount = 3;
            if (std::string(plan.Version) == "SNMPv3") {
                device.UserName = "writer";
                device.AuthPassword = "writer-auth";
                device.PrivPassword = "writer-priv";
                device.SecurityFlag = "AuthPriv";
                device.Auth = "AuthSHA1";
                device.Priv = "PrivAES";
            }
            devices.push_back(device);
        }
        WriteFile("Plinvar.cfg", testconfig::Configuration({}, devices));
        WriteFile("Plinvar.ini", "[server]\ndelay_on_start=0\n");

        CreateBlock(int32_t(std::size(Plans)) * TagsPerDevice);
        int32_t id = 100;
        for (const TDevicePlan& plan : Plans) {
            const std::string prefix = plan.Prefix;
            // Address 1 is scaled by 5, address 4 inverted and scaled by 4.
            for (int32_t address = 1; address <= TagsPerDevice; ++address) {
                AddStaticTag(id++, prefix + "_" + std::to_string(address),
                             prefix + ": DEVICE=1; ADDRESS=" + std::to_string(address), 0, 0, 1e9f,
                             address == 1   ? 5.0f
                             : address == 4 ? 4.0f
                                            : 0.0f,
                             address == 4, Initial);
            }
            AddDynamicTag(prefix + "_CMD", 5.0f);
        }
        Block->Info.SetPrefixes("SNMP1;SNMP2;SNMP3;SNMP4");
        StartServer();
    }

    void TearDown() override {
        TServerHost::TearDown();
        Agent.Stop();
    }

    static int32_t DeviceIndex(const std::string& prefix) {
        for (int32_t i = 0; i < int32_t(std::size(Plans)); ++i) {
            if (prefix == Plans[i].Prefix) {
                return i;
            }
        }
        return -1;
    }
    float TagValue(const std::string& prefix, int32_t address) {
        return StaticValue(DeviceIndex(prefix) * TagsPerDevice + address - 1);
    }

    // Posts one command as the plug-in does, waits until the server has done the batch, and
    // resets the section for the next one. The command-state tag's value afterwards.
    float Command(const std::string& prefix, int32_t address, float value, float old) {
        auto& commands = Block->Commands;
        EXPECT_TRUE(commands.Reset());
        TCommandRecord command;
        std::memset(&command, 0, sizeof command);
        command.TagId.Set(100 + DeviceIndex(prefix) * TagsPerDevice + address - 1);
        command.DeviceName.Set(prefix);
        command.DeviceAddress.Set(1);
        command.Address.Set(address);
        command.Value.Set(value);
        command.Value2.Set(old);
        commands.SetDeviceName(prefix);
        EXPECT_TRUE(commands.Add(command));
        EXPECT_TRUE(commands.Commit());
        EXPECT_TRUE(Eventually([&] { return commands.GetState() == CommandDone; }, 10000))
            << "state " << int(commands.GetState());
        const float state = DynamicValue(prefix + "_CMD");
        EXPECT_TRUE(commands.Reset());
        return state;
    }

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

    // Both answering devices have polled: each object's type is known to them.
    void WaitForPolls() {
        ASSERT_TRUE(Eventually(
            [&] {
                for (const char* prefix : {"SNMP1", "SNMP2", "SNMP3"}) {
                    if (TagValue(prefix, 2) == Initial) {
                        return false;
                    }
                }
                return true;
            },
            10000));
    }

    snmptest::TSnmpdRunner Agent;
};

TEST_F(SnmpCommandEndToEnd, SetReachesTheAgentForV2cAndV3AndTheStateReadsOne) {
    WaitForPolls();
    struct Case {
        const char* Prefix;
        float Integer; // the tag is scaled by 5
        float Gauge;
        const char* IntegerOnAgent;
        const char* GaugeOnAgent;
    };
    for (const Case& c : {Case{"SNMP1", 7, 3000000000.0f, "35", "3000000000"},
                          Case{"SNMP2", -2.5f, 41, "-13", "41"}}) {
        SCOPED_TRACE(c.Prefix);
        EXPECT_EQ(Command(c.Prefix, 1, c.Integer, 2), 1.0f);
        EXPECT_EQ(Command(c.Prefix, 2, c.Gauge, 20), 1.0f);
        EXPECT_EQ(AgentValue(IntegerOid), c.IntegerOnAgent);
        EXPECT_EQ(AgentValue(GaugeOid), c.GaugeOnAgent);
        // The later polls read the agent's new values: the commanded ones stay.
        const float integer = std::stof(c.IntegerOnAgent) / 5;
        EXPECT_TRUE(Eventually([&] { return TagValue(c.Prefix, 1) == integer; }, 5000))
            << TagValue(c.Prefix, 1);
        EXPECT_TRUE(Eventually([&] { return TagValue(c.Prefix, 2) == c.Gauge; }, 5000))
            << TagValue(c.Prefix, 2);
    }
}

TEST_F(SnmpCommandEndToEnd, ReadOnlyCommunityIsRefusedAndTheOldValueRestored) {
    WaitForPolls();
    const float old = TagValue("SNMP3", 2);
    ASSERT_EQ(old, 20.0f);
    EXPECT_EQ(Command("SNMP3", 2, 55, old), 3.0f);
    EXPECT_EQ(TagValue("SNMP3", 2), old);
    EXPECT_EQ(AgentValue(GaugeOid), "20");
    const std::string terminal = Block->CommandsTerminal.Read();
    EXPECT_NE(terminal.find("noAccess(6) index 1"), std::string::npos) << terminal;
}

TEST_F(SnmpCommandEndToEnd, SilentAgentLeavesTheStateAtTwo) {
    WaitForPolls();
    EXPECT_EQ(Command("SNMP4", 1, 9, 4), 2.0f);
    EXPECT_EQ(TagValue("SNMP4", 1), 4.0f); // the old value, restored
    EXPECT_EQ(AgentValue(IntegerOid), "10");
}

TEST_F(SnmpCommandEndToEnd, ReadFormulaWithoutSetFormulaIsRefusedWithoutAnySet) {
    WaitForPolls();
    const std::string before = AgentValue(SetRequestsOid);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(Command("SNMP1", 3, 4, 1), 3.0f);
    EXPECT_EQ(AgentValue(SetRequestsOid), before);
    EXPECT_EQ(AgentValue(IntegerOid), "10");
    // A SET that is sent moves the agent's count: the check above can see one.
    EXPECT_EQ(Command("SNMP1", 1, 4, 2), 1.0f);
    EXPECT_NE(AgentValue(SetRequestsOid), before);
}

TEST_F(SnmpCommandEndToEnd, ScaledAndInvertedTagSendsTheConvertedValue) {
    WaitForPolls();
    // The agent's 0 reads as 1 on this tag; commanding 0 inverts to 1 and scales to 4.
    EXPECT_TRUE(Eventually([&] { return TagValue("SNMP1", 4) == 1.0f; }, 5000));
    EXPECT_EQ(Command("SNMP1", 4, 0, 1), 1.0f);
    EXPECT_EQ(AgentValue(SwitchOid), "4");
    EXPECT_TRUE(Eventually([&] { return TagValue("SNMP1", 4) == 0.0f; }, 5000));
}

} // namespace
