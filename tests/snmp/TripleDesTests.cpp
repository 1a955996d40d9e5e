// Triple-DES privacy (draft-reeder-snmpv3-usm-3desede) against a second, independent
// implementation: a pysnmp agent, since snmpd offers no triple-DES.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "snmp/SnmpClient.h"
#include "tests/snmp/SnmpdRunner.h"

using namespace snmp;
using namespace snmptest;

namespace {

// Builds the helper script's path from this source file's compile-time path: everything up to and
// including the last slash, then the script name. If __FILE__ held no slash, rfind would give
// npos, npos + 1 wraps to 0, and the result would be the bare script name.
std::string ScriptPath() {
    std::string file = __FILE__;
    return file.substr(0, file.rfind('/') + 1) + "pysnmp_agent.py";
}

// The pysnmp agent as a child process; it ends when its standard input closes.
class TPysnmpAgent {
public:
    ~TPysnmpAgent() { Stop(); }

    bool Start() {
        int in[2];
        int out[2];
        // Both pipes are close-on-exec so that python3 inherits none of the parent's pipe ends.
        // dup2 clears that flag on the new descriptors 0 and 1, so the child still keeps its
        // standard input and output.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        std::string script = ScriptPath();
        // In the child, standard input becomes the read end of in and standard output becomes the
        // write end of out, and then python3 runs the script. _exit(127) is reached only if execl
        // returns.
        Child = ::fork();
        if (Child == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl("/usr/bin/python3", "python3", script.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps the write end of the child's standard input, whose closing ends the
        // agent, and the read end of its standard output.
        Input = in[1];
        Output = out[0];
        std::string line;
        // Reads the child's output one byte at a time, in 100 ms poll slices for at most 20 s,
        // until a line starts with "ready ". For example "ready 16161\n" sets Port to "16161". Any
        // other line is dropped, and end of file or a read error returns false at once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{Output, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) {
                continue;
            }
            char c;
            if (::read(Output, &c, 1) != 1) {
                return false;
            }
            if (c == '\n') {
                // rfind from position 0 can only match at the start, so this is a prefix test.
                if (line.rfind("ready ", 0) == 0) {
                    Port = line.substr(6);
                    return true;
                }
                line.clear();
            } else {
                line.push_back(c);
            }
        }
        return false;
    }

    // Input is closed first: that closing is what tells the agent to end before the wait below.
    void Stop() {
        if (Input >= 0) {
            ::close(Input);
            Input = -1;
        }
        if (Output >= 0) {
            ::close(Output);
            Output = -1;
        }
        if (Child > 0) {
            // Gives the child up to 300 × 10 ms, about 3 s, to exit on its own, and reaps it if it
            // does.
            for (int i = 0; i < 300 && ::waitpid(Child, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A child that still exists and is not yet reaped is killed and then waited for, so it
            // never stays behind as a zombie.
            if (::kill(Child, 0) == 0 && ::waitpid(Child, nullptr, WNOHANG) == 0) {
                ::kill(Child, SIGKILL);
                ::waitpid(Child, nullptr, 0);
            }
            Child = -1;
        }
    }

    // The agent's port as text, exactly as the agent printed it after "ready ".
    std::string Port;

private:
    pid_t Child = -1;
    int Input = -1;
    int Output = -1;
};

// The test command installs pysnmp and says so with PLINVAR_REQUIRE_PYSNMP=1: then a pysnmp
// that cannot run fails the test. Elsewhere (a developer's machine without it) the test skips.
bool PysnmpRequired() {
    // Only the exact value "1" counts. Unset or any other value means pysnmp is optional.
    const char* required = std::getenv("PLINVAR_REQUIRE_PYSNMP");
    return required != nullptr && std::string(required) == "1";
}

bool PysnmpAvailable() {
    std::string output;
    // pysnmp counts as available only when python3 exits with status 0 after importing the module.
    return RunProgram({"/usr/bin/python3", "-c", "import pysnmp.entity.config"}, {}, output,
                      20000) == 0;
}

// Clears the query first so that calls repeated on the same client never pile up variables. Every
// request asks for the same two OIDs with triple-DES as the privacy protocol, at whatever level
// the caller passes.
void Prepare(TSnmpClient& client, const std::string& port, const char* user, TAuthProtocol auth,
             const char* authPassword, TSecurityLevel level, const char* privPassword) {
    client.Query.Clear();
    client.Query.Version = SnmpVersion3;
    client.Query.UserName = user;
    client.Query.SecurityLevel = level;
    client.Query.AuthProtocol = auth;
    client.Query.AuthPassword = authPassword;
    client.Query.PrivProtocol = TPrivProtocol::TripleDes;
    client.Query.PrivPassword = privPassword;
    client.Query.AddVariable("1.3.6.1.2.1.1.1.0", "");
    client.Query.AddVariable("1.3.6.1.2.1.1.2.0", "");
    client.TargetHost = "127.0.0.1";
    client.TargetPort = port;
    client.Timeout = 2000;
}

} // namespace

// A reference read at authNoPriv gives the expected values. Each authentication protocol paired
// with triple-DES must then return the same value and type for both variables.
TEST(TripleDes, PysnmpAgentAnswersEncryptedGets) {
    if (!PysnmpAvailable()) {
        if (PysnmpRequired()) {
            FAIL() << "pysnmp is required (PLINVAR_REQUIRE_PYSNMP=1) but /usr/bin/python3 "
                      "cannot import it";
        }
        GTEST_SKIP() << "pysnmp is not importable by /usr/bin/python3";
    }
    TPysnmpAgent agent;
    ASSERT_TRUE(agent.Start()) << "the pysnmp agent did not start";

    // The reference values, read without privacy.
    TSnmpClient reference;
    Prepare(reference, agent.Port, "shauser", TAuthProtocol::Sha1, "shapassword",
            TSecurityLevel::AuthNoPriv, "");
    ASSERT_TRUE(reference.SendRequest()) << reference.ErrorText();
    ASSERT_EQ(reference.Reply.Pdu.VarBinds.size(), 2u);
    ASSERT_FALSE(reference.Reply.Pdu.VarBinds[0].Value.empty());

    struct {
        const char* User;
        TAuthProtocol Auth;
        const char* AuthPassword;
    } users[] = {{"md5des3user", TAuthProtocol::Md5, "md5password"},
                 {"shades3user", TAuthProtocol::Sha1, "shapassword"},
                 {"sha224des3user", TAuthProtocol::Sha224, "shapassword"},
                 {"sha512des3user", TAuthProtocol::Sha512, "shapassword"}};
    for (const auto& u : users) {
        SCOPED_TRACE(u.User);
        TSnmpClient client;
        for (int poll = 0; poll < 2; ++poll) {
            Prepare(client, agent.Port, u.User, u.Auth, u.AuthPassword, TSecurityLevel::AuthPriv,
                    "des3password");
            ASSERT_TRUE(client.SendRequest()) << client.ErrorText();
            ASSERT_EQ(client.Reply.Pdu.VarBinds.size(), 2u);
            for (size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(client.Reply.Pdu.VarBinds[i].Value,
                          reference.Reply.Pdu.VarBinds[i].Value);
                EXPECT_EQ(client.Reply.Pdu.VarBinds[i].Type, reference.Reply.Pdu.VarBinds[i].Type);
            }
        }
        EXPECT_EQ(client.KeyLocalisations(), 1u);
    }

    // A wrong privacy password never yields values.
    TSnmpClient wrong;
    Prepare(wrong, agent.Port, "shades3user", TAuthProtocol::Sha1, "shapassword",
            TSecurityLevel::AuthPriv, "wrongpassword");
    // A short time-out, because this request is expected to fail whichever way the agent reacts.
    wrong.Timeout = 500;
    EXPECT_FALSE(wrong.SendRequest());
    // The request must have been built and sent, so the failure has to come from the exchange
    // itself and not from the client refusing to send.
    EXPECT_NE(wrong.ErrorCode(), ErrorNotSentOrUndecodable) << wrong.ErrorText();
    EXPECT_TRUE(wrong.Reply.Pdu.VarBinds.empty());
}
