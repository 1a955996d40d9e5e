// The static tag section of the shared block.
#include "core/intercom/StaticTags.h"

#include "platform/Ticks.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

using namespace intercom;

namespace {
constexpr size_t CountAt = offsetof(TDMLVariablesHeader, Count);
constexpr size_t ReservedAt = offsetof(TDMLVariablesHeader, Reserved);
constexpr size_t ValueAt = offsetof(TDMLVariable, Value);
constexpr size_t SentValueAt = offsetof(TDMLVariable, SentValue);
constexpr size_t TimeAt = offsetof(TDMLVariable, Time);
constexpr size_t InfoAt = offsetof(TDMLVariable, Info);

constexpr uintptr_t CacheLineSize = 64;
// The time between two reads of a field that straddles a cache line: long enough that the two
// reads do not both fall between the two halves of one write of the other process, which under
// a reader that keeps the second line busy can lie microseconds apart.
constexpr std::chrono::nanoseconds StraddleSpacing(3000);

bool Straddles(const uint8_t* p, size_t width) {
    return reinterpret_cast<uintptr_t>(p) % CacheLineSize + width > CacheLineSize;
}

// Keeps the compiler from merging two reads of the same bytes into one, and the processor from
// taking the second read before the first.
inline void BetweenReads(bool spaced) {
    if (spaced) {
        const auto until = std::chrono::steady_clock::now() + StraddleSpacing;
        while (std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    __asm__ __volatile__("" ::: "memory");
}

template <class TBits, TBits (*Load)(const uint8_t*)>
bool LoadStable(const uint8_t* p, TBits& value) {
    const bool spaced = Straddles(p, sizeof(TBits));
    // A field within one line is read whole: two agreeing reads only keep the compiler honest.
    // A straddling one must read the same three times running, spaced.
    const int32_t wanted = spaced ? 3 : 2;
    TBits previous = Load(p);
    int32_t agreeing = 1;
    for (int32_t read = 1; read < StableReadTries; ++read) {
        BetweenReads(spaced);
        const TBits current = Load(p);
        agreeing = current == previous ? agreeing + 1 : 1;
        previous = current;
        if (agreeing >= wanted) {
            value = current;
            return true;
        }
    }
    return false;
}

} // namespace

namespace intercom {

bool LoadStableUInt32(const uint8_t* p, uint32_t& value) {
    return LoadStable<uint32_t, LoadUInt32>(p, value);
}

bool LoadStableUInt64(const uint8_t* p, uint64_t& value) {
    return LoadStable<uint64_t, LoadUInt64>(p, value);
}

// Compared as bits, so that a NaN that holds still is stable too.
bool LoadStableFloat32(const uint8_t* p, float& value) {
    uint32_t bits = 0;
    if (!LoadStableUInt32(p, bits)) {
        return false;
    }
    value = std::bit_cast<float>(bits);
    return true;
}

bool LoadStableFloat64(const uint8_t* p, double& value) {
    uint64_t bits = 0;
    if (!LoadStableUInt64(p, bits)) {
        return false;
    }
    value = std::bit_cast<double>(bits);
    return true;
}

} // namespace intercom

void TDMLVariablesList::Attach(uint8_t* address, bool initialise) {
    FAddress = address;
    if (address == nullptr) {
        return;
    }
    StoreShortString(address, MagicText);
    StoreInt32(address + ReservedAt, -1);
    if (initialise) {
        StoreInt32(address + CountAt, 0);
    }
}

int32_t TDMLVariablesList::StoredCount() const {
    return FAddress ? LoadInt32(FAddress + CountAt) : 0;
}

int32_t TDMLVariablesList::Count() const {
    return std::clamp(StoredCount(), 0, FCapacity);
}

uint8_t* TDMLVariablesList::RecordAddress(int32_t index) const {
    if (FAddress == nullptr || index < 0 || index >= Count()) {
        return nullptr;
    }
    return FAddress + HeaderSize + size_t(index) * RecordSize;
}

bool TDMLVariablesList::Add(const TVariableInfo& info) {
    if (FAddress == nullptr) {
        return false;
    }
    const int32_t count = StoredCount();
    if (count < 0 || count >= FCapacity) {
        return false;
    }
    uint8_t* p = FAddress + HeaderSize + size_t(count) * RecordSize;
    std::memcpy(p + InfoAt, &info, sizeof(info));
    std::memcpy(p + ValueAt, info.Value.Bytes, 4);
    std::memcpy(p + SentValueAt, info.Value.Bytes, 4);
    StoreFloat64(p + TimeAt, platform::Now());
    StoreInt32(FAddress + CountAt, count + 1);
    return true;
}

bool TDMLVariablesList::SetValue(int32_t index, float value, double time) {
    uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    TValueWriteScope write(FSequence);
    StoreFloat32(p + ValueAt, value);
    StoreFloat64(p + TimeAt, time);
    return true;
}

bool TDMLVariablesList::GetRecord(int32_t index, TDMLVariable& record) const {
    const uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    std::memcpy(&record, p, sizeof(record));
    return true;
}

bool TDMLVariablesList::GetBounds(int32_t index, float& bound1, float& bound2) const {
    const uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    bound1 = LoadFloat32(p + InfoAt + offsetof(TVariableInfo, Bound1));
    bound2 = LoadFloat32(p + InfoAt + offsetof(TVariableInfo, Bound2));
    return true;
}

bool TDMLVariablesList::GetScale(int32_t index, float& scale) const {
    const uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    scale = LoadFloat32(p + InfoAt + offsetof(TVariableInfo, Scale));
    return true;
}

bool TDMLVariablesList::GetPassFields(int32_t index, TPassFields& fields) const {
    const uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    fields.Id = LoadInt32(p + InfoAt + offsetof(TVariableInfo, Id));
    fields.Value = LoadFloat32(p + ValueAt);
    fields.SentValue = LoadFloat32(p + SentValueAt);
    fields.DeadBand = LoadFloat32(p + InfoAt + offsetof(TVariableInfo, DeadBand));
    return true;
}

bool TDMLVariablesList::GetStableValue(int32_t index, float& value) const {
    const uint8_t* p = RecordAddress(index);
    return p != nullptr && TValueSequence::ReadFloat32(FSequence, p + ValueAt, value);
}

bool TDMLVariablesList::StoreSent(int32_t index, float sentValue) {
    uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    StoreFloat32(p + SentValueAt, sentValue);
    StoreFloat64(p + TimeAt, platform::Now());
    return true;
}
