// The command hand-over with the shared command section.
#include "core/polling/DeviceCommands.h"

#include "core/driver/DeviceList.h"
#include "core/intercom/IntercomInterface.h"
#include "core/polling/ServerRuntime.h"
#include "platform/AnsiText.h"

#include <memory>
#include <mutex>

namespace {

// Serialises the take (1 -> 2) and the acknowledgement (2 -> 3) of all polling threads.
std::mutex& HandOverLock() {
    static std::mutex lock;
    return lock;
}

TIntercomInterface* Channel() {
    TIntercomInterface* channel = ServerRuntime().Channel.load();
    return channel != nullptr && channel->IsMapped() ? channel : nullptr;
}

std::string TargetPrefix(const TCommandsList& section) {
    return platform::Trim(section.GetDeviceName());
}

} // namespace

int32_t PendingCommandDevice(const TDeviceList& devices) {
    const TIntercomInterface* channel = Channel();
    if (channel == nullptr || channel->Commands.Count() == 0 ||
        channel->Commands.GetState() != CommandPosted) {
        return -1;
    }
    const std::string target = TargetPrefix(channel->Commands);
    const int32_t address = channel->Commands.GetDeviceAddress();
    for (int32_t i = 0; i < devices.Count(); ++i) {
        const TDevice* device = devices.Device(i);
        if (device != nullptr && device->DeviceAddress == address &&
            platform::Trim(platform::AnsiUpperCase(device->RoutingPrefix)) == target) {
            return i;
        }
    }
    return -1;
}

void FetchCommands(TDeviceCommandsList& commands, std::string_view routingPrefix,
                   int32_t deviceAddress) {
    TIntercomInterface* channel = Channel();
    if (channel == nullptr || channel->Commands.Count() == 0) {
        return;
    }
    TCommandsList& section = channel->Commands;
    const std::string prefix = platform::Trim(platform::AnsiUpperCase(routingPrefix));
    if (section.GetState() != CommandPosted || section.GetDeviceAddress() != deviceAddress ||
        TargetPrefix(section) != prefix) {
        return;
    }
    std::lock_guard lock(HandOverLock());
    // Taken in one step: another thread, or the plug-in's reset, may have changed the state
    // since the test above.
    if (!section.ExchangeState(CommandPosted, CommandTaken)) {
        return;
    }
    // In state 2 the plug-in writes nothing but a reset on its time-out, so the copy is the
    // batch unless it shows another target (the batch tested above was reset and another one
    // posted before the exchange) or another state (reset while copying).
    auto copy = std::make_unique<TCommandsListLayout>();
    section.Snapshot(*copy);
    if (section.GetState() != CommandTaken) {
        return;
    }
    if (copy->DeviceAddress.Get() != deviceAddress ||
        platform::Trim(platform::AnsiUpperCase(copy->DeviceName.Get())) != prefix) {
        section.ExchangeState(CommandTaken, CommandPosted); // not ours: back to its thread
        return;
    }
    // What is left of an earlier batch was withdrawn by the plug-in: a new batch is only posted
    // after the earlier one was timed out or done.
    commands.FreeAll();
    commands.Snapshot = *copy;
    const int32_t count = copy->UsedCount();
    for (int32_t i = 0; i < count; ++i) {
        commands.Insert(new TCommandRecord(copy->Commands[i]));
    }
}

void AcknowledgeCommands(TDeviceCommandsList& commands) {
    TIntercomInterface* channel = Channel();
    if (channel == nullptr) {
        return;
    }
    std::lock_guard lock(HandOverLock());
    // No thread of this process can take another batch (state 2) between the test of the
    // number and the exchange; the plug-in only ever moves the state away from 2.
    if (channel->Commands.GetBatchNumber() == commands.Snapshot.BatchNumber.Get() &&
        channel->Commands.ExchangeState(CommandTaken, CommandDone)) {
        commands.AckPending = false;
    }
}

bool BatchStillTaken(const TDeviceCommandsList& commands) {
    const TIntercomInterface* channel = Channel();
    return channel != nullptr && channel->Commands.GetState() == CommandTaken &&
           channel->Commands.GetBatchNumber() == commands.Snapshot.BatchNumber.Get();
}
