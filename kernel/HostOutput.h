// What the kernel host prints on stdout: tag values and the results of the exports it calls,
// as readable lines or as one JSON object per line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// Text as a JSON string body: '"', '\' and control characters escaped, other bytes as they are
// (the caller passes UTF-8).
std::string JsonEscape(const std::string& text);

// A float as a JSON number that reads back as the same float (%.9g); null for NaN and the
// infinities, which JSON cannot carry.
std::string JsonNumber(float value);

// Milliseconds since midnight as HH:MM:SS.mmm; "--:--:--.---" outside one day.
std::string FormatTimeOfDay(int32_t timeOfDay);

// Lines go to out (flushed after each); export results in text mode go to diagnostics, since
// the readable output is the tag values alone. Any thread: each line is written whole.
class THostOutput {
public:
    THostOutput(bool json, std::FILE* out, std::FILE* diagnostics)
        : FJson(json), FOut(out), FDiagnostics(diagnostics) {}

    // A tag value the driver delivered; name in UTF-8, empty for a tag id the database lacks.
    void TagValue(const std::string& name, int32_t id, float value, int32_t timeOfDay);
    // A tag the host's own input set (readable output only; JSON has no line for it).
    void TagSet(const std::string& name, int32_t id, float value, int32_t timeOfDay);
    // A tag's value as the host holds it, asked for by a "get" line.
    void TagGet(const std::string& name, int32_t id, float value);
    // The result of an export: init, run, write, stop, done.
    void Event(const char* name, int32_t result);
    // A report of the plug-in (text in UTF-8): a line on diagnostics always, and with JSON a
    // line on out as well.
    void Report(int32_t code, const std::string& text);

private:
    void Line(std::FILE* stream, const std::string& text);

    std::mutex FLock;
    bool FJson;
    std::FILE* FOut;
    std::FILE* FDiagnostics;
};
