// The received buffer: data blocks to the kernel's window, and the static pass.
#include "plugin/ReceivedBuffer.h"

#include "plugin/PluginTexts.h"

#include "core/collections/NeverDestroyed.h"
#include "core/errors/DriverError.h"
#include "core/intercom/StaticTags.h"
#include "platform/AnsiText.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t BusyPollMs = 5;

// "DLM::Ядро Vantorelix не ответило за <ms> мс: блок данных (<n> знач.) потерян."
std::string GivenUpText(uint32_t timeoutMs, int32_t count) {
    return platform::Utf8ToAnsi("DLM::Ядро Vantorelix не ответило за " + std::to_string(timeoutMs) +
                                " мс: блок данных (" + std::to_string(count) + " знач.) потерян.");
}

// Given-up blocks of buffers already released whose handlers had not returned yet; each is
// freed once its handler has. Never destroyed: a handler may still run at unload.
struct TAbandonedBlock {
    std::vector<uint8_t> Block;
    platform::THandlingDone Done;
};
std::mutex& AbandonedMutex() {
    return NeverDestroyed<std::mutex>();
}
std::vector<TAbandonedBlock>& AbandonedBlocks() {
    return NeverDestroyed<std::vector<TAbandonedBlock>>();
}
void SweepAbandoned() {
    std::lock_guard<std::mutex> lock(AbandonedMutex());
    std::vector<TAbandonedBlock>& blocks = AbandonedBlocks();
    std::erase_if(blocks, [](const TAbandonedBlock& b) { return b.Done->load(); });
}

TDataBlockHeader* Header(std::vector<uint8_t>& block) {
    return reinterpret_cast<TDataBlockHeader*>(block.data());
}
const TDataBlockHeader* Header(const std::vector<uint8_t>& block) {
    return reinterpret_cast<const TDataBlockHeader*>(block.data());
}

} // namespace

TReceivedBuffer::TReceivedBuffer(platform::HWND hostWindow, uint32_t messageId, int32_t driverId,
                                 TDriverErrorClass* reporter)
    : HostWindow(hostWindow), MessageId(messageId), DriverId(driverId),
      FBlock(DataBlockSize(Capacity)), FReporter(reporter) {
    Reset();
}

TReceivedBuffer::~TReceivedBuffer() {
    try {
        if (!ParkedReturned()) {
            std::lock_guard<std::mutex> lock(AbandonedMutex());
            AbandonedBlocks().push_back({std::move(FParked), FParkedDone});
        }
        SweepAbandoned();
    } catch (...) {
        // Without memory for the list the block is left allocated: never freed under a reader.
        new std::vector<uint8_t>(std::move(FParked));
    }
}

bool TReceivedBuffer::ParkedReturned() {
    if (FParkedDone && !FParkedDone->load()) {
        return false;
    }
    FParkedDone = nullptr;
    std::vector<uint8_t>().swap(FParked);
    return true;
}

void TReceivedBuffer::ReportText(int32_t code, const std::string& text) const {
    if (FReporter != nullptr) {
        FReporter->ReportText(code, text);
    }
}

void TReceivedBuffer::Reset() {
    Header(FBlock)->DriverId.Set(DriverId);
    Header(FBlock)->Count.Set(0);
}

int32_t TReceivedBuffer::Count() const {
    return Header(FBlock)->Count.Get();
}

void TReceivedBuffer::SetCount(int32_t count) {
    Header(FBlock)->Count.Set(count);
}

bool TReceivedBuffer::Append(const TDataBlockItem& item) {
    if (Count() >= Capacity) {
        MakeRoom();
        if (Count() >= Capacity) {
            return false;
        }
    }
    const int32_t count = Count();
    if (FBlock.size() < DataBlockSize(count + 1)) {
        FBlock.resize(DataBlockSize(std::max(Capacity, count + 1)));
    }
    std::memcpy(DataBlockItemAt(FBlock.data(), count), &item, sizeof(item));
    SetCount(count + 1);
    return true;
}

bool TReceivedBuffer::MakeRoom() {
    const TSendResult sent = SendBlock();
    if (sent == TSendResult::Taken || sent == TSendResult::GivenUp) {
        return true;
    }
    if (DropStep >= Capacity) {
        ReportText(0, PluginTexts().Overflow);
        Reset();
        return true;
    }
    const int32_t count = Count();
    const int32_t dropped = std::clamp(DropStep, 0, count);
    std::memmove(DataBlockItemAt(FBlock.data(), 0), DataBlockItemAt(FBlock.data(), dropped),
                 sizeof(TDataBlockItem) * size_t(count - dropped));
    SetCount(count - dropped);
    return true;
}

bool TReceivedBuffer::Send() {
    return SendBlock() == TSendResult::Taken;
}

TReceivedBuffer::TSendResult TReceivedBuffer::SendBlock() {
    if (HostWindow == 0 || MessageId == 0) {
        return TSendResult::Refused;
    }
    // The window is still busy with the block given up last time: nothing is sent under it.
    if (!ParkedReturned()) {
        return TSendResult::Waiting;
    }
    intptr_t answer = 0;
    platform::THandlingDone handling;
    const uint32_t start = platform::GetTickCount();
    const bool answered = platform::SendMessageTimeout(HostWindow, MessageId, DataBlockWParam,
                                                       reinterpret_cast<intptr_t>(FBlock.data()),
                                                       SendTimeoutMs, &answer, &handling);
    if (answered) {
        if (answer != intptr_t(DataBlockWParam)) {
            return TSendResult::Refused;
        }
        Reset();
        return TSendResult::Taken;
    }
    if (!handling && platform::TicksSince(start) < SendTimeoutMs) {
        return TSendResult::Refused; // the window is gone: not a time-out
    }
    // No answer in time: the block is lost. One the procedure has taken stays where it is
    // until the procedure returns; the buffer goes on with another.
    const int32_t lost = Count();
    if (handling) {
        std::vector<uint8_t> fresh(FBlock.size());
        FParked = std::move(FBlock);
        FParkedDone = std::move(handling);
        FBlock = std::move(fresh);
    }
    Reset();
    ReportText(-29, GivenUpText(SendTimeoutMs, lost));
    return TSendResult::GivenUp;
}

bool TReceivedBuffer::TakeBusy() {
    const uint32_t start = platform::GetTickCount();
    // The count bounds the wait also under a clock that does not advance while we sleep.
    const uint32_t maxPolls = BusyTimeoutMs / BusyPollMs + 2;
    for (uint32_t poll = 0;; ++poll) {
        if (FBusy.exchange(1, std::memory_order_acquire) == 0) {
            return true;
        }
        if (platform::TicksSince(start) > BusyTimeoutMs || poll >= maxPolls) {
            return false;
        }
        // Whatever holds the byte may be waiting for a message of this thread.
        platform::ProcessMessages();
        platform::Sleep(BusyPollMs);
    }
}

bool TReceivedBuffer::Put(int32_t tagId, float value) {
    if (!TakeBusy()) {
        return false;
    }
    bool result = false;
    try {
        TDataBlockItem item{};
        int32_t timeOfDay = 0;
        int32_t day = 0;
        DateTimeToKernelTime(platform::Now(), timeOfDay, day);
        item.TagId.Set(tagId);
        item.Value.Set(value);
        item.Value2.Set(value);
        item.TimeOfDay.Set(timeOfDay);
        item.Day.Set(day);
        result = Append(item);
    } catch (const std::exception&) {
        result = false;
    }
    ReleaseBusy();
    return result;
}

bool TReceivedBuffer::Flush() {
    return FlushBlock() == TFlushResult::Delivered;
}

bool TReceivedBuffer::Waiting() {
    return !ParkedReturned();
}

TReceivedBuffer::TFlushResult TReceivedBuffer::FlushBlock() {
    if (!TakeBusy()) {
        return TFlushResult::Refused;
    }
    // Released however the flush ends, also by an exception.
    struct TRelease {
        TReceivedBuffer* Buffer;
        ~TRelease() { Buffer->ReleaseBusy(); }
    } release{this};
    if (HostWindow == 0 || MessageId == 0) {
        ReportText(0, PluginTexts().NoWindow);
        Reset();
        return TFlushResult::Delivered;
    }
    if (Count() <= 0) {
        return TFlushResult::Delivered;
    }
    switch (SendBlock()) {
    case TSendResult::Refused:
        return TFlushResult::Refused;
    case TSendResult::Waiting:
        return TFlushResult::Waiting;
    case TSendResult::Taken:
    case TSendResult::GivenUp:
        break;
    }
    return TFlushResult::Delivered;
}

bool TReceivedBuffer::CollectStatic(TDMLVariablesList& section) {
    // Values queued now would only wait in the block (and be marked sent although the kernel
    // has not got them): they stay in the records until the window is free again.
    if (Waiting()) {
        return true;
    }
    const int32_t count = section.Count();
    for (int32_t index = 0; index < count; ++index) {
        TDMLVariablesList::TPassFields record;
        if (!section.GetPassFields(index, record)) {
            continue;
        }
        // Bit for bit what was sent: unchanged, whether or not the server is writing it now (a
        // value read half old and half new is never the value sent).
        if (std::bit_cast<uint32_t>(record.Value) == std::bit_cast<uint32_t>(record.SentValue)) {
            continue;
        }
        // The server may be writing Value this very moment: take it only once it holds still.
        float value = 0;
        if (!section.GetStableValue(index, value)) {
            continue;
        }
        const float difference = std::fabs(value - record.SentValue);
        if (difference < record.DeadBand || difference <= 0) {
            continue;
        }
        if (!Put(record.Id, value)) {
            ReportText(-26, PluginTexts().BufferError);
            continue; // not marked sent: the next pass tries again
        }
        if (!section.StoreSent(index, value)) {
            ReportText(-27, PluginTexts().SharedError);
        }
    }
    return true;
}
