// Polling threads: the split of devices over threads, starting and stopping, the poll interval,
// the block tag read through the kernel's tag calls, what a pass hands to the window and the
// shared terminal, and real threads serving commands and imitating values.
#include "core/driver/DeviceTexts.h"
#include "core/driver/ImitatorVariables.h"
#include "core/polling/DeviceThread.h"
#include "core/polling/KernelTagApi.h"
#include "core/polling/ThreadsList.h"
#include "platform/WindowMessages.h"
#include "tests/core/polling/PollingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

using TProperties = std::vector<std::pair<std::string, std::string>>;

std::vector<std::vector<std::string>> Groups(const TThreadsList& threads) {
    std::vector<std::vector<std::string>> groups;
    for (int32_t i = 0; i < threads.Count(); ++i) {
        std::vector<std::string> names;
        const TDeviceList& devices = *threads.Thread(i)->Devices;
        for (int32_t d = 0; d < devices.Count(); ++d) {
            names.push_back(devices.Device(d)->DeviceName + "#" +
                            std::to_string(devices.Device(d)->Index));
        }
        groups.push_back(names);
    }
    return groups;
}

TEST(ThreadsList, DevicesAreSplitByPortValue) {
    struct Case {
        std::vector<const char*> Ports;
        bool PerPort;
        std::vector<std::vector<std::string>> Groups;
    };
    const std::vector<Case> cases = {
        {{"COM1", "COM2", "COM1"}, true, {{"D0#0", "D2#2"}, {"D1#1"}}},
        {{"COM1", "com1"}, true, {{"D0#0"}, {"D1#1"}}},
        {{"COM2", "COM1", "COM2", "COM3"}, true, {{"D0#0", "D2#2"}, {"D1#1"}, {"D3#3"}}},
        {{"COM1", "COM2", "COM1"}, false, {{"D0#0", "D1#1", "D2#2"}}},
        {{}, true, {}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        TTestDriver driver;
        for (size_t i = 0; i < c.Ports.size(); ++i) {
            driver.AddDevice("D" + std::to_string(i), {{"RS232Port", c.Ports[i]}});
        }
        TThreadsList threads;
        threads.CreateThreads(*driver.Devices, c.PerPort);
        EXPECT_EQ(Groups(threads), c.Groups);
        EXPECT_EQ(driver.Devices->Count(), int32_t(c.Ports.size())); // the driver keeps its own
        EXPECT_FALSE(threads.Running);
    }
}

TEST(ThreadsList, StopAllReturnsAtOnceForThreadsThatNeverRan) {
    TTestDriver driver;
    driver.AddDevice("D0", {{"RS232Port", "COM1"}});
    driver.AddDevice("D1", {{"RS232Port", "COM2"}});
    TThreadsList threads;
    threads.CreateThreads(*driver.Devices, true);
    ASSERT_EQ(threads.Count(), 2);
    const uint32_t start = platform::GetTickCount();
    threads.StopAll();
    EXPECT_LT(platform::TicksSince(start), 1000u); // far below the 3000 ms a running thread gets
    EXPECT_FALSE(threads.Running);
    EXPECT_EQ(threads.Count(), 2);
    EXPECT_EQ(driver.World->PollsOf("D0"), 0);
}

// The kernel's tag calls, faked: one known tag whose value the test sets.
struct TFakeKernel {
    std::atomic<double> Value{0};
    std::atomic<int32_t> Lookups{0};
    std::atomic<int32_t> Reads{0};
};
TFakeKernel Kernel;

int32_t FakeTagInfo(const char* name, void* info) {
    ++Kernel.Lookups;
    auto* record = static_cast<TKernelTagInfo*>(info);
    if (record->Size.Get() != 3702) {
        return -1;
    }
    if (std::string(name) != "BLOCK1") {
        return -2;
    }
    record->GlobalIndex.Set(17);
    return 0;
}

int32_t FakeTagValue(int32_t globalIndex, void* value) {
    ++Kernel.Reads;
    auto* record = static_cast<TKernelTagValue*>(value);
    if (record->Size.Get() != 44 || globalIndex != 17) {
        return -1;
    }
    record->Value.Set(Kernel.Value.load());
    return 0;
}

// One pass over the thread's devices with each of them due: its last poll start moved back
// beyond any interval, as if the interval had passed since.
void DuePass(TDeviceThread& thread) {
    for (int32_t i = 0; i < thread.Devices->Count(); ++i) {
        thread.Devices->Item(i)->LastPollTime -= 1.0;
    }
    thread.PollDevices();
}

class ThreadPass : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(OwnInstance());
        Kernel.Value = 0;
        Kernel.Lookups = 0;
        Kernel.Reads = 0;
        SetKernelTagApi({FakeTagInfo, FakeTagValue});
        Block.BuildIndex();
    }
    void TearDown() override { SetKernelTagApi({}); }

    TDeviceThread& OneThread(const TProperties& properties) {
        Driver.AddDevice("D0", properties);
        Threads.CreateThreads(*Driver.Devices, false);
        return *Threads.Thread(0);
    }

    TTestBlock Block{{{"T0", "P: DEVICE=1; ADDRESS=1"}}};
    TTestDriver Driver;
    TThreadsList Threads;
};

TEST_F(ThreadPass, BlockTagDisablesAndEnablesTheDevice) {
    TRefreshWindow window;
    ServerRuntime().SelectedDeviceIndex = 0;
    Block.Channel->Terminal.SetOwner(0);
    TDeviceThread& thread =
        OneThread({{"VarBlockCommand", " BLOCK1 "}, {"IPPort", "0"}, {"RS232Port", "COM7"}});
    struct Step {
        double Value;
        bool Polled;
    };
    // Values are taken to the nearest integer, ties to even: 0.5 and -0.4 enable, 1.5 does not.
    const std::vector<Step> steps = {{1, false},   {1, false},   {0, true}, {0.5, true},
                                     {1.5, false}, {-0.4, true}, {2, false}};
    int32_t polls = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        Kernel.Value = steps[i].Value;
        DuePass(thread);
        polls += steps[i].Polled ? 1 : 0;
        EXPECT_EQ(Driver.World->PollsOf("D0"), polls) << i;
        EXPECT_EQ(thread.Devices->Device(0)->Enabled, steps[i].Polled) << i;
        if (!steps[i].Polled) {
            const TSelectedDeviceTexts texts = window.Texts.back();
            EXPECT_EQ(texts.RequestsText, "Device disabled!!!");
            EXPECT_EQ(texts.RequestCycleText, "-----");
            EXPECT_EQ(texts.RequestTimeOutText, "-----");
            EXPECT_EQ(texts.LinkStateText, "False");
            EXPECT_EQ(Block.Channel->Terminal.Read(), "Device disabled!!!");
        }
    }
    EXPECT_EQ(Driver.World->BlockChanges,
              (std::vector<std::pair<std::string, bool>>{
                  {"D0", false}, {"D0", true}, {"D0", false}, {"D0", true}, {"D0", false}}));
    EXPECT_EQ(Kernel.Lookups, 1);
    EXPECT_EQ(window.Messages, std::vector<uintptr_t>(steps.size(), 0));
    TTerminalInfo info;
    ASSERT_TRUE(Block.Channel->Terminal.GetInfo(0, info));
    EXPECT_EQ(info.Caption.Get(), "COM7");
    EXPECT_EQ(info.LinkUp, 1);
    EXPECT_TRUE(Block.Reporter->Reports().empty());
}

TEST_F(ThreadPass, UnknownBlockTagIsReportedOnceAndTheEnabledPropertyGoverns) {
    for (const bool installed : {true, false}) {
        TTestBlock block{{}};
        block.BuildIndex();
        TTestDriver driver;
        SetKernelTagApi(installed ? TKernelTagApi{FakeTagInfo, FakeTagValue} : TKernelTagApi{});
        Kernel.Lookups = 0;
        driver.AddDevice("D0", {{"VarBlockCommand", "NOPE"}});
        driver.AddDevice(
            "D1", {{"VarBlockCommand", "NOPE"}, {"Enabled", "FALSE"}, {"DeviceAddress", "2"}});
        TThreadsList threads;
        threads.CreateThreads(*driver.Devices, false);
        for (int pass = 0; pass < 3; ++pass) {
            DuePass(*threads.Thread(0));
        }
        EXPECT_EQ(block.Reporter->Reports(),
                  (std::vector<std::pair<int32_t, std::string>>(
                      2, {-32, Ansi("Ошибка в имени тега блокировки доступа к устройству.")})));
        EXPECT_EQ(Kernel.Lookups, installed ? 2 : 0);
        EXPECT_EQ(driver.World->PollsOf("D0"), 3);
        EXPECT_EQ(driver.World->PollsOf("D1"), 0);
        EXPECT_EQ(threads.Thread(0)->Devices->Device(0)->BlockTagIndex, -100);
    }
}

TEST_F(ThreadPass, PollOfTheSelectedDeviceIsHandedToTheWindowAndTheTerminal) {
    TRefreshWindow window;
    ServerRuntime().SelectedDeviceIndex = 0;
    Block.Channel->Terminal.SetOwner(0);
    TDeviceThread& thread =
        OneThread({{"DeviceIPAddress", "10.0.0.1"}, {"IPPort", "161"}, {"RS232Port", "COM7"}});
    DuePass(thread);
    ASSERT_EQ(window.Messages, std::vector<uintptr_t>{0});
    const TDevice& device = *thread.Devices->Device(0);
    const TSelectedDeviceTexts& texts = window.Texts[0];
    EXPECT_EQ(texts.RequestsText, device.RequestTerminal.GetText());
    EXPECT_EQ(texts.RequestCycleText, std::to_string(thread.Devices->Item(0)->LastInterval));
    EXPECT_EQ(texts.RequestTimeOutText, std::to_string(thread.Devices->Item(0)->LastDuration));
    EXPECT_EQ(texts.LinkStateText, "True");
    EXPECT_EQ(Block.Channel->Terminal.Read(), device.RequestTerminal.GetText());
    TTerminalInfo info;
    ASSERT_TRUE(Block.Channel->Terminal.GetInfo(0, info));
    EXPECT_EQ(info.Caption.Get(), "10.0.0.1:161");

    // Not while stopping, nor for a device the window does not show.
    ServerRuntime().Stopping = true;
    DuePass(thread);
    ServerRuntime().Stopping = false;
    ServerRuntime().SelectedDeviceIndex = 5;
    Block.Channel->Terminal.SetOwner(5);
    const int32_t counter = Block.Channel->Terminal.GetCounter();
    DuePass(thread);
    EXPECT_EQ(window.Messages.size(), 1u);
    EXPECT_EQ(Block.Channel->Terminal.GetCounter(), counter);
    EXPECT_EQ(Driver.World->PollsOf("D0"), 2);
}

namespace {

// Whether a terminal text is one poll's whole frame, from its first line to its last.
bool WholeFrame(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return lines.size() > 2 && lines.front() == "---- START DATA READING.... ----" &&
           lines.back() == "---- END DATA READING.... ----";
}

} // namespace

// A poll formats its terminal frame only for the device the window selects or the terminal
// owns; the others leave their terminal empty. A device that comes into view while it is polled
// shows no part of that poll, and its whole frame after its next poll.
TEST_F(ThreadPass, OnlyAShownDeviceFormatsItsFrame) {
    TRefreshWindow window;
    for (int32_t i = 0; i < 3; ++i) {
        Driver.AddDevice("D" + std::to_string(i), {{"DeviceAddress", std::to_string(i + 1)}});
    }
    Threads.CreateThreads(*Driver.Devices, false);
    TDeviceThread& thread = *Threads.Thread(0);
    const auto terminal = [&](int32_t i) {
        return thread.Devices->Device(i)->RequestTerminal.GetText();
    };
    ServerRuntime().SelectedDeviceIndex = 1;
    Block.Channel->Terminal.SetOwner(2);
    DuePass(thread);
    EXPECT_EQ(terminal(0), "");
    EXPECT_TRUE(WholeFrame(terminal(1))) << terminal(1);
    EXPECT_TRUE(WholeFrame(terminal(2))) << terminal(2);
    ASSERT_EQ(window.Texts.size(), 1u);
    EXPECT_EQ(window.Texts[0].RequestsText, terminal(1));
    EXPECT_EQ(Block.Channel->Terminal.Read(), terminal(2));

    // The terminal turns to D0 while D0 is polled: that poll shows nothing (D2's frame stays),
    // the next shows D0's whole frame.
    ServerRuntime().SelectedDeviceIndex = -1;
    Driver.World->Script.DuringRead = [&](const std::string& name) {
        if (name == "D0") {
            Block.Channel->Terminal.SetOwner(0);
        }
    };
    const std::string before = Block.Channel->Terminal.Read();
    DuePass(thread);
    EXPECT_EQ(terminal(0), "");
    EXPECT_EQ(Block.Channel->Terminal.Read(), before);
    Driver.World->Script.DuringRead = nullptr;
    DuePass(thread);
    EXPECT_TRUE(WholeFrame(terminal(0))) << terminal(0);
    EXPECT_EQ(Lines(terminal(0))[1], DeviceTexts().PollingDevice + "D0");
    EXPECT_EQ(Block.Channel->Terminal.Read(), terminal(0));
    EXPECT_EQ(terminal(1), "");
    EXPECT_EQ(terminal(2), "");
    EXPECT_EQ(Driver.World->PollsOf("D0"), 3);
}

TEST_F(ThreadPass, PassStopsWhenTheServerStopsOrABatchArrives) {
    Driver.AddDevice("D0", {{"RoutingPrefix", "P"}, {"DeviceAddress", "1"}});
    Driver.AddDevice("D1", {{"RoutingPrefix", "P"}, {"DeviceAddress", "2"}});
    Threads.CreateThreads(*Driver.Devices, false);
    TDeviceThread& thread = *Threads.Thread(0);
    ServerRuntime().Stopping = true;
    thread.PollDevices();
    EXPECT_EQ(Driver.World->PollsOf("D0"), 0);
    ServerRuntime().Stopping = false;

    TCommandsList& section = Block.Channel->Commands;
    section.Reset();
    section.SetDeviceName("P");
    TCommandRecord command{};
    command.DeviceName.Set("P");
    command.DeviceAddress.Set(2);
    section.Add(command);
    section.Commit();
    thread.PollDevices();
    EXPECT_EQ(Driver.World->PollsOf("D0"), 0);
    EXPECT_EQ(Driver.World->PollsOf("D1"), 0);
}

// A device is due again only ReqwestInterval ms after the start of its previous poll.
TEST_F(ThreadPass, RunningThreadKeepsTheRequestInterval) {
    Driver.AddDevice("Slow", {{"ReqwestInterval", "150"}});
    Driver.AddDevice("Fast", {{"ReqwestInterval", "1"}});
    Threads.CreateThreads(*Driver.Devices, false);
    Threads.ResumeAll();
    EXPECT_TRUE(Threads.Running);
    const uint32_t start = platform::GetTickCount();
    while (Driver.World->PollsOf("Slow") < 4 && platform::TicksSince(start) < 5000) {
        platform::Sleep(10);
    }
    Threads.StopAll();
    EXPECT_FALSE(Threads.Running);
    EXPECT_FALSE(Threads.Thread(0)->Running);
    EXPECT_TRUE(Threads.Thread(0)->Finished());

    // Measured with the clock the thread schedules by: the wall clock may be slewed against the
    // tick count while the test runs.
    const std::vector<double> times = Driver.World->PollTimes["Slow"];
    ASSERT_GE(times.size(), 4u);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE((times[i] - times[i - 1]) * 86400000.0, 149.5) << i;
    }
    EXPECT_GT(Driver.World->PollsOf("Fast"), int32_t(times.size()));
}

// A ReqwestInterval of 0 or below is polled every 100 ms, whether the thread polls its devices
// one after another or several at once, and each such device is reported once when polling
// starts; the configured value stays as written.
TEST_F(ThreadPass, AnIntervalOfZeroOrBelowIsPolledEvery100MsAndReportedOnce) {
    for (const int32_t concurrency : {1, 3}) {
        TTestBlock block{{}};
        block.BuildIndex();
        TTestDriver driver;
        driver.AddDevice("Zero", {{"ReqwestInterval", "0"}});
        driver.AddDevice("Negative", {{"ReqwestInterval", "-5"}, {"DeviceAddress", "2"}});
        driver.AddDevice("Set", {{"ReqwestInterval", "20"}, {"DeviceAddress", "3"}});
        TThreadsList threads;
        threads.PollConcurrency = concurrency;
        threads.CreateThreads(*driver.Devices, false);
        threads.ResumeAll();
        const uint32_t start = platform::GetTickCount();
        while ((driver.World->PollsOf("Zero") < 4 || driver.World->PollsOf("Negative") < 4) &&
               platform::TicksSince(start) < 5000) {
            platform::Sleep(10);
        }
        threads.StopAll();

        for (const std::string name : {"Zero", "Negative"}) {
            const std::vector<double> times = driver.World->PollTimes[name];
            ASSERT_GE(times.size(), 4u) << name << " " << concurrency;
            for (size_t i = 1; i < times.size(); ++i) {
                EXPECT_GE((times[i] - times[i - 1]) * 86400000.0, 95.0)
                    << name << " " << concurrency << " " << i;
            }
        }
        EXPECT_GT(driver.World->PollsOf("Set"), driver.World->PollsOf("Zero")) << concurrency;
        const std::string text = Ansi("Интервал опроса ReqwestInterval=%d мс должен быть больше "
                                      "0; устройство опрашивается каждые 100 мс.");
        EXPECT_EQ(block.Reporter->Reports(), (std::vector<std::pair<int32_t, std::string>>{
                                                 {-1, "Zero: " + FillNumber(text, 0)},
                                                 {-1, "Negative: " + FillNumber(text, -5)}}))
            << concurrency;
        EXPECT_EQ(threads.Thread(0)->Devices->Device(0)->ReqwestInterval, 0);
        EXPECT_EQ(driver.Devices->Device(1)->ReqwestInterval, -5);
        EXPECT_EQ(driver.Devices->Device(1)->Properties->GetValue("ReqwestInterval", ""), "-5");
    }
}

// The window's thread stops the threads while one of them is sending it a refresh: the wait
// answers the send, so the polling thread finishes instead of holding the stop to its bound.
TEST_F(ThreadPass, StoppingAnswersTheRefreshesOfAThreadThatIsStillPolling) {
    TRefreshWindow window;
    ServerRuntime().SelectedDeviceIndex = 0;
    Driver.AddDevice("Shown", {{"ReqwestInterval", "1"}});
    Threads.CreateThreads(*Driver.Devices, false);
    Threads.ResumeAll();
    const uint32_t start = platform::GetTickCount();
    while (Driver.World->PollsOf("Shown") < 3 && platform::TicksSince(start) < 5000) {
        platform::WaitMessage(5); // answers the refreshes
    }
    ASSERT_GE(Driver.World->PollsOf("Shown"), 3);
    // Not answering for a while leaves the thread waiting inside its next refresh.
    platform::Sleep(100);
    const size_t answered = window.Messages.size();
    Threads.StopAll();
    EXPECT_TRUE(Threads.Thread(0)->Finished());
    EXPECT_FALSE(Threads.Thread(0)->Running);
    EXPECT_GT(window.Messages.size(), answered); // the stop's wait answered it
}

TEST_F(ThreadPass, RunningThreadServesAPostedBatch) {
    Block.AddDynamicTag("STATE");
    Driver.AddDevice("D0", {{"RoutingPrefix", "p"},
                            {"DeviceAddress", "1"},
                            {"CommandStateName", "STATE"},
                            {"ReqwestInterval", "50"}});
    Threads.CreateThreads(*Driver.Devices, false);
    Threads.ResumeAll();
    TCommandsList& section = Block.Channel->Commands;
    section.Reset();
    section.SetDeviceName("P");
    TCommandRecord command{};
    command.DeviceName.Set("P");
    command.DeviceAddress.Set(1);
    command.Address.Set(1);
    command.Value.Set(12.5f);
    section.Add(command);
    section.Commit();
    const uint32_t start = platform::GetTickCount();
    while (section.GetState() != CommandDone && platform::TicksSince(start) < 5000) {
        platform::Sleep(5);
    }
    Threads.StopAll();
    EXPECT_EQ(section.GetState(), CommandDone);
    EXPECT_EQ(Block.StaticValue(0), 12.5f);
    EXPECT_EQ(Block.DynamicValue("STATE"), 1.0f);
}

// Imitator mode on a real thread: ramp values reach the static tags divided by their scale and
// inverted where the tag says so.
TEST(ImitatorThread, WritesScaledAndInvertedValues) {
    ASSERT_TRUE(OwnInstance());
    TTestBlock block{{{"Scaled", "IMI: DEVICE=1; ADDRESS=1", 2.0f, false, 0, 0, 100},
                      {"Inverted", "IMI: DEVICE=1; ADDRESS=2", 0, true, 1, 0, 1},
                      {"Other", "IMI: DEVICE=2; ADDRESS=1"}}};
    block.BuildIndex();
    DriverOptions().ImitatorMode = true;
    DriverOptions().ImitatorRate = 0;
    TTestDriver driver;
    driver.AddDevice("Imi", {{"RoutingPrefix", "Imi"}, {"DeviceAddress", "1"}});
    TThreadsList threads;
    threads.CreateThreads(*driver.Devices, false);
    threads.ResumeAll();
    const uint32_t start = platform::GetTickCount();
    while (!(block.StaticValue(0) > 1.0f) && platform::TicksSince(start) < 5000) {
        platform::Sleep(5);
    }
    threads.StopAll();
    DriverOptions().ImitatorMode = false;
    DriverOptions().ImitatorRate = -1;

    ASSERT_NE(threads.Thread(0)->Devices->Device(0)->ImitatorVariables, nullptr);
    const TImitatorVariableList& items = *threads.Thread(0)->Devices->Device(0)->ImitatorVariables;
    ASSERT_EQ(items.Count(), 2);
    // The last poll wrote step (Step - 1) of each ramp; the steps move together.
    const int32_t last = (items.Item(0)->Step + 100) % 101;
    ASSERT_GT(last, 1);
    EXPECT_EQ(block.StaticValue(0), float(100.0 * last / 100.0) / 2.0f);
    EXPECT_EQ(block.StaticValue(1), 0.0f); // 0.01 * last is not 0
    EXPECT_EQ(block.StaticValue(2), -1.0f);
    EXPECT_TRUE(block.Reporter->Reports().empty());
}

} // namespace
