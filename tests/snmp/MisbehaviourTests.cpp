// Error paths against real datagrams from an agent that misbehaves on purpose: each yields
// its error code and never a value.
#include <gtest/gtest.h>

#include "platform/Ticks.h"
#include "snmp/SnmpClient.h"
#include "tests/snmp/TestAgent.h"

#include <memory>

using namespace snmp;
using namespace snmptest;

namespace {

// Each test gets a freshly started agent; the fatal assertion in SetUp stops the test body from
// running when the agent cannot start.
class Misbehaving : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Agent.Start()); }

    // Clear() runs first because the tests reuse one client for several requests, and variables
    // added for an earlier request would otherwise be sent again. The 250 ms time-out is what the
    // later checks of at least 240 ms elapsed rely on.
    void PrepareV2c(TSnmpClient& client) {
        client.Query.Clear();
        client.Query.Version = SnmpVersion2c;
        client.Query.Community = "public";
        client.TargetHost = "127.0.0.1";
        client.TargetPort = Agent.PortText();
        client.Timeout = 250;
    }

    // Authenticated and encrypted with SHA-1 and AES-128; passing a user name other than the
    // default gives a user the agent has no keys for.
    void PrepareV3(TSnmpClient& client, const std::string& user = "agentuser") {
        client.Query.Clear();
        client.Query.Version = SnmpVersion3;
        client.Query.UserName = user;
        client.Query.SecurityLevel = TSecurityLevel::AuthPriv;
        client.Query.AuthProtocol = TAuthProtocol::Sha1;
        client.Query.AuthPassword = "agentauthpass";
        client.Query.PrivProtocol = TPrivProtocol::Aes128;
        client.Query.PrivPassword = "agentprivpass";
        client.TargetHost = "127.0.0.1";
        client.TargetPort = Agent.PortText();
        client.Timeout = 250;
    }

    TTestAgent Agent;
};

// Oid names the misbehaviour the agent should show; Code is the error the client must end with.
struct TCase {
    const char* Name;
    const char* Oid;
    int32_t Code;
};

} // namespace

// Each case asks for the misbehaving OID first and an ordinary one second, so any reply at all
// could carry a value the client must not report.
TEST_F(Misbehaving, CommunityRepliesThatAreNotTheAnswer) {
    const TCase cases[] = {
        {"no answer", misbehave::NoAnswer, ErrorTimedOut},
        {"wrong request id", misbehave::WrongRequestId, ErrorTimedOut},
        {"reply from another port", misbehave::OtherPort, ErrorTimedOut},
        {"truncated reply", misbehave::Truncated, ErrorNotSentOrUndecodable},
        {"malformed reply", misbehave::Malformed, ErrorNotSentOrUndecodable},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSnmpClient client;
        PrepareV2c(client);
        client.Query.AddVariable(c.Oid, "");
        client.Query.AddVariable("1.3.6.1.2.1.1.5.0", "");
        int before = Agent.Requests;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.SendRequest());
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(client.ErrorCode(), c.Code) << client.ErrorText();
        EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
        // Exactly one request per case: the client sends once and waits out its time-out without
        // retrying.
        EXPECT_EQ(Agent.Requests - before, 1);
        // Refused datagrams never end the wait early: a good reply could still come.
        EXPECT_GE(elapsed, std::chrono::milliseconds(240));
    }
}

// LateMs of 400 exceeds the 250 ms time-out, so the first request fails; its reply then lands
// during the second request's 1500 ms wait. Only one varbind, sysName with "test-agent", is
// accepted, so the late two-variable reply was not mistaken for this answer.
TEST_F(Misbehaving, LateReplyIsNeverTakenForTheNextRequest) {
    TSnmpClient client;
    PrepareV2c(client);
    Agent.LateMs = 400;
    client.Query.AddVariable(misbehave::LateAnswer, "");
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    EXPECT_FALSE(client.SendRequest());
    EXPECT_EQ(client.ErrorCode(), ErrorTimedOut);
    // The late reply (with -42) arrives while the client waits for this one.
    PrepareV2c(client);
    client.Timeout = 1500;
    client.Query.AddVariable("1.3.6.1.2.1.1.5.0", "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    ASSERT_EQ(client.Reply.Pdu.VarBinds.size(), 1u);
    EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Oid, "1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "test-agent");
}

// Each case starts with a fresh client and an ordinary request, so the misbehaving request is
// always the second exchange with an engine already known.
TEST_F(Misbehaving, UsmRepliesThatAreNotTheAnswer) {
    const TCase cases[] = {
        {"engine time far behind", misbehave::WrongEngineTime, ErrorNotInTimeWindow},
        {"report of an unknown user", misbehave::UnknownUserReport, ErrorUnknownUser},
        {"response with a wrong digest", misbehave::WrongDigest, ErrorAuthenticationFailed},
        {"wrong request id", misbehave::WrongRequestId, ErrorTimedOut},
        {"no answer", misbehave::NoAnswer, ErrorTimedOut},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSnmpClient client;
        // The client learns the agent's time from its first authentic answer.
        PrepareV3(client);
        client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
        ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
        PrepareV3(client);
        client.Query.AddVariable(c.Oid, "");
        client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
        EXPECT_FALSE(client.SendRequest());
        EXPECT_EQ(client.ErrorCode(), c.Code) << client.ErrorText();
        EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
    }
}

// The agent holds no keys for "stranger", so the very first exchange fails with ErrorUnknownUser
// and no value.
TEST_F(Misbehaving, UsmUserTheAgentDoesNotKnow) {
    TSnmpClient client;
    PrepareV3(client, "stranger");
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    EXPECT_FALSE(client.SendRequest());
    EXPECT_EQ(client.ErrorCode(), ErrorUnknownUser);
    EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
}

// The agent refuses the first real request once with a not-in-time-window report; the client
// resynchronises and retries once, and the single key localisation shows the retry reuses the keys
// already made.
TEST_F(Misbehaving, NotInTimeWindowReportResynchronisesOnce) {
    TSnmpClient client;
    PrepareV3(client);
    client.Query.AddVariable(misbehave::ResyncOnce, "");
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    ASSERT_EQ(client.Reply.Pdu.VarBinds.size(), 2u);
    EXPECT_EQ(client.Reply.Pdu.VarBinds[1].Value, "-42");
    EXPECT_EQ(client.KeyLocalisations(), 1u);
    // discovery, the refused request, the retry
    EXPECT_EQ(Agent.Requests, 3);
}

// Each case sends raw BER content bytes. For example "\x00\x80\x00\x00\x00" is 2^31, one above the
// INTEGER maximum, and is refused, while "\xFF\xFF\xFF\xFF" as Gauge32 is read as unsigned
// 4294967295 and kept.
TEST_F(Misbehaving, NumbersWiderThanTheirTypeAreRefusedWithTheirOid) {
    struct TWide {
        const char* Name;
        uint8_t Type;
        std::string Content; // as the agent sends it
        const char* Taken;   // the value text, or null when the reply must be refused
    };
    const TWide cases[] = {
        {"INTEGER 2^31", TagInteger, std::string("\x00\x80\x00\x00\x00", 5), nullptr},
        {"INTEGER -2^31-1", TagInteger, std::string("\xFF\x7F\xFF\xFF\xFF", 5), nullptr},
        {"INTEGER 2^40", TagInteger, std::string("\x01\x00\x00\x00\x00\x00", 6), nullptr},
        {"INTEGER -2^31", TagInteger, std::string("\x80\x00\x00\x00", 4), "-2147483648"},
        {"INTEGER 2^31-1", TagInteger, std::string("\x7F\xFF\xFF\xFF", 4), "2147483647"},
        {"Counter32 2^32", TagCounter32, std::string("\x01\x00\x00\x00\x00", 5), nullptr},
        {"Gauge32 2^40", TagGauge32, std::string("\x01\x00\x00\x00\x00\x00", 6), nullptr},
        {"TimeTicks 2^63-1", TagTimeTicks, std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8),
         nullptr},
        {"Counter32 2^32-1", TagCounter32, std::string("\x00\xFF\xFF\xFF\xFF", 5), "4294967295"},
        {"Gauge32 2^32-1 sent as -1", TagGauge32, std::string("\xFF\xFF\xFF\xFF", 4), "4294967295"},
        {"TimeTicks 0", TagTimeTicks, std::string("\x00", 1), "0"},
    };
    int index = 0;
    for (const TWide& c : cases) {
        // Each case gets its own OID under .8, numbered from 1, so setting a raw value for one
        // case does not replace another's.
        const std::string oid = "1.3.6.1.4.1.99999.8." + std::to_string(++index) + ".0";
        Agent.SetRawValue(oid, c.Type, c.Content);
        // Both versions must decode the value identically, so every case runs once over SNMPv2c
        // and once over SNMPv3.
        for (bool v3 : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (v3 ? " (SNMPv3)" : " (SNMPv2c)"));
            TSnmpClient client;
            if (v3) {
                PrepareV3(client);
            } else {
                PrepareV2c(client);
            }
            // A well-formed variable comes first, so a refusal of the second one must also discard
            // the first: VarBinds stays empty on failure.
            client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
            client.Query.AddVariable(oid, "");
            const bool ok = client.SendRequest();
            if (c.Taken != nullptr) {
                ASSERT_TRUE(ok) << client.ErrorText();
                ASSERT_EQ(client.Reply.Pdu.VarBinds.size(), 2u);
                EXPECT_EQ(client.Reply.Pdu.VarBinds[1].Type, c.Type);
                EXPECT_EQ(client.Reply.Pdu.VarBinds[1].Value, c.Taken);
                // A successful decode leaves no refused OID behind from earlier parsing.
                EXPECT_TRUE(client.RefusedOid().empty());
                continue;
            }
            // Refused as a whole, like any malformed variable, and the OID is named.
            EXPECT_FALSE(ok);
            EXPECT_EQ(client.ErrorCode(), ErrorNotSentOrUndecodable);
            EXPECT_EQ(client.RefusedOid(), oid);
            EXPECT_NE(client.ErrorText().find(oid), std::string::npos) << client.ErrorText();
            EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
        }
    }
}

// Each of these responses is authentic in part yet does not match the request sent, so the client
// drops it and keeps waiting until the time-out.
TEST_F(Misbehaving, UsmResponsesThatAnswerAnotherMessageOrContextAreDropped) {
    const char* cases[] = {
        misbehave::WrongMessageId,     // request id right, message id not
        misbehave::ReplayPrevious,     // the authentic response to the request before
        misbehave::WrongContextEngine, // scoped PDU of another context engine
        misbehave::WrongContextName,   // or of another context
    };
    for (const char* oid : cases) {
        SCOPED_TRACE(oid);
        TSnmpClient client;
        PrepareV3(client);
        client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
        // This exchange teaches the client the engine, and it is the request whose response
        // ReplayPrevious sends back later.
        ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
        PrepareV3(client);
        client.Query.AddVariable(oid, "");
        client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.SendRequest());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
        EXPECT_EQ(client.ErrorCode(), ErrorTimedOut) << client.ErrorText();
        EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
    }
}

// After the first exchange the client holds boots 1 and the agent's time.
TEST_F(Misbehaving, RebootedAgentWithHigherBootsIsTakenAtOnce) {
    TSnmpClient client;
    PrepareV3(client);
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(client.EngineBoots(), 1);
    // Rebooted: boots up by one, its time starts again far below what the client counts.
    Agent.EngineBoots = 2;
    Agent.TimeOffset = 0;
    const int before = Agent.Requests;
    // Higher boots from an authentic response are accepted on the spot: one request, no discovery
    // and no retry, although the agent's time went back to zero.
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "-42");
    EXPECT_EQ(client.EngineBoots(), 2);
    EXPECT_EQ(Agent.Requests - before, 1);
    // A response from before the reboot would now be outside the window.
    Agent.EngineBoots = 1;
    EXPECT_FALSE(client.SendRequest());
    EXPECT_EQ(client.ErrorCode(), ErrorNotInTimeWindow);
    EXPECT_EQ(client.EngineBoots(), 2);
}

TEST_F(Misbehaving, UnauthenticatedReportsNeitherTeachTheTimeNorEndTheWait) {
    // Discovery and every other unauthenticated report claim boots 99 and time 5.
    Agent.ReportBoots = 99;
    Agent.ReportTime = 5;
    TSnmpClient client;
    PrepareV3(client);
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    // The first authenticated request is the probe that learns boots and time: it claims none.
    EXPECT_EQ(Agent.LastRequestBoots, 0);
    EXPECT_EQ(Agent.LastRequestTime, 0);
    EXPECT_EQ(client.EngineBoots(), 1);

    // A report before the authentic answer: the answer is taken, the report changes nothing.
    PrepareV3(client);
    client.Query.AddVariable(misbehave::ReportThenAnswer, "");
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(client.Reply.Pdu.VarBinds[1].Value, "-42");
    EXPECT_EQ(client.EngineBoots(), 1);
    // The request went out with boots 1 and a time of at least 1000, the agent's own values, not
    // the report's 99 and 5.
    EXPECT_EQ(Agent.LastRequestBoots, 1);
    EXPECT_GE(Agent.LastRequestTime, 1000);

    // A report alone: the client waits the whole time-out, then fails with what it named.
    PrepareV3(client);
    client.Query.AddVariable(misbehave::ReportOnly, "");
    auto start = std::chrono::steady_clock::now();
    // The report is unauthenticated, so it neither ends the wait early nor changes boots; its
    // error is only reported once the time-out has passed.
    EXPECT_FALSE(client.SendRequest());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
    EXPECT_EQ(client.ErrorCode(), ErrorNotInTimeWindow) << client.ErrorText();
    EXPECT_EQ(client.EngineBoots(), 1);

    // Nothing moved: the next request goes out once, with the agent's own boots and time.
    PrepareV3(client);
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    const int before = Agent.Requests;
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(Agent.Requests - before, 1);
    EXPECT_EQ(Agent.LastRequestBoots, 1);
    EXPECT_GE(Agent.LastRequestTime, 1000);
}

// Two sends cause one discovery, because the engine is kept between requests until ForgetEngine
// drops it.
TEST_F(Misbehaving, ForgottenEngineIsDiscoveredAgain) {
    TSnmpClient client;
    PrepareV3(client);
    client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(Agent.Discoveries, 1);
    client.ForgetEngine();
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(Agent.Discoveries, 2);
    EXPECT_EQ(client.KeyLocalisations(), 1u); // the same engine id keeps its keys
}

// The probe agent is started and then destroyed within the block, leaving a port that was free a
// moment ago and now has no listener.
TEST_F(Misbehaving, HostWithoutAgentAnswersPortUnreachable) {
    // A loopback port nobody listens on: the host answers with ICMP port unreachable.
    uint16_t closedPort = 0;
    {
        TTestAgent probe;
        ASSERT_TRUE(probe.Start());
        closedPort = probe.Port();
    }
    for (bool v3 : {false, true}) {
        SCOPED_TRACE(v3 ? "SNMPv3" : "SNMPv2c");
        TSnmpClient client;
        if (v3) {
            PrepareV3(client);
        } else {
            PrepareV2c(client);
        }
        client.TargetPort = std::to_string(closedPort);
        // With a 3000 ms time-out and a check of under 2000 ms, the failure has to come from the
        // port-unreachable error, not from the wait running out.
        client.Timeout = 3000;
        client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.SendRequest());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(client.ErrorCode(), ErrorPortUnreachable) << client.ErrorText();
        // The two errors must read differently, so a host with no agent can be told apart from an
        // agent that stays silent.
        EXPECT_NE(ErrorCodeText(ErrorPortUnreachable), ErrorCodeText(ErrorTimedOut));
        // The same client reaches the agent once it is there.
        client.TargetPort = Agent.PortText();
        ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
        EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "-42");
    }
}

namespace {

// A clock the test moves by hand.
class TManualClock final : public platform::TClock {
public:
    // Sleep advances Ticks instead of blocking, so any wait in the client costs no real time; only
    // the test moves the clock forward.
    uint32_t TickCount() override { return Ticks; }
    void Sleep(uint32_t ms) override { Ticks += ms; }
    double Now() override { return 0; }
    uint32_t Ticks = 1000;
};

// Counts the look-ups; nothing ever answers.
class TResolveCounter final : public TTransport {
public:
    int32_t Send(const TEndpoint&, const uint8_t*, size_t) override { return 0; }
    int32_t Receive(uint8_t*, size_t, size_t&, TEndpoint&, uint32_t) override {
        return ErrorTimedOut;
    }
    bool Resolve(std::string_view, std::string_view, TEndpoint& endpoint) override {
        ++Lookups;
        endpoint = TEndpoint{0x7F000001, 161};
        return Resolvable;
    }
    int Lookups = 0;
    bool Resolvable = true;
};

// The clock is installed for the life of this object and cleared with nullptr when it is
// destroyed, even if a fatal assertion returns early.
class TClockInstalled {
public:
    explicit TClockInstalled(platform::TClock& clock) { platform::SetClock(&clock); }
    ~TClockInstalled() { platform::SetClock(nullptr); }
};

} // namespace

// Cached results expire after 60000 ticks. The first send looks up (1); 59999 ticks later the
// cache is used (1); one more tick reaches 60000 and triggers a new look-up (2).
TEST(HostResolution, NamesAndFailuresAreKeptSixtySeconds) {
    TManualClock clock;
    TClockInstalled installed(clock);
    auto owned = std::make_unique<TResolveCounter>();
    // A reference is taken before ownership moves into the client, so the test can still read
    // Lookups.
    TResolveCounter& transport = *owned;
    TSnmpClient client(std::move(owned));
    client.Query.Version = SnmpVersion2c;
    client.Query.Community = "public";
    client.Query.AddVariable("1.3.6.1.2.1.1.3.0", "");
    client.TargetHost = "agent.example";
    client.TargetPort = "161";
    client.Timeout = 1;
    // SendRequest's result is ignored because every send fails; the lambda returns the running
    // number of look-ups.
    auto send = [&] {
        client.SendRequest();
        return transport.Lookups;
    };
    EXPECT_EQ(send(), 1);
    EXPECT_EQ(client.ErrorCode(), ErrorTimedOut);
    clock.Ticks += 59999;
    EXPECT_EQ(send(), 1);
    clock.Ticks += 1;
    EXPECT_EQ(send(), 2);

    // A failed look-up is remembered as long: the polls in between fail without a look-up.
    transport.Resolvable = false;
    clock.Ticks += 60000;
    // The failed look-up (3) is kept for 60000 ticks: 30000 ticks later the send fails with no
    // look-up, and only after another 30000 does look-up 4 succeed.
    EXPECT_EQ(send(), 3);
    EXPECT_EQ(client.ErrorCode(), ErrorNotSentOrUndecodable);
    transport.Resolvable = true;
    clock.Ticks += 30000;
    EXPECT_EQ(send(), 3);
    EXPECT_EQ(client.ErrorCode(), ErrorNotSentOrUndecodable);
    clock.Ticks += 30000;
    EXPECT_EQ(send(), 4);
    EXPECT_EQ(client.ErrorCode(), ErrorTimedOut);

    // Another host text is looked up at once; a dotted address only once.
    client.TargetHost = "127.0.0.1";
    // A new host text is looked up at once (5); 600000 ticks later the dotted address is still not
    // looked up again, but a new port text causes look-up 6.
    EXPECT_EQ(send(), 5);
    clock.Ticks += 600000;
    EXPECT_EQ(send(), 5);
    client.TargetPort = "1161";
    EXPECT_EQ(send(), 6);
}
