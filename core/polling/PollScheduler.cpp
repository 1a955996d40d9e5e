// The polling thread's scheduler and its poll workers.
#include "core/polling/PollScheduler.h"

#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/driver/ReceiveVariables.h"
#include "core/errors/DriverError.h"
#include "core/polling/DeviceThread.h"
#include "core/polling/FlushReceived.h"
#include "core/polling/ServerRuntime.h"
#include "core/polling/VariableIndex.h"
#include "platform/Thread.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace {

void ReportFailure(const char* what) {
    ServerRuntime().ReportText(-1, what);
}

} // namespace

// One worker: polls the devices it is handed, with a connection (in a device list of its own
// that holds nothing else) and a received queue of its own.
class TPollWorker : public platform::TThread {
public:
    TPollWorker(TPollScheduler& owner, TDriver& driver)
        : FOwner(owner), FList(driver.CreateDeviceList()) {}
    ~TPollWorker() override {
        Terminate();
        WaitFor(platform::INFINITE);
    }

protected:
    void Execute() override {
        int32_t index = -1;
        while (FOwner.NextJob(index)) {
            FOwner.Finished(index, Poll(index));
        }
        if (FList) {
            FList->CloseConnection();
        }
    }
    void DoTerminate() override { FOwner.FJobReady.notify_all(); }

private:
    // What the thread's pass does for a device that is due, from the poll on.
    bool Poll(int32_t index) {
        TServerRuntime& runtime = ServerRuntime();
        TDeviceThread& thread = FOwner.FThread;
        TDeviceListItem* entry = thread.Devices->Item(index);
        bool succeeded = false;
        try {
            const TPollContext context{FReceived, runtime.Channel.load(),
                                       runtime.ErrorReporter.load(), runtime.VariableIndex.load()};
            if (!FOwner.StopRequested()) {
                succeeded = thread.PollAndPublish(*entry, *FList, context);
            }
        } catch (const std::exception& error) {
            ReportFailure(error.what());
        } catch (...) {
            ReportFailure("Unknown failure in a polling thread.");
        }
        try {
            platform::TLock lock(runtime.TagLock);
            FlushReceived(FReceived);
        } catch (...) {
            FReceived.FreeAll();
        }
        return succeeded;
    }

    TPollScheduler& FOwner;
    std::unique_ptr<TDeviceList> FList;
    TReceiveVariables FReceived;
};

TPollScheduler::TPollScheduler(TDeviceThread& thread) : FThread(thread) {
    TDeviceList& devices = *thread.Devices;
    const int32_t count = devices.Count();
    FStates.resize(size_t(count));
    FLastTick = platform::GetTickCount();
    const uint64_t now = Now();
    for (int32_t i = 0; i < count; ++i) {
        TDeviceListItem* entry = devices.Item(i);
        if (entry == nullptr || entry->Device == nullptr) {
            ServerRuntime().Report(-1, -1);
            continue;
        }
        const TDevice& device = *entry->Device;
        if (!device.VarBlockCommand.empty()) {
            FHasBlockTags = true;
        }
        // Due when its interval has passed since the last poll start the list remembers.
        const int64_t due =
            int64_t(now) - TDeviceThread::TakeOverPollTime(*entry) + device.PollIntervalMs();
        Schedule(i, uint64_t(std::max<int64_t>(due, 0)));
    }
    for (int32_t i = 0; i < thread.WorkerCount(); ++i) {
        auto worker = std::make_unique<TPollWorker>(*this, devices.Driver());
        if (!worker->Resume()) {
            break;
        }
        FWorkers.push_back(std::move(worker));
    }
    FIdleWorkers = int32_t(FWorkers.size());
    FFailingSlots = std::max(1, FIdleWorkers / 2);
}

TPollScheduler::~TPollScheduler() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FJobReady.notify_all();
    FWorkers.clear(); // each waits for its worker
}

uint64_t TPollScheduler::Now() {
    const uint32_t tick = platform::GetTickCount();
    FNow += uint32_t(tick - FLastTick);
    FLastTick = tick;
    return FNow;
}

void TPollScheduler::Run() {
    if (FWorkers.empty()) {
        // No worker could be started: the thread polls one device after another instead.
        FThread.RunSequential();
        return;
    }
    while (!FThread.Terminated()) {
        uint32_t wait = 1;
        try {
            wait = Turn();
        } catch (const std::exception& error) {
            ReportFailure(error.what());
        } catch (...) {
            ReportFailure("Unknown failure in a polling thread.");
        }
        if (wait > 0 && !FThread.Terminated()) {
            // Tell the workers when the loop looks again by itself, so that the end of a poll
            // wakes it only when it matters earlier; a poll that ended since the turn took its
            // finished polls is looked at now.
            FPlannedLookTick.store(platform::GetTickCount() + wait);
            FWantsWorker.store(FCommandWaiting || FIdleWorkers == 0);
            FWantsFailingSlot.store(FailingWaitForSlot());
            FAwake.store(false);
            bool finishedMeanwhile = false;
            {
                std::lock_guard<std::mutex> lock(FMutex);
                finishedMeanwhile = !FFinished.empty();
            }
            if (!finishedMeanwhile) {
                FThread.FWake.WaitFor(wait);
            }
            FAwake.store(true);
        }
    }
}

uint32_t TPollScheduler::Turn() {
    TakeFinishedPolls();
    FCommandWaiting = false;
    switch (ServeCommands()) {
    case TCommandTurn::Executed:
        return 0;
    case TCommandTurn::Waiting:
        FCommandWaiting = true;
        return TDeviceThread::IdleWaitMs; // the end of the device's poll wakes the loop
    case TCommandTurn::None:
        break;
    }
    const uint64_t now = Now();
    if (!StopRequested()) {
        CheckBlockTags(now);
        StartDuePolls(now);
    }
    FlushOwnQueue();
    return WaitMs(now);
}

void TPollScheduler::TakeFinishedPolls() {
    std::vector<std::pair<int32_t, bool>> finished;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        finished.swap(FFinished);
    }
    const uint64_t now = finished.empty() ? FNow : Now();
    for (const auto& [index, succeeded] : finished) {
        TDeviceState& state = FStates[size_t(index)];
        state.Busy = false;
        ++FIdleWorkers;
        if (state.HeldFailingSlot) {
            --FFailingBusy;
            state.HeldFailingSlot = false;
        }
        state.Failing = !succeeded;
        const TDevice* device = FThread.Devices->Device(index);
        // Queued by when it became free to poll again: one whose poll outlasted its interval
        // goes after those that were waiting already, so no device overtakes the others for
        // ever with a short interval and long polls.
        Schedule(index, std::max(state.Start + uint64_t(device->PollIntervalMs()), now));
    }
}

TPollScheduler::TCommandTurn TPollScheduler::ServeCommands() {
    TDeviceThread& thread = FThread;
    const int32_t pending = PendingCommandDevice(*thread.Devices);
    if (pending >= 0) {
        const TDevice* device = thread.Devices->Device(pending);
        FetchCommands(*thread.Commands, device->RoutingPrefix, device->DeviceAddress);
    }
    if (thread.Commands->Count() == 0) {
        return TCommandTurn::None;
    }
    const TCommandRecord* first = thread.Commands->Item(0);
    const TDeviceListItem* target =
        thread.Devices->FindDevice(first->DeviceName.Get(), first->DeviceAddress.Get());
    for (int32_t i = 0; target != nullptr && i < thread.Devices->Count(); ++i) {
        if (thread.Devices->Item(i) == target && FStates[size_t(i)].Busy) {
            // Commanded between its polls. Meanwhile no other poll starts: commands go first.
            return TCommandTurn::Waiting;
        }
    }
    thread.ProcessCommand();
    if (thread.Commands->Count() == 0 && thread.Commands->AckPending) {
        AcknowledgeCommands(*thread.Commands);
    }
    return TCommandTurn::Executed;
}

void TPollScheduler::CheckBlockTags(uint64_t now) {
    if (!FHasBlockTags || now < FNextBlockCheck) {
        return;
    }
    FNextBlockCheck = now + TDeviceThread::BlockCheckMs;
    TDeviceThread& thread = FThread;
    const TPollContext context = thread.Context();
    platform::TLock lock(ServerRuntime().TagLock);
    for (int32_t i = 0; i < thread.Devices->Count(); ++i) {
        TDeviceListItem* entry = thread.Devices->Item(i);
        if (entry == nullptr || entry->Device == nullptr || FStates[size_t(i)].Busy ||
            entry->Device->VarBlockCommand.empty()) {
            continue;
        }
        TDevice& device = *entry->Device;
        try {
            const bool wasEnabled = device.Enabled;
            thread.CheckBlockTag(device, context);
            if (wasEnabled && !device.Enabled) {
                thread.PublishDisabled(*entry);
            }
        } catch (...) {
            // As in a pass: a failing block check leaves the device as it was.
        }
    }
}

void TPollScheduler::StartDuePolls(uint64_t now) {
    while (FIdleWorkers > 0) {
        if (!FHealthy.empty() && FHealthy.top().first <= now) {
            const int32_t index = FHealthy.top().second;
            FHealthy.pop();
            StartPoll(index, false, now);
        } else if (!FFailing.empty() && FFailing.top().first <= now &&
                   FFailingBusy < FFailingSlots) {
            const int32_t index = FFailing.top().second;
            FFailing.pop();
            StartPoll(index, true, now);
        } else {
            return;
        }
    }
}

void TPollScheduler::StartPoll(int32_t index, bool failing, uint64_t now) {
    TDeviceThread& thread = FThread;
    TDeviceListItem* entry = thread.Devices->Item(index);
    TDevice& device = *entry->Device;
    bool disabled = false;
    try {
        const TPollContext context = thread.Context();
        device.BeforeCycle(context);
        platform::TLock lock(ServerRuntime().TagLock);
        try {
            thread.CheckBlockTag(device, context);
            if (!device.Enabled) {
                thread.PublishDisabled(*entry);
                disabled = true;
            }
        } catch (...) {
            // A failing block check must not stop the pass; the device is treated as before.
        }
    } catch (...) {
        Schedule(index, now + TDeviceThread::BlockCheckMs);
        throw;
    }
    if (disabled) {
        // Not polled; looked at again soon, and polled at once when it is enabled again.
        Schedule(index, now + TDeviceThread::BlockCheckMs);
        return;
    }
    TDeviceThread::MarkPollStart(*entry, TDeviceThread::ElapsedSinceLastPoll(*entry));
    device.ClearRequestTerminal();
    TDeviceState& state = FStates[size_t(index)];
    state.Start = now;
    state.Busy = true;
    state.HeldFailingSlot = failing;
    if (failing) {
        ++FFailingBusy;
    }
    --FIdleWorkers;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FJobs.push_back(index);
    }
    FJobReady.notify_one();
}

void TPollScheduler::Schedule(int32_t index, uint64_t due) {
    if (FStates[size_t(index)].Failing) {
        FFailing.emplace(due, index);
    } else {
        FHealthy.emplace(due, index);
    }
}

uint32_t TPollScheduler::WaitMs(uint64_t now) const {
    TDue due{UINT64_MAX, -1};
    if (FIdleWorkers > 0) {
        if (!FHealthy.empty()) {
            due = std::min(due, FHealthy.top());
        }
        if (!FFailing.empty() && FFailingBusy < FFailingSlots) {
            due = std::min(due, FFailing.top());
        }
    }
    uint64_t next = now + TDeviceThread::IdleWaitMs;
    if (due.second >= 0) {
        // A little late rather than once for every device: the polls due within the slack start
        // together, which saves a thread switch each; no poll starts early, and a poll is late by
        // at most 1/200 of its device's interval.
        const int32_t interval = FThread.Devices->Device(due.second)->PollIntervalMs();
        const uint64_t slack = uint64_t(std::clamp(interval / 200, 0, int32_t(MaxDueSlackMs)));
        next = std::min(next, std::max(due.first, now) + slack);
    }
    if (FHasBlockTags) {
        next = std::min(next, FNextBlockCheck);
    }
    uint32_t wait = next > now ? uint32_t(next - now) : 1u;
    if (!FThread.BellWatched.load()) {
        wait = std::min(wait, TDeviceThread::MaxUnwatchedWaitMs);
    }
    return std::max(wait, 1u);
}

void TPollScheduler::FlushOwnQueue() {
    if (FThread.Received->Count() > 0) {
        FThread.FlushUnderLock();
    }
}

bool TPollScheduler::NextJob(int32_t& index) {
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStop && FJobs.empty()) {
        // Bounded: a lost notification costs a second, never the worker.
        FJobReady.wait_for(lock, std::chrono::seconds(1));
    }
    if (FStop) {
        return false;
    }
    index = FJobs.front();
    FJobs.pop_front();
    return true;
}

void TPollScheduler::Finished(int32_t index, bool succeeded) {
    // Read before the poll is handed back: from then on the loop owns the device's state.
    const bool heldFailingSlot = FStates[size_t(index)].HeldFailingSlot;
    const TDeviceListItem* entry = FThread.Devices->Item(index);
    const uint32_t due = entry->LastPollTick + uint32_t(entry->Device->PollIntervalMs());
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FFinished.emplace_back(index, succeeded);
    }
    if (FAwake.load()) {
        return; // the loop looks at the finished polls before it waits again
    }
    // Waking the loop costs a thread switch: only when it waits for a worker (or for a failing
    // device's worker, and this was one), or when this device is due again before the loop
    // looks by itself.
    if (FWantsWorker.load() || (heldFailingSlot && FWantsFailingSlot.load()) ||
        int32_t(due - FPlannedLookTick.load()) < 0 || StopRequested()) {
        FThread.Wake();
    }
}

bool TPollScheduler::FailingWaitForSlot() const {
    return FFailingBusy >= FFailingSlots && !FFailing.empty() && FFailing.top().first <= FNow;
}

bool TPollScheduler::StopRequested() const {
    return FThread.Terminated() || ServerRuntime().Stopping.load();
}
