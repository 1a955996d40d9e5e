// The block's value sequence: the server's odd/even word around its writes of values and the
// plug-in's reads through it.
#include "core/intercom/ValueSequence.h"

#include "core/intercom/LittleEndian.h"
#include "core/intercom/StaticTags.h"

#include "platform/Ticks.h"

#include <bit>

using namespace intercom;

// The word is moved with native 32-bit atomics; the block's integers are little-endian, so the
// native order must be too.
static_assert(std::endian::native == std::endian::little);

namespace {

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#endif
}

// The next even number after `even`, never 0 (0 is a server that never moved the word).
inline uint32_t NextEven(uint32_t even) {
    const uint32_t next = even + 2;
    return next == 0 ? 2 : next;
}

} // namespace

namespace intercom {

void TValueSequence::Attach(uint8_t* word, TRole role) {
    const bool aligned = reinterpret_cast<uintptr_t>(word) % alignof(uint32_t) == 0;
    FWord = word != nullptr && aligned ? reinterpret_cast<uint32_t*>(word) : nullptr;
    FRole = role;
    FOddSeen.store(0, std::memory_order_relaxed);
}

uint32_t TValueSequence::Current() const {
    return FWord ? __atomic_load_n(FWord, __ATOMIC_ACQUIRE) : 0;
}

void TValueSequence::NoteEven() const {
    if (FOddSeen.load(std::memory_order_relaxed) != 0) {
        FOddSeen.store(0, std::memory_order_relaxed);
    }
}

bool TValueSequence::StuckAt(uint32_t odd) const {
    const uint32_t now = platform::GetTickCount();
    if (FOddSeen.load(std::memory_order_acquire) != odd) {
        FOddSince.store(now, std::memory_order_relaxed);
        FOddSeen.store(odd, std::memory_order_release);
        return false;
    }
    return now - FOddSince.load(std::memory_order_relaxed) >= StuckWriteMs;
}

template <class TBits, TBits (*Load)(const uint8_t*), bool (*Fallback)(const uint8_t*, TBits&)>
bool TValueSequence::Read(const uint8_t* p, TBits& value) const {
    for (int32_t attempt = 0; attempt < SequenceReadTries; ++attempt) {
        const uint32_t before = __atomic_load_n(FWord, __ATOMIC_ACQUIRE);
        if (before == 0) {
            return Fallback(p, value); // a server that never moves the word
        }
        if ((before & 1) == 0) {
            // One load of the field (a single instruction, see LittleEndian.h); the acquire load
            // above keeps it after the first read of the word, the fence before the second.
            const TBits bits = Load(p);
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if (__atomic_load_n(FWord, __ATOMIC_RELAXED) == before) {
                NoteEven();
                value = bits;
                return true;
            }
        } else if (StuckAt(before)) {
            return Fallback(p, value); // a writer stopped or dead in the middle of a write
        }
        Pause();
    }
    return false;
}

bool TValueSequence::ReadUInt32(const TValueSequence* sequence, const uint8_t* p, uint32_t& value) {
    if (sequence == nullptr || sequence->FWord == nullptr) {
        return LoadStableUInt32(p, value);
    }
    return sequence->Read<uint32_t, LoadUInt32, LoadStableUInt32>(p, value);
}

bool TValueSequence::ReadUInt64(const TValueSequence* sequence, const uint8_t* p, uint64_t& value) {
    if (sequence == nullptr || sequence->FWord == nullptr) {
        return LoadStableUInt64(p, value);
    }
    return sequence->Read<uint64_t, LoadUInt64, LoadStableUInt64>(p, value);
}

// Compared as bits, so that a NaN that holds still is read too.
bool TValueSequence::ReadFloat32(const TValueSequence* sequence, const uint8_t* p, float& value) {
    uint32_t bits = 0;
    if (!ReadUInt32(sequence, p, bits)) {
        return false;
    }
    value = std::bit_cast<float>(bits);
    return true;
}

bool TValueSequence::ReadFloat64(const TValueSequence* sequence, const uint8_t* p, double& value) {
    uint64_t bits = 0;
    if (!ReadUInt64(sequence, p, bits)) {
        return false;
    }
    value = std::bit_cast<double>(bits);
    return true;
}

TValueWriteScope::TValueWriteScope(TValueSequence* sequence)
    : FSequence(sequence != nullptr && sequence->IsWriter() ? sequence : nullptr) {
    if (FSequence == nullptr) {
        return;
    }
    FSequence->FWriteLock.lock();
    FBase = __atomic_load_n(FSequence->FWord, __ATOMIC_RELAXED);
    if ((FBase & 1) != 0) {
        ++FBase; // left odd by a server that died in the middle of a write
    }
    __atomic_store_n(FSequence->FWord, FBase + 1, __ATOMIC_RELAXED);
    // The odd number becomes visible before any store of the values.
    __atomic_thread_fence(__ATOMIC_RELEASE);
}

TValueWriteScope::~TValueWriteScope() {
    if (FSequence == nullptr) {
        return;
    }
    __atomic_store_n(FSequence->FWord, NextEven(FBase), __ATOMIC_RELEASE);
    FSequence->FWriteLock.unlock();
}

} // namespace intercom
