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
//
// A block is sent with a bound (SendTimeoutMs). When the kernel's window does not answer in
// time the block is given up: its values are lost and reported once, and the buffer goes on
// with a new, empty block. If the window's procedure had already taken the given-up block, that
// memory stays reserved, untouched, until the procedure has returned, and no further block is
// sent meanwhile (Send answers false as for a kernel that does not take blocks). That wait has
// been reported with the block: FlushBlock tells it from a refusal, and the static pass leaves
// the values where they are (not queued, not marked sent) until the procedure has returned.
class TReceivedBuffer {
public:
    // reporter may be null.
    TReceivedBuffer(platform::HWND hostWindow, uint32_t messageId, int32_t driverId,
                    TDriverErrorClass* reporter);
    // A given-up block whose handler still runs outlives the buffer until the handler returns.
    ~TReceivedBuffer();
    TReceivedBuffer(const TReceivedBuffer&) = delete;
    TReceivedBuffer& operator=(const TReceivedBuffer&) = delete;

    // Items the block holds at most, and items dropped at once when a full block cannot be
    // delivered. Tests may lower them (the block grows by itself when Capacity is raised).
    int32_t Capacity = 1204;
    int32_t DropStep = 100;
    // How long Put and Flush wait for the busy byte, in 5 ms steps.
    uint32_t BusyTimeoutMs = 3000;
    // How long one block waits for the kernel's window to answer.
    uint32_t SendTimeoutMs = 2000;

    platform::HWND HostWindow;
    uint32_t MessageId;
    int32_t DriverId;

    // Block DriverId := DriverId, Count := 0.
    void Reset();
    // Appends the item; a full block is first made room in (MakeRoom). False when still full.
    bool Append(const TDataBlockItem& item);
    // Delivers the block; when the kernel does not take it, drops the oldest DropStep items
    // (or, when DropStep ≥ Capacity, reports "Buffer overflow" and empties the block); a block
    // given up after the send's bound is empty already. True.
    bool MakeRoom();
    // SendMessage (HostWindow, MessageId, 2002, block) bounded by SendTimeoutMs: true and an
    // empty block when the kernel answered 2002. False otherwise: the block unchanged when the
    // kernel answered anything else, when the window is gone, or while a given-up block is
    // still being handled; an empty block (and one report, -29) when no answer came in time.
    bool Send();
    // Appends (tagId, value, value, now) under the busy byte; false when the byte could not be
    // taken within BusyTimeoutMs, when the block stayed full, or on an exception.
    bool Put(int32_t tagId, float value);
    // Delivers what the block holds: true when it is empty or was taken; false when the kernel
    // did not take it (the block is kept) or the busy byte could not be taken. Without a kernel
    // window or message the block is reported and emptied: true. A block given up because the
    // kernel's window did not answer in time has been reported by Send: true, nothing is kept.
    bool Flush();

    // What a flush came to. Waiting: nothing was sent because the kernel's window is still
    // handling a block given up earlier (already reported); the block is kept.
    enum class TFlushResult { Delivered, Refused, Waiting };
    // Flush, telling Waiting from Refused; Flush is true exactly for Delivered.
    TFlushResult FlushBlock();
    // True while a given-up block is still being handled by the kernel's window.
    bool Waiting();

    int32_t Count() const;
    const uint8_t* Block() const { return FBlock.data(); }

    // The static pass: every static record whose value moved from the value last sent by at
    // least its dead band (and by more than 0) is queued and marked sent. A value that could
    // not be queued is not marked, so that it is sent on a later pass. While the kernel's window
    // is still handling a given-up block (Waiting) nothing is queued: the records keep their
    // values unsent, and the first pass after the procedure has returned sends the current
    // ones. True.
    bool CollectStatic(TDMLVariablesList& section);

private:
    enum class TSendResult { Taken, Refused, Waiting, GivenUp };
    TSendResult SendBlock();
    // True when no given-up block is being handled any more (and its memory is released).
    bool ParkedReturned();
    bool TakeBusy();
    void ReleaseBusy() { FBusy.store(0, std::memory_order_release); }
    void ReportText(int32_t code, const std::string& text) const;
    void SetCount(int32_t count);

    std::vector<uint8_t> FBlock;
    // The given-up block the kernel's window may still be reading, and the flag of its handler.
    std::vector<uint8_t> FParked;
    platform::THandlingDone FParkedDone;
    std::atomic<uint8_t> FBusy{0};
    TDriverErrorClass* FReporter;
};
