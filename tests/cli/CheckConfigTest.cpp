// plinvar check-config, run as a real process on configuration files: what the driver would
// work with on standard output and status 0, the reason for a refusal on standard error and
// status 1, wrong usage 2.
#include "core/driver/ConfigurationOptions.h"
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

// Runs the check-config command as a separate process through the fixture's RunCli and checks its
// exit status and the captured standard output and error. Each test builds a configuration from
// the Root opening tag, Device blocks and usually a closing </SNMP>. The fixture's Write stores
// the file and returns the path that becomes the command's argument. Output is searched for
// fragments, not compared whole. The tests cover an accepted listing, refusals with their reason,
// duplicate-device warnings, per-device errors and warnings, usage, and the example file kept with
// the sources.
class CheckConfigCli : public TCliFilesTest {
protected:
    TCliRun Run(const std::vector<std::string>& args) { return RunCli("check-config", args); }
};

// Lines end in CR LF. Each device holds one self-closing session element, and the caller passes
// its attributes already quoted.
std::string Device(const std::string& attributes) {
    return "   <device>\r\n      <session " + attributes + " />\r\n   </device>\r\n";
}

// Only the opening tag; each test appends devices and, unless it tests the lack of one, the
// closing tag. These values reappear in the expected listing, where AutoRunServer "0" is shown as
// False.
const std::string Root = "<SNMP ThreadOnPort=\"True\" ErrorMngrDisabled=\"False\" "
                         "GeneralCommandInterval=\"3000\" AutoRunServer=\"0\" "
                         "CheckServerInterval=\"60\" RAPEnabled=\"False\" RAPPort=\"6042\" "
                         "PollConcurrency=\"8\" >\r\n";

TEST_F(CheckConfigCli, AcceptedFileShowsOptionsAndDevicesInUtf8) {
    // The Cyrillic name is written in the ANSI code page through Utf8ToAnsi, while the listing
    // below expects it in UTF-8, so the command must convert it back.
    const std::string file = Write(
        "Plinvar.cfg",
        Root +
            Device(platform::Utf8ToAnsi(
                "DeviceName=\"Коммутатор\" RoutingPrefix=\"SNMP1\" DeviceIPAddress=\"10.0.0.1\"")) +
            Device("DeviceName=\"Second\" RoutingPrefix=\"SNMP2\" Enabled=\"FALSE\"") +
            "</SNMP>\r\n");
    const TCliRun run = Run({file});
    // ASSERT stops the test on a refusal, so the searches below do not pile up failures; stderr is
    // printed to show why.
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // The newline after 8 pins the whole value, so a listing of 80 would not match.
    for (const char* expected :
         {"accepted, root <SNMP>, 2 devices", "ThreadOnPort             True",
          "GeneralCommandInterval   3000", "AutoRunServer            False",
          "PollConcurrency          8\n", "device 1: Коммутатор (prefix SNMP1, address 1, enabled)",
          "device 2: Second (prefix SNMP2, address 1, disabled)",
          "  DeviceName               \"Коммутатор\""}) {
        EXPECT_NE(run.Out.find(expected), std::string::npos) << expected << "\n" << run.Out;
    }
    // The two devices differ in routing prefix, so no duplicate warning is expected.
    EXPECT_EQ(run.Out.find("warning"), std::string::npos);
}

TEST_F(CheckConfigCli, RefusedFilesGiveTheReason) {
    const std::string device = Device("DeviceName=\"A\"");
    struct TCase {
        const char* Name;
        std::string Content;
        const char* Reason;
    };
    // Each reason is a fragment of the stderr message: text after the root, a lower-case root, a
    // non-device element second inside the root, an empty device, a root never closed, and an
    // empty file.
    const TCase cases[] = {
        {"trailing.cfg", Root + device + "</SNMP>\r\nleft over", "text after the root element"},
        {"root.cfg", "<snmp>" + device + "</snmp>", "the root element is <snmp>, expected <SNMP>"},
        {"foreign.cfg", Root + device + "<group/></SNMP>", "element 2 inside the root"},
        {"empty-device.cfg", Root + "<device></device></SNMP>", "device 1 is empty"},
        {"unclosed.cfg", Root + device, "no complete element"},
        {"empty.cfg", "", "the file is empty"},
    };
    for (const auto& tc : cases) {
        const TCliRun run = Run({Write(tc.Name, tc.Content)});
        EXPECT_EQ(run.Status, 1) << tc.Name;
        EXPECT_NE(run.Err.find(tc.Reason), std::string::npos) << tc.Name << ": " << run.Err;
        EXPECT_EQ(run.Out, "") << tc.Name;
    }
    // This file is never written, so the run fails on reading before any parsing.
    const TCliRun missing = Run({(Dir / "missing.cfg").string()});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Err.find("cannot read"), std::string::npos) << missing.Err;
}

TEST_F(CheckConfigCli, WarnsAboutDevicesThatShareAPrefixAndAddress) {
    // No device sets an address. SNMP1 and snmp1 still count as the same prefix, so device 3 is
    // flagged against device 1, while device 2, with prefix x, is not.
    const std::string file =
        Write("dup.cfg", Root + Device("RoutingPrefix=\"SNMP1\"") + Device("RoutingPrefix=\"x\"") +
                             Device("RoutingPrefix=\"snmp1\"") + "</SNMP>");
    const TCliRun run = Run({file});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("warning: device 3 has the routing prefix and address of device 1"),
              std::string::npos)
        << run.Out;
}

// An enabled device that cannot work fails the check; what is only suspicious warns. A disabled
// device is not checked.
TEST_F(CheckConfigCli, EnabledDevicesThatCannotWorkFailAndSuspiciousOnesWarn) {
    // The trailing space lets each case append its attribute directly.
    const std::string sound = "DeviceName=\"D\" DeviceIPAddress=\"127.0.0.1\" ";
    struct TCase {
        const char* Name;
        std::string Attributes;
        int Status;
        const char* Line; // expected on stderr (status 1) or stdout (status 0); empty: none
    };
    // Ports are valid from 1 to 65535 inclusive. The ping time-out is checked only when
    // ICMPOnConnect is TRUE.
    const TCase cases[] = {
        {"sound", sound, 0, ""},
        {"port 0", sound + "IPPort=\"0\"", 1,
         "error: device 1 (D): IPPort \"0\" is not a port 1..65535"},
        {"port too big", sound + "IPPort=\"65536\"", 1, "IPPort \"65536\" is not a port"},
        {"port not a number", sound + "IPPort=\"snmp\"", 1, "IPPort \"snmp\" is not a port"},
        {"largest port", sound + "IPPort=\"65535\"", 0, ""},
        {"time-out 0", sound + "TimeOut=\"0\"", 1,
         "error: device 1 (D): TimeOut \"0\" is 0 or below"},
        {"interval negative", sound + "ReqwestInterval=\"-5\"", 1,
         "error: device 1 (D): ReqwestInterval \"-5\" is 0 or below"},
        {"ping time-out 0", sound + "PINGTimeOut=\"0\" ICMPOnConnect=\"TRUE\"", 1,
         "error: device 1 (D): PINGTimeOut \"0\" is 0 or below"},
        {"ping time-out 0 without ping", sound + "PINGTimeOut=\"0\" ICMPOnConnect=\"False\"", 0,
         ""},
        {"disabled", sound + "IPPort=\"0\" TimeOut=\"0\" Enabled=\"FALSE\"", 0, ""},
        {"unknown version", sound + "SNMPVersion=\"SNMPv4\"", 0,
         "warning: device 1 (D): SNMPVersion \"SNMPv4\" is not SNMPv1, SNMPv2c or SNMPv3; the "
         "driver speaks SNMPv2c"},
        {"host name", "DeviceName=\"D\" DeviceIPAddress=\"agent.example\"", 0,
         "warning: device 1 (D): DeviceIPAddress \"agent.example\" is not an IPv4 address"},
        {"no address", "DeviceName=\"D\"", 0, "DeviceIPAddress \"\" is not an IPv4 address"},
        {"five parts", "DeviceName=\"D\" DeviceIPAddress=\"1.2.3.4.5\"", 0,
         "DeviceIPAddress \"1.2.3.4.5\" is not an IPv4 address"},
        {"part too big", "DeviceName=\"D\" DeviceIPAddress=\"1.2.3.256\"", 0,
         "DeviceIPAddress \"1.2.3.256\" is not an IPv4 address"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case overwrites the same device.cfg, so each run sees only its own device.
        const TCliRun run = Run({Write("device.cfg", Root + Device(c.Attributes) + "</SNMP>")});
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        // Errors come with status 1 on stderr; warnings come with status 0 on stdout.
        const std::string& where = c.Status == 0 ? run.Out : run.Err;
        // An empty Line means the run must print no warning and no error anywhere.
        if (std::string(c.Line).empty()) {
            EXPECT_EQ(run.Out.find("warning"), std::string::npos) << run.Out;
            EXPECT_EQ(run.Err.find("error"), std::string::npos) << run.Err;
        } else {
            EXPECT_NE(where.find(c.Line), std::string::npos) << where;
        }
        // The file is accepted all the same: its listing is there.
        EXPECT_NE(run.Out.find("accepted, root <SNMP>, 1 device"), std::string::npos) << run.Out;
    }
}

TEST_F(CheckConfigCli, Usage) {
    const TCliRun help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("usage: plinvar check-config FILE"), std::string::npos);
    // No file, two files, or an unknown option each give status 2 with the usage text on stderr,
    // while --help prints usage on stdout with status 0.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"--bad"}}) {
        const TCliRun run = Run(args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_NE(run.Err.find("usage:"), std::string::npos);
    }
}

TEST_F(CheckConfigCli, TheBundledExampleIsAccepted) {
    // The example sits three directories above this source file, under examples, so the source
    // tree must be present where the test runs.
    const fs::path example =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "Plinvar.cfg";
    ASSERT_TRUE(fs::exists(example)) << example;
    const TCliRun run = Run({example.string()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("2 devices"), std::string::npos);
    // Written before the option existed: the default.
    EXPECT_NE(
        run.Out.find("PollConcurrency          " + std::to_string(DefaultPollConcurrency) + "\n"),
        std::string::npos)
        << run.Out;
    // The example's two devices carry the prefixes SNMP1 and SNMP2.
    EXPECT_NE(run.Out.find("prefix SNMP1"), std::string::npos);
    EXPECT_NE(run.Out.find("prefix SNMP2"), std::string::npos);
}

} // namespace
