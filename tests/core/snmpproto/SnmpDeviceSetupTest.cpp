// The SNMP device without a network: its property table and editor information, the settings
// taken from the properties, the connection's ICMP check and token hand-back, and the SNMP
// driver's factories and request configuration.
#include "core/driver/PollContext.h"
#include "core/driver/ReceiveVariables.h"
#include "core/driver/SnmpDriver.h"
#include "core/errors/TerminalData.h"
#include "core/intercom/CommandQueue.h"
#include "core/snmpproto/RequestConfiguration.h"
#include "core/snmpproto/SnmpCommandTexts.h"
#include "core/snmpproto/SnmpConnection.h"
#include "core/snmpproto/SnmpDevice.h"
#include "core/snmpproto/SnmpProperty.h"
#include "platform/AnsiText.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Converts a UTF-8 literal into the platform's ANSI text, so that expected captions and terminal
// lines compare byte for byte with what the code under test produces.
std::string Ansi(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}

// The XML is parsed into a fresh device list, and the global RequestConfiguration is replaced only
// when parsing succeeds. An ASSERT inside a void helper returns from the helper alone, so on a
// parse error the old configuration stays and the calling test keeps running.
void InstallRequests(const std::string& xml) {
    auto list = std::make_unique<TSNMPDeviceList>();
    std::string error;
    ASSERT_TRUE(list->LoadFromText(xml, error)) << error;
    RequestConfiguration = std::move(list);
}

// Each test gets its own property table. TearDown releases the global request configuration so
// that the one EditInformation installs cannot change the RequestType choices of later tests.
class SnmpProperties : public ::testing::Test {
protected:
    void TearDown() override { ReleaseRequestConfiguration(); }
    TSNMP_Property Properties;
};

// FillDefaults builds the table in a fixed order, and each row's name, default value and kind are
// checked by position. Adding, removing or moving a property means updating this list.
TEST_F(SnmpProperties, FreshTableInOrder) {
    Properties.FillDefaults();
    struct TRow {
        const char* Name;
        const char* Value;
        uint8_t Kind;
    };
    const TRow expected[] = {
        {"DeviceName", "SNMP device", 0},
        {"DeviceIPAddress", "", 0},
        {"DeviceAddress", "1", 1},
        {"IPPort", "161", 1},
        {"TimeOut", "100", 1},
        {"RetryCount", "3", 1},
        {"Enabled", "TRUE", 2},
        {"RoutingPrefix", "SNMP", 0},
        {"ReqwestInterval", "2000", 1},
        {"PINGTimeOut", "500", 1},
        {"ICMPOnConnect", "TRUE", 2},
        {"VarConnectStateName", "", 5},
        {"CommandStateName", "", 5},
        {"VarBlockCommand", "", 5},
        {"RS232Port", "COM1", 4},
        {"GETCommunity", "tarnov", 0},
        {"SETCommunity", "gemsolt", 0},
        {"SNMPVersion", "SNMPv1", 4},
        {"SNMP_V3_UserName", "", 0},
        {"SNMP_V3_Password", "", 0},
        {"SNMPv3_Privacy_Password", "", 0},
        {"SNMPv3_Flag", "NoAuthNoPriv", 4},
        {"V3Auth", "AuthMD5", 4},
        {"V3Priv", "PrivDES", 4},
        {"RequestType", "default", 4},
    };
    // This must be an ASSERT because the loop indexes expected[i] up to the table's own count, and
    // a longer table would read past the array.
    ASSERT_EQ(Properties.Count(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < Properties.Count(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(Properties.Item(i)->Name, expected[i].Name);
        EXPECT_EQ(Properties.Item(i)->Value, expected[i].Value);
        EXPECT_EQ(Properties.Item(i)->Kind, expected[i].Kind);
    }
    // Filling again starts over rather than appending a second set.
    Properties.FindProperty("GETCommunity")->Value = "changed";
    // The refill resets GETCommunity to its default instead of keeping "changed", and the count
    // stays 25 rather than doubling.
    Properties.FillDefaults();
    EXPECT_EQ(Properties.Count(), int32_t(std::size(expected)));
    EXPECT_EQ(Properties.GetValue("GETCommunity", ""), "tarnov");
}

// No FillDefaults here, so these answers come from GetDefaultValue alone, not from rows.
// RequestType and both communities answer empty although the filled table holds "default",
// "tarnov" and "gemsolt". Names are exact: "requesttype" and an unknown name give empty.
// RS232BaudRate, which is not in the SNMP table, still answers "9600".
TEST_F(SnmpProperties, DefaultAnswers) {
    const std::pair<const char*, const char*> cases[] = {
        {"RoutingPrefix", "SNMP"},
        {"DeviceName", "SNMP device"},
        {"IPPort", "161"},
        {"RequestType", ""},
        {"SNMPVersion", "SNMPv1"},
        {"SNMP_V3_UserName", ""},
        {"SNMPv3_Flag", "NoAuthNoPriv"},
        {"V3Auth", "AuthMD5"},
        {"V3Priv", "PrivDES"},
        {"GETCommunity", ""},
        {"SETCommunity", ""},
        {"TimeOut", "100"},
        {"RS232BaudRate", "9600"},
        {"requesttype", ""},
        {"Unknown", ""},
    };
    for (const auto& [name, value] : cases) {
        EXPECT_EQ(Properties.GetDefaultValue(name), value) << name;
    }
}

// GetEditInfo writes kind, minimum and maximum, and fills choices only when a list is passed. The
// maximum tracks the choices: with a list it is the last choice index (2 for three versions).
// Without one, SNMPVersion gives 2147483647. RequestType with no configuration gives -1, and an
// unknown name returns false yet still fills kind 1 and a range.
TEST_F(SnmpProperties, EditInformation) {
    Properties.FillDefaults();
    struct TCase {
        const char* Name;
        bool WithList;
        bool Known;
        uint8_t Kind;
        int32_t Minimum;
        int32_t Maximum;
        std::vector<std::string> Choices;
    };
    const TCase cases[] = {
        {"SNMPVersion", true, true, 4, 0, 2, {"SNMPv1", "SNMPv2c", "SNMPv3"}},
        {"SNMPVersion", false, true, 4, 0, 2147483647, {}},
        {"SNMPv3_Flag", true, true, 4, 0, 2, {"NoAuthNoPriv", "AuthNoPriv", "AuthPriv"}},
        {"V3Auth",
         true,
         true,
         4,
         0,
         5,
         {"AuthMD5", "AuthSHA1", "AuthSHA224", "AuthSHA256", "AuthSHA384", "AuthSHA512"}},
        {"V3Priv",
         true,
         true,
         4,
         0,
         6,
         {"PrivDES", "Priv3DES", "PrivAES", "PrivAES192", "PrivAES256", "PrivAES192C",
          "PrivAES256C"}},
        {"RequestType", true, true, 4, 0, -1, {}}, // no request configuration loaded
        {"GETCommunity", true, true, 0, 0, 1, {}},
        {"SNMPv3_Privacy_Password", false, true, 0, 0, 1, {}},
        {"Enabled", true, true, 2, 0, 1, {"FALSE", "TRUE"}},
        {"IPPort", true, true, 1, 1, 65535, {}},
        {"RS232BaudRate", true, false, 1, 0, 2147483647, {}}, // not an SNMP property
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.WithList ? " with a list" : " without a list"));
        // Each output starts from a sentinel ("left over", -5, 99), so every case shows the call
        // overwrote it. For GETCommunity the empty expected list also shows the choices are
        // cleared.
        TStringList choices{"left over"};
        int32_t minimum = -5;
        int32_t maximum = -5;
        uint8_t kind = 99;
        EXPECT_EQ(
            Properties.GetEditInfo(c.Name, minimum, c.WithList ? &choices : nullptr, kind, maximum),
            c.Known);
        EXPECT_EQ(kind, c.Kind);
        EXPECT_EQ(minimum, c.Minimum);
        EXPECT_EQ(maximum, c.Maximum);
        // Choices are compared only when a list was passed, since with nullptr the local list is
        // never touched.
        if (c.WithList) {
            EXPECT_EQ(choices, c.Choices);
        }
    }

    // The device types of the loaded configuration, in file order.
    InstallRequests("<snmp_dlm_driver><snmp_device device_name=\"ups\"/>"
                    "<snmp_device device_name=\"Switch\"/></snmp_dlm_driver>");
    TStringList choices;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint8_t kind = 0;
    // With a configuration loaded, the choices are its device names in file order and the maximum
    // is their count minus one: two types give 1.
    ASSERT_TRUE(Properties.GetEditInfo("RequestType", minimum, &choices, kind, maximum));
    EXPECT_EQ(choices, (TStringList{"ups", "Switch"}));
    EXPECT_EQ(maximum, 1);
}

// For SNMP choice properties the stored value is the chosen text: index 1 gives "SNMPv2c", and
// indices 3 and -1, outside the three choices, give empty. ValueToDisplay returns the stored text
// unchanged, so RequestType "2" is not turned into a name. The RS232 lines show the inherited
// conversions still apply to other names.
TEST_F(SnmpProperties, ChoicesStoredAndShownAsTheirText) {
    const TStringList versions{"SNMPv1", "SNMPv2c", "SNMPv3"};
    EXPECT_EQ(Properties.ListChoiceToValue("SNMPVersion", versions, 1), "SNMPv2c");
    EXPECT_EQ(Properties.ListChoiceToValue("SNMPVersion", versions, 3), "");
    EXPECT_EQ(Properties.ListChoiceToValue("SNMPVersion", versions, -1), "");
    EXPECT_EQ(Properties.ValueToDisplay("SNMPVersion", "SNMPv2c"), "SNMPv2c");
    EXPECT_EQ(Properties.ValueToDisplay("RequestType", "2"), "2");
    // The generic conversions stay.
    EXPECT_EQ(Properties.ListChoiceToValue("RS232ByteSize", {"8", "7"}, 1), "4");
    EXPECT_EQ(Properties.ValueToDisplay("RS232Parity", "2"), "Even");
}

TEST_F(SnmpProperties, CaptionsAndDescriptions) {
    std::string text;
    EXPECT_TRUE(Properties.GetCaption("GETCommunity", text));
    EXPECT_EQ(text, Ansi("Имя GET-сообщества:"));
    EXPECT_TRUE(Properties.GetCaption("SNMPv3_Flag", text));
    EXPECT_EQ(text, Ansi("SNMPv3 Тип авторизацци и кодировки:"));
    EXPECT_TRUE(Properties.GetCaption("DeviceName", text));
    EXPECT_EQ(text, Ansi("Имя устройства:"));
    EXPECT_FALSE(Properties.GetCaption("Nothing", text));
    EXPECT_EQ(text, "???");
    EXPECT_TRUE(Properties.GetDescription("V3Auth", text));
    EXPECT_EQ(text, Ansi("Спецификация протокола SNMPv3 поддерживает два типа алгоритма "
                         "шифрования: MD5 и SH1. Выберите требуемый тип шифрования. Должен быть "
                         "согласован с настройками устройства."));
    EXPECT_TRUE(Properties.GetDescription("RequestType", text));
    EXPECT_EQ(text, Ansi("Драйвер способен поддержать несколько различных устройств "
                         "одновременно. Для каждого типа может быть создан собственный список "
                         "запросов."));
    // SNMP names are exact.
    EXPECT_FALSE(Properties.GetDescription("v3auth", text));
    EXPECT_EQ(text, "");
}

// ApplyProperties turns the property texts into codes. Per these cases the version maps SNMPv1 to
// 0, SNMPv2c to 1 and SNMPv3 to 3. Flags, auth and priv are each the choice's place in its list.
// An unknown or missing version gives 1, while other unknown texts give 0. No case sets
// SETCommunity, so it always stays "gemsolt".
TEST(SnmpDeviceSettings, FromProperties) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Set;
        std::vector<std::string> Deleted;
        uint8_t Version, Flags, Auth, Priv;
        const char* RequestType;
        const char* Community;
    };
    const TCase cases[] = {
        {"fresh device", {}, {}, 0, 0, 0, 0, "default", "tarnov"},
        {"v3 with everything",
         {{"SNMPVersion", "SNMPv3"},
          {"SNMPv3_Flag", "AuthPriv"},
          {"V3Auth", "AuthSHA1"},
          {"V3Priv", "PrivAES"},
          {"RequestType", "ups"},
          {"GETCommunity", "public"}},
         {},
         3,
         2,
         1,
         2,
         "ups",
         "public"},
        {"v2c, auth only, triple DES",
         {{"SNMPVersion", "SNMPv2c"}, {"SNMPv3_Flag", "AuthNoPriv"}, {"V3Priv", "Priv3DES"}},
         {},
         1,
         1,
         0,
         1,
         "default",
         "tarnov"},
        // The SHA-2 and longer AES choices: the code is the choice's place in its list.
        {"SHA-224, AES-192",
         {{"V3Auth", "AuthSHA224"}, {"V3Priv", "PrivAES192"}},
         {},
         0,
         0,
         2,
         3,
         "default",
         "tarnov"},
        {"SHA-256, AES-256",
         {{"V3Auth", "AuthSHA256"}, {"V3Priv", "PrivAES256"}},
         {},
         0,
         0,
         3,
         4,
         "default",
         "tarnov"},
        {"SHA-384, AES-192 Reeder",
         {{"V3Auth", "AuthSHA384"}, {"V3Priv", "PrivAES192C"}},
         {},
         0,
         0,
         4,
         5,
         "default",
         "tarnov"},
        {"SHA-512, AES-256 Reeder",
         {{"V3Auth", "AuthSHA512"}, {"V3Priv", "PrivAES256C"}},
         {},
         0,
         0,
         5,
         6,
         "default",
         "tarnov"},
        // Texts that are no choice give the first code (SNMPv2c for the version).
        {"unknown texts",
         {{"SNMPVersion", "SNMPv2"},
          {"SNMPv3_Flag", "authpriv"},
          {"V3Auth", "SHA1"},
          {"V3Priv", "AES"}},
         {},
         1,
         0,
         0,
         0,
         "default",
         "tarnov"},
        {"unknown SHA-2 and AES texts",
         {{"V3Auth", "AuthSHA-256"}, {"V3Priv", "PrivAES256c"}},
         {},
         0,
         0,
         0,
         0,
         "default",
         "tarnov"},
        // Missing properties take the defaults of the settings, not of the table.
        {"missing properties",
         {},
         {"SNMPVersion", "RequestType", "GETCommunity"},
         1,
         0,
         0,
         0,
         "default",
         "tarnov"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new device already has a filled table, which is why FindProperty is dereferenced
        // without a FillDefaults call.
        TSNMP_Device device;
        for (const auto& [name, value] : c.Set) {
            device.Properties->FindProperty(name)->Value = value;
        }
        for (const auto& name : c.Deleted) {
            device.Properties->DeleteProperty(name);
        }
        // The user, passwords and port are written after each case's own changes, so every case
        // also checks that these pass straight through.
        device.Properties->FindProperty("SNMP_V3_UserName")->Value = "user";
        device.Properties->FindProperty("SNMP_V3_Password")->Value = "auth pass";
        device.Properties->FindProperty("SNMPv3_Privacy_Password")->Value = "priv pass";
        device.Properties->FindProperty("IPPort")->Value = "1161";
        device.ApplyProperties();
        EXPECT_EQ(device.Version, c.Version);
        EXPECT_EQ(device.SecurityFlags, c.Flags);
        EXPECT_EQ(device.AuthMode, c.Auth);
        EXPECT_EQ(device.PrivMode, c.Priv);
        EXPECT_EQ(device.RequestType, c.RequestType);
        EXPECT_EQ(device.GetCommunity, c.Community);
        EXPECT_EQ(device.SetCommunity, "gemsolt");
        EXPECT_EQ(device.UserName, "user");
        EXPECT_EQ(device.Password, "auth pass");
        EXPECT_EQ(device.PrivacyPassword, "priv pass");
        EXPECT_EQ(device.IPPort, 1161); // the generic fields are applied too
        EXPECT_EQ(device.RoutingPrefix, "SNMP");
    }
}

// A command is one step whose token travels through the connection; its answer's parser sends
// the SET, so a device without a variable for the address rejects it and says why.
TEST(SnmpDeviceSettings, CommandIsOneTokenStepAndUnknownAddressesAreRejected) {
    // Building a command has exactly one step. Step 0 yields the token "SET_OK" and asks for an
    // answer, and step 1 empties the data. With no request configuration loaded, parsing that
    // token finds no variable for address 5, returns -1 and writes NoVariable followed by the
    // address.
    TSNMP_Device device;
    TSNMPConnection connection(*device.Properties);
    TReceiveVariables received;
    const TPollContext context{received};
    TCommandRecord command{};
    command.Address.Set(5);
    std::string data = "left";
    bool expectAnswer = false;
    device.BuildCommandMessage(connection, 0, command, context, nullptr, data, expectAnswer);
    EXPECT_EQ(data, "SET_OK");
    EXPECT_TRUE(expectAnswer);
    data = "left";
    expectAnswer = true;
    device.BuildCommandMessage(connection, 1, command, context, nullptr, data, expectAnswer);
    EXPECT_EQ(data, "");

    TTerminalDataClass terminal;
    EXPECT_EQ(device.ParseCommandAnswer(connection, 0, command, context, "SET_OK", &terminal), -1);
    EXPECT_NE(terminal.GetText().find(SnmpCommandTexts().NoVariable + "5"), std::string::npos)
        << terminal.GetText();
}

// The connection reads its settings from the properties when it is built. A PINGTimeOut of "x" is
// not a number and falls back to 500, and the lowercase "false" turns the ICMP check off.
// MustReconnect answers true even for the same properties, and CloseAfterExchange is true.
TEST(SnmpConnectionTest, SettingsFromTheProperties) {
    TSNMP_Property properties;
    properties.FillDefaults();
    TSNMPConnection defaults(properties);
    EXPECT_EQ(defaults.IPAddress, "");
    EXPECT_EQ(defaults.PingTimeout, 500);
    EXPECT_TRUE(defaults.UseIcmp);
    EXPECT_FALSE(defaults.IsOpen());

    properties.SetProperty("DeviceIPAddress", "127.0.0.1", 0);
    properties.SetProperty("PINGTimeOut", "x", 1);
    properties.SetProperty("ICMPOnConnect", "false", 2);
    TSNMPConnection set(properties);
    EXPECT_EQ(set.IPAddress, "127.0.0.1");
    EXPECT_EQ(set.PingTimeout, 500);
    EXPECT_FALSE(set.UseIcmp);
    EXPECT_TRUE(set.MustReconnect(properties));
    EXPECT_TRUE(set.CloseAfterExchange());
}

// Write stores its text as the single pending token and returns its length, 6. A second Write
// replaces the token rather than queueing it, so the first Read returns it and the next returns 0
// with the data emptied.
TEST(SnmpConnectionTest, TokenTravelsThroughPending) {
    TSNMP_Property properties;
    properties.FillDefaults();
    TSNMPConnection connection(properties);
    std::string data = "old";
    EXPECT_EQ(connection.Write("REQ_OK", nullptr), 6);
    EXPECT_EQ(connection.Write("REQ_OK", nullptr), 6); // a second write replaces the first
    EXPECT_EQ(connection.Read(100, data, nullptr), 6);
    EXPECT_EQ(data, "REQ_OK");
    EXPECT_EQ(connection.Read(100, data, nullptr), 0);
    EXPECT_EQ(data, "");
}

// With the check off, Open succeeds for any address. With it on, an empty address gives the "not
// set" text, and a malformed address or a host name gives the ICMP failure prefixed with the
// address. "0"/"1" and "FALSE"/"TRUE" are both read as switches. Close returns true and writes
// "Disconnected" every time, also when called a second time with a null terminal.
TEST(SnmpConnectionTest, OpenRunsTheLinkCheck) {
    struct TCase {
        const char* Name;
        const char* Address;
        const char* Icmp;
        bool Open;
        std::string Terminal;
    };
    // Only addresses that PingHost refuses without sending anything: no echo leaves the test.
    const TCase cases[] = {
        {"check off, no address", "", "FALSE", true, ""},
        {"check off, malformed address", "127.0.0.01", "0", true, ""},
        {"check on, no address", "", "TRUE", false, Ansi("IP адрес не определен или не верен.")},
        {"check on, malformed address", "127.0.0.01", "TRUE", false,
         Ansi("127.0.0.01: Ошибка контроля связи по протоколу ICMP. Устройство не доступно.")},
        {"check on, a host name", "localhost", "1", false,
         Ansi("localhost: Ошибка контроля связи по протоколу ICMP. Устройство не доступно.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSNMP_Property properties;
        properties.FillDefaults();
        properties.SetProperty("DeviceIPAddress", c.Address, 0);
        properties.SetProperty("ICMPOnConnect", c.Icmp, 2);
        TSNMPConnection connection(properties);
        TTerminalDataClass terminal;
        connection.Open(&terminal);
        EXPECT_EQ(connection.IsOpen(), c.Open);
        EXPECT_EQ(terminal.GetText(), c.Terminal);
        terminal.Clear();
        EXPECT_TRUE(connection.Close(&terminal));
        EXPECT_FALSE(connection.IsOpen());
        EXPECT_EQ(terminal.GetText(), "Disconnected");
        EXPECT_TRUE(connection.Close(nullptr));
    }
}

// The directory name carries the process id and test name so concurrent runs and successive tests
// never share files. It is removed before creation to drop leftovers from an earlier run.
class SnmpDriver : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() /
              ("plinvar-snmpdrv-" + std::to_string(platform::GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override {
        ReleaseRequestConfiguration();
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    fs::path Dir;
};

// The factories hand back raw pointers, which unique_ptr owns here. The device comes with its full
// 25-row table, and the list's CreateConnection builds an SNMP connection from that device's
// properties.
TEST_F(SnmpDriver, FactoriesMakeSnmpDevicesAndConnections) {
    TSNMP_Driver driver;
    std::unique_ptr<TDevice> device(driver.CreateDevice());
    ASSERT_NE(dynamic_cast<TSNMP_Device*>(device.get()), nullptr);
    EXPECT_EQ(device->Properties->Count(), 25);
    std::unique_ptr<TDeviceList> list(driver.CreateDeviceList());
    ASSERT_NE(dynamic_cast<TMyDeviceList*>(list.get()), nullptr);
    std::unique_ptr<TVantorelixConnection> connection(list->CreateConnection(*device->Properties));
    EXPECT_NE(dynamic_cast<TSNMPConnection*>(connection.get()), nullptr);
    // The list the driver holds, and the devices it adds, are SNMP ones as well.
    EXPECT_NE(dynamic_cast<TMyDeviceList*>(driver.Devices.get()), nullptr);
    EXPECT_NE(dynamic_cast<TSNMP_Device*>(driver.Devices->AddNewDevice()->Device.get()), nullptr);
}

// ReadSettings looks for Plinvar.xml next to the configuration path, and that path itself is never
// created. A missing file returns false but still leaves an empty configuration with an error
// text. A broken second type keeps the first one (count 1) and records the parser's message.
// Finalize then sets the global back to null.
TEST_F(SnmpDriver, ReadSettingsLoadsTheRequestFileAndFinalizeReleasesIt) {
    const std::string config = (Dir / "Plinvar.cfg").string();
    struct TCase {
        const char* Name;
        const char* Xml; // nullptr: no file
        bool Result;
        int32_t Types;
        std::string Error;
    };
    const TCase cases[] = {
        {"no file", nullptr, false, 0, Ansi("SNMP: Нет конфигурационного файла.")},
        {"valid", "<snmp_dlm_driver><snmp_device device_name=\"a\"/></snmp_dlm_driver>", true, 1,
         ""},
        {"second type broken",
         "<snmp_dlm_driver><snmp_device device_name=\"a\"/><snmp_device/></snmp_dlm_driver>", false,
         1, "device_name expected: <snmp_device/>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The file is removed first so that "no file" really has none, whatever an earlier case
        // wrote.
        fs::remove(Dir / "Plinvar.xml");
        if (c.Xml != nullptr) {
            // Binary mode writes the XML bytes exactly as given.
            std::ofstream(Dir / "Plinvar.xml", std::ios::binary) << c.Xml;
        }
        TSNMP_Driver driver;
        EXPECT_EQ(driver.ReadSettings(0, config), c.Result);
        // This must be an ASSERT because the next lines dereference the global configuration.
        ASSERT_NE(RequestConfiguration, nullptr);
        EXPECT_EQ(RequestConfiguration->Count(), c.Types);
        EXPECT_EQ(RequestConfiguration->LoadError, c.Error);
        EXPECT_TRUE(driver.Finalize());
        EXPECT_EQ(RequestConfiguration, nullptr);
    }
}

} // namespace
