// Polling threads that poll several devices at once: a dead device costs the others nothing,
// each device keeps its own sequence, failing devices hold at most half of the workers, a batch
// waits for its device's poll, and an idle thread does not look for work every millisecond.
#include "core/polling/PollScheduler.h"
#include "core/driver/Driver.h"
#include "core/polling/DeviceThread.h"
#include "core/polling/ServerRuntime.h"
#include "core/polling/ThreadsList.h"
#include "platform/Ticks.h"
#include "tests/core/polling/PollingWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using TProperties = std::vector<std::pair<std::string, std::string>>;

// What the timed devices did: each poll's start and end tick, and how many polls ran at once.
struct TTimeline {
    std::mutex Mutex;
    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> Polls;
    std::map<std::string, int32_t> Cycles; // BeforeCycle calls: how often the loop looked
    std::vector<std::string> Events;
    int32_t Running = 0;
    int32_t MostRunning = 0;
    int32_t DeadRunning = 0;
    int32_t MostDeadRunning = 0;

    int32_t PollsOf(const std::string& name) {
        std::lock_guard<std::mutex> lock(Mutex);
        return int32_t(Polls[name].size());
    }
};

// A device whose poll takes a time set by its name and fails when the name begins with "dead":
// "dead..." polls take DeadMs, the others LiveMs.
class TTimedDevice : public TDevice {
public:
    static constexpr uint32_t DeadMs = 120;
    static constexpr uint32_t LiveMs = 2;

    explicit TTimedDevice(std::shared_ptr<TTimeline> timeline) : FTimeline(std::move(timeline)) {}

    bool Poll(TDeviceList&, const TPollContext&) override {
        const bool dead = DeviceName.rfind("dead", 0) == 0;
        const uint32_t start = platform::GetTickCount();
        {
            std::lock_guard<std::mutex> lock(FTimeline->Mutex);
            FTimeline->MostRunning = std::max(FTimeline->MostRunning, ++FTimeline->Running);
            if (dead) {
                FTimeline->MostDeadRunning =
                    std::max(FTimeline->MostDeadRunning, ++FTimeline->DeadRunning);
            }
            FTimeline->Events.push_back("poll " + DeviceName);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(dead ? DeadMs : LiveMs));
        std::lock_guard<std::mutex> lock(FTimeline->Mutex);
        --FTimeline->Running;
        if (dead) {
            --FTimeline->DeadRunning;
        }
        FTimeline->Polls[DeviceName].emplace_back(start, platform::GetTickCount());
        FTimeline->Events.push_back("end " + DeviceName);
        return !dead;
    }
    void BeforeCycle(const TPollContext&) override {
        std::lock_guard<std::mutex> lock(FTimeline->Mutex);
        ++FTimeline->Cycles[DeviceName];
    }
    bool ExecuteCommand(TDeviceList&, const TCommandRecord&, uint8_t&,
                        const TPollContext&) override {
        std::lock_guard<std::mutex> lock(FTimeline->Mutex);
        FTimeline->Events.push_back("command " + DeviceName);
        return true;
    }

private:
    std::shared_ptr<TTimeline> FTimeline;
};

class TTimedDriver : public TDriver {
public:
    TTimedDriver() { Devices.reset(CreateDeviceList()); }
    TDevice* CreateDevice() override { return new TTimedDevice(Timeline); }
    TDeviceList* CreateDeviceList() override { return new TDeviceList(*this); }

    void AddDevice(const std::string& name, const TProperties& properties = {}) {
        TDevice* device = Devices->AddNewDevice()->Device.get();
        TDevicePropertyList& list = *device->Properties;
        list.SetProperty("DeviceName", name, 0);
        list.SetProperty("Enabled", "TRUE", 2);
        list.SetProperty("ReqwestInterval", "0", 1);
        for (const auto& [key, value] : properties) {
            list.SetProperty(key, value, 0);
        }
        device->ApplyProperties();
    }

    std::shared_ptr<TTimeline> Timeline = std::make_shared<TTimeline>();
};

class PollScheduler : public ::testing::Test {
protected:
    void SetUp() override { ServerRuntime().Clear(); }
    void TearDown() override {
        Threads.reset();
        ServerRuntime().Clear();
    }
    void Start(int32_t concurrency) {
        Threads = std::make_unique<TThreadsList>();
        Threads->PollConcurrency = concurrency;
        Threads->CreateThreads(*Driver.Devices, false);
        Threads->ResumeAll();
    }
    // Lets the thread run for ms of real time, then stops it.
    void RunFor(uint32_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        Threads->StopAll();
    }
    TTimedDriver Driver;
    std::unique_ptr<TThreadsList> Threads;
};

// The live device is due every 20 ms; dead ones hold a poll for 120 ms each and fail. With the
// polls overlapping, the dead ones cost the live one (almost) nothing; one after another, a
// single dead device already takes most of its polls away.
TEST_F(PollScheduler, DeadDevicesDoNotStallALiveOne) {
    struct Case {
        int32_t Concurrency;
        int32_t Dead;
        int32_t AtLeast; // live polls in 600 ms (30 asked)
        int32_t AtMost;
    };
    for (const Case c :
         {Case{4, 1, 20, 31}, Case{4, 10, 20, 31}, Case{8, 60, 20, 31}, Case{1, 1, 1, 8}}) {
        SCOPED_TRACE("concurrency " + std::to_string(c.Concurrency) + ", dead " +
                     std::to_string(c.Dead));
        SetUp();
        Driver.Devices->FreeAll();
        Driver.Timeline = std::make_shared<TTimeline>();
        Driver.AddDevice("live", {{"ReqwestInterval", "20"}});
        for (int32_t i = 0; i < c.Dead; ++i) {
            Driver.AddDevice("dead" + std::to_string(i), {{"ReqwestInterval", "20"}});
        }
        Start(c.Concurrency);
        EXPECT_EQ(Threads->Thread(0)->WorkerCount(),
                  c.Concurrency > 1 ? std::min(c.Concurrency, c.Dead + 1) : 0);
        RunFor(600);
        const int32_t live = Driver.Timeline->PollsOf("live");
        EXPECT_GE(live, c.AtLeast);
        EXPECT_LE(live, c.AtMost);
        TearDown();
    }
}

// Overlapping polls never overlap for one device, keep its interval, use no more workers than
// asked, and the failing devices never hold more than half of them.
TEST_F(PollScheduler, EachDeviceKeepsItsOwnSequence) {
    for (int32_t i = 0; i < 3; ++i) {
        Driver.AddDevice("live" + std::to_string(i), {{"ReqwestInterval", "30"}});
    }
    for (int32_t i = 0; i < 12; ++i) {
        Driver.AddDevice("dead" + std::to_string(i), {{"ReqwestInterval", "30"}});
    }
    const uint32_t start = platform::GetTickCount();
    Start(6);
    TDeviceThread& thread = *Threads->Thread(0);
    EXPECT_EQ(thread.WorkerCount(), 6);
    RunFor(700);
    const uint32_t ran = platform::TicksSince(start);
    TTimeline& timeline = *Driver.Timeline;
    EXPECT_LE(timeline.MostRunning, 6);
    EXPECT_GE(timeline.MostRunning, 3);
    // Twelve dead devices keep failing: they hold at most three workers.
    EXPECT_EQ(timeline.MostDeadRunning, 3);
    for (const auto& [name, polls] : timeline.Polls) {
        for (size_t k = 1; k < polls.size(); ++k) {
            EXPECT_GE(polls[k].first, polls[k - 1].second) << name << " overlaps itself";
        }
        // Poll starts at least 30 ms apart, the first one 30 ms after the start (the workers'
        // own clock readings jitter with their start, so their count is what is checked).
        EXPECT_LE(polls.size(), size_t(ran / 30)) << name;
    }
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_GE(timeline.PollsOf("live" + std::to_string(i)), 10) << i;
    }
}

// Devices that have not answered yet, or failed their last poll, share at most half of the
// workers, from the start: a live device that answered is never kept waiting behind them.
TEST_F(PollScheduler, FailingDevicesHoldAtMostHalfOfTheWorkers) {
    Driver.AddDevice("live", {{"ReqwestInterval", "10"}});
    for (int32_t i = 0; i < 20; ++i) {
        Driver.AddDevice("dead" + std::to_string(i), {{"ReqwestInterval", "10"}});
    }
    Start(8);
    RunFor(3 * TTimedDevice::DeadMs);
    EXPECT_EQ(Driver.Timeline->MostDeadRunning, 4);
    EXPECT_GE(Driver.Timeline->PollsOf("live"), int32_t(3 * TTimedDevice::DeadMs / 10 / 2));
}

// A batch for a device that is being polled waits for the end of that poll.
TEST_F(PollScheduler, ABatchWaitsForThePollOfItsDevice) {
    TTestBlock block{{{"V", "P: DEVICE=1; ADDRESS=1"}}};
    Driver.AddDevice("live", {{"ReqwestInterval", "1"}});
    // Polled again as soon as its poll ends: almost always under way when the batch comes.
    Driver.AddDevice("dead",
                     {{"RoutingPrefix", "p"}, {"DeviceAddress", "1"}, {"ReqwestInterval", "1"}});
    Start(2);
    const uint32_t start = platform::GetTickCount();
    while (Driver.Timeline->PollsOf("dead") < 1 && platform::TicksSince(start) < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(PostBatch(block.Channel->Commands, "P", {CommandRecord("P", 1, 1, 5.0f, 0.0f)}));
    const uint32_t posted = platform::GetTickCount();
    while (block.Channel->Commands.GetState() != CommandDone &&
           platform::TicksSince(posted) < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Threads->StopAll();
    EXPECT_EQ(block.Channel->Commands.GetState(), CommandDone);
    bool polling = false;
    bool commanded = false;
    for (const std::string& event : Driver.Timeline->Events) {
        if (event == "poll dead" || event == "end dead") {
            polling = event == "poll dead";
        } else if (event == "command dead") {
            EXPECT_FALSE(polling) << "commanded during its poll";
            commanded = true;
        }
    }
    EXPECT_TRUE(commanded);
}

// Two devices due every 100 s: the loop looks at them when something is due or a wake-up comes,
// not every millisecond, whether it polls one device after another or several at once.
TEST_F(PollScheduler, AnIdleThreadWaits) {
    for (const int32_t concurrency : {1, 4}) {
        SCOPED_TRACE(concurrency);
        SetUp();
        Driver.Devices->FreeAll();
        Driver.Timeline = std::make_shared<TTimeline>();
        Driver.AddDevice("a", {{"ReqwestInterval", "100000"}});
        Driver.AddDevice("b", {{"ReqwestInterval", "100000"}});
        Threads = std::make_unique<TThreadsList>();
        Threads->PollConcurrency = concurrency;
        Threads->CreateThreads(*Driver.Devices, false);
        Threads->Thread(0)->BellWatched = true; // as with a doorbell: nothing to look for
        Threads->ResumeAll();
        RunFor(400);
        std::lock_guard<std::mutex> lock(Driver.Timeline->Mutex);
        EXPECT_LE(Driver.Timeline->Cycles["a"], 3);
        EXPECT_EQ(Driver.Timeline->Polls["a"].size(), 0u);
        TearDown();
    }
}

} // namespace
