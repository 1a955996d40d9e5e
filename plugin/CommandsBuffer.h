// TCommandsBuffer: the kernel's commands between DLMWriteDataDrv and the shared command queue.
#pragma once

#include "core/collections/Collections.h"
#include "plugin/TagBinding.h"

#include "platform/Thread.h"

#include <cstdint>
#include <vector>

class TCommandsList;

// One command of the kernel with the routing of its tag.
struct TBufferedCommand {
    int32_t TagId = 0;
    TRoutingBlock Routing{};
    float Value = 0;
    float Value2 = 0;
    int32_t TimeOfDay = 0;
    int32_t Day = 0;
};

// Owns its items. Shared by the kernel's thread (AddFromBlock) and the driver thread
// (MoveToShared, TakeRefused, LockedCount): these take Lock; the other operations are the
// caller's to lock.
class TCommandsBuffer : public TBaseArray {
public:
    // Commands kept at most; a command for another tag beyond them is refused (TakeRefused).
    static constexpr int32_t MaxKept = 4096;

    // tags: the bound-tag table, no longer changed while the buffer is in use.
    explicit TCommandsBuffer(const TDRVVariableList& tags);
    ~TCommandsBuffer() override;

    void FreeItem(void* item) override;

    platform::TCriticalSection Lock;

    // Buffers every item of a data block (header, then Count items, of which the caller says
    // the block holds number) with the routing of its bound tag, under Lock. False when an item's
    // tag is not bound (the others are buffered). A null block or a number of 0 buffers nothing:
    // true. A command for a tag not yet buffered while MaxKept are is not buffered but kept
    // for TakeRefused (the result stays true: the kernel learns it from the tags).
    bool AddFromBlock(const void* block, int32_t number);
    // Removes and frees every buffered command of the same tag, then appends command (owned).
    // The appended command keeps the old value (Value2) of the first one it replaces: the tag's
    // value before the writes that were merged.
    void AddReplacing(TBufferedCommand* command);
    // The commands refused since the last call, oldest first (under Lock).
    std::vector<TBufferedCommand> TakeRefused();
    // Count under Lock.
    int32_t LockedCount();
    // Posts the oldest buffered commands of one device (the first command's prefix and device
    // address, in buffer order up to the first command of another device, at most 16) into the
    // idle, empty queue and names its device. False (nothing posted, the queue reset) when
    // nothing could be posted; false without touching anything when queue is null or unmapped,
    // or not idle and empty. The caller commits the queue.
    bool MoveToShared(TCommandsList* queue);
    TBufferedCommand* Command(int32_t index) const {
        return static_cast<TBufferedCommand*>(At(index));
    }

private:
    bool Holds(int32_t tagId) const;

    const TDRVVariableList& FTags;
    std::vector<TBufferedCommand> FRefused;
};
