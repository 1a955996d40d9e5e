// plinvar check-xml, run as a real process on request configuration files: the device types,
// requests and variables on standard output with status 0, the loader's text on standard
// error with status 1 (in UTF-8), warnings for what a poll would fail on, wrong usage 2.
#include "platform/AnsiText.h"
#include "platform/Process.h"

#include "tests/cli/CliRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the check-xml command as a separate process through the fixture's RunCli on request
// configuration files that each test writes with the fixture's Write. It checks the exit status
// and the captured standard output and error. For an accepted file, the output is compared whole
// or searched for listing lines and warnings. A refused file must give the loader's message on
// stderr after a fixed prefix, with nothing, or only the device types already read, on stdout.
// Usage and the bundled example are covered too.
class CheckXmlCli : public TCliFilesTest {
protected:
    TCliRun Run(const std::vector<std::string>& args) { return RunCli("check-xml", args); }
};

TEST_F(CheckXmlCli, PrintsDeviceTypesRequestsAndVariables) {
    // The device name is stored in the ANSI code page and expected back in UTF-8; a comment ahead
    // of the root element is accepted.
    const std::string file =
        Write("Plinvar.xml",
              "<!-- c --><snmp_dlm_driver>\r\n"
              "<snmp_device device_name=\"" +
                  platform::Utf8ToAnsi("Шкаф") +
                  "\"><snmp_request><v name=\"up\" oid=\".1.3.6.1.2.1.1.3.0\" vx_address=\"1\" "
                  "expression=\"%VALUE%*0.01\"/></snmp_request>"
                  "<snmp_request type=\"oids_table\" oid_counter=\"1.3.1\" oid_mask=\"1.3.2.%d\">"
                  "<v oid=\"1.3.3\" defvalue=\"5\"/></snmp_request></snmp_device>"
                  "<snmp_device device_name=\"empty\"/></snmp_dlm_driver>");
    const TCliRun run = Run({file});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // The whole output is compared. The first oid loses its leading dot, a missing vx_address
    // prints as -1, and a missing defvalue prints as "0". The name appears only when given.
    // Requests count from 1 but steps from 0. A self-closing device type counts, with 0 requests.
    EXPECT_EQ(run.Out,
              file + ": accepted, 2 device types\n"
                     "device type 1: \"Шкаф\", 2 requests\n"
                     "  request 1 (step 0): normal\n"
                     "    variable 1: oid 1.3.6.1.2.1.1.3.0 -> vx_address 1, defvalue \"0\", "
                     "expression \"%VALUE%*0.01\", name \"up\"\n"
                     "  request 2 (step 1): oids_table, oid_counter 1.3.1, oid_mask 1.3.2.%d\n"
                     "    variable 1: oid 1.3.3 -> vx_address -1, defvalue \"5\"\n"
                     "device type 2: \"empty\", 0 requests\n");
}

TEST_F(CheckXmlCli, RefusalGivesTheLoadersTextInUtf8) {
    struct TCase {
        const char* What;
        std::string Content; // empty: no file at all
        std::string Err;     // after "plinvar check-xml: FILE is refused: "
    };
    // An empty Content leaves the file absent, which brings the loader's own missing-file message.
    // An XML declaration ahead of the root is refused, and each message quotes the offending text.
    const TCase cases[] = {
        {"missing file", "", "SNMP: Нет конфигурационного файла."},
        {"root name", "<snmp/>", "XML error: snmp_dlm_driver expected: <snmp/>"},
        {"XML declaration", "<?xml version=\"1.0\"?><snmp_dlm_driver/>",
         "XML error: <?xml version=\"1.0\"?><snmp_dlm_driver/>"},
        {"request kind",
         "<snmp_dlm_driver><snmp_device device_name=\"a\">"
         "<snmp_request type=\"walk\"/></snmp_device></snmp_dlm_driver>",
         "Unknown request type: <snmp_request type=\"walk\"/>"},
    };
    for (const TCase& c : cases) {
        const std::string file = (Dir / "Plinvar.xml").string();
        // Removing the file first keeps a file left by an earlier case from standing in for the
        // missing one.
        fs::remove(file);
        if (!c.Content.empty()) {
            Write("Plinvar.xml", c.Content);
        }
        const TCliRun run = Run({file});
        EXPECT_EQ(run.Status, 1) << c.What;
        // Err is compared whole: the prefix names the file, and a single newline ends the message.
        EXPECT_EQ(run.Err, "plinvar check-xml: " + file + " is refused: " + c.Err + "\n") << c.What;
        EXPECT_EQ(run.Out, "") << c.What;
    }
}

TEST_F(CheckXmlCli, RefusalListsTheDeviceTypesTheDriverKeeps) {
    // The second device type has name instead of device_name, so loading stops there.
    const std::string file =
        Write("Plinvar.xml", "<snmp_dlm_driver><snmp_device device_name=\"kept\"/>"
                             "<snmp_device name=\"lost\"/></snmp_dlm_driver>");
    const TCliRun run = Run({file});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "plinvar check-xml: " + file +
                           " is refused: device_name expected: <snmp_device name=\"lost\"/>\n");
    // Device types read before the refusal are listed on stdout, because the driver keeps polling
    // with them, while the message goes to stderr with status 1.
    EXPECT_EQ(run.Out, file + ": refused after 1 device type, which the driver still polls with\n"
                              "device type 1: \"kept\", 0 requests\n");
}

TEST_F(CheckXmlCli, WarnsAboutWhatAPollWouldFailOn) {
    // There is one fault per place: an empty <v/>, an oid with a letter, an expression failing for
    // the value 1, a values_table without oid_counter whose template takes %s, an oids_table
    // without oid_mask, and a second device type whose name differs only in case.
    const std::string file = Write(
        "Plinvar.xml", "<snmp_dlm_driver><snmp_device device_name=\"a\">"
                       "<snmp_request><v oid=\"1.3.6\"/><v/><v oid=\"1.3.x\"/><v oid=\"1.3.7\" "
                       "expression=\"Round(%VALUE%)\"/></snmp_request>"
                       "<snmp_request type=\"values_table\"><v oid=\"1.3.%s\"/></snmp_request>"
                       "<snmp_request type=\"oids_table\" oid_counter=\"1.3.1\"/>"
                       "</snmp_device><snmp_device device_name=\"A\"/></snmp_dlm_driver>");
    const TCliRun run = Run({file});
    // Warnings leave the status at 0 and appear on stdout.
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::string expected[] = {
        "warning: device type \"a\", request 1: variable 2 has no oid: the request always fails\n",
        "warning: device type \"a\", request 1: variable 3: \"1.3.x\" is not an OID\n",
        "warning: device type \"a\", request 1: variable 4: the expression fails for the value 1",
        "warning: device type \"a\", request 2: a table request without oid_counter always fails\n",
        "warning: device type \"a\", request 2: variable 1: the template \"1.3.%s\" cannot take "
        "the row number\n",
        "warning: device type \"a\", request 3: an oids_table request without oid_mask fails "
        "whenever the table has rows\n",
        "warning: device type \"A\": another device type of this name comes first",
    };
    for (const std::string& line : expected) {
        EXPECT_NE(run.Out.find(line), std::string::npos) << line << "\n---\n" << run.Out;
    }
}

// The formula of a command's value is shown and checked like the reading's; in a table it has
// nothing to serve.
TEST_F(CheckXmlCli, SetExpressionIsPrintedAndChecked) {
    const std::string file = Write(
        "Plinvar.xml", "<snmp_dlm_driver><snmp_device device_name=\"a\"><snmp_request>"
                       "<v oid=\"1.3.6\" vx_address=\"1\" expression=\"%VALUE%*0.1\" "
                       "set_expression=\"%VALUE%*10\"/>"
                       "<v oid=\"1.3.7\" vx_address=\"2\" set_expression=\"Round(%VALUE%)\"/>"
                       "<v oid=\"1.3.8\" vx_address=\"3\" set_expression=\"'x'\"/>"
                       "</snmp_request><snmp_request type=\"values_table\" oid_counter=\"1.3.1\">"
                       "<v oid=\"1.3.2.%d\" set_expression=\"%VALUE%\"/></snmp_request>"
                       "</snmp_device></snmp_dlm_driver>");
    const TCliRun run = Run({file});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::string expected[] = {
        "    variable 1: oid 1.3.6 -> vx_address 1, defvalue \"0\", expression \"%VALUE%*0.1\", "
        "set_expression \"%VALUE%*10\"\n",
        "warning: device type \"a\", request 1: variable 2: the set_expression fails for the "
        "value 1",
        "warning: device type \"a\", request 1: variable 3: the set_expression gives a text, "
        "which cannot be sent\n",
        "warning: device type \"a\", request 2: variable 1: set_expression serves commands to "
        "variables of normal requests only; a table's variable cannot be commanded\n",
    };
    for (const std::string& line : expected) {
        EXPECT_NE(run.Out.find(line), std::string::npos) << line << "\n---\n" << run.Out;
    }
    // Request 2's warning reads "variable 1: set_expression" without "the", so this search would
    // match only a warning about request 1's variable 1.
    EXPECT_EQ(run.Out.find("variable 1: the set_expression"), std::string::npos) << run.Out;
}

TEST_F(CheckXmlCli, BundledExampleIsAcceptedWithoutWarnings) {
    // The layout is the same as for the configuration example: three levels above this file, then
    // examples.
    const fs::path example =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "Plinvar.xml";
    ASSERT_TRUE(fs::exists(example)) << example;
    const TCliRun run = Run({example.string()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // Any warning in the example fails the test.
    EXPECT_EQ(run.Out.find("warning"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("device type 1: \"default\""), std::string::npos) << run.Out;
}

TEST_F(CheckXmlCli, Usage) {
    const TCliRun help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("usage: plinvar check-xml FILE"), std::string::npos);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"a.xml", "b.xml"}, {"--verbose", "a.xml"}}) {
        const TCliRun run = Run(args);
        EXPECT_EQ(run.Status, 2) << args.size();
        EXPECT_NE(run.Err.find("usage: plinvar check-xml FILE"), std::string::npos);
    }
    // After "--" a name that starts with "-" is a file.
    const TCliRun dashed = Run({"--", "-missing.xml"});
    // The dashed name is read as a file, which is missing, so the run is refused with status 1
    // rather than the usage status 2.
    EXPECT_EQ(dashed.Status, 1);
}

} // namespace
