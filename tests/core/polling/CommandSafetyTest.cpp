// Commands that must not be taken as done: a disabled or blocked device takes no command, a
// batch is taken by one thread only (real threads racing for it), devices that share a routing
// prefix and device address are reported, and every command's terminal reaches the shared
// CommandsTerminal section.
#include "core/polling/DeviceCommands.h"
#include "core/polling/DeviceThread.h"
#include "core/polling/KernelTagApi.h"
#include "core/polling/ThreadsList.h"
#include "tests/core/polling/PollingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

void Post(TCommandsList& section, const std::string& prefix,
          const std::vector<TCommandRecord>& batch) {
    ASSERT_TRUE(PostBatch(section, prefix, batch));
}

// The kernel's block tag "LOCK", faked: its value is what the test sets.
std::atomic<double> LockValue{0};

int32_t FakeTagInfo(const char* name, void* info) {
    if (std::string(name) != "LOCK") {
        return -2;
    }
    static_cast<TKernelTagInfo*>(info)->GlobalIndex.Set(5);
    return KernelTagOk;
}

int32_t FakeTagValue(int32_t globalIndex, void* value) {
    if (globalIndex != 5) {
        return -1;
    }
    static_cast<TKernelTagValue*>(value)->Value.Set(LockValue.load());
    return KernelTagOk;
}

class CommandSafety : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(OwnInstance());
        LockValue = 0;
        SetKernelTagApi({FakeTagInfo, FakeTagValue});
        Block.AddDynamicTag("CMDSTATE");
        Block.BuildIndex();
        DriverOptions().TerminalTextMode = true;
    }
    void TearDown() override {
        DriverOptions().TerminalTextMode = false;
        SetKernelTagApi({});
    }

    // A thread serving one device "Dev" (CMD, address 1) whose command messages are answered.
    TDeviceThread& Thread(const std::vector<std::pair<std::string, std::string>>& more = {}) {
        std::vector<std::pair<std::string, std::string>> properties = {
            {"RoutingPrefix", "CMD"},
            {"DeviceAddress", "1"},
            {"CommandStateName", "CMDSTATE"},
            {"ReqwestInterval", "1000000"}};
        properties.insert(properties.end(), more.begin(), more.end());
        Driver.AddDevice("Dev", properties);
        Driver.World->Script.CommandMessages = {{"SET", true}};
        Driver.World->Link->Reads = {{2, "OK"}, {2, "OK"}, {2, "OK"}};
        Threads.CreateThreads(*Driver.Devices, false);
        return *Threads.Thread(0);
    }

    TTestBlock Block{{{"T5", "CMD: DEVICE=1; ADDRESS=5"}}};
    TTestDriver Driver;
    TThreadsList Threads;
};

TEST_F(CommandSafety, DisabledOrBlockedDeviceTakesNoCommand) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Properties;
        double LockAtPass;
        double LockAtCommand;
    };
    const TCase cases[] = {
        {"disabled", {{"Enabled", "FALSE"}}, 0, 0},
        {"blocked by its tag", {{"VarBlockCommand", "LOCK"}}, 1, 1},
        // The tag is read again for the command, not taken from the last pass.
        {"blocked since the last pass", {{"VarBlockCommand", "LOCK"}}, 0, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Threads.FreeAll();
        Driver.Devices->FreeAll();
        *Driver.World->Link = {};
        LockValue = c.LockAtPass;
        TDeviceThread& thread = Thread(c.Properties);
        thread.PollDevices();
        const int32_t writes = Driver.World->Link->WriteCount;
        LockValue = c.LockAtCommand;
        Post(Block.Channel->Commands, "CMD", {CommandRecord("CMD", 1, 5, 50, 7)});
        thread.RunPass();

        EXPECT_EQ(thread.CommandStatus, 1);
        EXPECT_EQ(Block.DynamicValue("CMDSTATE"), 2.0f);
        EXPECT_EQ(Block.StaticValue(0), 7.0f); // the old value restored
        EXPECT_EQ(Driver.World->Link->WriteCount, writes) << "the device was contacted";
        // The last line gives the milliseconds the command took: only its text is fixed.
        std::vector<std::string> lines =
            Lines(thread.Devices->Device(0)->CommandTerminal.GetText());
        ASSERT_EQ(lines.size(), 4u);
        const std::string timeLine = Ansi("Время на обслуживание команды ");
        EXPECT_EQ(lines[3].substr(0, timeLine.size()), timeLine);
        lines.pop_back();
        EXPECT_EQ(lines, (std::vector<std::string>{Ansi("Запись команды...."), "Device disabled!!!",
                                                   "No connection to device."}));
        EXPECT_EQ(Block.Channel->Commands.GetState(), 3); // the batch completes
    }

    // The same device unblocked takes the command.
    LockValue = 0;
    Post(Block.Channel->Commands, "CMD", {CommandRecord("CMD", 1, 5, 60, 7)});
    Threads.Thread(0)->RunPass();
    EXPECT_EQ(Threads.Thread(0)->CommandStatus, 3);
    EXPECT_EQ(Block.StaticValue(0), 60.0f);
    EXPECT_EQ(Block.DynamicValue("CMDSTATE"), 1.0f);
}

TEST_F(CommandSafety, EveryCommandTerminalReachesTheSharedCommandsTerminal) {
    TDeviceThread& thread = Thread();
    TTerminalClass& shared = Block.Channel->CommandsTerminal;
    ServerRuntime().SelectedDeviceIndex = -1; // shown whether or not the window selects it
    int32_t counter = shared.GetCounter();
    Post(Block.Channel->Commands, "CMD",
         {CommandRecord("CMD", 1, 5, 50, 1), CommandRecord("CMD", 1, 5, 51, 1)});
    Driver.World->Script.CommandParse = {0, -1}; // the second is rejected by the device
    for (int pass = 0; pass < 2; ++pass) {
        thread.RunPass();
        EXPECT_EQ(shared.GetCounter(), counter + 1) << pass;
        counter = shared.GetCounter();
        EXPECT_EQ(shared.Read(), thread.Devices->Device(0)->CommandTerminal.GetText()) << pass;
    }
    const std::vector<std::string> last = Lines(shared.Read());
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(last[last.size() - 2], "Command not supported.");

    // A command for no device of the thread writes nothing there.
    Post(Block.Channel->Commands, "CMD", {CommandRecord("NOWHERE", 1, 5, 50, 1)});
    FetchCommands(*thread.Commands, "CMD", 1);
    thread.ProcessCommand();
    EXPECT_EQ(shared.GetCounter(), counter);
}

// Two real threads try to take every posted batch at the same moment; the plug-in side posts
// the next batch when the last one is done. Exactly one thread takes each batch.
TEST_F(CommandSafety, RacingThreadsNeverBothTakeOneBatch) {
    TCommandsList& section = Block.Channel->Commands;
    constexpr int Rounds = 20000;
    std::atomic<int> round{-1};
    std::atomic<int> arrived{0};
    std::atomic<int> taken[2] = {0, 0};
    std::atomic<int> doubles{0};
    std::atomic<bool> stop{false};
    std::atomic<int> takenThisRound{0};

    auto racer = [&](int me) {
        TDeviceCommandsList commands;
        int seen = -1;
        for (;;) {
            // Wait for the next round (bounded by the test's own end).
            int now = round.load();
            while (now == seen && !stop.load()) {
                std::this_thread::yield();
                now = round.load();
            }
            if (stop.load()) {
                return;
            }
            seen = now;
            ++arrived;
            FetchCommands(commands, "cmd ", 1);
            if (commands.Count() > 0) {
                ++taken[me];
                if (++takenThisRound > 1) {
                    ++doubles;
                }
                commands.FreeAll();
            }
            ++arrived;
        }
    };
    std::thread a(racer, 0);
    std::thread b(racer, 1);
    int32_t completed = 0;
    for (int r = 0; r < Rounds && !HasFailure(); ++r) {
        Post(section, "CMD", {CommandRecord("CMD", 1, 5, float(r), 0)});
        takenThisRound = 0;
        arrived = 0;
        round = r;
        const uint32_t start = platform::GetTickCount();
        while (arrived.load() < 4 && platform::TicksSince(start) < 5000) {
            std::this_thread::yield();
        }
        ASSERT_EQ(arrived.load(), 4) << "a racer did not come back, round " << r;
        completed += section.GetState() == CommandTaken ? 1 : 0;
        EXPECT_LE(takenThisRound.load(), 1) << "round " << r;
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(doubles.load(), 0);
    EXPECT_EQ(taken[0].load() + taken[1].load(), Rounds); // every batch was taken, once
    EXPECT_EQ(completed, Rounds);
}

TEST_F(CommandSafety, ResetOrReplacedBatchIsNotTaken) {
    TCommandsList& section = Block.Channel->Commands;
    TDeviceCommandsList commands;
    // Reset by the plug-in before the thread gets to it.
    Post(section, "CMD", {CommandRecord("CMD", 1, 5, 1, 0)});
    section.Reset();
    FetchCommands(commands, "CMD", 1);
    EXPECT_EQ(commands.Count(), 0);
    EXPECT_EQ(section.GetState(), CommandIdle);

    // Taken already (state 2): a second thread finds nothing to take.
    Post(section, "CMD", {CommandRecord("CMD", 1, 5, 1, 0)});
    FetchCommands(commands, "CMD", 1);
    ASSERT_EQ(commands.Count(), 1);
    TDeviceCommandsList second;
    FetchCommands(second, "CMD", 1);
    EXPECT_EQ(second.Count(), 0);
    EXPECT_EQ(section.GetState(), CommandTaken);
}

TEST_F(CommandSafety, DevicesSharingPrefixAndAddressAreReported) {
    struct TCase {
        std::vector<std::vector<std::pair<std::string, std::string>>> Devices;
        std::vector<std::string> Reports;
    };
    const std::string text =
        Ansi("Два устройства с одинаковыми префиксом и адресом устройства, команды получит только "
             "одно из них: ");
    const std::vector<TCase> cases = {
        // Blanks and letter case of the prefix do not make it another.
        {{{{"DeviceName", "A"}, {"RoutingPrefix", "UPS"}, {"DeviceAddress", "1"}},
          {{"DeviceName", "B"}, {"RoutingPrefix", " ups "}, {"DeviceAddress", "1"}},
          {{"DeviceName", "C"}, {"RoutingPrefix", "UPS"}, {"DeviceAddress", "2"}},
          {{"DeviceName", "D"}, {"RoutingPrefix", "PDU"}, {"DeviceAddress", "1"}},
          {{"DeviceName", "E"}, {"RoutingPrefix", "Ups"}, {"DeviceAddress", "1"}}},
         {text + "A, B (UPS: DEVICE=1)", text + "A, E (UPS: DEVICE=1)"}},
        {{{{"DeviceName", "A"}, {"RoutingPrefix", "UPS"}, {"DeviceAddress", "1"}},
          {{"DeviceName", "B"}, {"RoutingPrefix", "UPS2"}, {"DeviceAddress", "1"}}},
         {}},
    };
    for (const TCase& c : cases) {
        TTestBlock block{{}};
        TTestDriver driver;
        for (const auto& properties : c.Devices) {
            driver.AddDevice(properties.front().second, properties);
        }
        TThreadsList threads;
        threads.CreateThreads(*driver.Devices, true);
        std::vector<std::pair<int32_t, std::string>> expected;
        for (const std::string& report : c.Reports) {
            expected.emplace_back(-2, report);
        }
        EXPECT_EQ(block.Reporter->Reports(), expected);
    }
}

} // namespace
