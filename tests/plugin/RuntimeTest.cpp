// The plug-in runtime in-process: return codes in every state, what initialisation puts into the
// block, values and commands between a fake kernel window and the block (the test plays the
// server's side of the block), the error stage, and the supervision of the server process with
// a stand-in for the processes it starts.
#include "plugin/CommandsBuffer.h"
#include "plugin/DriverThread.h"
#include "plugin/PluginRuntime.h"
#include "plugin/ReceivedBuffer.h"
#include "plugin/TagBinding.h"

#include "tests/common/DriverConfig.h"

#include "kernel/TagDatabase.h"
#include "kernel/Veddomir.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/Driver.h"
#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/AnsiText.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "platform/Ticks.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t KernelMessage = platform::WM_USER + 77;
constexpr int32_t KernelDriverId = 31;

const char* TagsText = R"(
T1          | 101 | SNMP1: DEVICE=1; ADDRESS=1 | 0 | 0 | 100 | 0   | 0 | 0 | 1
T2          | 102 | SNMP1: DEVICE=1; ADDRESS=2 | 0 | 0 | 100 | 0.5 | 0 | 0 | 2
T3          | 201 | SNMP2: DEVICE=1; ADDRESS=1 | 0 | 0 | 100 | 0   | 0 | 0 | 3
AGENT1_LINK | 301 | INTERNAL: LINK1            | 0 | 0 | 1   | 0   | 0 | 0 | 0
AGENT1_CMD  | 302 | INTERNAL: CMD1             | 0 | 0 | 3   | 0   | 0 | 0 | 0
OTHER       | 900 | MODBUS1: DEVICE=1; ADDRESS=1 | 0 | 0 | 10 | 0  | 0 | 0 | 0
)";

std::string ConfigText(const testconfig::TDriverOptions& options) {
    testconfig::TSnmpDevice first;
    first.Name = "agent 1";
    first.Port = "16199";
    first.Link = "AGENT1_LINK";
    first.Command = "AGENT1_CMD";
    testconfig::TSnmpDevice second = first;
    second.Name = "agent 2";
    second.Prefix = "snmp2";
    second.Link = "NO_SUCH_TAG";
    second.Command = "";
    return testconfig::Configuration(options, {first, second});
}

// Processes the supervision starts, never real ones.
class TFakeProcesses : public platform::TProcesses {
public:
    bool IsAlive(uint32_t pid) override {
        std::lock_guard lock(Lock);
        return Alive.count(pid) != 0;
    }
    bool Start(const std::string& program, const std::vector<std::string>& args,
               uint32_t* pid) override {
        std::lock_guard lock(Lock);
        Starts.push_back(program + " " + (args.empty() ? "" : args[0]));
        *pid = 50000 + uint32_t(Starts.size());
        if (KeepStartedAlive) {
            Alive.insert(*pid);
        }
        return true;
    }
    bool Wait(uint32_t pid, uint32_t, int*) override { return !IsAlive(pid); }
    bool Kill(uint32_t pid) override {
        std::lock_guard lock(Lock);
        Killed.push_back(pid);
        Alive.erase(pid);
        // A killed server's window goes with it.
        if (auto window = Windows.find(pid); window != Windows.end()) {
            platform::DestroyWindowHandle(window->second);
        }
        return true;
    }
    std::vector<uint32_t> KilledPids() {
        std::lock_guard lock(Lock);
        return Killed;
    }
    size_t StartCount() {
        std::lock_guard lock(Lock);
        return Starts.size();
    }

    std::mutex Lock;
    std::vector<std::string> Starts;
    std::vector<uint32_t> Killed;
    std::set<uint32_t> Alive;
    std::map<uint32_t, platform::HWND> Windows; // the window each fake server registered
    bool KeepStartedAlive = false;
};

// The system clock moved on by Shift seconds (tick count and date-time alike), and its
// date-time alone stepped by WallStep seconds, as when the clock is set.
class TShiftedClock : public platform::TClock {
public:
    uint32_t TickCount() override {
        return platform::SystemClock().TickCount() + uint32_t(int64_t(Shift.load() * 1000.0));
    }
    void Sleep(uint32_t ms) override { platform::SystemClock().Sleep(ms); }
    double Now() override {
        return platform::SystemClock().Now() + (Shift.load() + WallStep.load()) / 86400.0;
    }
    std::atomic<double> Shift{0};
    std::atomic<double> WallStep{0};
};

struct TKernelItem {
    int32_t TagId;
    float Value;
    float Value2;
};

class TPluginRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        Instance = "pl" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        setenv("VANTORELIX_INSTANCE", Instance.c_str(), 1);
        char pattern[] = "/tmp/plinvar-plugin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        std::filesystem::copy_file(PLINVAR_EXAMPLES "/Plinvar.xml", Dir + "/Plinvar.xml");
        std::ofstream(Dir + "/Plinvar.ini") << "[DLM]\nThread_Delay_Time=20\n";
        WriteConfig(testconfig::TDriverOptions{});

        TTagDatabase database;
        std::string error;
        ASSERT_TRUE(database.LoadFromText(TagsText, error)) << error;
        VeddomirLoad(database.Tags.data(), int32_t(database.Tags.size()));

        KernelWindow = platform::CreateWindowHandle(
            [this](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                if (msg != KernelMessage || wParam != DataBlockWParam || lParam == 0) {
                    return 0;
                }
                if (OnBlock) {
                    OnBlock();
                }
                if (!Accept) {
                    return 0;
                }
                const auto* header = reinterpret_cast<const TDataBlockHeader*>(lParam);
                EXPECT_EQ(header->DriverId.Get(), KernelDriverId);
                std::lock_guard lock(ItemsLock);
                for (int32_t i = 0; i < header->Count.Get(); ++i) {
                    const TDataBlockItem* item =
                        DataBlockItemAt(reinterpret_cast<const void*>(lParam), i);
                    Items.push_back({item->TagId.Get(), item->Value.Get(), item->Value2.Get()});
                }
                return intptr_t(DataBlockWParam);
            });
        ASSERT_NE(KernelWindow, 0u);
        platform::SetProcesses(&Processes);
    }

    void TearDown() override {
        Runtime.reset();
        platform::SetProcesses(nullptr);
        platform::SetClock(nullptr);
        platform::DestroyWindowHandle(KernelWindow);
        for (platform::HWND window : ServerWindows) {
            platform::DestroyWindowHandle(window);
        }
        VeddomirLoad(nullptr, 0);
        ConfigurationOptions() = TConfigurationOptions{};
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
        unsetenv("VANTORELIX_INSTANCE");
    }

    void WriteConfig(const testconfig::TDriverOptions& config) {
        std::ofstream(Dir + "/Plinvar.cfg") << ConfigText(config);
    }

    THostRecord Host(bool configurationOnly = false) const {
        THostRecord host{};
        host.HostWindow.Set(KernelWindow);
        host.MessageId.Set(KernelMessage);
        host.DriverId.Set(KernelDriverId);
        host.KernelDirectory.Set(Dir);
        host.ConfigurationOnly = configurationOnly ? 1 : 0;
        return host;
    }

    // A runtime initialised on the test's directory.
    TPluginRuntime& Start(bool configurationOnly = false) {
        Runtime = std::make_unique<TPluginRuntime>();
        EXPECT_EQ(Runtime->Init(Host(configurationOnly)), DlmOk);
        return *Runtime;
    }

    TIntercomInterface& Block() { return *Runtime->Channel; }

    // Checks the condition every few ms for at most boundMs, answering window messages.
    static bool Eventually(const std::function<bool()>& condition, uint32_t boundMs = 5000) {
        return WaitPumping(condition, boundMs);
    }

    std::vector<TKernelItem> ItemsOf(int32_t tagId) {
        std::lock_guard lock(ItemsLock);
        std::vector<TKernelItem> result;
        for (const TKernelItem& item : Items) {
            if (item.TagId == tagId) {
                result.push_back(item);
            }
        }
        return result;
    }

    int32_t StaticIndexOf(int32_t id) {
        for (int32_t i = 0; i < Block().StaticTags.Count(); ++i) {
            TDMLVariable record;
            if (Block().StaticTags.GetRecord(i, record) && record.Info.Id.Get() == id) {
                return i;
            }
        }
        return -1;
    }

    size_t LogCount(const std::string& text) {
        const std::string log = Runtime->ErrorReporter->GetLogText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // A window of this thread registered in the server slot as a live server of process pid
    // (this process when 0).
    platform::HWND RegisterServer(int32_t slot, uint32_t pid = 0) {
        const platform::HWND window = platform::CreateWindowHandle(
            [this](platform::HWND hwnd, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
                if (msg == platform::WM_CLOSE) {
                    Closed.push_back(hwnd);
                }
                return 0;
            });
        ServerWindows.push_back(window);
        // Written into the slot as a server would; the slot number of this process stays.
        uint8_t* at = Block().View() + TVantorelixInfo::SectionSize +
                      offsetof(TServerDataLayout, Slots) + sizeof(TServerSlotLayout) * size_t(slot);
        intercom::StoreUInt32(at + offsetof(TServerSlotLayout, WindowHandle), window);
        intercom::StoreUInt32(at + offsetof(TServerSlotLayout, ProcessId),
                              pid != 0 ? pid : platform::GetCurrentProcessId());
        if (pid != 0) {
            std::lock_guard lock(Processes.Lock);
            Processes.Alive.insert(pid);
            Processes.Windows[pid] = window;
        }
        return window;
    }

    std::string Instance;
    std::string Dir;
    platform::HWND KernelWindow = 0;
    std::atomic<bool> Accept{true};
    // Called on the test's thread with each data block, before it is taken (null: nothing).
    std::function<void()> OnBlock;
    std::mutex ItemsLock;
    std::vector<TKernelItem> Items;
    TFakeProcesses Processes;
    std::vector<platform::HWND> ServerWindows;
    std::vector<platform::HWND> Closed;
    // Declared before the runtime: it outlives a runtime that a failed assertion left running.
    TShiftedClock Clock;
    std::unique_ptr<TPluginRuntime> Runtime;
};

TEST_F(TPluginRuntimeTest, ReturnCodesFollowTheLifecycle) {
    Runtime = std::make_unique<TPluginRuntime>();
    TPluginRuntime& plugin = *Runtime;
    const int32_t command[2 + 5] = {KernelDriverId, 1, 101, 0, 0, 0, 0};
    TDriverInfoRecord info;

    // Loaded: only what needs no initialisation acts.
    EXPECT_EQ(plugin.GetDeviceInfo(&info), DlmOk);
    EXPECT_EQ(plugin.Run(), DlmNotInitialised);
    EXPECT_EQ(plugin.Stop(), DlmNotInitialised);
    EXPECT_EQ(plugin.WriteData(command, 1), DlmNotInitialised);

    // Initialised: a second initialisation changes nothing.
    ASSERT_EQ(plugin.Init(Host()), DlmOk);
    TIntercomInterface* channel = plugin.Channel.get();
    EXPECT_EQ(plugin.Init(Host()), DlmAlreadyInitialised);
    EXPECT_EQ(plugin.Channel.get(), channel);
    EXPECT_EQ(plugin.WriteData(nullptr, 1), DlmBadParameters);
    EXPECT_EQ(plugin.WriteData(command, 0), DlmBadParameters);
    EXPECT_EQ(LogCount("-6: "), 2u);
    EXPECT_EQ(plugin.Run(), DlmOk);
    EXPECT_EQ(Block().ServerData.GetActive(), 1);
    EXPECT_EQ(Block().Info.GetDmlState() >= 2, true);

    // Stopped: -5 also after a successful stop, and the thread has ended.
    EXPECT_EQ(plugin.Stop(), DlmNotInitialised);
    EXPECT_EQ(plugin.ActiveThreads.load(), 0);
    EXPECT_EQ(Block().ServerData.GetActive(), 0);
    EXPECT_EQ(plugin.Stop(), DlmNotInitialised);

    // Done: everything released; the driver object is gone.
    EXPECT_EQ(plugin.Done(), DlmOk);
    EXPECT_EQ(plugin.Channel, nullptr);
    EXPECT_EQ(plugin.Thread, nullptr);
    EXPECT_EQ(plugin.GetDeviceInfo(&info), DlmNoDriver);
    EXPECT_EQ(plugin.Init(Host()), DlmNoDriver);
    EXPECT_EQ(plugin.Done(), DlmNoDriver);
    EXPECT_EQ(GetDriver(), nullptr);
}

TEST_F(TPluginRuntimeTest, DoneBeforeInitialisationIsNotInitialised) {
    Runtime = std::make_unique<TPluginRuntime>();
    EXPECT_EQ(Runtime->Done(), DlmNotInitialised);
    EXPECT_EQ(Runtime->Done(), DlmNoDriver);
}

TEST_F(TPluginRuntimeTest, ConfigurationOnlyBindsWithoutBlockOrThread) {
    TPluginRuntime& plugin = Start(true);
    EXPECT_EQ(plugin.PrefixList, "SNMP1::SNMP2:");
    EXPECT_EQ(plugin.BoundTags->Count(), 3);
    EXPECT_EQ(plugin.Channel, nullptr);
    EXPECT_EQ(plugin.Thread, nullptr);
    EXPECT_FALSE(plugin.Initialised());
    EXPECT_EQ(plugin.Run(), DlmNotInitialised);
    EXPECT_EQ(TIntercomInterface::Create("Plinvar.dat")->IsMapped(), false);
    TDriverInfoRecord info;
    ASSERT_EQ(plugin.GetDeviceInfo(&info), DlmOk);
    EXPECT_EQ(info.Prefixes.Get(), "SNMP1::SNMP2:");
    // A full initialisation may follow.
    EXPECT_EQ(plugin.Init(Host()), DlmOk);
    EXPECT_TRUE(plugin.Initialised());
}

// What the setup export does after "Да": the configuration goes to the kernel's directory, and
// a write that fails is reported in the plug-in's log.
TEST_F(TPluginRuntimeTest, SetupIsSavedAndAFailedSaveIsReported) {
    TPluginRuntime& plugin = Start(true);
    ASSERT_EQ(plugin.ConfigFilePath, Dir + "/Plinvar.cfg");
    std::filesystem::remove(plugin.ConfigFilePath);
    EXPECT_TRUE(plugin.SaveSetup());
    EXPECT_TRUE(std::filesystem::exists(plugin.ConfigFilePath));
    EXPECT_EQ(plugin.ErrorReporter->GetLogText().find(
                  platform::Utf8ToAnsi("Ошибка записи файла конфигурации.")),
              std::string::npos);

    // The kernel's directory is gone: nothing can be written there.
    const std::string saved = plugin.ConfigFilePath;
    plugin.ConfigFilePath = Dir + "/missing/Plinvar.cfg";
    EXPECT_FALSE(plugin.SaveSetup());
    EXPECT_NE(plugin.ErrorReporter->GetLogText().find(
                  platform::Utf8ToAnsi("Ошибка записи файла конфигурации.")),
              std::string::npos)
        << platform::AnsiToUtf8(plugin.ErrorReporter->GetLogText());
    plugin.ConfigFilePath = saved;
}

TEST_F(TPluginRuntimeTest, InitialisationFillsTheBlock) {
    TPluginRuntime& plugin = Start();
    auto server = TIntercomInterface::Create("Plinvar.dat");
    ASSERT_TRUE(server->IsMapped());
    EXPECT_EQ(server->Info.GetPrefixes(), "SNMP1::SNMP2:");
    TDriverInfoRecord info;
    GetDriver()->GetDriverInfo(info);
    EXPECT_EQ(server->Info.GetDmlName(), info.Name.Get());
    EXPECT_EQ(server->Info.GetHostWindow(), KernelWindow);
    EXPECT_EQ(server->ServerData.GetActive(), 0);
    EXPECT_EQ(server->Terminal.GetOwner(), -1);

    // The bound tags in table order, each with its kernel description.
    ASSERT_EQ(server->StaticTags.Count(), 3);
    std::set<int32_t> ids;
    for (int32_t i = 0; i < 3; ++i) {
        TDMLVariable record;
        ASSERT_TRUE(server->StaticTags.GetRecord(i, record));
        ids.insert(record.Info.Id.Get());
        EXPECT_EQ(record.Info.Id.Get(), plugin.BoundTags->Tag(i)->Id);
    }
    EXPECT_EQ(ids, (std::set<int32_t>{101, 102, 201}));

    // Link and command-state names registered; the unknown one is never resolved.
    std::map<std::string, int32_t> dynamic;
    for (int32_t i = 0; i < server->DynamicTags.Count(); ++i) {
        TDynamicVariable record;
        ASSERT_TRUE(server->DynamicTags.GetRecord(i, record));
        dynamic[record.Name.Get()] = record.Info.Id.Get();
    }
    EXPECT_EQ(dynamic, (std::map<std::string, int32_t>{
                           {"AGENT1_LINK", 301}, {"AGENT1_CMD", 302}, {"NO_SUCH_TAG", -100}}));

    // Before any server has polled, every link tag reads lost; the command state keeps 0.
    std::map<std::string, float> values;
    for (int32_t i = 0; i < server->DynamicTags.Count(); ++i) {
        TDynamicVariable record;
        ASSERT_TRUE(server->DynamicTags.GetRecord(i, record));
        values[record.Name.Get()] = record.Value.Get();
    }
    EXPECT_EQ(values, (std::map<std::string, float>{
                          {"AGENT1_LINK", 1.0f}, {"AGENT1_CMD", 0.0f}, {"NO_SUCH_TAG", 1.0f}}));
}

TEST_F(TPluginRuntimeTest, ChangedValuesReachTheKernelOnce) {
    Start();
    const int32_t t1 = StaticIndexOf(101);
    const int32_t t2 = StaticIndexOf(102);
    ASSERT_GE(t1, 0);
    ASSERT_GE(t2, 0);
    auto server = TIntercomInterface::Create("Plinvar.dat");

    server->StaticTags.SetValue(t1, 42.5f, platform::Now());
    ASSERT_TRUE(Eventually([&] { return !ItemsOf(101).empty(); }));
    EXPECT_EQ(ItemsOf(101)[0].Value, 42.5f);
    // The dead band of T2 is 0.5: a smaller change stays, the band itself goes.
    server->StaticTags.SetValue(t2, 2.3f, platform::Now());
    // The link tag goes once with its first value (lost until a server polled the device),
    // then with each change.
    ASSERT_TRUE(Eventually([&] { return ItemsOf(301).size() == 1; }));
    EXPECT_EQ(ItemsOf(301)[0].Value, 1.0f);
    server->DynamicTags.SetValue("AGENT1_LINK", true, 0.0f, platform::Now());
    ASSERT_TRUE(Eventually([&] { return ItemsOf(301).size() == 2; }));
    EXPECT_EQ(ItemsOf(301)[1].Value, 0.0f);
    WaitPumping([] { return false; }, 100);
    EXPECT_TRUE(ItemsOf(102).empty());
    server->StaticTags.SetValue(t2, 2.5f, platform::Now());
    ASSERT_TRUE(Eventually([&] { return !ItemsOf(102).empty(); }));
    EXPECT_EQ(ItemsOf(102).back().Value, 2.5f);

    // Unchanged values are not sent again.
    WaitPumping([] { return false; }, 150);
    EXPECT_EQ(ItemsOf(101).size(), 1u);
    EXPECT_EQ(ItemsOf(102).size(), 1u);
    EXPECT_EQ(ItemsOf(301).size(), 2u);
}

// The kernel's window holds the first block for 5 s while the driver thread goes on and the
// records keep changing: the block given up at the 2-second bound is the one report of the
// stall, and once the procedure returns the kernel gets the values the records hold then.
TEST_F(TPluginRuntimeTest, AHeldKernelWindowCostsOneReportAndThenGetsTheCurrentValues) {
    Start();
    const int32_t t1 = StaticIndexOf(101);
    const int32_t t2 = StaticIndexOf(102);
    ASSERT_GE(t1, 0);
    ASSERT_GE(t2, 0);
    auto server = TIntercomInterface::Create("Plinvar.dat");
    bool held = false;
    float last = 0;
    OnBlock = [&] {
        if (held) {
            return;
        }
        held = true;
        const uint32_t start = platform::GetTickCount();
        for (int32_t step = 1; platform::TicksSince(start) < 5000; ++step) {
            last = float(step);
            server->StaticTags.SetValue(t1, last, platform::Now());
            platform::Sleep(50);
        }
        // Set last, after the time-out: it too must reach the kernel.
        server->StaticTags.SetValue(t2, 7.0f, platform::Now());
    };
    server->StaticTags.SetValue(t1, 0.5f, platform::Now());
    ASSERT_TRUE(Eventually([&] { return held; }));
    ASSERT_TRUE(Eventually([&] {
        const std::vector<TKernelItem> items = ItemsOf(101);
        return !items.empty() && items.back().Value == last && !ItemsOf(102).empty();
    }));
    EXPECT_EQ(ItemsOf(102).back().Value, 7.0f);
    // A few passes more: the stall is over and nothing more is said of it.
    WaitPumping([] { return false; }, 200);
    EXPECT_EQ(LogCount("-29: "), 1u) << Runtime->ErrorReporter->GetLogText();
    EXPECT_EQ(LogCount(platform::Utf8ToAnsi("-29: DLM::Ядро Vantorelix не ответило за 2000 мс")),
              1u);
    OnBlock = nullptr;
}

TEST_F(TPluginRuntimeTest, CommandIsPostedAndResetWhenDone) {
    TPluginRuntime& plugin = Start();
    auto server = TIntercomInterface::Create("Plinvar.dat");
    uint8_t block[DataBlockSize(1)] = {};
    auto* header = reinterpret_cast<TDataBlockHeader*>(block);
    header->DriverId.Set(KernelDriverId);
    header->Count.Set(1);
    TDataBlockItem* item = DataBlockItemAt(block, 0);
    item->TagId.Set(102);
    item->Value.Set(7.0f);
    item->Value2.Set(2.0f);
    ASSERT_EQ(plugin.WriteData(block, 1), DlmOk);

    ASSERT_TRUE(Eventually([&] { return server->Commands.GetState() == CommandPosted; }));
    TCommandsListLayout queue;
    ASSERT_TRUE(server->Commands.Snapshot(queue));
    ASSERT_EQ(queue.UsedCount(), 1);
    EXPECT_EQ(server->Commands.GetDeviceName(), "SNMP1");
    EXPECT_EQ(queue.DeviceAddress.Get(), 1);
    EXPECT_EQ(queue.Commands[0].TagId.Get(), 102);
    EXPECT_EQ(queue.Commands[0].Address.Get(), 2);
    EXPECT_EQ(queue.Commands[0].Value.Get(), 7.0f);
    EXPECT_EQ(queue.Commands[0].Value2.Get(), 2.0f);
    // The device's command-state tag says "executing" (0) and reaches the kernel.
    ASSERT_TRUE(Eventually([&] { return !ItemsOf(302).empty(); }));
    EXPECT_EQ(ItemsOf(302).back().Value, 0.0f);

    // The server takes and finishes it; the plug-in empties the queue on its next cycle.
    server->Commands.SetState(CommandTaken);
    server->Commands.SetState(CommandDone);
    ASSERT_TRUE(Eventually([&] { return server->Commands.GetState() == CommandIdle; }));
    EXPECT_EQ(server->Commands.Count(), 0);

    // An id the plug-in did not bind is refused.
    item->TagId.Set(900);
    EXPECT_EQ(plugin.WriteData(block, 1), DlmBadParameters);

    // A Count beyond what the caller says the block holds is not read past the block.
    item->TagId.Set(101);
    header->Count.Set(1000000);
    EXPECT_EQ(plugin.WriteData(block, 1), DlmOk);
    platform::TLock lock(plugin.Commands->Lock);
    EXPECT_LE(plugin.Commands->Count(), 1);
}

TEST_F(TPluginRuntimeTest, CommandNotTakenInTimeIsFailedWithSwappedValues) {
    testconfig::TDriverOptions config;
    config.GeneralCommandInterval = 60;
    WriteConfig(config);
    TPluginRuntime& plugin = Start();
    auto server = TIntercomInterface::Create("Plinvar.dat");
    uint8_t block[DataBlockSize(1)] = {};
    reinterpret_cast<TDataBlockHeader*>(block)->Count.Set(1);
    TDataBlockItem* item = DataBlockItemAt(block, 0);
    item->TagId.Set(101);
    item->Value.Set(9.0f);
    item->Value2.Set(4.0f);
    ASSERT_EQ(plugin.WriteData(block, 1), DlmOk);
    ASSERT_TRUE(Eventually([&] { return server->Commands.GetState() == CommandPosted; }));

    // Nobody takes it: after 1 × 60 ms the kernel gets the old value back and the
    // command-state tag becomes 2.
    // The record's own value may follow at once (the kernel ends on what the device holds), so
    // the swapped item is looked for among what the kernel received.
    ASSERT_TRUE(Eventually([&] {
        const auto items = ItemsOf(101);
        return std::any_of(items.begin(), items.end(), [](const TKernelItem& item) {
            return item.Value == 4.0f && item.Value2 == 9.0f;
        });
    }));
    ASSERT_TRUE(Eventually([&] {
        auto states = ItemsOf(302);
        return !states.empty() && states.back().Value == 2.0f;
    }));
    EXPECT_EQ(server->Commands.GetState(), CommandIdle);
    EXPECT_GE(LogCount("-24: "), 1u);
}

// One command from the kernel for a tag: Value 'value', Value2 'old'.
int32_t WriteCommand(TPluginRuntime& plugin, int32_t tagId, float value, float old) {
    uint8_t block[DataBlockSize(1)] = {};
    reinterpret_cast<TDataBlockHeader*>(block)->Count.Set(1);
    TDataBlockItem* item = DataBlockItemAt(block, 0);
    item->TagId.Set(tagId);
    item->Value.Set(value);
    item->Value2.Set(old);
    return plugin.WriteData(block, 1);
}

// The time-out counts ticks from the post: a clock set forward does not fail a batch at once, a
// clock set back an hour does not keep it in the server's hands for an hour.
TEST_F(TPluginRuntimeTest, CommandTimeOutFollowsTicksNotTheWallClock) {
    struct Case {
        double Shift;
        int32_t Interval;
        bool FailsSoon;
    };
    for (const Case& c : {Case{3600, 6000, false}, Case{-3600, 100, true}}) {
        SCOPED_TRACE(c.Shift);
        TShiftedClock clock;
        platform::SetClock(&clock);
        testconfig::TDriverOptions config;
        config.GeneralCommandInterval = c.Interval;
        WriteConfig(config);
        TPluginRuntime& plugin = Start();
        auto server = TIntercomInterface::Create("Plinvar.dat");
        ASSERT_EQ(WriteCommand(plugin, 101, 9.0f, 4.0f), DlmOk);
        ASSERT_TRUE(Eventually([&] { return server->Commands.GetState() == CommandPosted; }));
        // The wall clock alone is set; the tick count goes on.
        clock.WallStep = c.Shift;
        if (c.FailsSoon) {
            EXPECT_TRUE(Eventually(
                [&] { return server->Commands.GetState() == CommandIdle && !ItemsOf(101).empty(); },
                3000));
            EXPECT_GE(LogCount("-24: "), 1u);
        } else {
            WaitPumping([] { return false; }, 500);
            EXPECT_EQ(server->Commands.GetState(), CommandPosted);
            EXPECT_EQ(LogCount("-24: "), 0u);
        }
        server.reset();
        Runtime.reset();
        platform::SetClock(nullptr);
        std::lock_guard lock(ItemsLock);
        Items.clear();
    }
}

// After a batch is done the kernel holds the commanded value, whatever came of it: the plug-in
// sends what the server holds for the tag, the old value after a failure.
TEST_F(TPluginRuntimeTest, DoneBatchLeavesTheKernelOnTheServersValue) {
    for (const bool succeeded : {false, true}) {
        SCOPED_TRACE(succeeded ? "succeeded" : "failed");
        TPluginRuntime& plugin = Start();
        auto server = TIntercomInterface::Create("Plinvar.dat");
        const int32_t index = StaticIndexOf(102);
        ASSERT_GE(index, 0);
        // The tag's value (2) is what the kernel was last sent.
        ASSERT_EQ(WriteCommand(plugin, 102, 7.0f, 2.0f), DlmOk);
        ASSERT_TRUE(Eventually([&] { return server->Commands.GetState() == CommandPosted; }));
        ASSERT_TRUE(server->Commands.ExchangeState(CommandPosted, CommandTaken));
        server->StaticTags.SetValue(index, succeeded ? 7.0f : 2.0f, platform::Now());
        ASSERT_TRUE(server->Commands.ExchangeState(CommandTaken, CommandDone));
        ASSERT_TRUE(Eventually([&] {
            const auto items = ItemsOf(102);
            return !items.empty() && items.back().Value == (succeeded ? 7.0f : 2.0f);
        })) << (ItemsOf(102).empty() ? -1.0f : ItemsOf(102).back().Value);
        EXPECT_EQ(server->Commands.GetState(), CommandIdle);
        // Sent once, then nothing more while the value stays.
        WaitPumping([] { return false; }, 100);
        if (!succeeded) {
            EXPECT_EQ(ItemsOf(102).size(), 1u);
        }
        server.reset();
        Runtime.reset();
        std::lock_guard lock(ItemsLock);
        Items.clear();
    }
}

// A full command buffer keeps what it holds and fails the newcomer visibly: one report naming
// the tag, command-state 2, the old value back in the kernel; the kernel's call still succeeds.
TEST_F(TPluginRuntimeTest, CommandBeyondTheFullBufferFailsVisibly) {
    TPluginRuntime& plugin = Start();
    auto server = TIntercomInterface::Create("Plinvar.dat");
    // A batch nobody takes keeps the buffer from draining.
    ASSERT_EQ(WriteCommand(plugin, 101, 9.0f, 1.0f), DlmOk);
    ASSERT_TRUE(Eventually([&] { return server->Commands.GetState() == CommandPosted; }));
    {
        platform::TLock lock(plugin.Commands->Lock);
        for (int32_t n = 0; n < TCommandsBuffer::MaxKept; ++n) {
            auto* command = new TBufferedCommand;
            command->TagId = 100000 + n;
            plugin.Commands->AddReplacing(command);
        }
    }
    ASSERT_EQ(WriteCommand(plugin, 102, 7.0f, 2.0f), DlmOk);
    ASSERT_TRUE(Eventually([&] {
        const auto states = ItemsOf(302);
        const auto values = ItemsOf(102);
        return !states.empty() && states.back().Value == 2.0f && !values.empty() &&
               values.back().Value == 2.0f;
    }));
    EXPECT_EQ(LogCount(platform::Utf8ToAnsi("тегу T2 ")), 1u);
    EXPECT_EQ(plugin.Commands->LockedCount(), TCommandsBuffer::MaxKept);
    EXPECT_EQ(server->Commands.GetState(), CommandPosted);
}

TEST_F(TPluginRuntimeTest, ServerErrorsMoveIntoThePluginLog) {
    Start();
    auto server = TIntercomInterface::Create("Plinvar.dat");
    server->Errors.Add(-11, "first");
    server->Errors.Add(-12, "second");
    ASSERT_TRUE(Eventually([&] { return LogCount("-12: second") == 1; }));
    EXPECT_EQ(LogCount("-11: first"), 1u);
    EXPECT_EQ(server->Errors.Count(), 0);
}

TEST_F(TPluginRuntimeTest, MissingBlockIsReportedOnce) {
    // Another holder of the name makes the plug-in's block fail.
    auto other = TIntercomInterface::Create("Plinvar.dat", 0);
    ASSERT_TRUE(other->IsMapped());
    TPluginRuntime& plugin = Start();
    EXPECT_FALSE(plugin.Channel->IsMapped());
    WaitPumping([] { return false; }, 200);
    EXPECT_EQ(LogCount("DLM::IntercomInterface not initialized!"), 1u);
    EXPECT_EQ(Processes.StartCount(), 0u);
}

TEST_F(TPluginRuntimeTest, ServerIsStartedOnTheEleventhCycleWithTheConfigurationPath) {
    TPluginRuntime& plugin = Start();
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 1; }));
    std::lock_guard lock(Processes.Lock);
    EXPECT_EQ(Processes.Starts[0], Dir + "/Plinvar.srv \"" + Dir + "/Plinvar.cfg\"");
    EXPECT_EQ(plugin.LaunchAttempts, 1);
}

TEST_F(TPluginRuntimeTest, LiveServerIsNeverStartedAgain) {
    Start();
    RegisterServer(0);
    WaitPumping([] { return false; }, 300);
    EXPECT_EQ(Processes.StartCount(), 0u);
    EXPECT_EQ(Runtime->LaunchAttempts, 0);
}

TEST_F(TPluginRuntimeTest, AutoRunServerOffNeverStarts) {
    testconfig::TDriverOptions config;
    config.AutoRunServer = false;
    WriteConfig(config);
    Start();
    WaitPumping([] { return false; }, 300);
    EXPECT_EQ(Processes.StartCount(), 0u);
}

TEST_F(TPluginRuntimeTest, DeadServerIsRestartedOnceTheIntervalHasPassed) {
    TShiftedClock clock;
    platform::SetClock(&clock);
    TPluginRuntime& plugin = Start();
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 1; }));
    // 59 s later: still throttled; 60 s after the previous attempt: started again.
    clock.Shift = 59;
    WaitPumping([] { return false; }, 100);
    EXPECT_EQ(Processes.StartCount(), 1u);
    clock.Shift = 60;
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 2; }));
    EXPECT_EQ(plugin.LaunchAttempts, 2);
    Runtime.reset();
    platform::SetClock(nullptr);
}

TEST_F(TPluginRuntimeTest, ThirdAttemptIsReportedOnceAndStuckServersAreEnded) {
    TShiftedClock clock;
    platform::SetClock(&clock);
    Processes.KeepStartedAlive = true; // started, never registers, keeps running
    Start();
    const std::string text = platform::Utf8ToAnsi("DLM::Ошибка запуска сервера доступа");
    for (int attempt = 1; attempt <= 4; ++attempt) {
        clock.Shift = 60.0 * (attempt - 1);
        ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == size_t(attempt); }))
            << attempt;
        EXPECT_EQ(LogCount(text), attempt >= 3 ? 1u : 0u) << attempt;
    }
    // Each new attempt ended the one before, which was still running unregistered.
    {
        std::lock_guard lock(Processes.Lock);
        EXPECT_EQ(Processes.Killed, (std::vector<uint32_t>{50001, 50002, 50003}));
    }
    Runtime.reset();
    platform::SetClock(nullptr);
}

TEST_F(TPluginRuntimeTest, StopClosesEveryServerAndStartsNoneAfterwards) {
    TPluginRuntime& plugin = Start();
    const platform::HWND first = RegisterServer(0);
    const platform::HWND other = RegisterServer(5);
    ASSERT_EQ(plugin.Run(), DlmOk);
    EXPECT_EQ(plugin.Stop(), DlmNotInitialised);
    platform::ProcessMessages();
    EXPECT_EQ(std::count(Closed.begin(), Closed.end(), first), 2); // slot window, then all slots
    EXPECT_EQ(std::count(Closed.begin(), Closed.end(), other), 1);
    EXPECT_TRUE(plugin.StopRequested);
    EXPECT_EQ(plugin.Channel->Info.GetDmlState(), DmlThreadEnded);
    Block().ServerData.SetWindowHandle(0);
    EXPECT_FALSE(plugin.LaunchServer(true));
    EXPECT_EQ(Processes.StartCount(), 0u);
}

TEST_F(TPluginRuntimeTest, RestartStartsANewThreadThatStartsTheServerAtOnce) {
    TPluginRuntime& plugin = Start();
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 1; }));
    const platform::HWND window = RegisterServer(0);
    plugin.RestartDriverThread();
    platform::ProcessMessages();
    EXPECT_EQ(std::count(Closed.begin(), Closed.end(), window), 1);
    // The old server clears its slot as it closes; the new thread does not wait 60 s.
    Block().ServerData.SetWindowHandle(0);
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 2; }, 2000));
    EXPECT_EQ(plugin.ActiveThreads.load(), 1);
}

// A server that disappears (killed: its window socket goes) leaves every link tag lost in the
// kernel; nothing polls the devices any more.
TEST_F(TPluginRuntimeTest, GoneServerLeavesTheLinksLost) {
    Start();
    const platform::HWND window = RegisterServer(0, 70001);
    WaitPumping([] { return false; }, 300); // the plug-in has found it registered
    auto server = TIntercomInterface::Create("Plinvar.dat");
    server->DynamicTags.SetValue("AGENT1_LINK", true, 0.0f, platform::Now());
    ASSERT_TRUE(Eventually([&] {
        auto links = ItemsOf(301);
        return !links.empty() && links.back().Value == 0.0f;
    }));
    platform::DestroyWindowHandle(window);
    ASSERT_TRUE(Eventually([&] { return ItemsOf(301).back().Value == 1.0f; }, 3000));
    // The link of the second device is not in the kernel's database: only the block holds it.
    TDynamicVariable record;
    for (int32_t i = 0; i < server->DynamicTags.Count(); ++i) {
        ASSERT_TRUE(server->DynamicTags.GetRecord(i, record));
        if (record.Name.Get() == "NO_SUCH_TAG") {
            EXPECT_EQ(record.Value.Get(), 1.0f);
        }
    }
}

// A registered server whose heartbeat moved and then stood still for 10 s is asked to close,
// killed when it has not ended 3 s later, reported once, and a new server is started; its links
// read lost from the moment it is found hung.
TEST_F(TPluginRuntimeTest, HungServerIsEndedReportedAndReplaced) {
    platform::SetClock(&Clock);
    TPluginRuntime& plugin = Start();
    const platform::HWND window = RegisterServer(0, 70001);
    auto server = TIntercomInterface::Create("Plinvar.dat");
    server->DynamicTags.SetValue("AGENT1_LINK", true, 0.0f, platform::Now());
    ASSERT_TRUE(Eventually([&] {
        auto links = ItemsOf(301);
        return !links.empty() && links.back().Value == 0.0f;
    }));
    for (int beat = 0; beat < 3; ++beat) {
        server->ServerData.StepServerTransactionId();
        WaitPumping([] { return false; }, 150);
    }
    EXPECT_EQ(Processes.StartCount(), 0u);
    EXPECT_TRUE(Closed.empty());

    const std::string text =
        platform::Utf8ToAnsi("DLM::Сервер доступа к устройству не отвечает и будет перезапущен.");
    Clock.Shift = 10.5;
    ASSERT_TRUE(Eventually([&] {
        return std::count(Closed.begin(), Closed.end(), window) == 1 &&
               ItemsOf(301).back().Value == 1.0f;
    }));
    EXPECT_EQ(LogCount(text), 1u);
    // It gets its 3 s to close; then it is killed and a new server is started at once.
    WaitPumping([] { return false; }, 200);
    EXPECT_TRUE(Processes.KilledPids().empty());
    EXPECT_EQ(Processes.StartCount(), 0u);
    Clock.Shift = 14;
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 1; }));
    EXPECT_EQ(Processes.KilledPids(), std::vector<uint32_t>{70001});
    EXPECT_EQ(LogCount(text), 1u);
    EXPECT_EQ(plugin.LaunchAttempts, 1);
    Runtime.reset();
    platform::SetClock(nullptr);
}

// A server that registered but whose timer has not ticked yet is still starting: however long
// that takes, it is not a hang.
TEST_F(TPluginRuntimeTest, SlowStartIsNotAHang) {
    platform::SetClock(&Clock);
    Start();
    const platform::HWND window = RegisterServer(0, 70001);
    WaitPumping([] { return false; }, 200);
    for (double shift : {11.0, 30.0, 120.0}) {
        Clock.Shift = shift;
        WaitPumping([] { return false; }, 150);
    }
    EXPECT_TRUE(Closed.empty());
    EXPECT_TRUE(Processes.KilledPids().empty());
    EXPECT_EQ(Processes.StartCount(), 0u);
    EXPECT_TRUE(platform::IsWindow(window));
    Runtime.reset();
    platform::SetClock(nullptr);
}

// The wall clock set back or forward changes nothing in the launch throttle: a step alone
// starts no server early, and the interval counted on the tick count starts the next one.
TEST_F(TPluginRuntimeTest, LaunchThrottleFollowsTheTickCountNotTheWallClock) {
    for (double step : {-3600.0, 3600.0, -60.0}) {
        SCOPED_TRACE(step);
        Clock.Shift = 0;
        Clock.WallStep = 0;
        platform::SetClock(&Clock);
        Processes.Starts.clear();
        Start();
        ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 1; }));
        Clock.WallStep = step;
        WaitPumping([] { return false; }, 200);
        EXPECT_EQ(Processes.StartCount(), 1u);
        Clock.Shift = 60;
        EXPECT_TRUE(Eventually([&] { return Processes.StartCount() == 2; }, 2000));
        Runtime.reset();
        platform::SetClock(nullptr);
    }
}

// A CheckServerInterval shorter than a server's start never ends the server before it could
// register: a started server that still runs gets max(10 s, interval).
TEST_F(TPluginRuntimeTest, ShortCheckIntervalLeavesAStartingServerItsTime) {
    platform::SetClock(&Clock);
    testconfig::TDriverOptions config;
    config.CheckServerInterval = 1;
    WriteConfig(config);
    Processes.KeepStartedAlive = true; // running, not registered yet
    Start();
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 1; }));
    for (double shift : {1.5, 5.0, 9.5}) {
        Clock.Shift = shift;
        WaitPumping([] { return false; }, 150);
    }
    EXPECT_TRUE(Processes.KilledPids().empty());
    EXPECT_EQ(Processes.StartCount(), 1u);
    // 10 s after its start it is taken for stuck: ended and started again.
    Clock.Shift = 10.5;
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 2; }));
    EXPECT_EQ(Processes.KilledPids(), std::vector<uint32_t>{50001});
    // One that exits is not waited for: the next start follows after the interval.
    {
        std::lock_guard lock(Processes.Lock);
        Processes.Alive.erase(50002);
    }
    Clock.Shift = 12;
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 3; }));
    EXPECT_EQ(Processes.KilledPids(), std::vector<uint32_t>{50001});
    Runtime.reset();
    platform::SetClock(nullptr);
}

// A runtime whose driver thread cannot be started.
class TThreadlessRuntime : public TPluginRuntime {
public:
    bool FailStart = true;

protected:
    bool StartDriverThread(TDriverThread& thread) override {
        return FailStart ? false : TPluginRuntime::StartDriverThread(thread);
    }
};

TEST_F(TPluginRuntimeTest, InitialisationFailsWhenTheThreadCannotStart) {
    auto runtime = std::make_unique<TThreadlessRuntime>();
    TThreadlessRuntime& plugin = *runtime;
    Runtime = std::move(runtime);
    EXPECT_EQ(plugin.Init(Host()), -30);
    EXPECT_FALSE(plugin.Initialised());
    EXPECT_EQ(plugin.Channel, nullptr);
    EXPECT_EQ(plugin.Thread, nullptr);
    EXPECT_FALSE(TIntercomInterface::Inspect("Plinvar.dat")->IsMapped());
    EXPECT_EQ(plugin.Run(), DlmNotInitialised);
    // Nothing is left half made: a later initialisation works.
    plugin.FailStart = false;
    EXPECT_EQ(plugin.Init(Host()), DlmOk);
    EXPECT_TRUE(plugin.Initialised());
}

// A server the plug-in started that ignores WM_CLOSE is killed 3 s after the stop asked it to
// close; the stop does not wait longer.
TEST_F(TPluginRuntimeTest, StopKillsAStartedServerThatIgnoresClose) {
    Processes.KeepStartedAlive = true;
    TPluginRuntime& plugin = Start();
    ASSERT_TRUE(Eventually([&] { return Processes.StartCount() == 1; }));
    const platform::HWND window = RegisterServer(0); // never closes
    ASSERT_EQ(plugin.Run(), DlmOk);
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(plugin.Stop(), DlmNotInitialised);
    const uint32_t took = platform::TicksSince(start);
    EXPECT_GE(std::count(Closed.begin(), Closed.end(), window), 1);
    EXPECT_EQ(Processes.KilledPids(), std::vector<uint32_t>{50001});
    EXPECT_GE(took, 2500u);
    EXPECT_LT(took, 6000u);
}

// The driver thread held up in a send to a kernel window that does not answer: the stop waits
// for it at most 5 s, and done releases everything once it has ended.
TEST_F(TPluginRuntimeTest, StopWaitsForAHeldThreadAtMostFiveSeconds) {
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    bool finished = false;
    platform::HWND stuckWindow = 0;
    std::thread owner([&] {
        const platform::HWND window = platform::CreateWindowHandle(
            [](platform::HWND, uint32_t, uintptr_t, intptr_t) -> intptr_t {
                return intptr_t(DataBlockWParam);
            });
        std::unique_lock guard(lock);
        stuckWindow = window;
        changed.notify_all();
        changed.wait(guard, [&] { return release; }); // answers nothing meanwhile
        while (!finished) {
            guard.unlock();
            platform::WaitMessage(10);
            guard.lock();
        }
        platform::DestroyWindowHandle(window);
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return stuckWindow != 0; });
    }
    THostRecord host = Host();
    host.HostWindow.Set(stuckWindow);
    Runtime = std::make_unique<TPluginRuntime>();
    TPluginRuntime& plugin = *Runtime;
    ASSERT_EQ(plugin.Init(host), DlmOk);
    WaitPumping([] { return false; }, 300); // the first values are on their way: it waits
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(plugin.Stop(), DlmNotInitialised);
    const uint32_t took = platform::TicksSince(start);
    EXPECT_LT(took, 8000u);
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    EXPECT_EQ(plugin.Done(), DlmOk);
    EXPECT_EQ(plugin.Thread, nullptr);
    EXPECT_EQ(plugin.ActiveThreads.load(), 0);
    {
        std::lock_guard guard(lock);
        finished = true;
    }
    owner.join();
}

} // namespace
