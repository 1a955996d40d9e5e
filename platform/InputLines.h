// Lines of a program's standard input, read with a bound so the reading thread can be asked to
// stop: a host that takes commands on its input keeps its own loop going.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class TInputLines {
public:
    // TooLong: a line longer than MaxLineLength was dropped whole (once per such line; the rest
    // of it, up to its line end, is dropped too and never comes back as a line).
    enum class TResult { Line, TimedOut, Closed, TooLong };

    // Reads the given descriptor (0, standard input, unless a test passes its own); it is not
    // closed here.
    explicit TInputLines(int descriptor = 0) : FDescriptor(descriptor) {}

    // Waits at most timeoutMs for a complete line and returns it without its line end ("\n" or
    // "\r\n"). At the end of the input a last line without line end is still returned, then
    // Closed on every call. A line longer than MaxLineLength (its line end not counted) gives
    // TooLong instead, as soon as it is known to be too long.
    TResult ReadLine(std::string& line, uint32_t timeoutMs);

    static constexpr size_t MaxLineLength = 65536;

private:
    enum class TTake { None, Line, TooLong };
    TTake TakeLine(std::string& line);

    int FDescriptor;
    std::string FPending;
    bool FClosed = false;
    bool FDiscarding = false; // inside a line that was too long, until its line end
};

} // namespace platform
