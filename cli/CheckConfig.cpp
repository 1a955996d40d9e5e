// plinvar check-config: reads a driver configuration file exactly as the driver does and
// shows what it would work with (options and devices), or why it would refuse the file.
#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceList.h"
#include "core/driver/SnmpDriver.h"
#include "core/xml/TextValues.h"
#include "platform/AnsiText.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

void PrintCheckConfigUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: plinvar check-config FILE\n"
                 "\n"
                 "Reads FILE as the SNMP driver reads its configuration (Plinvar.cfg) and prints\n"
                 "the driver-wide options and the properties of every device, or the reason the\n"
                 "driver would refuse the file. Texts are shown in UTF-8.\n"
                 "\n"
                 "An enabled device that cannot work is an error line on stderr: IPPort outside\n"
                 "1..65535, TimeOut or ReqwestInterval of 0 or below, PINGTimeOut of 0 or below\n"
                 "while ICMPOnConnect is on. What is suspicious is a warning line on stdout: an\n"
                 "enabled device with an unknown SNMPVersion (spoken as SNMPv2c) or a\n"
                 "DeviceIPAddress that is not a dotted IPv4 address; two devices with one\n"
                 "routing prefix and device address.\n"
                 "\n"
                 "Exit status: 0 when the driver accepts the file and no enabled device has an\n"
                 "error (warnings allowed), 1 when it refuses it (or it cannot be read) or a\n"
                 "device has an error, 2 for wrong usage.\n");
}

const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

void PrintOptions(const TConfigurationOptions& options) {
    std::printf("options:\n");
    std::printf("  %-24s %s\n", "ThreadOnPort", TrueFalse(options.ThreadOnPort));
    std::printf("  %-24s %s\n", "ErrorMngrDisabled", TrueFalse(options.ErrorMngrDisabled));
    std::printf("  %-24s %d\n", "GeneralCommandInterval", int(options.GeneralCommandInterval));
    std::printf("  %-24s %s\n", "AutoRunServer", TrueFalse(options.AutoRunServer));
    std::printf("  %-24s %d\n", "CheckServerInterval", int(options.CheckServerInterval));
    std::printf("  %-24s %s (not read: no remote access)\n", "RAPEnabled",
                TrueFalse(options.RAPEnabled));
    std::printf("  %-24s %d (not read: no remote access)\n", "RAPPort", int(options.RAPPort));
    std::printf("  %-24s %d\n", "PollConcurrency", int(options.PollConcurrency));
}

void PrintDevice(int32_t number, const TDevice& device) {
    std::printf("device %d: %s (prefix %s, address %d, %s)\n", int(number),
                platform::AnsiToUtf8(device.DeviceName).c_str(),
                platform::AnsiToUtf8(device.RoutingPrefix).c_str(), int(device.DeviceAddress),
                device.Enabled ? "enabled" : "disabled");
    for (int32_t i = 0; i < device.Properties->Count(); ++i) {
        const TDevicePropertyItem* item = device.Properties->Item(i);
        std::printf("  %-24s \"%s\"\n", platform::AnsiToUtf8(item->Name).c_str(),
                    platform::AnsiToUtf8(item->Value).c_str());
    }
}

// Tags are routed to the first device of a prefix and address: a second one never gets any.
void WarnAboutDuplicates(const TDeviceList& devices) {
    // For each device, FindDevice looks up the item holding its routing prefix and address, and
    // only a different item produces a warning. Example: devices 1 and 3 both have prefix "A" and
    // address 5. At i = 0 the lookup returns item 0, so nothing is printed. At i = 2 it returns
    // item 0, so the line reads "device 3 … of device 1; its tags go to device 1". Numbers are
    // 1-based, as in PrintDevice.
    for (int32_t i = 0; i < devices.Count(); ++i) {
        const TDevice* device = devices.Device(i);
        const TDeviceListItem* first =
            devices.FindDevice(device->RoutingPrefix, device->DeviceAddress);
        if (first != nullptr && first != devices.Item(i)) {
            std::printf("warning: device %d has the routing prefix and address of device %d;"
                        " its tags go to device %d\n",
                        int(i + 1), int(first->Device->Index + 1), int(first->Device->Index + 1));
        }
    }
}

// Four decimal numbers 0..255 joined by dots, without leading zeros: what needs no name lookup.
bool IsDottedIpv4(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    while (true) {
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        const size_t digits = end - at;
        if (digits == 0 || digits > 3 || (digits > 1 && text[at] == '0') ||
            std::stoi(text.substr(at, digits)) > 255)
            return false;
        ++parts;
        if (end == text.size())
            return parts == 4;
        if (text[end] != '.' || parts == 4)
            return false;
        at = end + 1;
    }
}

// Returns the property's raw text, or the fallback when the device has no property of that name.
std::string PropertyText(const TDevice& device, const std::string& name,
                         const std::string& fallback) {
    const TDevicePropertyItem* item = device.Properties->FindProperty(name);
    return item != nullptr ? item->Value : fallback;
}

// Errors for what cannot work on an enabled device (on stderr) and warnings for what is
// suspicious (on stdout); the number of errors.
int CheckEnabledDevices(const TDeviceList& devices) {
    int errors = 0;
    for (int32_t i = 0; i < devices.Count(); ++i) {
        const TDevice& device = *devices.Device(i);
        if (!device.Enabled)
            continue;
        // Every error and warning line for this device starts with its 1-based number and UTF-8
        // name.
        const std::string which = "device " + std::to_string(i + 1) + " (" +
                                  platform::AnsiToUtf8(device.DeviceName) + ")";
        // Messages quote the property's text as written, not the value the driver parsed. An
        // absent property shows as "".
        const auto error = [&](const std::string& name, const std::string& why) {
            std::fprintf(stderr, "error: %s: %s \"%s\" %s\n", which.c_str(), name.c_str(),
                         platform::AnsiToUtf8(PropertyText(device, name, "")).c_str(), why.c_str());
            ++errors;
        };
        const auto warning = [&](const std::string& name, const std::string& why) {
            std::printf("warning: %s: %s \"%s\" %s\n", which.c_str(), name.c_str(),
                        platform::AnsiToUtf8(PropertyText(device, name, "")).c_str(), why.c_str());
        };
        // As the device reads its settings.
        if (device.IPPort < 1 || device.IPPort > 65535)
            error("IPPort", "is not a port 1..65535");
        if (device.TimeOut <= 0)
            error("TimeOut", "is 0 or below: no answer is ever waited for");
        if (device.ReqwestInterval <= 0)
            error("ReqwestInterval", "is 0 or below: the device is polled without a pause");
        // As the connection reads them.
        bool icmp = true;
        // An absent and an unreadable value fall back alike: ICMPOnConnect to true, PINGTimeOut to
        // 500. So PINGTimeOut "abc" raises no error. "0" raises one only while ICMPOnConnect is
        // not read as false.
        if (!TryTextToBool(PropertyText(device, "ICMPOnConnect", "TRUE"), icmp))
            icmp = true;
        int32_t pingTimeOut = 500;
        if (!TryTextToInt32(PropertyText(device, "PINGTimeOut", "500"), pingTimeOut))
            pingTimeOut = 500;
        if (icmp && pingTimeOut <= 0)
            error("PINGTimeOut", "is 0 or below while ICMPOnConnect is on: no echo is waited for");

        // The comparison is exact and case-sensitive, so "snmpv2c" is warned about. An absent
        // property counts as SNMPv2c.
        const std::string version = PropertyText(device, "SNMPVersion", "SNMPv2c");
        if (version != "SNMPv1" && version != "SNMPv2c" && version != "SNMPv3")
            warning("SNMPVersion", "is not SNMPv1, SNMPv2c or SNMPv3; the driver speaks SNMPv2c");
        // A host name is only a warning, because the driver resolves it.
        if (!IsDottedIpv4(device.DeviceIPAddress))
            warning("DeviceIPAddress", "is not an IPv4 address; the driver looks the name up");
    }
    // Only errors are counted; warnings never change the exit status.
    return errors;
}

} // namespace

int RunCheckConfig(int argc, char** argv) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    // Every element, index 0 included, is treated as an argument. The first argument that matches
    // a rule decides, so an unknown option before --help still gives status 2.
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            PrintCheckConfigUsage(stdout);
            return 0;
        }
        // After "--", words starting with '-' are file names, "--help" included.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is taken as a file name, not an option.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "plinvar check-config: unknown option '%s'\n\n", argv[i]);
            PrintCheckConfigUsage(stderr);
            return 2;
        }
        files.emplace_back(arg);
    }
    // No file or more than one gives the usage text on stderr and status 2.
    if (files.size() != 1) {
        PrintCheckConfigUsage(stderr);
        return 2;
    }
    const std::string& file = files.front();

    TSNMP_Driver driver;
    // On refusal only the reason from Devices->LastError is printed; no option or device is
    // listed.
    if (!driver.LoadConfiguration(file)) {
        std::fprintf(stderr, "plinvar check-config: %s is refused: %s\n", file.c_str(),
                     platform::AnsiToUtf8(driver.Devices->LastError).c_str());
        return 1;
    }
    const TDeviceList& devices = *driver.Devices;
    std::printf("%s: accepted, root <%s>, %d device%s\n", file.c_str(),
                driver.GetConfigRootName().c_str(), int(devices.Count()),
                devices.Count() == 1 ? "" : "s");
    PrintOptions(ConfigurationOptions());
    for (int32_t i = 0; i < devices.Count(); ++i) {
        PrintDevice(i + 1, *devices.Device(i));
    }
    // Duplicates are warned about before the enabled-device checks run. Neither set of warnings
    // affects the exit status; only errors do.
    WarnAboutDuplicates(devices);
    return CheckEnabledDevices(devices) == 0 ? 0 : 1;
}
