// plinvar set, run as a real process against a private snmpd with writable objects on
// 127.0.0.1: the agent takes the typed values (v2c with the SET community, v3 authPriv), a later
// get reads them, and refusals, silence and bad arguments give their error and status.
#include "tests/cli/CliRun.h"
#include "tests/snmp/SnmpdRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Set-up overrides these OIDs in snmpd: three are writable with the types integer, unsigned and
// timeticks (initial values 10, 20, 30), and the fourth is a read-only integer 40.
constexpr const char* IntegerOid = "1.3.6.1.4.1.99999.6.1.0";
constexpr const char* GaugeOid = "1.3.6.1.4.1.99999.6.2.0";
constexpr const char* TicksOid = "1.3.6.1.4.1.99999.6.3.0";
constexpr const char* ReadOnlyOid = "1.3.6.1.4.1.99999.6.4.0";

// The suite's snmpd uses the standard configuration plus writable access and the objects above.
// Agent lives from SetUpTestSuite to TearDownTestSuite, and Target needs it running.
class SetCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        snmptest::TSnmpdConfig config = snmptest::StandardSnmpdConfig();
        config.ExtraLines.insert(config.ExtraLines.end(),
                                 {"rwcommunity private 127.0.0.1",
                                  "createUser writer SHA \"writer-auth\" AES \"writer-priv\"",
                                  "rwuser writer priv",
                                  std::string("override -rw .") + IntegerOid + " integer 10",
                                  std::string("override -rw .") + GaugeOid + " unsigned 20",
                                  std::string("override -rw .") + TicksOid + " timeticks 30",
                                  std::string("override .") + ReadOnlyOid + " integer 40"});
        Agent = new snmptest::TSnmpdRunner();
        ASSERT_TRUE(Agent->Start(config)) << Agent->Log();
    }
    static void TearDownTestSuite() {
        delete Agent;
        Agent = nullptr;
    }
    static std::string Target() { return "127.0.0.1:" + Agent->PortText(); }

    static snmptest::TSnmpdRunner* Agent;
};

snmptest::TSnmpdRunner* SetCli::Agent = nullptr;

TEST_F(SetCli, AgentTakesTheTypedValuesAndGetReadsThemBack) {
    struct Case {
        const char* Name;
        std::vector<std::string> Options;
        const char* Integer;
        const char* Gauge;
        const char* Ticks;
    };
    // The values test the edges of each type: 4294967295 is the largest Gauge32 (2^32 - 1) and
    // 2147483647 the largest INTEGER, with 0 and 1 at the low end.
    const Case cases[] = {
        {"v2c with the SET community",
         {"-v", "2c", "-c", "public", "-C", "private"},
         "-77",
         "4294967295",
         "360000"},
        {"v1, the community of -c", {"-v", "1", "-c", "private"}, "2147483647", "0", "1"},
        {"v3 authPriv",
         {"-v", "3", "-u", "writer", "-l", "authPriv", "-a", "SHA", "-A", "writer-auth", "-x",
          "AES", "-X", "writer-priv"},
         "5",
         "6",
         "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = c.Options;
        // Each variable is a triple of OID, type letter and value. The gauge OID has a leading dot
        // to show that the dotted form is taken too.
        args.insert(args.end(), {Target(), IntegerOid, "i", c.Integer, std::string(".") + GaugeOid,
                                 "u", c.Gauge, TicksOid, "t", c.Ticks});
        const TCliRun set = RunCli("set", args);
        EXPECT_EQ(set.Status, 0) << set.Err;
        EXPECT_EQ(set.Err, "");
        // The Timeticks line is checked only up to its type, so the form in which the value is
        // printed after that is left open.
        const std::string lines = std::string(IntegerOid) + " = INTEGER: " + c.Integer + "\n" +
                                  GaugeOid + " = Gauge32: " + c.Gauge + "\n" + TicksOid +
                                  " = Timeticks: ";
        EXPECT_EQ(set.Out.substr(0, lines.size()), lines);

        // The read-back uses no -v and the read-only community "public". Only the integer and
        // gauge are read back.
        const TCliRun get = RunCli("get", {"-c", "public", Target(), IntegerOid, GaugeOid});
        EXPECT_EQ(get.Status, 0) << get.Err;
        EXPECT_EQ(get.Out, std::string(IntegerOid) + " = INTEGER: " + c.Integer + "\n" + GaugeOid +
                               " = Gauge32: " + c.Gauge + "\n");
    }
    // g is Gauge32 as well.
    const TCliRun set = RunCli("set", {"-C", "private", Target(), GaugeOid, "g", "12"});
    EXPECT_EQ(set.Status, 0) << set.Err;
    EXPECT_EQ(set.Out, std::string(GaugeOid) + " = Gauge32: 12\n");
}

// The cases are refusals and silence from the agent (status 1) and argument errors (status 2).
// Each must print nothing on stdout and show its Error text somewhere in stderr.
TEST_F(SetCli, RefusalsSilenceAndBadArgumentsChangeNothing) {
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::string Error; // a part of stderr
    };
    // noAccess (6), wrongType (7) and notWritable (17) are SNMP error-status names with their
    // numbers. "index" counts the variables from 1, so the read-only object, as the second triple,
    // is index 2.
    const Case cases[] = {
        {"read-only community",
         {"-C", "public", Target(), IntegerOid, "i", "1"},
         1,
         std::string("error in reply: noAccess (6), index 1, failed object ") + IntegerOid},
        {"another type than the object's",
         {"-C", "private", Target(), IntegerOid, "u", "1"},
         1,
         "wrongType (7), index 1"},
        {"read-only object, second variable",
         {"-C", "private", Target(), IntegerOid, "i", "1", ReadOnlyOid, "i", "1"},
         1,
         std::string("notWritable (17), index 2, failed object ") + ReadOnlyOid},
        {"community that gets no answer",
         {"-C", "nobody", "-t", "0.3", Target(), IntegerOid, "i", "1"},
         1,
         "(code 10060)"},
        {"unknown type", {"-C", "private", Target(), IntegerOid, "s", "1"}, 2, "unknown type 's'"},
        {"value outside INTEGER",
         {"-C", "private", Target(), IntegerOid, "i", "2147483648"},
         2,
         "is no INTEGER value"},
        {"negative Gauge32", {"-C", "private", Target(), GaugeOid, "u", "-1"}, 2, "is no Gauge32"},
        {"fraction", {"-C", "private", Target(), TicksOid, "t", "1.5"}, 2, "is no Timeticks"},
        {"missing value", {"-C", "private", Target(), IntegerOid, "i"}, 2, "triples are needed"},
        {"no OID", {Target()}, 2, "triples are needed"},
        {"bad OID", {Target(), "1.x", "i", "1"}, 2, "is not an OID"},
    };
    // The snapshot is taken in this test, so it does not depend on what earlier tests wrote to
    // IntegerOid. ASSERT_EQ stops the test if the agent cannot be read at all.
    const TCliRun before = RunCli("get", {Target(), IntegerOid, ReadOnlyOid});
    ASSERT_EQ(before.Status, 0) << before.Err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCliRun run = RunCli("set", c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
    }
    // Nothing was written, not even the writable first variable of a refused SET.
    EXPECT_EQ(RunCli("get", {Target(), IntegerOid, ReadOnlyOid}).Out, before.Out);
    // This confirms that the snapshot came from the configured agent, whose read-only object still
    // holds its initial 40.
    EXPECT_NE(before.Out.find(std::string(ReadOnlyOid) + " = INTEGER: 40\n"), std::string::npos);
    // -C belongs to set only.
    const TCliRun getWithSetCommunity = RunCli("get", {"-C", "private", Target(), IntegerOid});
    // Status 2 is the argument-error status, as in the cases above.
    EXPECT_EQ(getWithSetCommunity.Status, 2);
}

} // namespace
