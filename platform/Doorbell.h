// A wake-up that crosses processes: a 32-bit counter in a small named file that both sides map.
// Ringing adds one and wakes every thread of every process that waits on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The file is <RuntimeDirectory()>blocks/<name>.bell, beside the block locks, 4096 bytes, mode
// 0600. It holds counters for several listeners (slots): slot k is the little-endian uint32 at
// offset 4 * k, waited on as a Linux futex (a shared one, not private).
class TDoorbell {
public:
    // Makes the file (replacing one left behind) and removes it again when released; null when
    // it cannot be made.
    static std::unique_ptr<TDoorbell> Create(const std::string& name);
    // Maps the file a creator made; null when there is none.
    static std::unique_ptr<TDoorbell> Open(const std::string& name);
    ~TDoorbell();
    TDoorbell(const TDoorbell&) = delete;
    TDoorbell& operator=(const TDoorbell&) = delete;

    static constexpr int32_t Slots = 2;

    // Take the value before looking for work, then wait with it: a ring in between is not lost.
    uint32_t Value(int32_t slot = 0) const;
    void Ring(int32_t slot = 0);
    // Waits at most timeoutMs while the counter still equals seen; true when it has changed.
    bool Wait(uint32_t seen, uint32_t timeoutMs, int32_t slot = 0) const;

    static std::string PathFor(const std::string& name);

private:
    TDoorbell() = default;
    uint32_t* Word(int32_t slot) const { return FWord + (slot > 0 && slot < Slots ? slot : 0); }

    uint32_t* FWord = nullptr;
    bool FCreator = false;
    std::string FPath;
};

} // namespace platform
