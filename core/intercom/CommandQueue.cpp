// The command queue section of the shared block.
#include "core/intercom/CommandQueue.h"

#include "platform/AnsiText.h"
#include "platform/Doorbell.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <cstring>

using namespace intercom;

namespace {
// Byte offsets of the section's fields, used with the Load and Store helpers on the raw view; for
// example StateAt is 532 and CommandsAt is 536.
constexpr size_t DeviceNameAt = offsetof(TCommandsListLayout, DeviceName);
constexpr size_t DeviceAddressAt = offsetof(TCommandsListLayout, DeviceAddress);
constexpr size_t BatchNumberAt = offsetof(TCommandsListLayout, BatchNumber);
constexpr size_t TimeAt = offsetof(TCommandsListLayout, Time);
constexpr size_t CountAt = offsetof(TCommandsListLayout, Count);
constexpr size_t StateAt = offsetof(TCommandsListLayout, State);
constexpr size_t CommandsAt = offsetof(TCommandsListLayout, Commands);
} // namespace

// Count comes from shared memory and may hold any value, so it is clamped before use as an index:
// a stored -3 gives 0 and a stored 40 gives 16.
int32_t TCommandsListLayout::UsedCount() const {
    return std::clamp(Count.Get(), 0, CommandCapacity);
}

// Only the object built with initialise resets the queue, and only when the caller also asks for
// it and there is memory; attaching null just detaches.
void TCommandsList::Attach(uint8_t* address, bool initialise) {
    FAddress = address;
    if (address != nullptr && initialise && FInitialiseOnAttach) {
        Reset();
    }
}

bool TCommandsList::Reset() {
    if (FAddress == nullptr) {
        return false;
    }
    // The state goes to idle before anything is cleared, so that a polling thread never takes
    // a posted queue whose fields are half cleared.
    // The state byte itself is only ever stored whole, never cleared with the rest: the
    // other side reads it at any moment.
    StoreByte(FAddress + StateAt, CommandIdle);
    // The first clear covers bytes 0 to 531 and the second covers 533 to 9583, so the idle value
    // stored just above survives.
    std::memset(FAddress, 0, StateAt);
    std::memset(FAddress + StateAt + 1, 0, SectionSize - StateAt - 1);
    StoreShortString(FAddress, MagicText);
    StoreShortString(FAddress + DeviceNameAt, {});
    // -1 marks that no device is queued; Add overwrites it with each command's address.
    StoreInt32(FAddress + DeviceAddressAt, -1);
    StoreFloat64(FAddress + TimeAt, platform::Now());
    return true;
}

bool TCommandsList::Add(const TCommandRecord& command) {
    if (FAddress == nullptr) {
        return false;
    }
    // A negative Count, or one already at 16, refuses the command, so slot 16 of the 17 is never
    // written. With count 5 the record goes to 536 + 5 × 532 = 3196 and Count becomes 6.
    const int32_t count = LoadInt32(FAddress + CountAt);
    if (count < 0 || count >= CommandCapacity) {
        return false;
    }
    std::memcpy(FAddress + CommandsAt + size_t(count) * sizeof(TCommandRecord), &command,
                sizeof(command));
    // Count is raised only after the record is copied, and DeviceAddress ends up as the last added
    // command's address.
    StoreInt32(FAddress + CountAt, count + 1);
    StoreInt32(FAddress + DeviceAddressAt, command.DeviceAddress.Get());
    return true;
}

void TCommandsList::SetDeviceName(std::string_view name) {
    if (FAddress) {
        StoreShortString(FAddress + DeviceNameAt, name);
    }
}

void TCommandsList::SetBatchNumber(uint32_t number) {
    if (FAddress) {
        StoreUInt32(FAddress + BatchNumberAt, number);
    }
}

uint32_t TCommandsList::GetBatchNumber() const {
    return FAddress ? LoadUInt32(FAddress + BatchNumberAt) : 0;
}

std::string TCommandsList::GetDeviceName() const {
    return FAddress ? platform::AnsiUpperCase(LoadShortString(FAddress + DeviceNameAt))
                    : std::string();
}

bool TCommandsList::Commit() {
    if (FAddress == nullptr) {
        return false;
    }
    if (LoadInt32(FAddress + CountAt) > 0) {
        StoreFloat64(FAddress + TimeAt, platform::Now());
        // Release order: the commands written before are visible to whoever sees state 1.
        StoreByte(FAddress + StateAt, CommandPosted);
        // The bell rings after the state is stored, so a thread woken by it finds the queue
        // posted.
        if (FBell != nullptr) {
            FBell->Ring(BellServerSlot);
        }
        return true;
    }
    // An empty queue is never posted: it is put back to a clean idle state and the caller gets
    // false.
    Reset();
    return false;
}

bool TCommandsList::Snapshot(TCommandsListLayout& copy) const {
    if (FAddress == nullptr) {
        std::memset(&copy, 0, sizeof(copy));
        return false;
    }
    std::memcpy(&copy, FAddress, sizeof(copy));
    return true;
}

int32_t TCommandsList::Count() const {
    // This is the same clamp as UsedCount, applied to the live block.
    return FAddress ? std::clamp(LoadInt32(FAddress + CountAt), 0, CommandCapacity) : 0;
}

int32_t TCommandsList::GetDeviceAddress() const {
    return FAddress ? LoadInt32(FAddress + DeviceAddressAt) : -1;
}

uint8_t TCommandsList::GetState() const {
    return FAddress ? LoadByte(FAddress + StateAt) : 0;
}

void TCommandsList::SetState(uint8_t state) {
    if (FAddress) {
        StoreByte(FAddress + StateAt, state);
        // Only the done state rings the plug-in's slot; other states are stored silently.
        if (state == CommandDone && FBell != nullptr) {
            FBell->Ring(BellPluginSlot);
        }
    }
}

bool TCommandsList::ExchangeState(uint8_t expected, uint8_t desired) {
    const bool exchanged =
        FAddress != nullptr && CompareExchangeByte(FAddress + StateAt, expected, desired);
    // Only the caller whose exchange succeeded rings, so one batch marked done wakes the plug-in
    // once.
    if (exchanged && desired == CommandDone && FBell != nullptr) {
        FBell->Ring(BellPluginSlot);
    }
    return exchanged;
}

double TCommandsList::GetTime() const {
    return FAddress ? LoadFloat64(FAddress + TimeAt) : platform::Now();
}
