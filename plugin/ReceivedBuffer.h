// TReceivedBuffer: the data block of tag values on their way to the kernel, delivered
// synchronously to the kernel's window; and the static pass that fills it from the shared block.
#pragma once

#include "kernel/PluginInterface.h"

#include "platform/WindowMessages.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TDriverErrorClass;
class TDMLVariablesList;

// Used by the driver thread only. The busy byte guards against a re-entrant Put or Flush (a
// message handled while SendMessage waits for the kernel).
class TReceivedBuffer {
public:
    // reporter may be null.
    TReceivedBuffer(platform::HWND hostWindow, uint32_t messageId, int32_t driverId,
                    TDriverErrorClass* reporter);

    // Items the block holds at most, and items dropped at once when a full block cannot be
    // delivered. Tests may lower them (the block grows by itself when Capacity is raised).
    int32_t Capacity = 1204;
    int32_t DropStep = 100;
    // How long Put and Flush wait for the busy byte, in 5 ms steps.
    uint32_t BusyTimeoutMs = 3000;

    platform::HWND HostWindow;
    uint32_t MessageId;
    int32_t DriverId;

    // Block DriverId := DriverId, Count := 0.
    void Reset();
    // Appends the item; a full block is first made room in (MakeRoom). False when still full.
    bool Append(const TDataBlockItem& item);
    // Delivers the block; when the kernel does not take it, drops the oldest DropStep items
    // (or, when DropStep ≥ Capacity, reports "Buffer overflow" and empties the block). True.
    bool MakeRoom();
    // SendMessage (HostWindow, MessageId, 2002, block): true and an empty block when the kernel
    // answered 2002; otherwise false and the block unchanged.
    bool Send();
    // Appends (tagId, value, value, now) under the busy byte; false when the byte could not be
    // taken within BusyTimeoutMs, when the block stayed full, or on an exception.
    bool Put(int32_t tagId, float value);
    // Delivers what the block holds: true when it is empty or was taken; false when the kernel
    // did not take it (the block is kept) or the busy byte could not be taken. Without a kernel
    // window or message the block is reported and emptied: true.
    bool Flush();

    int32_t Count() const;
    const uint8_t* Block() const { return FBlock.data(); }

    // The static pass: every static record whose value moved from the value last sent by at
    // least its dead band (and by more than 0) is queued and marked sent. A value that could
    // not be queued is not marked, so that it is sent on a later pass. True.
    bool CollectStatic(TDMLVariablesList& section);

private:
    bool TakeBusy();
    void ReleaseBusy() { FBusy.store(0, std::memory_order_release); }
    void ReportText(int32_t code, const std::string& text) const;
    void SetCount(int32_t count);

    std::vector<uint8_t> FBlock;
    std::atomic<uint8_t> FBusy{0};
    TDriverErrorClass* FReporter;
};
