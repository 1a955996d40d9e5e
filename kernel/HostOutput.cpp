// The kernel host's output lines.
#include "kernel/HostOutput.h"

#include "core/xml/TextValues.h"

#include <cmath>

// Reserves the input's size because most text needs no escape and escaping only makes it longer.
std::string JsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendJsonEscaped(out, text);
    return out;
}

// Nine significant digits make every float read back exactly: 0.1f prints as 0.100000001, where %g
// would print 0.1. NaN and the infinities give the bare word null, not a quoted string.
std::string JsonNumber(float value) {
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// A negative time, or a time of a full day (86400000 ms) or more, gives the placeholder. Example:
// 45296789 gives hours 45296789 / 3600000 = 12, minutes 754 % 60 = 34, seconds 45296 % 60 = 56 and
// milliseconds 789, so 12:34:56.789.
std::string FormatTimeOfDay(int32_t timeOfDay) {
    if (timeOfDay < 0 || timeOfDay >= 86400000)
        return "--:--:--.---";
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", timeOfDay / 3600000,
                  timeOfDay / 60000 % 60, timeOfDay / 1000 % 60, timeOfDay % 1000);
    return text;
}

// The newline is appended before the lock is taken, and the line goes out in one fwrite under the
// lock, so lines from different threads never interleave. The flush makes each line visible at
// once to a reader at the other end of a pipe.
void THostOutput::Line(std::FILE* stream, const std::string& text) {
    const std::string line = text + "\n";
    std::lock_guard lock(FLock);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void THostOutput::TagValue(const std::string& name, int32_t id, float value, int32_t timeOfDay) {
    if (FJson) {
        Line(FOut, "{\"tag\":\"" + JsonEscape(name) + "\",\"id\":" + std::to_string(id) +
                       ",\"value\":" + JsonNumber(value) + ",\"time\":\"" +
                       FormatTimeOfDay(timeOfDay) + "\"}");
        return;
    }
    // Readable output uses %g, which gives six significant digits, so 0.1f shows as 0.1. A tag the
    // database lacks arrives with an empty name and shows as "?".
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(value));
    Line(FOut, FormatTimeOfDay(timeOfDay) + "  " + (name.empty() ? "?" : name) + " (" +
                   std::to_string(id) + ") = " + text);
}

void THostOutput::TagSet(const std::string& name, int32_t id, float value, int32_t timeOfDay) {
    if (FJson)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(value));
    Line(FOut, FormatTimeOfDay(timeOfDay) + "  " + name + " (" + std::to_string(id) +
                   ") = " + text + "  [set]");
}

void THostOutput::TagGet(const std::string& name, int32_t id, float value) {
    if (FJson) {
        Line(FOut, "{\"get\":\"" + JsonEscape(name) + "\",\"id\":" + std::to_string(id) +
                       ",\"value\":" + JsonNumber(value) + "}");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(value));
    Line(FOut, name + " (" + std::to_string(id) + ") = " + text + "  [get]");
}

// In text mode export results go to diagnostics, so stdout carries only tag lines.
void THostOutput::Event(const char* name, int32_t result) {
    if (FJson)
        Line(FOut,
             std::string("{\"event\":\"") + name + "\",\"result\":" + std::to_string(result) + "}");
    else
        Line(FDiagnostics,
             std::string("vantorelix-kernel: ") + name + " -> " + std::to_string(result));
}

void THostOutput::Report(int32_t code, const std::string& text) {
    // One line on diagnostics whatever the text holds.
    std::string flat = text;
    // Control bytes such as a newline become blanks only in the diagnostics line. The JSON line
    // escapes the original text instead.
    for (char& c : flat)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    Line(FDiagnostics, "vantorelix-kernel: report " + std::to_string(code) + ": " + flat);
    if (FJson)
        Line(FOut, "{\"event\":\"report\",\"code\":" + std::to_string(code) + ",\"text\":\"" +
                       JsonEscape(text) + "\"}");
}
