// TDeviceThread: one polling thread. It owns copies of the devices it serves and their shared
// connection, takes command batches posted for them, and polls each device when it is due:
// one after another, or up to PollConcurrency of them at once through its poll workers.
#pragma once

#include "core/driver/DeviceList.h"
#include "core/driver/PollContext.h"
#include "core/driver/ReceiveVariables.h"
#include "core/intercom/CommandQueue.h"
#include "core/polling/DeviceCommands.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class TPollScheduler;
class TPollWorker;

// Created suspended by TThreadsList on the main thread; after Resume everything below is touched
// only by the thread itself, except Running (read by whoever stops it).
class TDeviceThread : public platform::TThread {
public:
    // Takes its devices out of remaining (TakeDevices): the devices of the first device's port
    // when perPort is set, otherwise all of them. The device list comes from remaining's driver.
    // pollConcurrency: how many devices are polled at once (clamped to 1..1024); 1 polls them one
    // after another on the thread itself.
    TDeviceThread(TDeviceList& remaining, bool perPort, int32_t pollConcurrency = 1);
    // Stops the thread and waits for it to end: its loop uses the members below.
    ~TDeviceThread() override;

    // Per port: copies of the remaining devices whose RS232Port equals the first one's (exact
    // comparison), which then leave remaining. Otherwise copies of all; remaining is emptied.
    void TakeDevices(TDeviceList& remaining, bool perPort);
    // One pass of the loop: takes a batch posted for one of the devices, then executes one
    // command (marking the batch done after its last) or, without commands, polls the devices.
    void RunPass();
    // One pass over the devices; see the definition.
    void PollDevices();
    // Executes the first queued command and reports its outcome; drops the rest of the batch
    // instead when the plug-in no longer has it in the server's hands (timed out).
    void ProcessCommand();
    // After a command: queues for its tag the commanded value when it succeeded, the old value
    // when it failed (reporting -8), sets the device's command-state tag, and returns the
    // command terminal's closing line.
    std::string FinishCommand(TDeviceListItem& entry, const TCommandRecord& command);
    // What the thread lends its devices for one poll or command: its received queue and the
    // channel, reporter and routing index installed in the server runtime at this moment.
    TPollContext Context();
    // Ends the loop's wait at once: a batch was posted, the thread is stopping, a poll ended.
    void Wake() { FWake.Set(); }
    // How long the loop may wait after a pass of the one-after-another loop: until the next
    // device is due (at least 1 ms, as a pass never follows another at once), at most
    // IdleWaitMs, or BlockCheckMs while a device is disabled or has a block tag; 0 while
    // commands are queued. MaxUnwatchedWaitMs caps it while no doorbell wakes the thread.
    uint32_t SequentialWaitMs() const;
    // Poll workers the running thread uses: min(PollConcurrency, devices), or 0 when it polls one
    // device after another.
    int32_t WorkerCount() const;

    static constexpr uint32_t IdleWaitMs = 1000;
    static constexpr uint32_t BlockCheckMs = 100;
    static constexpr uint32_t MaxUnwatchedWaitMs = 5;

    // True from the start of the loop until it ends.
    std::atomic<bool> Running{false};
    // Set while something rings Wake for every command batch posted (the threads list's doorbell
    // watcher); without it the loop looks for batches every MaxUnwatchedWaitMs.
    std::atomic<bool> BellWatched{false};
    const int32_t PollConcurrency;
    std::unique_ptr<TDeviceList> Devices;
    std::unique_ptr<TDeviceCommandsList> Commands;
    TCommandRecord CurrentCommand{};
    // 0 not executed (no device, or stopping), 1 executing or failed without a connection,
    // 2 rejected by the device, 3 done.
    uint8_t CommandStatus = 0;
    std::unique_ptr<TReceiveVariables> Received;

protected:
    void Execute() override;
    void DoTerminate() override { Wake(); }

private:
    friend class TPollScheduler;
    friend class TPollWorker;

    // One report for each of the thread's devices whose ReqwestInterval is 0 or below (polled
    // every TDevice::FallbackPollIntervalMs), when the thread starts.
    void ReportFallbackIntervals();
    // The loop that polls one device after another (PollConcurrency 1, or a single device).
    void RunSequential();
    // Looks the block tag up (once) and reads it; its value 0 enables the device, any other
    // value disables it. Called under TagLock.
    void CheckBlockTag(TDevice& device, const TPollContext& context);
    // Whether the device may be commanded now: its Enabled after a fresh look at its block tag.
    bool DeviceEnabled(TDevice& device);
    // The window's texts and the shared terminal section for a disabled device.
    void PublishDisabled(const TDeviceListItem& entry);
    void WriteTerminalSection(const TDeviceListItem& entry, const std::string& text);
    // The command terminal's closing lines and their hand-over to the window.
    void CloseCommand(TDeviceListItem& entry, uint32_t startTick);
    void FlushUnderLock();
    // A due device's poll (its connection from connectionList), then what the window and the
    // shared terminal show of it, then its AfterCycle; the poll's result.
    bool PollAndPublish(TDeviceListItem& entry, TDeviceList& connectionList,
                        const TPollContext& context);
    // Whether the server window (its selected device) or the shared terminal (its owner) shows
    // the device now: only then is its poll's terminal frame built.
    static bool Shown(const TDevice& device);
    // LastPollTick from LastPollTime, for a loop that schedules by the tick count (a wall clock
    // that is set or slewed then moves no poll); the whole milliseconds since that poll start.
    static int32_t TakeOverPollTime(TDeviceListItem& entry);
    // Whole milliseconds since the entry's last poll start, by the tick count.
    static int32_t ElapsedSinceLastPoll(const TDeviceListItem& entry);
    // The entry's poll starts now: LastPollTime, LastPollTick and LastInterval.
    static void MarkPollStart(TDeviceListItem& entry, int32_t elapsed);

    platform::TEvent FWake;
    // Filled by the one-after-another pass: ms until the next enabled device is due (-1: none),
    // and whether a block tag or a disabled device asks to be looked at again soon.
    int32_t FNextDueMs = -1;
    bool FBlockWatch = false;
    std::unique_ptr<TPollScheduler> FScheduler;
};
