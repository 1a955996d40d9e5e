// Input lines through poll and read on the descriptor.
#include "platform/InputLines.h"

#include "platform/Ticks.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace platform {

TInputLines::TTake TInputLines::TakeLine(std::string& line) {
    if (FDiscarding) {
        const size_t end = FPending.find('\n');
        if (end == std::string::npos) {
            FPending.clear();
            return TTake::None;
        }
        FPending.erase(0, end + 1);
        FDiscarding = false;
    }
    const size_t end = FPending.find('\n');
    if (end == std::string::npos) {
        // Without its line end yet; a line end may still follow a '\r' at the limit.
        if (FPending.size() <= MaxLineLength + 1)
            return TTake::None;
        FPending.clear();
        FDiscarding = true;
        return TTake::TooLong;
    }
    size_t length = end;
    if (length > 0 && FPending[length - 1] == '\r')
        --length;
    if (length > MaxLineLength) {
        FPending.erase(0, end + 1);
        return TTake::TooLong;
    }
    line = FPending.substr(0, length);
    FPending.erase(0, end + 1);
    return TTake::Line;
}

TInputLines::TResult TInputLines::ReadLine(std::string& line, uint32_t timeoutMs) {
    if (FDescriptor < 0)
        FClosed = true;
    const uint32_t start = GetTickCount();
    for (;;) {
        switch (TakeLine(line)) {
        case TTake::Line:
            return TResult::Line;
        case TTake::TooLong:
            return TResult::TooLong;
        case TTake::None:
            break;
        }
        if (FClosed) {
            if (FPending.empty() || FDiscarding) {
                FPending.clear();
                return TResult::Closed;
            }
            if (FPending.size() > MaxLineLength) {
                FPending.clear();
                return TResult::TooLong;
            }
            line.swap(FPending);
            FPending.clear();
            return TResult::Line;
        }
        // What is there already is read even when the time is up.
        const uint32_t elapsed = TicksSince(start);
        const uint32_t left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        pollfd pfd{FDescriptor, POLLIN, 0};
        const int ready = poll(&pfd, 1, int(left < 1000 ? left : 1000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && left < 1000)
            return TResult::TimedOut;
        if (ready == 0)
            continue;
        if (ready < 0) {
            FClosed = true; // a descriptor that cannot be waited on gives no more input
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(FDescriptor, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            FClosed = true; // end of input, or an input that cannot be read any more
        else
            FPending.append(buffer, size_t(n));
    }
}

} // namespace platform
