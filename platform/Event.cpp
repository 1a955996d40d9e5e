// The event over a condition variable: the flag carries a Set that comes before the wait.
#include "platform/Event.h"

#include <chrono>

namespace platform {

void TEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FSignalled = true;
    }
    FCondition.notify_one();
}

bool TEvent::WaitFor(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(FMutex);
    const bool signalled = FCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [this] { return FSignalled; });
    FSignalled = false;
    return signalled;
}

} // namespace platform
