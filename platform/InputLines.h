// Lines of a program's standard input, read with a bound so the reading thread can be asked to
// stop: a host that takes commands on its input keeps its own loop going.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class TInputLines {
public:
    enum class TResult { Line, TimedOut, Closed };

    // Reads the given descriptor (0, standard input, unless a test passes its own); it is not
    // closed here.
    explicit TInputLines(int descriptor = 0) : FDescriptor(descriptor) {}

    // Waits at most timeoutMs for a complete line and returns it without its line end ("\n" or
    // "\r\n"). At the end of the input a last line without line end is still returned, then
    // Closed on every call. A line longer than MaxLineLength is cut there and returned.
    TResult ReadLine(std::string& line, uint32_t timeoutMs);

    static constexpr size_t MaxLineLength = 65536;

private:
    bool TakeLine(std::string& line);

    int FDescriptor;
    std::string FPending;
    bool FClosed = false;
};

} // namespace platform
