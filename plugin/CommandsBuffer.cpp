// The command buffer: commands from the kernel's data blocks, posted to the shared queue one
// device at a time.
#include "plugin/CommandsBuffer.h"

#include "core/intercom/CommandQueue.h"
#include "kernel/PluginInterface.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The memcpy in MoveToShared copies a whole TRoutingBlock into the record starting at DeviceName,
// so these checks make sure every routing field lands on the record field of the same name. A
// layout change in either struct then fails to compile instead of silently shifting bytes.
static_assert(offsetof(TCommandRecord, DeviceName) + sizeof(TRoutingBlock) ==
                  offsetof(TCommandRecord, Value),
              "the routing block fills the command record from DeviceName to Segment");
static_assert(offsetof(TCommandRecord, DeviceAddress) - offsetof(TCommandRecord, DeviceName) ==
              offsetof(TRoutingBlock, DeviceAddress));
static_assert(offsetof(TCommandRecord, Address) - offsetof(TCommandRecord, DeviceName) ==
              offsetof(TRoutingBlock, Address));
static_assert(offsetof(TCommandRecord, Segment) - offsetof(TCommandRecord, DeviceName) ==
              offsetof(TRoutingBlock, Segment));

// FTags is held by reference, so the bound-tag table must outlive the buffer.
TCommandsBuffer::TCommandsBuffer(const TDRVVariableList& tags) : FTags(tags) {}

TCommandsBuffer::~TCommandsBuffer() {
    FreeAll();
}

void TCommandsBuffer::FreeItem(void* item) {
    delete static_cast<TBufferedCommand*>(item);
}

bool TCommandsBuffer::AddFromBlock(const void* block, int32_t number) {
    platform::TLock lock(Lock);
    if (block == nullptr || number == 0) {
        return true;
    }
    // The block's own Count is believed only as far as the caller says the block reaches.
    const auto* header = static_cast<const TDataBlockHeader*>(block);
    // For example, a header Count of 10 with number 4 reads 4 items, and a negative Count or
    // number reads none.
    const int32_t count = std::clamp(header->Count.Get(), 0, std::max(number, 0));
    bool result = true;
    for (int32_t i = 0; i < count; ++i) {
        const TDataBlockItem* item = DataBlockItemAt(block, i);
        const TBoundTag* tag = FTags.FindById(item->TagId.Get());
        if (tag == nullptr) {
            result = false;
            continue;
        }
        auto command = std::make_unique<TBufferedCommand>();
        command->TagId = item->TagId.Get();
        command->Routing = tag->Routing;
        command->Value = item->Value.Get();
        command->Value2 = item->Value2.Get();
        command->TimeOfDay = item->TimeOfDay.Get();
        command->Day = item->Day.Get();
        // The limit refuses only tags not yet held: a command for a buffered tag replaces that
        // tag's entry, so the count does not grow.
        if (Count() >= MaxKept && !Holds(command->TagId)) {
            // A copy is kept and the unique_ptr frees the original when the iteration ends.
            FRefused.push_back(*command);
            continue;
        }
        // Ownership passes to the array here.
        AddReplacing(command.release());
    }
    return result;
}

bool TCommandsBuffer::Holds(int32_t tagId) const {
    for (int32_t index = 0; index < Count(); ++index) {
        if (Command(index)->TagId == tagId) {
            return true;
        }
    }
    return false;
}

// This runs without taking Lock, so the caller must hold it. The loop walks from the end so that
// AtFree does not shift the indices still to be visited. Because it walks from newest to oldest,
// Value2 ends up taken from the oldest match: with the tag at indexes 1 and 3, index 3 is copied
// first and index 1 last.
void TCommandsBuffer::AddReplacing(TBufferedCommand* command) {
    for (int32_t index = Count() - 1; index >= 0; --index) {
        if (Command(index)->TagId == command->TagId) {
            command->Value2 = Command(index)->Value2;
            AtFree(index);
        }
    }
    Insert(command);
}

std::vector<TBufferedCommand> TCommandsBuffer::TakeRefused() {
    platform::TLock lock(Lock);
    std::vector<TBufferedCommand> refused;
    // The swap leaves FRefused empty, so each refused command is returned once.
    refused.swap(FRefused);
    return refused;
}

int32_t TCommandsBuffer::LockedCount() {
    platform::TLock lock(Lock);
    return Count();
}

bool TCommandsBuffer::MoveToShared(TCommandsList* queue) {
    // These checks read the queue before Lock is taken.
    if (queue == nullptr || !queue->IsAttached() || queue->GetState() != CommandIdle ||
        queue->Count() != 0) {
        return false;
    }
    platform::TLock lock(Lock);
    std::string name;
    int32_t deviceAddress = -1;
    int32_t posted = 0;
    // The loop also stops when the queue holds CommandCapacity records.
    while (Count() > 0 && queue->Count() < CommandCapacity) {
        const TBufferedCommand* command = Command(0);
        const std::string prefix = command->Routing.Prefix.Get();
        const int32_t address = command->Routing.DeviceAddress.Get();
        if (posted == 0) {
            name = prefix;
            deviceAddress = address;
        } else if (prefix != name || address != deviceAddress) {
            // One batch serves one device: the server hands it to the polling thread of the
            // queue's prefix and address, which would drop another device's commands.
            break;
        }
        // The record is zero-initialised, so any field not set below stays zero.
        TCommandRecord record{};
        record.TagId.Set(command->TagId);
        std::memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(TCommandRecord, DeviceName),
                    &command->Routing, sizeof(TRoutingBlock));
        record.Value.Set(command->Value);
        record.Value2.Set(command->Value2);
        if (!queue->Add(record)) {
            break;
        }
        // The command is freed only after Add succeeded, so a command the queue refuses stays
        // buffered for a later call.
        AtFree(0);
        ++posted;
    }
    if (posted == 0) {
        queue->Reset();
        return false;
    }
    // The name is the first posted command's prefix, and every other posted command shares it.
    queue->SetDeviceName(name);
    return true;
}
