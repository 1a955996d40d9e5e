// The two values of the torn-value test and where they lie: any mix of the bytes of one with the
// bytes of the other is neither of them, so a value read half old and half new is recognised.
#pragma once

#include "core/intercom/IntercomInterface.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace torn {

// 1.0 (bytes 00 00 80 3F) and -123.456 (bytes 79 E9 F6 C2): no byte in common at any position.
constexpr float ValueA = 1.0f;
constexpr float ValueB = -123.456f;

inline bool IsOneOfThem(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return bits == std::bit_cast<uint32_t>(ValueA) || bits == std::bit_cast<uint32_t>(ValueB);
}

inline uint8_t* StaticValueAddress(const TIntercomInterface& channel, int32_t index) {
    return channel.StaticTags.Address() + TDMLVariablesList::HeaderSize +
           size_t(index) * TDMLVariablesList::RecordSize + offsetof(TDMLVariable, Value);
}

inline uint8_t* DynamicValueAddress(const TIntercomInterface& channel, int32_t index) {
    return channel.DynamicTags.Address() + offsetof(TDynemicVariablesListLayout, Records) +
           size_t(index) * sizeof(TDynamicVariable) + offsetof(TDynamicVariable, Value);
}

// Where a 4-byte field at p splits across a 64-byte cache line: the number of its bytes in the
// first line (1..3), or 0 when it lies within one line.
inline int32_t SplitAt(const uint8_t* p) {
    const int32_t offset = int32_t(reinterpret_cast<uintptr_t>(p) % 64);
    return offset > 60 ? 64 - offset : 0;
}

} // namespace torn
