// The static tag section of the shared block (TDMLVariablesList, 264 + 777 × N bytes): one
// TDMLVariable per kernel tag the plug-in bound; the server writes Value, the plug-in SentValue.
#pragma once

#include "core/intercom/LittleEndian.h"
#include "core/intercom/Section.h"
#include "core/intercom/ValueSequence.h"
#include "core/intercom/VariableInfo.h"

#include <cstddef>
#include <cstdint>

// TDMLVariable (777 bytes):
// Offset  Width  Field      Meaning
//      0      4  Value      float32 latest value produced by the server
//      4      4  SentValue  float32 value last delivered to the kernel
//      8      8  Time       date-time of the last change of Value or SentValue
//     16    761  Info       TVariableInfo of the tag, with its routing string
//    777                    (size)
struct TDMLVariable {
    intercom::TLeFloat32 Value;
    intercom::TLeFloat32 SentValue;
    intercom::TLeFloat64 Time;
    TVariableInfo Info;
};

static_assert(sizeof(TDMLVariable) == 777);
static_assert(offsetof(TDMLVariable, Value) == 0);
static_assert(offsetof(TDMLVariable, SentValue) == 4);
static_assert(offsetof(TDMLVariable, Time) == 8);
static_assert(offsetof(TDMLVariable, Info) == 16);

namespace intercom {

// Fields that the other process writes without a lock (a static record's Value, a dynamic
// record's Value and Time) sit at the fixed offsets of the layout, so one may straddle a cache
// line; a single load of it is then not atomic and can return half of the old and half of the
// new value. These read the field until consecutive reads agree: two for a field within one
// line, three spaced some microseconds apart for one that straddles a line (the two halves of
// one write may become visible that far apart while the reader keeps a line busy). Only a writer
// that changes the field faster than that could still be read mixed; the server writes a tag
// once per poll. False when the reads did not agree within StableReadTries reads: the field is
// changing faster than it can be read, and the caller tries again later.
constexpr int32_t StableReadTries = 16;
bool LoadStableUInt32(const uint8_t* p, uint32_t& value);
bool LoadStableUInt64(const uint8_t* p, uint64_t& value);
bool LoadStableFloat32(const uint8_t* p, float& value);
bool LoadStableFloat64(const uint8_t* p, double& value);

} // namespace intercom

// Section header; record i follows at 264 + 777 × i.
// Offset  Width    Field     Meaning
//      0    256    Magic     "Vantorelix"
//    256      4    Count     int32 records in use
//    260      4    Reserved  int32, -1 written by both sides when they attach
//    264  777 × N  records   TDMLVariable
struct TDMLVariablesHeader {
    intercom::TShortString Magic;
    intercom::TLeInt32 Count;
    intercom::TLeInt32 Reserved;
};

static_assert(sizeof(TDMLVariablesHeader) == 264);
static_assert(offsetof(TDMLVariablesHeader, Magic) == 0);
static_assert(offsetof(TDMLVariablesHeader, Count) == 256);
static_assert(offsetof(TDMLVariablesHeader, Reserved) == 260);

// The section object holds a fixed record capacity: the plug-in's N, or in the server the number
// of records the opened block holds (the channel works it out before attaching). A stored Count
// is never trusted beyond that capacity.
class TDMLVariablesList : public TIntercomSection {
public:
    static constexpr int32_t HeaderSize = sizeof(TDMLVariablesHeader);
    static constexpr int32_t RecordSize = sizeof(TDMLVariable);

    explicit TDMLVariablesList(int32_t capacity) : FCapacity(capacity < 0 ? 0 : capacity) {}

    static int32_t SizeFor(int32_t capacity) { return HeaderSize + RecordSize * capacity; }

    int32_t Size() const override { return SizeFor(FCapacity); }
    int32_t Capacity() const { return FCapacity; }

    // Writes Magic and Reserved = -1 in every case, and Count = 0 when initialising.
    void Attach(uint8_t* address, bool initialise) override;

    // Records in use, within 0..capacity whatever the block holds; 0 when unattached.
    int32_t Count() const;
    // The Count field as stored (for diagnostics), 0 when unattached.
    int32_t StoredCount() const;

    // Fills record Count from the kernel's description: Value and SentValue are the
    // description's Value (bit for bit), Time is now. False when the section is full.
    bool Add(const TVariableInfo& info);
    // Value and Time inside a write of the value sequence (when this is the server's section).
    bool SetValue(int32_t index, float value, double time);
    bool GetRecord(int32_t index, TDMLVariable& record) const;
    // Fields of the tag's description, read alone: the bounds of its value range and the scale
    // divisor. False when GetRecord would fail.
    bool GetBounds(int32_t index, float& bound1, float& bound2) const;
    bool GetScale(int32_t index, float& scale) const;
    // What the plug-in's static pass needs of a record, without copying the whole record: Value
    // as one plain read (it may be mixed; see GetStableValue), SentValue, and the description's
    // Id and DeadBand.
    struct TPassFields {
        int32_t Id;
        float Value;
        float SentValue;
        float DeadBand;
    };
    bool GetPassFields(int32_t index, TPassFields& fields) const;
    // The record's Value, never a mix of two values the server wrote: read through the value
    // sequence (see ValueSequence.h), or with LoadStableFloat32 when the server never moves it;
    // false for an index out of range or a value that did not hold still.
    bool GetStableValue(int32_t index, float& value) const;
    // SentValue := sentValue, Time := now.
    bool StoreSent(int32_t index, float sentValue);
    // The block's value sequence (null: none); the channel sets it.
    void SetSequence(intercom::TValueSequence* sequence) { FSequence = sequence; }

private:
    uint8_t* RecordAddress(int32_t index) const;

    int32_t FCapacity;
    intercom::TValueSequence* FSequence = nullptr;
};
