// plinvar get, run as a real process against a private snmpd on 127.0.0.1: one line per
// variable in every security model, and failures with their error and a non-zero status.
#include "tests/cli/CliRun.h"
#include "tests/snmp/SnmpdRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// snmpget's own lines ("-On": OIDs in numbers), with the leading dots of OIDs dropped as the
// driver writes them; empty when snmpget failed.
std::string SnmpgetLines(const std::vector<std::string>& args) {
    // mkdtemp fills in the XXXXXX in place, so dir then names the new directory. If it fails, the
    // helper returns empty text, which the caller's ASSERT_FALSE(expected.empty()) turns into a
    // test failure.
    char dir[] = "/tmp/plinvar-snmpget-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        return {};
    }
    // The caller's args come after snmpget's own option, so they must end with the target and then
    // the OIDs, as they do for the CLI.
    std::vector<std::string> argv = {"/usr/bin/snmpget", "-On"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    // Each snmpget run gets an empty SNMP_PERSISTENT_DIR of its own, so nothing one run stores
    // there is seen by the next run or by the CLI.
    const int status = snmptest::RunProgram(
        argv, {"MIBS=:", std::string("SNMP_PERSISTENT_DIR=") + dir}, out, 20000);
    std::string ignored;
    // The directory is removed before the status is checked, so a failed run leaves it behind no
    // more than a good one.
    snmptest::RunProgram({"/bin/rm", "-rf", dir}, {}, ignored, 5000);
    if (status != 0) {
        return {};
    }
    std::istringstream lines(out);
    std::string line;
    std::string text;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a prefix test, so only lines that start with this text are
        // dropped.
        if (line.rfind("Created directory:", 0) == 0) {
            continue;
        }
        // For example, ".1.3.6.1.4.1.99999.1.1.0 = INTEGER: -42" becomes "1.3.6.1.4.1.99999.1.1.0
        // = INTEGER: -42".
        if (!line.empty() && line.front() == '.') {
            line.erase(0, 1);
        }
        // The search finds the '=', and "= OID: " is 7 characters long, so oid + 7 is the value's
        // leading dot. "x = OID: .1.3" becomes "x = OID: 1.3"; only the first such value on a line
        // is changed.
        const size_t oid = line.find("= OID: .");
        if (oid != std::string::npos) {
            line.erase(oid + 7, 1);
        }
        // Every kept line ends in "\n", so the text can be compared byte for byte with the CLI's
        // stdout.
        text += line + "\n";
    }
    return text;
}

// All cases of the suite share one snmpd, started from AlgorithmSnmpdConfig. Agent is created in
// SetUpTestSuite and deleted in TearDownTestSuite, so it is valid only between those two calls.
class GetCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Agent = new snmptest::TSnmpdRunner();
        // If the agent does not start, its log is printed with the failure.
        ASSERT_TRUE(Agent->Start(snmptest::AlgorithmSnmpdConfig())) << Agent->Log();
    }
    static void TearDownTestSuite() {
        delete Agent;
        Agent = nullptr;
    }
    // The port is read from the running agent, so Target can only be called after SetUpTestSuite
    // has started it.
    static std::string Target() { return "127.0.0.1:" + Agent->PortText(); }

    static snmptest::TSnmpdRunner* Agent;
};

snmptest::TSnmpdRunner* GetCli::Agent = nullptr;

// Each of the six security set-ups must give status 0 and exactly the two expected lines on
// stdout.
TEST_F(GetCli, PrintsOneLinePerVariableInEverySecurityModel) {
    // One OID has a leading dot and the other has none, so both spellings are accepted. The
    // expected lines show that the output never has the dot.
    const std::vector<std::string> oids = {".1.3.6.1.4.1.99999.1.1.0", "1.3.6.1.4.1.99999.1.2.0"};
    const std::string expected = "1.3.6.1.4.1.99999.1.1.0 = INTEGER: -42\n"
                                 "1.3.6.1.4.1.99999.1.2.0 = STRING: \"hello world\"\n";
    struct Case {
        const char* Name;
        std::vector<std::string> Options;
    };
    const Case cases[] = {
        {"v1", {"-v", "1", "-c", "public"}},
        {"v2c", {"-v", "2c", "-c", "public"}},
        {"v3 noAuthNoPriv", {"-v", "3", "-u", "noauthuser", "-l", "noAuthNoPriv"}},
        {"v3 SHA",
         {"-v", "3", "-u", "shauser", "-l", "authNoPriv", "-a", "SHA", "-A", "shapassword"}},
        {"v3 MD5+DES",
         {"-v", "3", "-u", "md5desuser", "-l", "authPriv", "-a", "MD5", "-A", "md5password", "-x",
          "DES", "-X", "despassword"}},
        {"v3 SHA+AES",
         {"-v", "3", "-u", "shaaesuser", "-l", "authPriv", "-a", "SHA", "-A", "shapassword", "-x",
          "AES", "-X", "aespassword"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The arguments go in the order: options, target, OIDs.
        std::vector<std::string> args = c.Options;
        args.push_back(Target());
        args.insert(args.end(), oids.begin(), oids.end());
        const TCliRun run = RunCli("get", args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, expected);
    }
}

// Every authentication protocol snmpd offers, alone and with each of its privacy protocols,
// named as snmpget names them and as the help names them: the lines snmpget prints.
TEST_F(GetCli, EveryProtocolPairPrintsWhatSnmpgetPrints) {
    std::vector<std::string> oids;
    for (const snmptest::TFixedOid& f : snmptest::FixedOids()) {
        oids.push_back(f.Oid);
    }
    // withoutDashes turns snmpget's spelling into the CLI's, for example "SHA-512" into "SHA512".
    auto withoutDashes = [](std::string text) {
        std::string out;
        for (char c : text) {
            if (c != '-') {
                out.push_back(c);
            }
        }
        return out;
    };
    for (const snmptest::TSnmpdUser& u : snmptest::AlgorithmUsers()) {
        SCOPED_TRACE(u.Name);
        // A user with no privacy protocol is run as authNoPriv, without -x and -X.
        const bool priv = !u.Priv.empty();
        std::vector<std::string> snmpget = {
            "-v", "3",    "-u", u.Name,        "-l", priv ? "authPriv" : "authNoPriv",
            "-a", u.Auth, "-A", u.AuthPassword};
        std::vector<std::string> ours = {"-v", "3",
                                         "-u", u.Name,
                                         "-l", priv ? "authPriv" : "authNoPriv",
                                         "-a", withoutDashes(u.Auth),
                                         "-A", u.AuthPassword};
        if (priv) {
            snmpget.insert(snmpget.end(), {"-x", u.Priv, "-X", u.PrivPassword});
            ours.insert(ours.end(), {"-x", withoutDashes(u.Priv), "-X", u.PrivPassword});
        }
        // The pointers let the same target and OID list be appended to both argument lists in one
        // loop.
        for (auto* args : {&snmpget, &ours}) {
            args->push_back(Target());
            args->insert(args->end(), oids.begin(), oids.end());
        }
        // The expected text comes from snmpget run against the same agent. ASSERT_FALSE ends the
        // whole test, not just this user, when snmpget fails.
        const std::string expected = SnmpgetLines(snmpget);
        ASSERT_FALSE(expected.empty());
        const TCliRun run = RunCli("get", ours);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, expected);
    }
    // snmpget's own spellings are understood too.
    const TCliRun run = RunCli("get", {"-v", "3", "-u", "sha512aes256c", "-l", "authPriv", "-a",
                                       "sha-512", "-A", "sha512aes256c-auth", "-x", "AES-256-C",
                                       "-X", "sha512aes256c-priv", Target(), oids[0]});
    // Lower-case "sha-512" and "AES-256-C" must be accepted as well, shown here with a single OID.
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "1.3.6.1.4.1.99999.1.1.0 = INTEGER: -42\n");
}

// Status 1 marks a failure at or with the agent, and status 2 marks bad arguments. In every case
// stdout stays empty and stderr says something.
TEST_F(GetCli, FailuresGiveAnErrorAndNoValues) {
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
    };
    const std::string oid = "1.3.6.1.4.1.99999.1.1.0";
    // The short -t values keep the cases that wait for an answer that never comes from taking
    // long.
    const Case cases[] = {
        // A wrong community gets no answer at all.
        {"wrong community", {"-v", "2c", "-c", "nobody", "-t", "0.3", Target(), oid}, 1},
        {"wrong password",
         {"-v", "3", "-u", "shauser", "-l", "authNoPriv", "-a", "SHA", "-A", "not the password",
          "-t", "0.5", Target(), oid},
         1},
        {"unknown user",
         {"-v", "3", "-u", "nobody", "-l", "noAuthNoPriv", "-t", "0.5", Target(), oid},
         1},
        {"bad version", {"-v", "4", Target(), oid}, 2},
        {"unknown auth protocol", {"-v", "3", "-a", "SHA128", Target(), oid}, 2},
        {"unknown privacy protocol", {"-v", "3", "-x", "AES512", Target(), oid}, 2},
        {"no OID", {Target()}, 2},
    };
    // SCOPED_TRACE labels each failure with the case name, since all cases share the same EXPECT
    // lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCliRun run = RunCli("get", c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, "");
        EXPECT_FALSE(run.Err.empty());
    }
}

} // namespace
