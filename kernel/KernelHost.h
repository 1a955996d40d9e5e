// The kernel host: plays the Vantorelix kernel for one plug-in. It publishes the tag database,
// loads the plug-in, initialises and runs it with its own window as the kernel window, takes the
// data blocks the plug-in sends there, writes tags on command, and stops and releases the
// plug-in again. Every export is called on the thread that calls Start, Pump and Finish.
#pragma once

#include "kernel/HostOptions.h"
#include "kernel/HostOutput.h"
#include "kernel/KernelTags.h"
#include "kernel/PluginLibrary.h"

#include "platform/WindowMessages.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One report of the plug-in, as the host keeps it.
struct THostReport {
    uint64_t Sequence = 0; // 1, 2, ... in the order the reports came
    int32_t Code = 0;
    std::string Text; // UTF-8
    int32_t TimeOfDay = 0;
};

// What the host passes in its host record.
constexpr uint32_t HostDataBlockMessage = platform::WM_USER + 100; // MessageId: 1124
constexpr int32_t HostDriverId = 7;
// Posted to the host window when input lines are waiting; carries nothing.
constexpr uint32_t HostInputMessage = platform::WM_USER + 101;
// A block announcing more items than this is refused unread.
constexpr int32_t HostMaxBlockItems = 1 << 20;

class TKernelHost {
public:
    TKernelHost(THostOutput& output, std::FILE* diagnostics)
        : FOutput(output), FDiagnostics(diagnostics) {}
    ~TKernelHost();
    TKernelHost(const TKernelHost&) = delete;
    TKernelHost& operator=(const TKernelHost&) = delete;

    // Tag database, published table, plug-in, window, DLMGetDeviceInfo, DLMInitDeviceDrv, the
    // bound prefixes and DLMRunDeviceDrv. HostExitOk, or the exit code of the step that failed
    // (its reason is on the diagnostics).
    int Start(const THostOptions& options);

    // Waits at most timeoutMs for window messages and handles them, then the input lines that
    // have arrived.
    void Pump(uint32_t timeoutMs);

    // Any thread: hands one input line to the host's thread.
    void QueueLine(std::string line);

    // DLMStopDeviceDrv, DLMDoneDeviceDrv, and the plug-in unloaded. Once; Start must have
    // succeeded.
    void Finish();

    // The window procedure of the kernel window.
    intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // Handles one data block; DataBlockWParam when it was accepted, 0 when refused.
    intptr_t AcceptBlock(const void* block);

    // Handles one input line.
    void Execute(const std::string& line);

    // Handles the input lines that have arrived (Pump does so after its wait). Never from inside
    // an export: the exports are not called into again while one runs.
    void ExecuteQueuedLines();

    // What a "set" line does: the tag (UTF-8 name, letter case ignored) takes the value in the
    // host, and when the driver bound its prefix the value goes to DLMWriteDataDrv, whose result
    // is then in writeResult. False (with a diagnostic) when the database lacks the tag.
    bool SetTag(const std::string& name, float value,
                std::optional<int32_t>* writeResult = nullptr);

    // What a "get" line does: prints the tag's value as the host holds it now (UTF-8 name, letter
    // case ignored). False (with a diagnostic) when the database lacks the tag.
    bool GetTag(const std::string& name);

    // Called on the host's thread for every value a tag takes: from a data block (fromInput
    // false) or from SetTag (true). Time of day in ms since midnight.
    using TValueListener =
        std::function<void(int32_t id, float value, int32_t timeOfDay, bool fromInput)>;
    void SetValueListener(TValueListener listener) { FValueListener = std::move(listener); }

    // The plug-in's reports (VLReport) with a Sequence above `after`, oldest first; the host
    // keeps the last HostKeptReports of them. Any thread.
    std::vector<THostReport> ReportsAfter(uint64_t after) const;
    static constexpr size_t HostKeptReports = 1000;

    const TKernelTags& Tags() const { return FTags; }
    // True when the driver bound the tag's routing prefix.
    bool IsBound(const TVariableInfo& tag) const;
    // The kernel window (0 before Start) and the plug-in (null before Start and after Finish).
    platform::HWND Window() const { return FWindow; }
    // The kernel directory as the plug-in got it (absolute, trailing '/'); empty before Start.
    const std::string& Directory() const { return FDirectory; }
    TPluginLibrary* Plugin() const { return FPlugin.get(); }

private:
    void Diagnostic(const std::string& text);
    // A report of the plug-in through VLReport (any thread; text in the code page).
    void OnReport(int32_t code, const char* ansiText);

    THostOutput& FOutput;
    std::FILE* FDiagnostics;
    TKernelTags FTags;
    std::unique_ptr<TPluginLibrary> FPlugin;
    platform::HWND FWindow = 0;
    std::string FDirectory;
    bool FRunning = false;
    std::set<std::string> FPrefixes; // the routing prefixes the plug-in bound
    std::mutex FLinesLock;
    std::deque<std::string> FLines;
    TValueListener FValueListener;
    bool FReportHandlerSet = false;
    mutable std::mutex FReportsLock;
    std::deque<THostReport> FReports;
    uint64_t FLastReport = 0;
};
