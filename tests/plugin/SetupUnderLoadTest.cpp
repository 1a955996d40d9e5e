// The driver setup confirmed while the driver thread runs: the kernel's thread replaces the
// driver's devices and options as the setup dialog's "Да" does, over and over, while commands
// keep arriving from another thread and the driver thread posts them and fails them (nobody takes
// them). Built alone so that it can run in the sanitizer builds (AddressSanitizer and
// ThreadSanitizer find what a plain run may not); in a plain build it checks that the driver
// thread follows each confirmed setup.
#include "plugin/CommandsBuffer.h"
#include "plugin/PluginRuntime.h"
#include "tests/common/DriverConfig.h"
#include "tests/plugin/ExchangeFixtures.h"

#include "kernel/TagDatabase.h"
#include "kernel/Veddomir.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/Process.h"
#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char* TagsText = R"(
T1          | 101 | SNMP1: DEVICE=1; ADDRESS=1 | 0 | 0 | 100 | 0 | 0 | 0 | 1
T3          | 201 | SNMP2: DEVICE=1; ADDRESS=1 | 0 | 0 | 100 | 0 | 0 | 0 | 3
AGENT1_CMD  | 302 | INTERNAL: CMD1             | 0 | 0 | 3   | 0 | 0 | 0 | 0
)";

constexpr int32_t CommandTag = 101;
constexpr int32_t CommandStateTag = 302;

// Servers the supervision starts: none is real, and none stays alive.
class TNoProcesses : public platform::TProcesses {
public:
    bool IsAlive(uint32_t) override { return false; }
    bool Start(const std::string&, const std::vector<std::string>&, uint32_t* pid) override {
        *pid = 60000 + uint32_t(++Starts);
        return true;
    }
    bool Wait(uint32_t, uint32_t, int*) override { return true; }
    bool Kill(uint32_t) override { return true; }
    std::atomic<int> Starts{0};
};

class SetupUnderLoad : public ::testing::Test, public exchange::TTestInstance {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/plinvar-setup-load-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        std::filesystem::copy_file(PLINVAR_EXAMPLES "/Plinvar.xml", Dir + "/Plinvar.xml");
        std::ofstream(Dir + "/Plinvar.ini") << "[DLM]\nThread_Delay_Time=20\n";
        testconfig::TSnmpDevice first;
        first.Name = "agent 1";
        first.Command = "AGENT1_CMD";
        testconfig::TSnmpDevice second = first;
        second.Name = "agent 2";
        second.Prefix = "SNMP2";
        second.Command = "";
        testconfig::TDriverOptions options;
        options.GeneralCommandInterval = 5; // a batch nobody takes fails after 5 ms
        options.CheckServerInterval = 1;
        std::ofstream(Dir + "/Plinvar.cfg") << testconfig::Configuration(options, {first, second});

        TTagDatabase database;
        std::string error;
        ASSERT_TRUE(database.LoadFromText(TagsText, error)) << error;
        VeddomirLoad(database.Tags.data(), int32_t(database.Tags.size()));
        platform::SetProcesses(&Processes);

        THostRecord host{};
        host.HostWindow.Set(Kernel.Handle);
        host.MessageId.Set(exchange::DataBlockMessage);
        host.DriverId.Set(exchange::TestDriverId);
        host.KernelDirectory.Set(Dir);
        Runtime = std::make_unique<TPluginRuntime>();
        ASSERT_EQ(Runtime->Init(host), DlmOk);
        ASSERT_EQ(Runtime->Driver->Devices->Count(), 2);
    }

    void TearDown() override {
        StopCommands();
        Runtime.reset();
        platform::SetProcesses(nullptr);
        VeddomirLoad(nullptr, 0);
        ConfigurationOptions() = TConfigurationOptions{};
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }

    // What the setup dialog's "Да" and the setup export do: the driver's devices and options are
    // replaced on this (the kernel's) thread, then the configuration is saved.
    void ApplySetup(const TDeviceList& devices, int32_t commandInterval, bool autoRun) {
        TDriver& driver = *Runtime->Driver;
        driver.Devices->Assign(devices);
        TConfigurationOptions& options = ConfigurationOptions();
        options.GeneralCommandInterval = commandInterval;
        options.AutoRunServer = autoRun;
        options.CheckServerInterval = 1 + commandInterval % 2;
        EXPECT_TRUE(Runtime->SaveSetup());
    }

    // A copy of the driver's current devices.
    std::unique_ptr<TDeviceList> CopyOfDevices() {
        std::unique_ptr<TDeviceList> copy(Runtime->Driver->CreateDeviceList());
        copy->Assign(*Runtime->Driver->Devices);
        return copy;
    }

    // One command for the tag of device SNMP1/1, as the kernel writes it.
    void WriteCommand(float value) {
        uint8_t block[DataBlockSize(1)] = {};
        reinterpret_cast<TDataBlockHeader*>(block)->Count.Set(1);
        TDataBlockItem* item = DataBlockItemAt(block, 0);
        item->TagId.Set(CommandTag);
        item->Value.Set(value);
        item->Value2.Set(-value);
        EXPECT_EQ(Runtime->WriteData(block, 1), DlmOk);
    }

    // Commands from a thread of their own, every millisecond, until StopCommands.
    void StartCommands() {
        Commands = std::thread([this] {
            for (int i = 1; !StopCommandsFlag.load(); ++i) {
                WriteCommand(float(i));
                platform::Sleep(1);
            }
        });
    }
    void StopCommands() {
        StopCommandsFlag = true;
        if (Commands.joinable()) {
            Commands.join();
        }
    }

    size_t Delivered(int32_t tagId, float value2Sign) {
        size_t count = 0;
        for (const exchange::TDelivered& item : Kernel.Items()) {
            count += item.TagId == tagId && (value2Sign == 0 || item.Value2 * value2Sign > 0);
        }
        return count;
    }

    // The command-state values the kernel received.
    std::vector<float> CommandStates() {
        std::vector<float> states;
        for (const exchange::TDelivered& item : Kernel.Items()) {
            if (item.TagId == CommandStateTag) {
                states.push_back(item.Value);
            }
        }
        return states;
    }

    // No batch in the block and none buffered, and the driver thread's cycle that reset the
    // last one has sent its command state.
    void WaitUntilQuiet() {
        ASSERT_TRUE(Eventually([&] {
            platform::TLock lock(Runtime->Commands->Lock);
            return Runtime->Commands->Count() == 0 && Runtime->Channel->Commands.GetState() == 0;
        }));
        platform::Sleep(100);
    }

    static bool Eventually(const std::function<bool()>& condition, uint32_t boundMs = 10000) {
        return WaitPumping(condition, boundMs);
    }

    std::string Dir;
    exchange::TKernelWindow Kernel{true};
    TNoProcesses Processes;
    std::unique_ptr<TPluginRuntime> Runtime;
    std::thread Commands;
    std::atomic<bool> StopCommandsFlag{false};
};

TEST_F(SetupUnderLoad, SetupsWhileBatchesArePostedAndFailedAreTakenOverSafely) {
    // Two setups to switch between: as loaded, and the devices in the other order with the
    // first one's command-state tag gone.
    const std::unique_ptr<TDeviceList> loaded = CopyOfDevices();
    std::unique_ptr<TDeviceList> changed(Runtime->Driver->CreateDeviceList());
    for (int32_t i = loaded->Count() - 1; i >= 0; --i) {
        changed->Insert(new TDeviceListItem());
        changed->Item(changed->Count() - 1)->Device.reset(Runtime->Driver->CreateDevice());
        changed->Device(changed->Count() - 1)->Assign(loaded->Device(i));
    }
    changed->Device(1)->Properties->SetProperty("CommandStateName", "", 5);
    changed->Device(1)->ApplyProperties();

    StartCommands();
    const uint32_t start = platform::GetTickCount();
    int setups = 0;
    // Until the driver thread has failed a good number of batches meanwhile (a failed command
    // comes back to the kernel with its two values swapped: Value2 positive), at least 200
    // setups, within a generous bound.
    while ((setups < 200 || Delivered(CommandTag, 1) < 20) && platform::TicksSince(start) < 20000) {
        ApplySetup(setups % 2 == 0 ? *changed : *loaded, 5 + setups % 2, setups % 4 < 2);
        ++setups;
    }
    StopCommands();
    EXPECT_GE(setups, 200);
    EXPECT_GE(Delivered(CommandTag, 1), 20u) << "batches failed while setups were applied";

    // The driver thread works by the last confirmed setup: without the command-state tag no
    // state reaches the kernel for the next batch, with it the failed batch's state 2 does.
    ApplySetup(*changed, 5, false);
    WaitUntilQuiet();
    Kernel.Clear();
    WriteCommand(1000.0f);
    ASSERT_TRUE(Eventually([&] { return Delivered(CommandTag, 1) >= 1; }));
    platform::Sleep(100);
    EXPECT_TRUE(CommandStates().empty());

    ApplySetup(*loaded, 5, false);
    WaitUntilQuiet();
    Kernel.Clear();
    WriteCommand(2000.0f);
    ASSERT_TRUE(Eventually([&] {
        const std::vector<float> states = CommandStates();
        return !states.empty() && states.back() == 2.0f;
    }));
}

} // namespace

namespace {

// A confirmed setup whose values the file cannot hold (an SNMPv3 password with '>' that reached
// the list by any way) is not saved: the log says so, the caller learns which device, and the
// previous file stays; the driver thread still works by the confirmed setup.
TEST_F(SetupUnderLoad, AValueTheFileCannotHoldKeepsThePreviousFileAndNamesTheDevice) {
    const std::string path = Dir + "/Plinvar.cfg";
    std::ifstream in(path, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    TDevice& device = *Runtime->Driver->Devices->Device(1);
    device.Properties->SetProperty("SNMP_V3_Password", "pa>ss", 0);
    device.ApplyProperties();
    ConfigurationOptions().GeneralCommandInterval = 4321;
    std::string failure;
    EXPECT_FALSE(Runtime->SaveSetup(&failure));
    EXPECT_EQ(failure, platform::Utf8ToAnsi("Ошибка записи файла конфигурации. Файл не может "
                                            "хранить значение свойства устройства \"agent 2\". "
                                            "Файл не изменён."));
    EXPECT_NE(Runtime->ErrorReporter->GetLogText().find(
                  platform::Utf8ToAnsi("Ошибка записи файла конфигурации.")),
              std::string::npos);
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    EXPECT_EQ(Runtime->SetupSnapshot()->GeneralCommandInterval, 4321);
}

} // namespace
