// Names and texts of the SNMP driver.
#include "core/driver/SnmpDriver.h"

#include "core/driver/DeviceList.h"
#include "core/snmpproto/RequestConfiguration.h"
#include "core/snmpproto/SnmpConnection.h"
#include "core/snmpproto/SnmpDevice.h"
#include "platform/AnsiText.h"

#include <mutex>

namespace {

// The texts of the SNMP driver, in UTF-8, converted to the code page once.
struct TTexts {
    std::string InfoName = platform::Utf8ToAnsi("Драйвер протокола SNMP. Версия 1.0");
    std::string SetupCaption = platform::Utf8ToAnsi("Свойства драйвера протокола SNMP...");
    std::string Title = platform::Utf8ToAnsi("Драйвер протокола SNMP");
    std::string AboutText = platform::Utf8ToAnsi(
        "\r\n"
        "Драйвер обмена данными с периферийными устройствами по протоколу  SNMP.\r\n"
        "\r\n"
        "Версия 1.0\r\n"
        "\r\n"
        "Plinvar для ядра SCADA Vantorelix.");
};

const TTexts& Texts() {
    static const TTexts texts;
    return texts;
}

// The user interface's additional setup; a copy is run outside the lock, so the dialog may set
// the hook again while it is open.
struct TAdditionalSetup {
    std::mutex Lock;
    TSNMP_Driver::TAdditionalSetupHook Hook;
};

TAdditionalSetup& AdditionalSetup() {
    static TAdditionalSetup setup;
    return setup;
}

} // namespace

TSNMP_Driver::TSNMP_Driver() {
    Devices.reset(CreateDeviceList());
}

TSNMP_Driver::~TSNMP_Driver() {
    Shutdown();
}

void TSNMP_Driver::Prepare() {
    TDriver::Prepare();
    DriverOptions().TerminalTextMode = true;
}

void TSNMP_Driver::GetDriverInfo(TDriverInfoRecord& info) {
    FillDriverInfo(info, Guid, Texts().InfoName);
}

std::string TSNMP_Driver::GetDriverName() {
    return "Plinvar";
}

std::string TSNMP_Driver::GetConfigRootName() {
    return "SNMP";
}

std::string TSNMP_Driver::GetSetupCaption() {
    return Texts().SetupCaption;
}

std::string TSNMP_Driver::GetAboutText() {
    return Texts().AboutText;
}

std::string TSNMP_Driver::GetTitle() {
    return Texts().Title;
}

bool TSNMP_Driver::HasAdditionalSetup() {
    return true;
}

void TSNMP_Driver::ShowAdditionalSetup(void* owner, const std::string& /*settingsFileName*/) {
    TAdditionalSetupHook hook;
    {
        std::lock_guard lock(AdditionalSetup().Lock);
        hook = AdditionalSetup().Hook;
    }
    if (hook) {
        hook(owner);
    }
}

void TSNMP_Driver::SetAdditionalSetupHook(TAdditionalSetupHook hook) {
    std::lock_guard lock(AdditionalSetup().Lock);
    AdditionalSetup().Hook = std::move(hook);
}

TDevice* TSNMP_Driver::CreateDevice() {
    return new TSNMP_Device();
}

TDeviceList* TSNMP_Driver::CreateDeviceList() {
    return new TMyDeviceList(*this);
}

bool TSNMP_Driver::ReadSettings(int32_t mode, const std::string& configFileName) {
    TDriver::ReadSettings(mode, configFileName);
    return LoadRequestConfiguration(configFileName);
}

bool TSNMP_Driver::Finalize() {
    ReleaseRequestConfiguration();
    return TDriver::Finalize();
}
