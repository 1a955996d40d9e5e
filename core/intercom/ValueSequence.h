// The block's value sequence: one 32-bit word (slot 0's ValueSequence in the server-state
// section, block offset 1044) that the server makes odd before it writes the Value and Time of
// a static or dynamic record and even again after. The plug-in takes such a field only when the
// word held the same even number before and after it read the field: a value written while it
// read is never taken half old and half new, wherever the field lies in the block.
//
// Writer (the server's channel): every write of values goes inside a TValueWriteScope. One
// writer at a time: the scopes of one process take a lock, and one server serves a block. A
// word found odd when a write begins was left by a server that died in the middle of a write;
// the count goes on from the next even number. The word is never 0 after the first write.
//
// Reader (the plug-in's channel): a word of 0 is a server that never moves it; the field is then
// read as before (intercom::LoadStableUInt32). An odd word or a word that moved while the field
// was read is retried SequenceReadTries times, then the read gives up (the caller takes the
// value on its next pass). A word that stays at one odd number for StuckWriteMs (a server
// stopped or killed in the middle of a write) is read as before too, until the word moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace intercom {

constexpr int32_t SequenceReadTries = 64;
constexpr uint32_t StuckWriteMs = 1000;

class TValueSequence {
public:
    enum class TRole {
        Reader, // reads through the word, never moves it
        Writer, // the server: moves the word around its writes
    };

    // The word's address in the block (null: none, and so is a word that is not 4-aligned).
    void Attach(uint8_t* word, TRole role);
    bool IsAttached() const { return FWord != nullptr; }
    bool IsWriter() const { return FWord != nullptr && FRole == TRole::Writer; }
    // The word as it is now; 0 when unattached.
    uint32_t Current() const;

    // The bits of a field of the block that the server writes inside a TValueWriteScope, never a
    // mix of two writes; false when it did not hold still (see above). A null sequence, or one
    // without its word, reads as before.
    static bool ReadUInt32(const TValueSequence* sequence, const uint8_t* p, uint32_t& value);
    static bool ReadUInt64(const TValueSequence* sequence, const uint8_t* p, uint64_t& value);
    static bool ReadFloat32(const TValueSequence* sequence, const uint8_t* p, float& value);
    static bool ReadFloat64(const TValueSequence* sequence, const uint8_t* p, double& value);

private:
    friend class TValueWriteScope;

    template <class TBits, TBits (*Load)(const uint8_t*), bool (*Fallback)(const uint8_t*, TBits&)>
    bool Read(const uint8_t* p, TBits& value) const;
    // True once the word has shown this odd number for StuckWriteMs.
    bool StuckAt(uint32_t odd) const;
    void NoteEven() const;

    uint32_t* FWord = nullptr;
    TRole FRole = TRole::Reader;
    std::mutex FWriteLock;
    // The odd number last seen and the tick it was first seen at (0: none since the last even).
    mutable std::atomic<uint32_t> FOddSeen{0};
    mutable std::atomic<uint32_t> FOddSince{0};
};

// The word odd for the scope's lifetime: open one around every write of a record's Value and
// Time. Does nothing for a null sequence or one that is not the writer.
class TValueWriteScope {
public:
    explicit TValueWriteScope(TValueSequence* sequence);
    ~TValueWriteScope();
    TValueWriteScope(const TValueWriteScope&) = delete;
    TValueWriteScope& operator=(const TValueWriteScope&) = delete;

private:
    TValueSequence* FSequence;
    uint32_t FBase = 0;
};

} // namespace intercom
