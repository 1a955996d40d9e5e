// Waking a waiting thread of the same process: an auto-reset event, as the classic event object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// Set wakes one waiter, or lets the next wait return at once; a returning wait resets it.
class TEvent {
public:
    void Set();
    // True when the event was set before timeoutMs passed (real time, whatever clock is installed).
    bool WaitFor(uint32_t timeoutMs);

private:
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FSignalled = false;
};

} // namespace platform
