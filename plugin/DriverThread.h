// TDriverThread: the plug-in's worker. At most every 10 ms it posts buffered commands to the
// server and fails those the server does not finish in time, sends changed dynamic tags to the
// kernel, and every ThreadDelayTime ms the changed static tags; it takes the server's error
// messages into the plug-in's log and keeps the server running. In between it waits: 10 ms
// while commands or the server's start are under way, otherwise until the static stage is due
// or the block's doorbell rings (the server wrote a dynamic tag or finished a batch, the kernel
// gave a command).
#pragma once

#include "platform/Event.h"
#include "platform/Thread.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TPluginRuntime;
class TCommandsList;
struct TCommandsListLayout;
struct TBufferedCommand;

// DmlState values the thread writes into the block's header, for the server's window.
enum TDmlThreadState : uint8_t {
    DmlCycleStart = 4,
    DmlCommandStage = 5,
    DmlCommandPost = 6,
    DmlDynamicStage = 7,
    DmlStaticStage = 8,
    DmlErrorStage = 9,
    DmlCycleEnd = 10,
    DmlThreadEnded = 11,
};

class TDriverThread : public platform::TThread {
public:
    // How many cycles pass before the first server start (the eleventh cycle starts it).
    static constexpr int32_t FirstLaunchCycles = 10;
    // Shortest time between two cycles.
    static constexpr uint32_t CycleIntervalMs = 10;
    // Without a channel the thread only looks whether it is stopped.
    static constexpr uint32_t NoChannelWaitMs = 1000;
    // The longest wait while nothing is due.
    static constexpr uint32_t IdleWaitMs = 1000;

    explicit TDriverThread(TPluginRuntime& runtime) : FRuntime(runtime) {}
    ~TDriverThread() override;

protected:
    void Execute() override;
    void DoTerminate() override;

private:
    // One cycle; it may end early (no channel, too soon, or before the static stage).
    void Cycle();
    // Until the next cycle is due; the loop waits that long unless it is stopped.
    uint32_t WaitMs() const;
    void CommandStage();
    // Posts the oldest buffered commands of one device with a new batch number.
    void PostCommands();
    // The batch has been in the server's hands (or waiting for it) longer than its commands
    // allow, counted in ticks from its post.
    bool BatchTimedOut(TCommandsList& queue);
    // The kernel gets each command's old value back (the two values swapped), and what it holds
    // for those tags is remembered as sent; the static pass then sends the value the server
    // holds when it differs.
    void FailCommands(const std::vector<TBufferedCommand>& commands);
    // Once a batch is done: the next static pass sends each commanded tag's value as the server
    // holds it (the commanded value after success, the old one after a failure), since the
    // kernel holds the commanded value whatever came of it.
    void ForgetSent(const TCommandsListLayout& batch);
    // Commands the buffer refused (full): failed at once, one report each.
    void FailRefusedCommands();
    // Position of the tag's record in the static section, -1 when none.
    int32_t StaticIndexOf(int32_t tagId);
    void StaticStage();
    void ErrorStage();
    // The device of the queued batch gets its command-state tag set to value, when it has one.
    void SetCommandState(float value);
    // The same for the device of a routing prefix and device address.
    void SetCommandState(const std::string& prefix, int32_t deviceAddress, float value);

    TPluginRuntime& FRuntime;
    uint32_t FLastCycleTick = 0;
    uint32_t FLastStaticTick = 0;
    int32_t FLaunchCountdown = FirstLaunchCycles;
    std::string FPosition;
    // The batch number of the last batch seen in the queue and the tick count when it was
    // posted (or first seen by this thread), for its time-out.
    uint32_t FPostBatch = 0;
    uint32_t FPostTick = 0;
    // Kernel tag id -> static record index, built at first use (the section is fixed by then).
    std::unordered_map<int32_t, int32_t> FStaticIndexes;
    bool FNoChannelReported = false;
    platform::TEvent FWake;
};
