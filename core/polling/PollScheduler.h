// TPollScheduler: how a polling thread polls several of its devices at once. The thread keeps
// taking command batches and deciding which device is due; a fixed set of poll workers, each with
// a connection and a received queue of its own, runs the polls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <utility>
#include <vector>

class TDeviceThread;
class TPollWorker;

// Each device keeps its own sequence: it is in at most one poll at a time, its polls start no
// closer than its ReqwestInterval, and it is commanded only between its polls. A device counts as
// failing until it has answered once and again after every failed poll: failing devices
// together hold at most half of the workers, so any number of dead devices leaves the other half
// to the devices that answer. The first poll that succeeds ends it. Failing devices are still
// polled at their rate while their half is not full, and in turn while it is.
class TPollScheduler {
public:
    // Starts min(PollConcurrency, devices) workers for the thread's devices.
    explicit TPollScheduler(TDeviceThread& thread);
    // Asks the workers to stop and waits for each: a worker ends the poll it is in first.
    ~TPollScheduler();
    TPollScheduler(const TPollScheduler&) = delete;
    TPollScheduler& operator=(const TPollScheduler&) = delete;

    // The thread's loop, until it is terminated.
    void Run();
    int32_t WorkerCount() const { return int32_t(FWorkers.size()); }
    // How late a due poll may start so that polls due close together start in one turn: 1/200
    // of its device's interval, at most this.
    static constexpr uint32_t MaxDueSlackMs = 5;
    // Of the workers, how many failing devices may hold at once.
    int32_t FailingSlots() const { return FFailingSlots; }

private:
    friend class TPollWorker;

    struct TDeviceState {
        uint64_t Start = 0;  // scheduler time of the last poll start
        bool Failing = true; // not answered yet, or its last poll failed
        bool Busy = false;
        bool HeldFailingSlot = false;
    };
    using TDue = std::pair<uint64_t, int32_t>; // due time, device position
    using TDueQueue = std::priority_queue<TDue, std::vector<TDue>, std::greater<TDue>>;

    // Milliseconds since the scheduler began, by the tick count (wrap-free 64 bits).
    uint64_t Now();
    // One turn of the loop; returns how long it may wait for a wake-up.
    uint32_t Turn();
    void TakeFinishedPolls();
    enum class TCommandTurn { None, Executed, Waiting };
    // A batch for one of the devices: executes one command when its device is not being polled
    // (Executed), or waits for the end of that poll (Waiting); None without commands.
    TCommandTurn ServeCommands();
    void CheckBlockTags(uint64_t now);
    void StartDuePolls(uint64_t now);
    // Block check and hand-over of one due device; a disabled one is looked at again later.
    void StartPoll(int32_t index, bool failing, uint64_t now);
    void Schedule(int32_t index, uint64_t due);
    uint32_t WaitMs(uint64_t now) const;
    // A failing device is due but the failing devices' workers are all busy.
    bool FailingWaitForSlot() const;
    void FlushOwnQueue();

    // Worker side.
    bool NextJob(int32_t& index);
    void Finished(int32_t index, bool succeeded);
    bool StopRequested() const;

    TDeviceThread& FThread;
    std::vector<TDeviceState> FStates;
    TDueQueue FHealthy;
    TDueQueue FFailing;
    int32_t FIdleWorkers = 0;
    int32_t FFailingSlots = 1;
    int32_t FFailingBusy = 0;
    bool FHasBlockTags = false;
    uint64_t FNextBlockCheck = 0;
    uint64_t FNow = 0;
    uint32_t FLastTick = 0;

    std::mutex FMutex; // guards what follows: the jobs, the finished polls, the stop flag
    std::condition_variable FJobReady;
    std::deque<int32_t> FJobs;
    std::vector<std::pair<int32_t, bool>> FFinished;
    bool FStop = false;

    // What a worker reads to decide whether the end of its poll wakes the loop: whether the loop
    // is awake (it then looks anyway), when it looks by itself next (tick count), and whether it
    // waits for a worker to become free (any, or one that failing devices may take).
    std::atomic<bool> FAwake{true};
    std::atomic<uint32_t> FPlannedLookTick{0};
    std::atomic<bool> FWantsWorker{true};
    std::atomic<bool> FWantsFailingSlot{true};
    bool FCommandWaiting = false;

    std::vector<std::unique_ptr<TPollWorker>> FWorkers;
};
