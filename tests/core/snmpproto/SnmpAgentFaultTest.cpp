// SNMP devices against the misbehaving loopback agent and against configurations a poll cannot
// run: every failure takes its own path (result code, terminal line, link state), and no late,
// foreign or refused reply is ever delivered as a value.
#include "tests/core/snmpproto/SnmpTestWorld.h"
#include "tests/snmp/TestAgent.h"

#include "core/errors/TerminalData.h"
#include "core/snmpproto/DrvSnmpRequest.h"
#include "core/snmpproto/RequestConfiguration.h"
#include "platform/AnsiText.h"
#include "snmp/SnmpClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace snmptest;

// Every misbehaviour device type also asks for this OID at vx_address 2, so any reply wrongly
// delivered would show up as -42 in Received.
const std::string Good = "1.3.6.1.4.1.99999.1.1.0"; // INTEGER -42 at the agent
const std::string Wide = "1.3.6.1.4.1.99999.8.1.0"; // a Counter32 of 2^32 at the agent

// A device type per misbehaviour: the misbehaving OID first (the agent looks at the first
// variable), a good one after it.
std::string Requests() {
    struct TType {
        const char* Name;
        const char* Oid;
    };
    // Each name serves both as a device type name and as the RequestType value that selects it.
    const TType types[] = {
        {"NoAnswer", misbehave::NoAnswer},
        {"LateAnswer", misbehave::LateAnswer},
        {"WrongRequestId", misbehave::WrongRequestId},
        {"OtherPort", misbehave::OtherPort},
        {"Truncated", misbehave::Truncated},
        {"Malformed", misbehave::Malformed},
        {"WrongEngineTime", misbehave::WrongEngineTime},
        {"UnknownUserReport", misbehave::UnknownUserReport},
        {"WrongDigest", misbehave::WrongDigest},
        {"ResyncOnce", misbehave::ResyncOnce},
    };
    std::string xml = "<snmp_dlm_driver>";
    for (const TType& type : types) {
        // Each device type has one request: the misbehaving OID at vx_address 1 and Good at
        // vx_address 2. These addresses match the block tags made in SetUp.
        xml += std::string("<snmp_device device_name=\"") + type.Name +
               "\"><snmp_request><v oid=\"" + type.Oid + "\" vx_address=\"1\"/><v oid=\"" + Good +
               "\" vx_address=\"2\"/></snmp_request></snmp_device>";
    }
    // Fixed device types. The 4.x counter OIDs get their sizes in SetUp; 4.5.0 is left unset
    // there, so "size missing" asks for an OID the agent lacks. "no oid" and "values without
    // counter" leave out an attribute the poll needs.
    xml += R"(
      <snmp_device device_name="wide">
        <snmp_request>
          <v oid="1.3.6.1.4.1.99999.1.1.0" vx_address="2"/>
          <v oid="1.3.6.1.4.1.99999.8.1.0" vx_address="1" expression="%VALUE%"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="good">
        <snmp_request><v oid="1.3.6.1.2.1.1.3.0" vx_address="3"/></snmp_request>
      </snmp_device>
      <snmp_device device_name="values size unanswered">
        <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.9.1.0">
          <v oid="1.3.6.1.4.1.99999.5.%d" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="values size malformed">
        <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.9.6.0">
          <v oid="1.3.6.1.4.1.99999.5.%d" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="oids size unanswered">
        <snmp_request type="oids_table" oid_counter="1.3.6.1.4.1.99999.9.1.0"
                      oid_mask="1.3.6.1.4.1.99999.6.%d">
          <v oid="1.3.6.1.4.1.99999.7" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="oids size malformed">
        <snmp_request type="oids_table" oid_counter="1.3.6.1.4.1.99999.9.6.0"
                      oid_mask="1.3.6.1.4.1.99999.6.%d">
          <v oid="1.3.6.1.4.1.99999.7" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="no oid">
        <snmp_request><v oid="1.3.6.1.2.1.1.3.0" vx_address="1"/><v vx_address="2"/></snmp_request>
      </snmp_device>
      <snmp_device device_name="values without counter">
        <snmp_request type="values_table"><v oid="1.3.6.1.4.1.99999.5.%d"/></snmp_request>
      </snmp_device>
      <snmp_device device_name="oids without counter">
        <snmp_request type="oids_table" oid_mask="1.3.6.1.4.1.99999.6.%d"/>
      </snmp_device>
      <snmp_device device_name="oids without mask">
        <snmp_request type="oids_table" oid_counter="1.3.6.1.4.1.99999.4.1.0">
          <v oid="1.3.6.1.4.1.99999.7" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="values with a text template">
        <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.4.1.0">
          <v oid="1.3.6.1.4.1.99999.5.%s" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="size 1025">
        <snmp_request type="oids_table" oid_counter="1.3.6.1.4.1.99999.4.2.0"
                      oid_mask="1.3.6.1.4.1.99999.6.%d"/>
      </snmp_device>
      <snmp_device device_name="size 1024">
        <snmp_request type="oids_table" oid_counter="1.3.6.1.4.1.99999.4.3.0"
                      oid_mask="1.3.6.1.4.1.99999.6.%d">
          <v oid="1.3.6.1.4.1.99999.7" vx_address="1"/>
          <v oid="" vx_address="2" defvalue="4"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="size as text">
        <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.4.4.0">
          <v oid="1.3.6.1.4.1.99999.5.%d" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="size missing">
        <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.4.5.0">
          <v oid="1.3.6.1.4.1.99999.5.%d" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="size -1">
        <snmp_request type="values_table" oid_counter="1.3.6.1.4.1.99999.4.6.0">
          <v oid="1.3.6.1.4.1.99999.5.%d" vx_address="1"/>
        </snmp_request>
      </snmp_device>
      <snmp_device device_name="no requests"/>
    </snmp_dlm_driver>)";
    return xml;
}

// Fixture: before each test it starts the loopback agent, seeds the agent's table sizes and odd
// values, installs the request configuration above, and builds a block with tags 1 to 3 plus the
// dynamic LINK tag.
class SnmpAgentFaults : public TSnmpWorld {
protected:
    void SetUp() override {
        // ASSERT, so none of the later setup runs without an agent.
        ASSERT_TRUE(Agent.Start());
        // Size 2, used by "oids without mask" and "values with a text template".
        Agent.SetValue("1.3.6.1.4.1.99999.4.1.0", snmp::TagInteger, "2");
        // 1025 is refused. The "size 1024" case below succeeds, so the limit lies between the two.
        Agent.SetValue("1.3.6.1.4.1.99999.4.2.0", snmp::TagGauge32, "1025");
        Agent.SetValue("1.3.6.1.4.1.99999.4.3.0", snmp::TagGauge32, "1024");
        // Its text is a number, but its type is OctetString, so the size is refused.
        Agent.SetValue("1.3.6.1.4.1.99999.4.4.0", snmp::TagOctetString, "3");
        // A negative size is refused.
        Agent.SetValue("1.3.6.1.4.1.99999.4.6.0", snmp::TagInteger, "-1");
        // Row 2 of the oids table names the OID that the "size 1024" variable at vx_address 1
        // searches for.
        Agent.SetValue("1.3.6.1.4.1.99999.6.2", snmp::TagObjectId, "1.3.6.1.4.1.99999.7");
        // The raw content gives the agent a Counter32 wider than its type allows, which cannot be
        // set as an ordinary value.
        Agent.SetRawValue(Wide, snmp::TagCounter32, std::string("\x01\x00\x00\x00\x00", 5));
        InstallRequests(Requests());
        // Tag addresses 1, 2 and 3 under prefix SNMP1 match the vx_address values used in the
        // configuration; "good" delivers to 3.
        MakeBlock({NumericTag("SNMP1", 1), NumericTag("SNMP1", 2), NumericTag("SNMP1", 3)});
        // LINK is the tag named by the device's VarConnectStateName property.
        Block->AddDynamicTag("LINK");
    }

    // Adds a device pointed at the agent's port. The 250 ms TimeOut keeps the silent cases short.
    // The v3 properties add the user and passwords with SHA1 authentication and AES privacy.
    TSNMP_Device* AgentDevice(const std::string& type, bool v3 = false) {
        std::vector<std::pair<std::string, std::string>> properties = {
            {"IPPort", Agent.PortText()},
            {"RequestType", type},
            {"TimeOut", "250"},
            {"VarConnectStateName", "LINK"}};
        if (v3) {
            properties.insert(properties.end(), {{"SNMPVersion", "SNMPv3"},
                                                 {"SNMP_V3_UserName", "agentuser"},
                                                 {"SNMP_V3_Password", "agentauthpass"},
                                                 {"SNMPv3_Privacy_Password", "agentprivpass"},
                                                 {"SNMPv3_Flag", "AuthPriv"},
                                                 {"V3Auth", "AuthSHA1"},
                                                 {"V3Priv", "PrivAES"}});
        }
        return AddDevice(properties);
    }

    // Step 0 of the device's type, called as the poll calls it; the device's terminal lines.
    int32_t ParseStep(TSNMP_Device* device, std::vector<std::string>& lines, int32_t step = 0) {
        // A fresh connection is built from the device's properties on each call, so any Set() made
        // before the call takes effect.
        TSNMPConnection connection(*device->Properties);
        TTerminalDataClass terminal;
        // "REQ_OK" is the token this step works from.
        const int32_t code =
            device->ParseReadAnswer(connection, step, Context(), "REQ_OK", &terminal);
        lines = Lines(terminal.GetText());
        return code;
    }

    TTestAgent Agent;
};

// The expected terminal line for a client error: a fixed text followed by the decimal code.
std::string SnmpFailure(int32_t code) {
    return Ansi("Устройство не поддерживает SNMP или ошибка в ответе! Код = ") +
           std::to_string(code);
}

// Runs each misbehaviour both as a single step and as a full poll, checking the result code, the
// terminal lines, the link and that nothing is delivered.
TEST_F(SnmpAgentFaults, EveryMisbehaviourFailsItsOwnWay) {
    // Result is the step's code: -1 for silent or unusable replies with no line of their own, -13
    // for replies that arrived but failed decoding or verification. Those reasons are named in
    // Lines.
    struct TCase {
        const char* Type;
        bool V3;
        int32_t Result;
        std::vector<std::string> Lines; // of the device itself
    };
    // An unanswered size read ends differently by table kind: the values table gives -13 with a
    // code-10060 line, the oids table gives -1 with no line.
    const TCase cases[] = {
        {"NoAnswer", false, -1, {}},
        {"LateAnswer", false, -1, {}},
        {"WrongRequestId", false, -1, {}},
        {"OtherPort", false, -1, {}},
        {"Truncated", false, -13, {SnmpFailure(snmp::ErrorNotSentOrUndecodable)}},
        {"Malformed", false, -13, {SnmpFailure(snmp::ErrorNotSentOrUndecodable)}},
        {"NoAnswer", true, -1, {}},
        {"WrongRequestId", true, -1, {}},
        {"WrongEngineTime", true, -13, {SnmpFailure(snmp::ErrorNotInTimeWindow)}},
        {"UnknownUserReport", true, -13, {SnmpFailure(snmp::ErrorUnknownUser)}},
        {"WrongDigest", true, -13, {SnmpFailure(snmp::ErrorAuthenticationFailed)}},
        {"values size unanswered",
         false,
         -13,
         {Ansi("Ошибка при запросе SNMP данных! Код = 10060 Индекс = 0")}},
        {"values size malformed",
         false,
         -13,
         {Ansi("Ошибка при запросе SNMP данных! Код = 0 Индекс = 0")}},
        {"oids size unanswered", false, -1, {}},
        {"oids size malformed", false, -13, {SnmpFailure(snmp::ErrorNotSentOrUndecodable)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + (c.V3 ? " (SNMPv3)" : ""));
        // Freeing the devices gives each case a fresh client, so no v3 engine state carries over
        // from the previous case.
        Devices.FreeAll();
        TSNMP_Device* device = AgentDevice(c.Type, c.V3);
        std::vector<std::string> lines;
        if (c.V3) {
            // The client learns the agent's boots and time from its first authentic answer.
            Set(device, "RequestType", "good");
            ASSERT_EQ(ParseStep(device, lines), 0);
            // Discards what the learning step delivered, so the count below covers only the
            // misbehaving step.
            Received.FreeAll();
            Set(device, "RequestType", c.Type);
        }
        EXPECT_EQ(ParseStep(device, lines), c.Result);
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(Received.Count(), 0);

        // Polled: after a success the link goes down at the first failure (no retries), the
        // re-read of the consumed token ends the step with -12, and nothing is delivered.
        Set(device, "RequestType", "good");
        ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
        // 0 after a successful poll, 1 after a failure: the link tag is 0 while the device
        // answers.
        EXPECT_FLOAT_EQ(Block->DynamicValue("LINK"), 0.0f);
        Received.FreeAll();
        Set(device, "RequestType", c.Type);
        EXPECT_FALSE(Poll(device));
        // The length 6 is that of the token "REQ_OK".
        EXPECT_TRUE(HasLine(device, "!!!Invalid received data!. Index = 0 Code = -12 Length = 6"))
            << device->RequestTerminal.GetText();
        // The lines the device writes for the failure also appear in the poll's terminal text.
        for (const std::string& line : c.Lines) {
            EXPECT_TRUE(HasLine(device, line));
        }
        // A single failed poll is enough to set the link to 1.
        EXPECT_FLOAT_EQ(Block->DynamicValue("LINK"), 1.0f);
        EXPECT_EQ(Received.Count(), 0);
    }
}

// Shows that a Counter32 too wide for its type fails the step, is named by its OID, and delivers
// nothing, under both SNMP versions.
TEST_F(SnmpAgentFaults, NumberWiderThanItsTypeIsRefusedWithItsOid) {
    for (bool v3 : {false, true}) {
        SCOPED_TRACE(v3 ? "SNMPv3" : "SNMPv2c");
        Devices.FreeAll();
        TSNMP_Device* device = AgentDevice("wide", v3);
        std::vector<std::string> lines;
        // Good is the first variable in "wide" and is well formed, yet the step still fails.
        EXPECT_EQ(ParseStep(device, lines), -13);
        // Two lines: the general decoding failure, then the rejection naming Wide's OID.
        const std::vector<std::string> expected = {
            SnmpFailure(snmp::ErrorNotSentOrUndecodable),
            Ansi("Значение переменной повреждено или не помещается в свой тип, отклонено. "
                 "OID = ") +
                Wide};
        EXPECT_EQ(lines, expected);
        // Not cut to its low 32 bits, and the good variable of the same reply is not taken.
        EXPECT_EQ(Received.Count(), 0);
    }
}

// Shows that a host whose port is closed gets its own error, apart from an agent that stays
// silent.
TEST_F(SnmpAgentFaults, HostWithoutAgentIsToldFromOneThatDoesNotAnswer) {
    uint16_t closedPort = 0;
    {
        // The agent exists only inside this block. It takes a free port and releases it when
        // destroyed, leaving a port that refuses.
        TTestAgent gone;
        ASSERT_TRUE(gone.Start());
        closedPort = gone.Port();
    }
    for (bool v3 : {false, true}) {
        SCOPED_TRACE(v3 ? "SNMPv3" : "SNMPv2c");
        Devices.FreeAll();
        TSNMP_Device* device = AgentDevice("good", v3);
        Set(device, "IPPort", std::to_string(closedPort));
        std::vector<std::string> lines;
        // -13 with a port-unreachable line, where silence gives -1, so the two cases are told
        // apart.
        EXPECT_EQ(ParseStep(device, lines), -13);
        const std::vector<std::string> expected = {
            SnmpFailure(snmp::ErrorPortUnreachable),
            Ansi("Устройство доступно, но SNMP-агент на порту не отвечает (ICMP port "
                 "unreachable)")};
        EXPECT_EQ(lines, expected);
    }
}

// Shows that a v3 agent gone silent is rediscovered only after a run of failed polls.
TEST_F(SnmpAgentFaults, SilentV3AgentIsDiscoveredAgainAfterTheRetries) {
    TSNMP_Device* device = AgentDevice("good", true);
    // With RetryCount 2, the three polls below all fail without a new discovery; the fourth poll
    // rediscovers.
    Set(device, "RetryCount", "2");
    ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
    EXPECT_EQ(Agent.Discoveries, 1);
    // The agent lost its boots and drops what it finds outside its window; only a new
    // discovery (and the authenticated probe after it) brings the device back.
    Agent.DropUntilDiscovery = true;
    for (int failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE(failure);
        EXPECT_FALSE(Poll(device));
        EXPECT_EQ(Agent.Discoveries, 1);
    }
    Received.FreeAll();
    ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
    EXPECT_EQ(Agent.Discoveries, 2);
    // Only the good variable is delivered: 4242 for tag 3.
    EXPECT_EQ(Queued(Received), (std::vector<std::pair<int32_t, float>>{{3, 4242.0f}}));
    // Across both discoveries, the key is localised only once.
    EXPECT_EQ(device->Client->KeyLocalisations(), 1u);
}

// Shows that a reply arriving after its poll has given up is not taken as the answer to the next
// poll.
TEST_F(SnmpAgentFaults, LateReplyIsNeverTakenForTheNextPoll) {
    // 600 ms is beyond the 250 ms TimeOut, so the first poll gives up before the reply comes.
    Agent.LateMs = 600;
    TSNMP_Device* device = AgentDevice("LateAnswer");
    EXPECT_FALSE(Poll(device));
    // The late reply (with -42 for the good variable) arrives while the next poll waits.
    Set(device, "RequestType", "good");
    // With 2000 ms, the next poll is still waiting when the late reply arrives.
    Set(device, "TimeOut", "2000");
    ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
    // Only 4242 for tag 3 is queued; the late reply's -42 for tag 2 is not.
    EXPECT_EQ(Queued(Received), (std::vector<std::pair<int32_t, float>>{{3, 4242.0f}}));
}

// Shows that one engine resynchronisation during a v3 poll does not fail it.
TEST_F(SnmpAgentFaults, EngineResynchronisationIsNoFailure) {
    TSNMP_Device* device = AgentDevice("ResyncOnce", true);
    ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
    // The first variable is no object of the agent: only the good one is delivered.
    EXPECT_EQ(Queued(Received), (std::vector<std::pair<int32_t, float>>{{2, -42.0f}}));
}

// Shows requests that cannot be completed, whether the fault lies in the configuration or in a
// table size the agent returns.
TEST_F(SnmpAgentFaults, RequestsThePollCannotRun) {
    struct TCase {
        const char* Type;
        int32_t Result;
        std::vector<std::string> Lines;
        // A -1 case stops before sending. Every -13 case and "size 1024" reached the agent.
        bool Sent; // whether anything reached the agent
    };
    // Configuration faults detected locally give -1 with no traffic. Faults found only after the
    // size request went out give -13.
    const TCase cases[] = {
        {"no oid", -1, {Ansi("Ошибка конфигурации: Ошибка при создании буфера запроса")}, false},
        {"values without counter", -1, {Ansi("Ошибка конфигурации таблицы!")}, false},
        {"oids without counter", -1, {Ansi("Ошибка при чтении размера таблицы!")}, false},
        {"oids without mask", -13, {Ansi("Ошибка при создании запроса на чтение таблицы")}, true},
        {"values with a text template",
         -13,
         {Ansi("Ошибка при создании запроса на чтение таблицы")},
         true},
        {"size 1025", -13, {Ansi("Получен невозможный размер таблицы")}, true},
        {"size as text", -13, {Ansi("Получен невозможный размер таблицы")}, true},
        {"size missing", -13, {Ansi("Получен невозможный размер таблицы")}, true},
        {"size -1", -13, {Ansi("Получен невозможный размер таблицы")}, true},
        {"size 1024", 0, {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        Devices.FreeAll();
        Received.FreeAll();
        TSNMP_Device* device = AgentDevice(c.Type);
        // The agent's request counter, read before the step, tells whether anything was sent.
        const int before = Agent.Requests;
        std::vector<std::string> lines;
        EXPECT_EQ(ParseStep(device, lines), c.Result);
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(Agent.Requests > before, c.Sent);
    }
    // 1024 rows went in one request after the size; row 2 names the searched OID. A variable
    // without an OID is not found by a row the agent does not have.
    EXPECT_EQ(Queued(Received), (std::vector<std::pair<int32_t, float>>{{1, 1.0f}, {2, 4.0f}}));

    // A step beyond the type's requests.
    Devices.FreeAll();
    TSNMP_Device* device = AgentDevice("good");
    std::vector<std::string> lines;
    // Step 1 is past "good"'s single request, and step -1 is below the first; both give -1.
    EXPECT_EQ(ParseStep(device, lines, 1), -1);
    EXPECT_EQ(ParseStep(device, lines, -1), -1);
}

// Shows that a device type with no requests, an unknown one, or no configuration at all still
// polls without error and without traffic.
TEST_F(SnmpAgentFaults, DeviceTypeMissingOrEmptyPollsNothing) {
    struct TCase {
        const char* Type;
        bool Installed;
        bool Logged;
    };
    const TCase cases[] = {
        {"no requests", true, false},
        {"unknown", true, true},
        {"good", false, true}, // no request configuration at all
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        if (!c.Installed) {
            // This is the last case, so the release does not affect the other rows.
            ReleaseRequestConfiguration();
        }
        Devices.FreeAll();
        TSNMP_Device* device = AgentDevice(c.Type);
        const int before = Agent.Requests;
        // The poll still succeeds, even though nothing is asked.
        EXPECT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
        // Only the unknown type and the missing configuration log this line; an empty device type
        // logs nothing.
        EXPECT_EQ(HasLine(device, Ansi("Список запросов не определен!")), c.Logged);
        EXPECT_FALSE(HasLine(device, "Write to device: Index=0 REQ_OK"));
        EXPECT_EQ(Agent.Requests, before);
    }
}

// The ICMP check runs before every poll: an address it cannot check fails the poll before any
// SNMP traffic, the same address without the check reaches the agent.
TEST_F(SnmpAgentFaults, IcmpCheckBeforeThePoll) {
    // PingHost refuses this form of the loopback address without sending; the SNMP client's
    // resolver reads it as 127.0.0.1.
    TSNMP_Device* device = AgentDevice("good");
    // The default poll has no ICMP check, so this address form reaches the agent.
    Set(device, "DeviceIPAddress", "127.0.0.01");
    int before = Agent.Requests;
    ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
    EXPECT_GT(Agent.Requests, before);
    EXPECT_EQ(Queued(Received), (std::vector<std::pair<int32_t, float>>{{3, 4242.0f}}));
    Received.FreeAll();

    // With the check on, the same address fails before any SNMP request, and the link is set to 1.
    Set(device, "ICMPOnConnect", "TRUE");
    before = Agent.Requests;
    EXPECT_FALSE(Poll(device));
    EXPECT_EQ(Agent.Requests, before);
    EXPECT_EQ(Received.Count(), 0);
    EXPECT_TRUE(HasLine(device, "127.0.0.01: " + Ansi("Ошибка контроля связи по протоколу ICMP. "
                                                      "Устройство не доступно.")));
    EXPECT_TRUE(HasLine(device, Ansi("Ошибка установки соединения с устройством.")));
    // The connection banner never appears, because the poll stops before connecting.
    EXPECT_FALSE(HasLine(device, "CONNECTION ----------------"));
    EXPECT_FLOAT_EQ(Block->DynamicValue("LINK"), 1.0f);

    // Where this machine allows ICMP sockets, the loopback address answers the check.
    bool icmpAllowed = false;
    // Either socket type is enough for the check to be possible here.
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int probe = ::socket(AF_INET, type, IPPROTO_ICMP);
        if (probe >= 0) {
            ::close(probe);
            icmpAllowed = true;
        }
    }
    if (!icmpAllowed) {
        GTEST_SKIP() << "no ICMP socket allowed here";
    }
    Set(device, "DeviceIPAddress", "127.0.0.1");
    ASSERT_TRUE(Poll(device)) << device->RequestTerminal.GetText();
    EXPECT_TRUE(HasLine(device, "127.0.0.1: " + Ansi("ICMP запрос прошел успешно!")));
    // A passing check lets the poll succeed and the link reads 0.
    EXPECT_FLOAT_EQ(Block->DynamicValue("LINK"), 0.0f);
}

// Replies are matched to the query by position: a variable answered with another OID than
// was asked for at its place is not this request's answer and delivers nothing.
TEST_F(SnmpAgentFaults, ForeignVariablesInAReplyAreNotDelivered) {
    // A bare device is enough for ProcessReply: its prefix and address route delivered values to
    // the SNMP1 tags.
    TSNMP_Device device;
    device.RoutingPrefix = "SNMP1";
    device.DeviceAddress = 1;
    TSNMPDeviceList list;
    std::string error;
    // The third variable's OID has a leading zero in one component. The reply below answers it as
    // 1.3.6.1.9.3 and it is still matched, so OIDs are compared as numbers, not as text.
    ASSERT_TRUE(list.LoadFromText(
        R"(<snmp_dlm_driver><snmp_device device_name="t">
             <snmp_request><v oid="1.3.6.1.9.1" vx_address="1"/><v oid="1.3.6.1.9.2"
               vx_address="2"/><v oid="1.3.6.01.9.3" vx_address="3"/></snmp_request>
             <snmp_request type="oids_table" oid_counter="1.3.6.1.9.0" oid_mask="1.3.6.1.9.%d">
               <v oid="1.3.6.1.8" vx_address="1"/><v oid="1.3.6.1.7" vx_address="2"/>
             </snmp_request></snmp_device></snmp_dlm_driver>)",
        error))
        << error;
    TSNMPRequestItem normal(*list.Item(0)->Requests.Item(0));
    snmp::TSnmpMessage query;
    snmp::TSnmpMessage reply;
    // ResetValues runs after the query is built, so unanswered variables hold their defaults.
    ASSERT_TRUE(normal.BuildGetRequest(query));
    normal.ResetValues();
    reply.AddVariable("1.3.6.1.9.1", "11", snmp::TagInteger);
    reply.AddVariable("1.3.6.1.9.7", "12", snmp::TagInteger); // not asked for
    reply.AddVariable("1.3.6.1.9.3", "13", snmp::TagInteger); // asked with a leading zero
    reply.AddVariable("1.3.6.1.9.4", "14", snmp::TagInteger); // beyond the variables
    // Foreign and surplus variables do not make ProcessReply fail; they are just not delivered.
    EXPECT_TRUE(device.ProcessReply(normal, query, reply, nullptr, Context()));
    EXPECT_EQ(Queued(Received), (std::vector<std::pair<int32_t, float>>{{1, 11.0f}, {3, 13.0f}}));
    EXPECT_EQ(normal.Items.Item(1)->CurrentValue, "0"); // still its default

    Received.FreeAll();
    TSNMPRequestItem table(*list.Item(0)->Requests.Item(1));
    query.Clear();
    reply.Clear();
    // The size request and the two-row table request go into the same query, so positions in the
    // reply follow that order.
    ASSERT_TRUE(table.BuildSizeRequest(query));
    ASSERT_TRUE(table.BuildTableRequest(2, query));
    table.ResetValues();
    // Position 0 answers the size (2); rows 1.3.6.1.9.1 and 1.3.6.1.9.2 follow.
    reply.AddVariable("1.3.6.1.9.0", "2", snmp::TagInteger);
    reply.AddVariable("1.3.6.1.9.1", "1.3.6.1.8", snmp::TagObjectId);
    reply.AddVariable("1.3.6.1.5.5", "1.3.6.1.7", snmp::TagObjectId); // not a row asked for
    EXPECT_TRUE(device.ProcessReply(table, query, reply, nullptr, Context()));
    // Tag 1 gets 1.0 because row 1 names its OID. Tag 2 gets 0.0, its default, because the reply
    // named a row that was not asked for.
    EXPECT_EQ(Queued(Received), (std::vector<std::pair<int32_t, float>>{{1, 1.0f}, {2, 0.0f}}));
}

// The last variable with the counter OID and a usable type decides the size; anything else yields
// the fallback passed in, here -1.
TEST(SnmpTableSize, FromTheLastMatchingIntegerVariable) {
    snmp::TSnmpMessage reply;
    // An empty reply gives the fallback.
    EXPECT_EQ(TSNMP_Device::ReadTableSize("1.3.6.1.1.0", reply, -1), -1);
    reply.AddVariable("1.3.6.1.1.0", "5", snmp::TagInteger);
    // A variable with another OID is never read.
    reply.AddVariable("1.3.6.1.2.0", "9", snmp::TagInteger);
    EXPECT_EQ(TSNMP_Device::ReadTableSize("1.3.6.1.1.0", reply, -1), 5);
    reply.AddVariable("1.3.6.1.1.0", "7", snmp::TagTimeTicks);
    // TimeTicks is accepted, and as the last match, 7 replaces 5.
    EXPECT_EQ(TSNMP_Device::ReadTableSize("1.3.6.1.1.0", reply, -1), 7);
    reply.AddVariable("1.3.6.1.1.0", "4294967295", snmp::TagCounter32); // no signed 32-bit number
    // 4294967295 does not fit in int32, so the fallback -1 wins even though an earlier match was
    // valid.
    EXPECT_EQ(TSNMP_Device::ReadTableSize("1.3.6.1.1.0", reply, -1), -1);
    reply.AddVariable("1.3.6.1.1.0", "8", snmp::TagOctetString);
    // An OctetString is refused whatever its text.
    EXPECT_EQ(TSNMP_Device::ReadTableSize("1.3.6.1.1.0", reply, -1), -1);
    reply.AddVariable("1.3.6.1.1.0", "8", snmp::TagGauge32);
    EXPECT_EQ(TSNMP_Device::ReadTableSize("1.3.6.1.1.0", reply, -1), 8);
}

} // namespace
