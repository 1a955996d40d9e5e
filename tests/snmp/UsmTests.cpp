// SNMPv3 GETs at every security level against a real snmpd, compared with Debian's snmpget;
// failures of the user-based security model; what the client keeps between requests.
#include <gtest/gtest.h>

#include <deque>

#include "snmp/Crypto.h"
#include "snmp/MessageV3.h"
#include "snmp/SnmpClient.h"
#include "snmp/Usm.h"
#include "tests/snmp/SnmpdRunner.h"

using namespace snmp;
using namespace snmptest;

namespace {

// One SNMPv3 user. At levels below AuthPriv the privacy fields still reach the client through
// Prepare, but SnmpgetArgs never passes them to snmpget.
struct TUserCase {
    const char* User;
    TSecurityLevel Level;
    TAuthProtocol Auth;
    const char* AuthPassword;
    TPrivProtocol Priv;
    const char* PrivPassword;
};

// Tests choose entries by position: Users[3] is md5desuser and Users[4] is shaaesuser, so
// reordering this table changes what those tests check.
const TUserCase Users[] = {
    {"noauthuser", TSecurityLevel::NoAuthNoPriv, TAuthProtocol::Md5, "", TPrivProtocol::Des, ""},
    {"md5user", TSecurityLevel::AuthNoPriv, TAuthProtocol::Md5, "md5password", TPrivProtocol::Des,
     ""},
    {"shauser", TSecurityLevel::AuthNoPriv, TAuthProtocol::Sha1, "shapassword", TPrivProtocol::Des,
     ""},
    {"md5desuser", TSecurityLevel::AuthPriv, TAuthProtocol::Md5, "md5password", TPrivProtocol::Des,
     "despassword"},
    {"shaaesuser", TSecurityLevel::AuthPriv, TAuthProtocol::Sha1, "shapassword",
     TPrivProtocol::Aes128, "aespassword"},
};

// Maps a user to snmpget options. At noAuthNoPriv it returns right after "-l noAuthNoPriv". Any
// non-MD5 authentication becomes "SHA" and any non-DES privacy becomes "AES", which covers only
// this table. For example, shaaesuser gives -v3 -u shaaesuser -l authPriv -a SHA -A shapassword -x
// AES -X aespassword.
std::vector<std::string> SnmpgetArgs(const TUserCase& u) {
    std::vector<std::string> args = {"-v3", "-u", u.User, "-l"};
    switch (u.Level) {
    case TSecurityLevel::NoAuthNoPriv:
        args.push_back("noAuthNoPriv");
        return args;
    case TSecurityLevel::AuthNoPriv:
        args.push_back("authNoPriv");
        break;
    case TSecurityLevel::AuthPriv:
        args.push_back("authPriv");
        break;
    }
    args.insert(args.end(),
                {"-a", u.Auth == TAuthProtocol::Md5 ? "MD5" : "SHA", "-A", u.AuthPassword});
    if (u.Level == TSecurityLevel::AuthPriv) {
        args.insert(args.end(),
                    {"-x", u.Priv == TPrivProtocol::Des ? "DES" : "AES", "-X", u.PrivPassword});
    }
    return args;
}

class UsmGet : public ::testing::Test {
protected:
    // Each test gets a freshly started snmpd with the standard configuration, and its log is
    // printed if it fails to start.
    void SetUp() override { ASSERT_TRUE(Agent.Start(StandardSnmpdConfig())) << Agent.Log(); }

    // Resets the query and sets the user and target. Variables are added by the caller afterwards,
    // and Clear keeps them from accumulating across repeated calls.
    void Prepare(TSnmpClient& client, const TUserCase& u) {
        client.Query.Clear();
        client.Query.Version = SnmpVersion3;
        client.Query.UserName = u.User;
        client.Query.SecurityLevel = u.Level;
        client.Query.AuthProtocol = u.Auth;
        client.Query.AuthPassword = u.AuthPassword;
        client.Query.PrivProtocol = u.Priv;
        client.Query.PrivPassword = u.PrivPassword;
        client.TargetHost = "127.0.0.1";
        client.TargetPort = Agent.PortText();
        client.Timeout = 1000;
    }

    TSnmpdRunner Agent;
};

} // namespace

// The client and snmpget ask for the same OIDs in one GET, and each value must match snmpget's
// text in the same order.
TEST_F(UsmGet, EverySecurityLevelMatchesSnmpget) {
    std::vector<std::string> oids = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0"};
    for (const TFixedOid& f : FixedOids()) {
        oids.push_back(f.Oid);
    }
    for (const TUserCase& u : Users) {
        SCOPED_TRACE(u.User);
        std::vector<std::string> args = SnmpgetArgs(u);
        args.push_back("127.0.0.1:" + Agent.PortText());
        args.insert(args.end(), oids.begin(), oids.end());
        std::vector<std::string> expected;
        std::string output;
        // RunSnmpGet fills expected with one value per OID. The size check below keeps expected[i]
        // within range.
        ASSERT_TRUE(RunSnmpGet(args, expected, &output)) << output;
        ASSERT_EQ(expected.size(), oids.size()) << output;

        TSnmpClient client;
        Prepare(client, u);
        for (const std::string& oid : oids) {
            client.Query.AddVariable(oid, "");
        }
        ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
        ASSERT_EQ(client.Reply.Pdu.VarBinds.size(), oids.size());
        for (size_t i = 0; i < oids.size(); ++i) {
            EXPECT_EQ(client.Reply.Pdu.VarBinds[i].Oid, oids[i]);
            EXPECT_EQ(client.Reply.Pdu.VarBinds[i].Value, expected[i]) << oids[i];
        }
        EXPECT_EQ(client.Reply.Version, SnmpVersion3);
        // A non-empty engine id shows that discovery took place.
        EXPECT_FALSE(client.EngineId().empty());
    }
}

// Prepare resets only the query, so the five polls share whatever keys and engine state the client
// keeps, and the count stays at 1. Switching to md5desuser's passwords makes it 2.
TEST_F(UsmGet, KeysAreLocalisedOnceAndLaterGetsTakeOneRoundTrip) {
    TSnmpClient client;
    for (int poll = 0; poll < 5; ++poll) {
        Prepare(client, Users[4]);
        client.Query.AddVariable(FixedOids()[0].Oid, "");
        ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
        EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "-42");
    }
    EXPECT_EQ(client.KeyLocalisations(), 1u);
    // Changing the password localises again; going back does too (only one key set is kept).
    Prepare(client, Users[3]);
    client.Query.AddVariable(FixedOids()[0].Oid, "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(client.KeyLocalisations(), 2u);
}

TEST_F(UsmGet, SecurityFailuresGiveErrorsAndNeverValues) {
    struct {
        const char* Name;
        TUserCase User;
        int32_t Code;
    } cases[] = {
        {"wrong auth password",
         {"shaaesuser", TSecurityLevel::AuthPriv, TAuthProtocol::Sha1, "wrongpassword",
          TPrivProtocol::Aes128, "aespassword"},
         ErrorAuthenticationFailed},
        {"wrong auth protocol",
         {"md5user", TSecurityLevel::AuthNoPriv, TAuthProtocol::Sha1, "md5password",
          TPrivProtocol::Des, ""},
         ErrorAuthenticationFailed},
        {"wrong privacy password",
         {"shaaesuser", TSecurityLevel::AuthPriv, TAuthProtocol::Sha1, "shapassword",
          TPrivProtocol::Aes128, "wrongpassword"},
         ErrorTimedOut}, // snmpd drops what it cannot decode after decryption
        {"unknown user",
         {"nobody", TSecurityLevel::AuthNoPriv, TAuthProtocol::Md5, "md5password",
          TPrivProtocol::Des, ""},
         ErrorUnknownUser},
        {"level above the user's",
         {"noauthuser", TSecurityLevel::AuthNoPriv, TAuthProtocol::Md5, "md5password",
          TPrivProtocol::Des, ""},
         ErrorUnsupportedSecurityLevel},
        {"empty password",
         {"md5user", TSecurityLevel::AuthNoPriv, TAuthProtocol::Md5, "", TPrivProtocol::Des, ""},
         ErrorNotSentOrUndecodable},
    };
    // Each case uses a new client, so nothing learnt or kept in one case affects the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSnmpClient client;
        Prepare(client, c.User);
        // 300 ms keeps short the case that can only end in ErrorTimedOut.
        client.Timeout = 300;
        client.Query.AddVariable(FixedOids()[0].Oid, "");
        EXPECT_FALSE(client.SendRequest());
        EXPECT_EQ(client.ErrorCode(), c.Code) << client.ErrorText();
        // Whatever the error, no case may leave values in the reply.
        EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
    }
}

// The sequence is: the first GET learns the engine, the restart brings a new engine id, the second
// GET fails, and the third rediscovers the engine and succeeds.
TEST_F(UsmGet, ReplacedAgentIsDiscoveredAgain) {
    TSnmpClient client;
    Prepare(client, Users[3]);
    client.Query.AddVariable(FixedOids()[1].Oid, "");
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    std::string firstEngine = client.EngineId();
    ASSERT_TRUE(Agent.Restart()) << Agent.Log(); // a new engine id on the same port
    // The agent's unknown-engine report is not authentic: it does not end the wait, and only
    // after the time-out does the client fail with it and forget the engine.
    EXPECT_FALSE(client.SendRequest());
    EXPECT_EQ(client.ErrorCode(), ErrorUnknownEngineId) << client.ErrorText();
    // This call runs discovery again against the new engine, and localising keys for it brings the
    // count to 2.
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "hello world");
    EXPECT_NE(client.EngineId(), firstEngine);
    EXPECT_EQ(client.KeyLocalisations(), 2u);
}

// The configuration fixes the engine id, so after the restart the agent keeps the same engine and
// the client keeps its keys, leaving the localisation count at 1.
TEST(UsmRestart, RebootedAgentWithTheSameEngineIdKeepsTheKeys) {
    TSnmpdConfig config = StandardSnmpdConfig();
    config.EngineId = "plinvartest";
    TSnmpdRunner agent;
    ASSERT_TRUE(agent.Start(config)) << agent.Log();
    TSnmpClient client;
    client.Query.Version = SnmpVersion3;
    client.Query.UserName = "shauser";
    client.Query.SecurityLevel = TSecurityLevel::AuthNoPriv;
    client.Query.AuthProtocol = TAuthProtocol::Sha1;
    client.Query.AuthPassword = "shapassword";
    client.Query.AddVariable(FixedOids()[2].Oid, "");
    client.TargetPort = agent.PortText();
    client.Timeout = 1000;
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    std::string engine = client.EngineId();
    ASSERT_TRUE(agent.Restart()) << agent.Log();
    ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
    EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "4000000000");
    EXPECT_EQ(client.EngineId(), engine);
    EXPECT_EQ(client.KeyLocalisations(), 1u);
}

// Every authentication protocol snmpd offers, alone and with every privacy protocol it offers
// (SHA+DES and MD5+AES among them): the client reads what snmpget reads.
TEST(UsmAlgorithms, EveryProtocolPairOfSnmpdMatchesSnmpget) {
    // In this configuration, users with an empty Priv are authNoPriv and all the others are
    // authPriv.
    TSnmpdRunner agent;
    ASSERT_TRUE(agent.Start(AlgorithmSnmpdConfig())) << agent.Log();
    std::vector<std::string> oids = {"1.3.6.1.2.1.1.5.0"};
    for (const TFixedOid& f : FixedOids()) {
        oids.push_back(f.Oid);
    }
    for (const TSnmpdUser& u : AlgorithmUsers()) {
        SCOPED_TRACE(u.Name);
        const bool priv = !u.Priv.empty();
        // snmpget gets the protocol names as text straight from the user entry, while the client
        // gets enum values through AuthProtocolOf and PrivProtocolOf. The two readings must agree
        // for the values to match.
        std::vector<std::string> args = {
            "-v3", "-u",   u.Name, "-l",          priv ? "authPriv" : "authNoPriv",
            "-a",  u.Auth, "-A",   u.AuthPassword};
        if (priv) {
            args.insert(args.end(), {"-x", u.Priv, "-X", u.PrivPassword});
        }
        args.push_back("127.0.0.1:" + agent.PortText());
        args.insert(args.end(), oids.begin(), oids.end());
        std::vector<std::string> expected;
        std::string output;
        ASSERT_TRUE(RunSnmpGet(args, expected, &output)) << output;
        ASSERT_EQ(expected.size(), oids.size()) << output;

        TSnmpClient client;
        for (int poll = 0; poll < 2; ++poll) {
            client.Query.Clear();
            client.Query.Version = SnmpVersion3;
            client.Query.UserName = u.Name;
            client.Query.SecurityLevel =
                priv ? TSecurityLevel::AuthPriv : TSecurityLevel::AuthNoPriv;
            client.Query.AuthProtocol = AuthProtocolOf(u);
            client.Query.AuthPassword = u.AuthPassword;
            client.Query.PrivProtocol = PrivProtocolOf(u);
            client.Query.PrivPassword = u.PrivPassword;
            for (const std::string& oid : oids) {
                client.Query.AddVariable(oid, "");
            }
            client.TargetPort = agent.PortText();
            client.Timeout = 1000;
            ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
            ASSERT_EQ(client.Reply.Pdu.VarBinds.size(), oids.size());
            for (size_t i = 0; i < oids.size(); ++i) {
                EXPECT_EQ(client.Reply.Pdu.VarBinds[i].Value, expected[i]) << oids[i];
            }
        }
        EXPECT_EQ(client.KeyLocalisations(), 1u);
    }
}

// Where the hash gives less key than AES-192 or AES-256 needs (MD5, SHA-1, and SHA-224 for
// AES-256) the two key extensions make different keys: the other one never reads a value.
TEST(UsmAlgorithms, TheOtherKeyExtensionIsRefused) {
    // For each user, the other key extension is tried first and the configured one second, each
    // with a new client, so the failed attempt cannot affect the successful one.
    TSnmpdRunner agent;
    ASSERT_TRUE(agent.Start(AlgorithmSnmpdConfig())) << agent.Log();
    struct {
        const char* User;
        TAuthProtocol Auth;
        TPrivProtocol Configured;
        TPrivProtocol Other;
    } cases[] = {
        {"md5aes192", TAuthProtocol::Md5, TPrivProtocol::Aes192, TPrivProtocol::Aes192C},
        {"md5aes256c", TAuthProtocol::Md5, TPrivProtocol::Aes256C, TPrivProtocol::Aes256},
        {"shaaes192c", TAuthProtocol::Sha1, TPrivProtocol::Aes192C, TPrivProtocol::Aes192},
        {"shaaes256", TAuthProtocol::Sha1, TPrivProtocol::Aes256, TPrivProtocol::Aes256C},
        {"sha224aes256", TAuthProtocol::Sha224, TPrivProtocol::Aes256, TPrivProtocol::Aes256C},
        {"sha224aes256c", TAuthProtocol::Sha224, TPrivProtocol::Aes256C, TPrivProtocol::Aes256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.User);
        for (TPrivProtocol priv : {c.Other, c.Configured}) {
            TSnmpClient client;
            client.Query.Version = SnmpVersion3;
            client.Query.UserName = c.User;
            client.Query.SecurityLevel = TSecurityLevel::AuthPriv;
            client.Query.AuthProtocol = c.Auth;
            // Passwords derive from the user name: for example, md5aes192 uses "md5aes192-auth"
            // and "md5aes192-priv".
            client.Query.AuthPassword = std::string(c.User) + "-auth";
            client.Query.PrivProtocol = priv;
            client.Query.PrivPassword = std::string(c.User) + "-priv";
            client.Query.AddVariable(FixedOids()[0].Oid, "");
            client.TargetPort = agent.PortText();
            client.Timeout = 300;
            if (priv == c.Configured) {
                ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
                EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "-42");
            } else {
                // Only failure and the absence of values are required here; the error code is not
                // checked, because a wrong key can end in more than one way.
                EXPECT_FALSE(client.SendRequest());
                EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
            }
        }
    }
}

namespace {

// An agent inside the transport: answers discovery, and answers an authNoPriv GET signed with
// a MAC of MacSize octets (the full digest cut or not); records the MAC size of each request.
class TMacSizeAgent : public TTransport {
public:
    // Replaces the network inside the client. Send decodes each request and queues its reply
    // straight away, and Receive hands the queued replies back in order.
    TMacSizeAgent(TAuthProtocol auth, size_t macSize) : Auth(auth), MacSize(macSize) {}

    // A datagram that does not decode queues nothing, so the next Receive reports a time-out.
    int32_t Send(const TEndpoint& to, const uint8_t* data, size_t size) override {
        From = to;
        std::string datagram(reinterpret_cast<const char*>(data), size);
        TV3Message in;
        TPdu pdu;
        std::string contextEngine;
        std::string contextName;
        if (!DecodeV3Message(datagram, in) ||
            !DecodeScopedPdu(in.ScopedPdu, contextEngine, contextName, pdu)) {
            return 0;
        }
        TV3Message out;
        out.MessageId = in.MessageId;
        out.Usm.EngineId = EngineId;
        out.Usm.Boots = 1;
        out.Usm.Time = 100;
        out.Usm.UserName = in.Usm.UserName;
        std::string scoped;
        std::string reply;
        size_t offset = 0;
        // An empty engine id marks discovery. It is answered with an unauthenticated report
        // carrying EngineId, boots 1 and time 100, and it is not recorded in RequestMacSizes.
        if (in.Usm.EngineId.empty()) {
            TPdu report;
            report.Type = PduReport;
            report.RequestId = pdu.RequestId;
            report.VarBinds.push_back({"1.3.6.1.6.3.15.1.1.4.0", "1", TagCounter32});
            EncodeScopedPdu(EngineId, "", report, scoped);
            EncodeV3Message(out, scoped, reply, offset);
            Replies.push_back(reply);
            return 0;
        }
        // The key comes from the same password the test gives the client ("macsizepass"),
        // localised to this agent's EngineId, so the MAC size is the only difference between the
        // cases.
        std::string key;
        std::string ku;
        PasswordToKey(AuthHash(Auth), "macsizepass", ku);
        LocalizeKey(AuthHash(Auth), ku, EngineId, key);
        RequestMacSizes.push_back(in.Usm.AuthParameters.size());
        // Every variable that was asked for comes back as INTEGER 7.
        pdu.Type = PduResponse;
        for (TVarBind& vb : pdu.VarBinds) {
            vb.Type = TagInteger;
            vb.Value = "7";
        }
        // The reply is encoded with room for MacSize authentication octets at offset. The HMAC is
        // then computed over the whole encoding, and its first MacSize octets are written there.
        out.Flags = FlagAuth;
        out.AuthSize = MacSize;
        EncodeScopedPdu(EngineId, contextName, pdu, scoped);
        EncodeV3Message(out, scoped, reply, offset);
        std::string digest;
        crypto::Hmac(AuthHash(Auth), key, reply, digest);
        reply.replace(offset, MacSize, digest.substr(0, MacSize));
        Replies.push_back(reply);
        return 0;
    }

    // The time-out argument is ignored. An empty queue gives ErrorTimedOut at once, a reply is cut
    // to capacity, and it appears to come from wherever the last request was sent.
    int32_t Receive(uint8_t* buffer, size_t capacity, size_t& size, TEndpoint& from,
                    uint32_t) override {
        if (Replies.empty()) {
            return ErrorTimedOut;
        }
        size = std::min(capacity, Replies.front().size());
        std::copy_n(Replies.front().data(), size, buffer);
        Replies.pop_front();
        from = From;
        return 0;
    }

    std::vector<size_t> RequestMacSizes;

private:
    const std::string EngineId = "\x80\x00\x1f\x88\x04macsize";
    TAuthProtocol Auth;
    size_t MacSize;
    TEndpoint From;
    std::deque<std::string> Replies;
};

} // namespace

// The MAC is cut to the protocol's length when sent, and a reply's MAC of any other length
// (the 12 octets of HMAC-96, or the whole digest) is refused.
TEST(UsmAlgorithms, MacsHaveTheProtocolsLengthBothWays) {
    // Each protocol has its expected MAC length. Every case is tried with replies whose MAC is
    // that length, 12 octets, or the full digest. For example, SHA-256 has a 32-octet digest: a
    // 24-octet reply MAC is accepted, while 12 or 32 octets are refused. For MD5 and SHA-1 the
    // 12-octet case repeats the correct one.
    struct {
        TAuthProtocol Auth;
        size_t MacSize;
    } cases[] = {{TAuthProtocol::Md5, 12},    {TAuthProtocol::Sha1, 12},
                 {TAuthProtocol::Sha224, 16}, {TAuthProtocol::Sha256, 24},
                 {TAuthProtocol::Sha384, 32}, {TAuthProtocol::Sha512, 48}};
    for (const auto& c : cases) {
        const size_t full = crypto::DigestSize(AuthHash(c.Auth));
        for (size_t replyMac : {c.MacSize, size_t(12), full}) {
            SCOPED_TRACE(std::to_string(int(c.Auth)) + " reply MAC " + std::to_string(replyMac));
            auto transport = std::make_unique<TMacSizeAgent>(c.Auth, replyMac);
            TMacSizeAgent& agent = *transport;
            // agent is read through a reference taken before the unique_ptr is moved into the
            // client.
            TSnmpClient client(std::move(transport));
            client.Query.Version = SnmpVersion3;
            client.Query.UserName = "macsizeuser";
            client.Query.SecurityLevel = TSecurityLevel::AuthNoPriv;
            client.Query.AuthProtocol = c.Auth;
            client.Query.AuthPassword = "macsizepass";
            client.Query.AddVariable("1.3.6.1.4.1.99999.1.1.0", "");
            // The port is never reached, because all traffic goes through the in-process
            // transport.
            client.TargetPort = "16161";
            client.Timeout = 200;
            const bool ok = client.SendRequest();
            // Exactly one authenticated request is expected. Discovery is not recorded, and once
            // the reply is refused, Receive reports a time-out immediately rather than waiting.
            ASSERT_EQ(agent.RequestMacSizes.size(), 1u);
            EXPECT_EQ(agent.RequestMacSizes[0], c.MacSize);
            if (replyMac == c.MacSize) {
                ASSERT_TRUE(ok) << client.ErrorText();
                EXPECT_EQ(client.Reply.Pdu.VarBinds[0].Value, "7");
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(client.ErrorCode(), ErrorAuthenticationFailed) << client.ErrorText();
                EXPECT_TRUE(client.Reply.Pdu.VarBinds.empty());
            }
        }
    }
}
