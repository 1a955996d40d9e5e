// The list of polling threads.
#include "core/polling/ThreadsList.h"

#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/intercom/IntercomInterface.h"
#include "core/polling/DeviceThread.h"
#include "core/polling/PollingMessages.h"
#include "core/polling/ServerRuntime.h"
#include "platform/AnsiText.h"
#include "platform/Doorbell.h"
#include "platform/Thread.h"

#include <memory>
#include <string>

namespace {

// Compares each device with those before it, by DeviceAddress and by routing prefix upper-cased
// and trimmed, so "ab " and "AB" match; null devices are skipped. Duplicates are only reported,
// and both devices stay in the list.
void ReportDuplicateAddresses(const TDeviceList& devices) {
    for (int32_t j = 1; j < devices.Count(); ++j) {
        const TDevice* device = devices.Device(j);
        if (device == nullptr) {
            continue;
        }
        const std::string prefix = platform::Trim(platform::AnsiUpperCase(device->RoutingPrefix));
        for (int32_t i = 0; i < j; ++i) {
            const TDevice* earlier = devices.Device(i);
            if (earlier != nullptr && earlier->DeviceAddress == device->DeviceAddress &&
                platform::Trim(platform::AnsiUpperCase(earlier->RoutingPrefix)) == prefix) {
                ServerRuntime().ReportText(
                    -2, PollingMessages().DuplicateDevice + earlier->DeviceName + ", " +
                            device->DeviceName + " (" + prefix +
                            ": DEVICE=" + std::to_string(device->DeviceAddress) + ")");
                // Only the first earlier match is reported: with three devices sharing prefix and
                // address, the second and third are each reported once, both against the first.
                break;
            }
        }
    }
}

} // namespace

// Waits on the channel's doorbell and wakes every polling thread when it rings.
class TBellWatcher : public platform::TThread {
public:
    TBellWatcher(TThreadsList& threads, platform::TDoorbell& bell)
        : FThreads(threads), FBell(bell) {}
    ~TBellWatcher() override {
        Terminate();
        WaitFor(platform::INFINITE);
    }

protected:
    // The value is read before the first wait, and a ring is found by comparing values rather than
    // by how Wait returns, so a ring between two waits is still seen, at the latest after the
    // timeout.
    void Execute() override {
        uint32_t seen = FBell.Value();
        while (!Terminated()) {
            // Bounded, so that a stop is seen even without a ring.
            FBell.Wait(seen, 1000);
            const uint32_t now = FBell.Value();
            if (now != seen) {
                seen = now;
                for (int32_t i = 0; i < FThreads.Count(); ++i) {
                    FThreads.Thread(i)->Wake();
                }
            }
        }
    }
    void DoTerminate() override {
        // Ringing wakes the watcher at once; the threads it wakes only look for work.
        FBell.Ring();
    }

private:
    TThreadsList& FThreads;
    platform::TDoorbell& FBell;
};

TThreadsList::TThreadsList() = default;

// The watcher goes first because it wakes the threads of this list, so it must end before FreeAll
// deletes them.
TThreadsList::~TThreadsList() {
    StopWatcher();
    FreeAll();
}

// BellWatched is cleared before the watcher ends, so from then on the threads cap their waits
// instead of relying on a ring.
void TThreadsList::StopWatcher() {
    if (FWatcher) {
        for (int32_t i = 0; i < Count(); ++i) {
            Thread(i)->BellWatched = false;
        }
        FWatcher.reset();
    }
}

void TThreadsList::FreeItem(void* item) {
    auto* thread = static_cast<TDeviceThread*>(item);
    if (thread == nullptr) {
        return;
    }
    if (!thread->Terminated()) {
        thread->Terminate();
    }
    thread->WaitFor(StopWaitMs);
    delete thread;
}

// Devices are taken from a copy, so the caller's list is left as it is. Each new thread must
// remove the devices it takes from remaining; if one removes none, the rest get no thread.
void TThreadsList::CreateThreads(const TDeviceList& devices, bool perPort) {
    ReportDuplicateAddresses(devices);
    std::unique_ptr<TDeviceList> remaining(devices.Driver().CreateDeviceList());
    remaining->Assign(devices);
    while (remaining->Count() > 0) {
        const int32_t before = remaining->Count();
        Insert(CreateThread(*remaining, perPort));
        if (remaining->Count() >= before) {
            break; // a thread class that takes nothing would loop for ever
        }
    }
}

TDeviceThread* TThreadsList::CreateThread(TDeviceList& remaining, bool perPort) {
    return new TDeviceThread(remaining, perPort, PollConcurrency);
}

// The watcher starts at most once, and only with a channel that has a bell. BellWatched is set
// only after it runs, so a watcher that fails to start leaves the threads on their bounded waits.
void TThreadsList::ResumeAll() {
    TIntercomInterface* channel = ServerRuntime().Channel.load();
    if (!FWatcher && Count() > 0 && channel != nullptr && channel->Bell() != nullptr) {
        auto watcher = std::make_unique<TBellWatcher>(*this, *channel->Bell());
        if (watcher->Resume()) {
            FWatcher = std::move(watcher);
            for (int32_t i = 0; i < Count(); ++i) {
                Thread(i)->BellWatched = true;
            }
        }
    }
    for (int32_t i = 0; i < Count(); ++i) {
        Thread(i)->Resume();
    }
    Running = true;
}

// Threads are stopped, not freed: they stay in the list until FreeAll.
void TThreadsList::StopAll() {
    StopWatcher();
    for (int32_t i = 0; i < Count(); ++i) {
        Thread(i)->Terminate();
    }
    // All are told first, so their last passes end together; then each is waited for.
    for (int32_t i = 0; i < Count(); ++i) {
        Thread(i)->WaitFor(StopWaitMs);
    }
    Running = false;
}
