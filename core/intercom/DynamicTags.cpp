// The dynamic tag section of the shared block.
#include "core/intercom/DynamicTags.h"

#include "core/intercom/StaticTags.h"

#include "platform/AnsiText.h"
#include "platform/Doorbell.h"

#include <algorithm>
#include <cstring>

using namespace intercom;

namespace {
// These are offsets within the section and within one record; InfoIdAt adds the Id's place inside
// Info to Info's place in the record.
constexpr size_t CountAt = offsetof(TDynemicVariablesListLayout, Count);
constexpr size_t RecordsAt = offsetof(TDynemicVariablesListLayout, Records);
constexpr size_t NameAt = offsetof(TDynamicVariable, Name);
constexpr size_t ValueAt = offsetof(TDynamicVariable, Value);
constexpr size_t TimeAt = offsetof(TDynamicVariable, Time);
constexpr size_t InfoIdAt = offsetof(TDynamicVariable, Info) + offsetof(TVariableInfo, Id);
} // namespace

// Only the plug-in's object clears all 263684 bytes and writes Magic, which leaves Count at 0.
void TDynemicVariablesList::Attach(uint8_t* address, bool initialise) {
    FAddress = address;
    if (address != nullptr && initialise && FInitialiseOnAttach) {
        std::memset(address, 0, SectionSize);
        StoreShortString(address, MagicText);
    }
}

int32_t TDynemicVariablesList::Count() const {
    return FAddress ? std::clamp(LoadInt32(FAddress + CountAt), 0, DynamicVariableCapacity) : 0;
}

// The index is bounded by the clamped Count, so an index past the records in use gives null;
// record 3 lies at 260 + 3 × 1029 = 3347.
uint8_t* TDynemicVariablesList::RecordAddress(int32_t index) const {
    if (FAddress == nullptr || index < 0 || index >= Count()) {
        return nullptr;
    }
    return FAddress + RecordsAt + size_t(index) * sizeof(TDynamicVariable);
}

void TDynemicVariablesList::RingPlugin() {
    if (FBell != nullptr) {
        FBell->Ring(BellPluginSlot);
    }
}

bool TDynemicVariablesList::SetValue(std::string_view name, bool onlyExisting, float value,
                                     double time) {
    if (FAddress == nullptr) {
        return false;
    }
    // Names match after trimming and upper-casing, so " link1 " and "LINK1" reach one record; an
    // over-long key is cut to the short-string limit.
    std::string key = platform::AnsiUpperCase(platform::Trim(name));
    if (key.empty()) {
        return false;
    }
    if (key.size() > ShortStringMaxLength) {
        key.resize(ShortStringMaxLength);
    }
    const int32_t count = Count();
    for (int32_t index = 0; index < count; ++index) {
        uint8_t* p = RecordAddress(index);
        // The stored name's first byte is its length, so names of another length are rejected
        // before any characters are compared.
        if (p[NameAt] == key.size() && std::memcmp(p + NameAt + 1, key.data(), key.size()) == 0) {
            {
                // Value and Time are written inside one write of the value sequence, so stable
                // reads never take a mix of two writes; the bell rings after the scope closes.
                TValueWriteScope write(FSequence);
                StoreFloat32(p + ValueAt, value);
                StoreFloat64(p + TimeAt, time);
            }
            RingPlugin();
            return true;
        }
    }
    // When onlyExisting is set or 255 records are in use, the name is not added and the result is
    // false.
    if (onlyExisting || count >= DynamicVariableCapacity) {
        return false;
    }
    // A new record goes into slot count, and Count is raised only after its name, value, time and
    // Id -1 are stored.
    uint8_t* p = FAddress + RecordsAt + size_t(count) * sizeof(TDynamicVariable);
    StoreShortString(p + NameAt, key);
    StoreFloat32(p + ValueAt, value);
    StoreFloat64(p + TimeAt, time);
    StoreInt32(p + InfoIdAt, DynamicIdUnresolved);
    StoreInt32(FAddress + CountAt, count + 1);
    RingPlugin();
    return true;
}

bool TDynemicVariablesList::GetRecord(int32_t index, TDynamicVariable& record) const {
    const uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    std::memcpy(&record, p, sizeof(record));
    return true;
}

bool TDynemicVariablesList::PutRecord(int32_t index, const TDynamicVariable& record) {
    uint8_t* p = RecordAddress(index);
    if (p == nullptr) {
        return false;
    }
    std::memcpy(p, &record, sizeof(record));
    return true;
}

bool TDynemicVariablesList::GetStableValue(int32_t index, float& value) const {
    const uint8_t* p = RecordAddress(index);
    return p != nullptr && TValueSequence::ReadFloat32(FSequence, p + ValueAt, value);
}

bool TDynemicVariablesList::GetStableTime(int32_t index, double& time) const {
    const uint8_t* p = RecordAddress(index);
    return p != nullptr && TValueSequence::ReadFloat64(FSequence, p + TimeAt, time);
}
