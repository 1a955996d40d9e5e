// The channel to the shared block: creating, opening and copying the block, and attaching the
// section objects at their offsets.
#include "core/intercom/IntercomInterface.h"

#include "platform/Doorbell.h"
#include "platform/SharedMemory.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <cstring>

using namespace intercom;

namespace {

// This is the static section's Count within the block, after the 777-byte header and the 8864-byte
// server state.
constexpr size_t StaticCountAt =
    TVantorelixInfo::SectionSize + TServerData::SectionSize + offsetof(TDMLVariablesHeader, Count);

// Where the busy bytes of a block with `records` static records are.
std::vector<size_t> BusyOffsets(int32_t records) {
    // BlockSize(records) - FixedBlockSize is the 777 × N bytes of static records. With N = 2 the
    // error section starts at 1554 + 777 + 8864 + 264 = 11459, and the first terminal at 11459 +
    // 27488 + 263684 + 9584 = 312215.
    const size_t errors = BlockSize(records) - FixedBlockSize + TVantorelixInfo::SectionSize +
                          TServerData::SectionSize + TDMLVariablesList::HeaderSize;
    const size_t terminal = errors + TServerErrorList::SectionSize +
                            TDynemicVariablesList::SectionSize + TCommandsList::SectionSize;
    const size_t terminalBusy = offsetof(TTerminalLayout, Busy);
    // There are four busy bytes: the error section's, and one in each of the three terminals,
    // placed 56816 bytes apart.
    return {errors + offsetof(TServerErrorListLayout, Busy), terminal + terminalBusy,
            terminal + TTerminalClass::SectionSize + terminalBusy,
            terminal + 2 * TTerminalClass::SectionSize + terminalBusy};
}

} // namespace

int32_t StaticRecordsFor(size_t blockSize, int32_t storedCount) {
    if (blockSize < FixedBlockSize) {
        return -1;
    }
    const size_t spare = blockSize - FixedBlockSize;
    const size_t fits =
        std::min(spare / size_t(TDMLVariablesList::RecordSize), size_t(MaxStaticCapacity));
    // An exact fit gives N from the size alone: a spare of 2331 is 3 × 777, so 3. A spare of 2400
    // leaves 69 over, so the stored Count is used, clamped to 0..3.
    if (spare % size_t(TDMLVariablesList::RecordSize) == 0) {
        return int32_t(fits);
    }
    return std::clamp(storedCount, 0, int32_t(fits));
}

TIntercomInterface::TIntercomInterface(bool creator, int32_t staticCapacity)
    : StaticTags(staticCapacity), DynamicTags(creator), Commands(creator), FIsCreator(creator) {}

// The sections are detached, in Inspect mode so nothing is written, and both bells are cleared
// before the mapping goes. This leaves no section holding an address into the unmapped view.
TIntercomInterface::~TIntercomInterface() {
    AttachAll(nullptr, 0, TAttachMode::Inspect);
    Commands.SetBell(nullptr);
    DynamicTags.SetBell(nullptr);
    FMapping.reset();
}

std::unique_ptr<TIntercomInterface> TIntercomInterface::Unmapped(bool creator) {
    return std::unique_ptr<TIntercomInterface>(new TIntercomInterface(creator, 0));
}

// The sections lie back to back, each at the sum of the sizes before it; the static section's size
// depends on its capacity. With a null view every section is detached and FViewSize is 0.
void TIntercomInterface::AttachAll(uint8_t* view, size_t size, TAttachMode mode) {
    FView = view;
    FViewSize = view ? size : 0;
    TIntercomSection* sections[] = {&Info,     &ServerData,       &StaticTags,
                                    &Errors,   &DynamicTags,      &Commands,
                                    &Terminal, &CommandsTerminal, &RemoteTerminal};
    size_t offset = 0;
    for (TIntercomSection* section : sections) {
        uint8_t* address = view ? view + offset : nullptr;
        if (mode == TAttachMode::Inspect) {
            section->Inspect(address);
        } else {
            section->Attach(address, mode == TAttachMode::Create);
        }
        offset += size_t(section->Size());
    }
    // Only the Open channel writes the sequence; Create and Inspect channels read it. Without a
    // view the tag sections get no sequence.
    ValueSequence.Attach(ServerData.ValueSequenceWord(), mode == TAttachMode::Open
                                                             ? TValueSequence::TRole::Writer
                                                             : TValueSequence::TRole::Reader);
    StaticTags.SetSequence(view ? &ValueSequence : nullptr);
    DynamicTags.SetSequence(view ? &ValueSequence : nullptr);
}

std::unique_ptr<TIntercomInterface> TIntercomInterface::Create(const std::string& name,
                                                               int32_t staticCapacity) {
    if (staticCapacity < 0) {
        staticCapacity = 0;
    }
    // This unmapped creator channel is what every failure below returns.
    auto channel = Unmapped(true);
    if (staticCapacity > MaxStaticCapacity) {
        return channel;
    }
    auto mapping = platform::TSharedMemory::Create(name, BlockSize(staticCapacity));
    // The mapping may be larger than asked for, but never smaller.
    if (!mapping || mapping->Data() == nullptr || mapping->Size() < BlockSize(staticCapacity)) {
        return channel;
    }
    // The unmapped channel is replaced only once memory exists. The sections are initialised
    // before the doorbell is made, and both the queue and the dynamic tags get the bell.
    channel.reset(new TIntercomInterface(true, staticCapacity));
    channel->FMapping = std::move(mapping);
    channel->AttachAll(channel->FMapping->Data(), channel->FMapping->Size(), TAttachMode::Create);
    channel->FBell = platform::TDoorbell::Create(name);
    channel->Commands.SetBell(channel->FBell.get());
    channel->DynamicTags.SetBell(channel->FBell.get());
    return channel;
}

std::unique_ptr<TIntercomInterface> TIntercomInterface::Create(const std::string& name) {
    auto mapping = platform::TSharedMemory::Open(name, false);
    if (!mapping || mapping->Data() == nullptr) {
        return Unmapped(false);
    }
    uint8_t* view = mapping->Data();
    const size_t size = mapping->Size();
    // OverMemory derives the static capacity from the size and the stored Count. If it fails, the
    // mapping is released on return and the unmapped channel comes back.
    auto channel = OverMemory(view, size, TAttachMode::Open);
    if (channel->IsMapped()) {
        channel->FMapping = std::move(mapping);
        channel->FBell = platform::TDoorbell::Open(name);
        channel->Commands.SetBell(channel->FBell.get());
        channel->DynamicTags.SetBell(channel->FBell.get());
    }
    return channel;
}

std::unique_ptr<TIntercomInterface> TIntercomInterface::Inspect(const std::string& name) {
    auto mapping = platform::TSharedMemory::Open(name, true);
    if (!mapping || mapping->Data() == nullptr || mapping->Size() < FixedBlockSize) {
        return Unmapped(false);
    }
    const uint8_t* live = mapping->Data();
    const size_t size = mapping->Size();
    std::vector<uint8_t> copy(size);
    // The record count is read from the live block before the copy, to locate its busy bytes.
    const int32_t records = StaticRecordsFor(size, LoadInt32(live + StaticCountAt));
    // Copy while no section is being written, so that no text is caught half written; a byte
    // held longer than the wait (a dead peer) still gets its copy.
    const uint32_t start = platform::GetTickCount();
    // The loop polls the busy bytes and copies as soon as none is set, or after 40 attempts or 200
    // ticks, whichever comes first.
    for (int attempt = 0;; ++attempt) {
        bool busy = false;
        for (size_t at : BusyOffsets(records)) {
            busy = busy || LoadByte(live + at) != 0;
        }
        if (!busy || attempt >= 40 || platform::TicksSince(start) > 200) {
            std::memcpy(copy.data(), live, size);
            break;
        }
        platform::Sleep(BusyPollIntervalMs);
    }
    // The read-only mapping is released once the copy exists; the channel attaches over the copy
    // only.
    mapping.reset();
    auto channel = OverMemory(copy.data(), copy.size(), TAttachMode::Inspect);
    if (channel->IsMapped()) {
        channel->FCopy = std::move(copy); // the vector's buffer stays where it is
    }
    return channel;
}

std::unique_ptr<TIntercomInterface> TIntercomInterface::OverMemory(uint8_t* view, size_t size,
                                                                   TAttachMode mode,
                                                                   int32_t staticCapacity) {
    const bool creator = mode == TAttachMode::Create;
    if (view == nullptr) {
        return Unmapped(creator);
    }
    int32_t records = staticCapacity;
    if (creator) {
        // Only Create takes the given capacity, and it must lie in 0..MaxStaticCapacity and fit
        // the memory. Open and Inspect derive it from the memory, as for an opened block.
        if (records < 0 || records > MaxStaticCapacity || size < BlockSize(records)) {
            return Unmapped(creator);
        }
    } else {
        if (size < FixedBlockSize) {
            return Unmapped(creator);
        }
        records = StaticRecordsFor(size, LoadInt32(view + StaticCountAt));
    }
    auto channel = std::unique_ptr<TIntercomInterface>(new TIntercomInterface(creator, records));
    channel->AttachAll(view, size, mode);
    return channel;
}
