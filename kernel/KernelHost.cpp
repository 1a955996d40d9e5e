// The kernel host's steps, its window and its input commands.
#include "kernel/KernelHost.h"

#include "kernel/TagDatabase.h"
#include "kernel/Veddomir.h"

#include "platform/AnsiText.h"
#include "platform/Ticks.h"

#include <filesystem>

namespace {

// The kernel directory as the plug-in gets it: absolute, with its trailing '/'.
std::string KernelDirectoryOf(const std::string& dir) {
    // Example: "k" with the working directory /home/x becomes "/home/x/k/". If absolute() fails,
    // the directory is used as given and still gets its trailing '/'.
    std::error_code ec;
    std::string path = std::filesystem::absolute(dir, ec).lexically_normal().string();
    if (ec)
        path = dir;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

// Stop and done run only if Start got as far as a successful init. The report handler stays set
// until the plug-in is released, so a report made while it unloads still finds a live host. The
// window goes last because the plug-in was given its handle.
TKernelHost::~TKernelHost() {
    if (FRunning)
        Finish();
    FPlugin.reset();
    if (FReportHandlerSet)
        VeddomirSetReportHandler(nullptr, nullptr);
    if (FWindow != 0)
        platform::DestroyWindowHandle(FWindow);
}

void TKernelHost::Diagnostic(const std::string& text) {
    std::fprintf(FDiagnostics, "vantorelix-kernel: %s\n", text.c_str());
    std::fflush(FDiagnostics);
}

int TKernelHost::Start(const THostOptions& options) {
    // Checked before anything is loaded, so a path that does not fit in the host record's field
    // costs no database or plug-in load.
    const std::string directory = KernelDirectoryOf(options.Directory);
    FDirectory = directory;
    THostRecord host{};
    if (directory.size() >= sizeof(host.KernelDirectory)) {
        Diagnostic("the kernel directory's path is too long: " + directory);
        return HostExitUsage;
    }
    // The directory already ends in '/', so the default tags file is simply appended to it.
    const std::string tagsFile =
        options.TagsFile.empty() ? directory + "tags.db" : options.TagsFile;

    TTagDatabase database;
    std::string error;
    if (!database.LoadFromFile(tagsFile, error)) {
        Diagnostic(tagsFile + ": " + error);
        return HostExitFailure;
    }
    // Warnings are printed but do not stop the start.
    for (const std::string& warning : database.Warnings)
        Diagnostic(tagsFile + ": warning: " + warning);
    // Publishing fails when another kernel of the instance already holds the tag table; that is
    // reported as a general failure, not a plug-in failure.
    if (!FTags.Load(std::move(database.Tags), error)) {
        Diagnostic(error);
        return HostExitFailure;
    }

    FPlugin = TPluginLibrary::Load(directory + "Plinvar.dlm", error);
    if (FPlugin == nullptr) {
        Diagnostic(error);
        return HostExitPlugin;
    }
    // The window has to exist before init, because its handle goes into the host record. Its
    // procedure routes every message to OnMessage on this thread.
    FWindow = platform::CreateWindowHandle(
        [this](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
            return OnMessage(msg, wParam, lParam);
        });
    if (FWindow == 0) {
        Diagnostic("cannot create the kernel window");
        return HostExitFailure;
    }

    // The plug-in's reports, from its initialisation on, on any of its threads.
    VeddomirSetReportHandler(
        [](void* context, int32_t code, const char* text) {
            static_cast<TKernelHost*>(context)->OnReport(code, text);
        },
        this);
    // The destructor clears the handler only when this flag was set, so a start that failed
    // earlier leaves the global handler untouched.
    FReportHandlerSet = true;

    TDriverInfoRecord info{};
    // Asked only for the driver's name. A non-zero answer is printed, and the start goes on.
    const int32_t infoResult = FPlugin->GetDeviceInfo(&info);
    if (infoResult == DlmOk)
        Diagnostic("driver \"" + platform::AnsiToUtf8(info.Name.Get()) + "\"");
    else
        Diagnostic("DLMGetDeviceInfo answered " + std::to_string(infoResult));

    host.HostWindow.Set(FWindow);
    host.MessageId.Set(HostDataBlockMessage);
    host.DriverId.Set(HostDriverId);
    host.KernelDirectory.Set(directory);
    host.ConfigurationOnly = 0;
    const int32_t initResult = FPlugin->InitDeviceDrv(host);
    FOutput.Event("init", initResult);
    // After a failed init the plug-in is released without stop or done. FRunning stays false, so
    // Finish and the destructor skip those exports.
    if (initResult != DlmOk) {
        Diagnostic("DLMInitDeviceDrv failed with " + std::to_string(initResult));
        FPlugin.reset();
        return HostExitInitFailed;
    }
    FRunning = true;

    // The record is zeroed and asked for again after init, and the bound prefixes are taken from
    // this second answer. If the call fails, no prefix is bound, and no "set" line then reaches
    // DLMWriteDataDrv.
    info.Zero();
    if (FPlugin->GetDeviceInfo(&info) == DlmOk) {
        for (const std::string& prefix : SplitPrefixList(info.Prefixes.Get()))
            FPrefixes.insert(prefix);
    }
    // FPrefixes is a std::set, so the listed prefixes come out sorted with duplicates collapsed.
    // Example: "b:A::b" gives "A, B".
    std::string bound;
    for (const std::string& prefix : FPrefixes)
        bound += (bound.empty() ? "" : ", ") + platform::AnsiToUtf8(prefix);
    Diagnostic("prefixes bound by the driver: " + (bound.empty() ? "none" : bound));

    // Start answers HostExitOk whatever DLMRunDeviceDrv returns; its result is only printed.
    FOutput.Event("run", FPlugin->RunDeviceDrv());
    return HostExitOk;
}

void TKernelHost::OnReport(int32_t code, const char* ansiText) {
    // Runs on whatever thread the plug-in reports from. The output does its own locking, so the
    // line is printed before the report lock is taken.
    THostReport report;
    report.Code = code;
    report.Text = platform::AnsiToUtf8(ansiText != nullptr ? ansiText : "");
    int32_t day = 0;
    DateTimeToKernelTime(platform::Now(), report.TimeOfDay, day);
    FOutput.Report(code, report.Text);
    std::lock_guard lock(FReportsLock);
    // The sequence is numbered under the same lock as the push, so the deque stays in ascending
    // sequence order. ReportsAfter relies on that to answer oldest first.
    report.Sequence = ++FLastReport;
    FReports.push_back(std::move(report));
    // When report 1001 arrives, report 1 is dropped. A reader whose last sequence is older than
    // the oldest kept one silently misses the dropped reports.
    while (FReports.size() > HostKeptReports)
        FReports.pop_front();
}

// The reports are copied under the lock, so the caller can use them without holding it. An `after`
// of 0 returns every report still kept.
std::vector<THostReport> TKernelHost::ReportsAfter(uint64_t after) const {
    std::lock_guard lock(FReportsLock);
    std::vector<THostReport> reports;
    for (const THostReport& report : FReports)
        if (report.Sequence > after)
            reports.push_back(report);
    return reports;
}

void TKernelHost::Pump(uint32_t timeoutMs) {
    // A posted HostInputMessage or a data block ends the wait early, so queued lines run without
    // waiting out the timeout.
    platform::WaitMessage(timeoutMs);
    ExecuteQueuedLines();
}

void TKernelHost::ExecuteQueuedLines() {
    // Lines are executed here, never from the window procedure: that also runs while an export
    // pumps messages, and the exports are not called into again from inside one.
    for (;;) {
        std::string line;
        {
            std::lock_guard lock(FLinesLock);
            if (FLines.empty())
                break;
            line = std::move(FLines.front());
            FLines.pop_front();
        }
        Execute(line);
    }
}

void TKernelHost::QueueLine(std::string line) {
    {
        std::lock_guard lock(FLinesLock);
        FLines.push_back(std::move(line));
    }
    // The post only wakes Pump's wait; OnMessage answers this message with 0 and does nothing
    // else.
    platform::PostMessage(FWindow, HostInputMessage, 0, 0);
}

void TKernelHost::Finish() {
    if (!FRunning)
        return;
    // Cleared before the exports are called, so a second Finish, or the destructor, returns at
    // once.
    FRunning = false;
    FOutput.Event("stop", FPlugin->StopDeviceDrv());
    FOutput.Event("done", FPlugin->DoneDeviceDrv());
    FPlugin.reset();
}

intptr_t TKernelHost::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != HostDataBlockMessage)
        return 0;
    // Only the agreed wParam with a non-zero lParam is taken as a block address.
    if (wParam != DataBlockWParam || lParam == 0) {
        Diagnostic("refused a data-block message with wParam " + std::to_string(wParam));
        return 0;
    }
    // A message posted by another process carries a number, not an address of ours.
    if (platform::InForeignMessage()) {
        Diagnostic("refused a data-block message from another process");
        return 0;
    }
    return AcceptBlock(reinterpret_cast<const void*>(lParam));
}

intptr_t TKernelHost::AcceptBlock(const void* block) {
    const auto* header = static_cast<const TDataBlockHeader*>(block);
    const int32_t count = header->Count.Get();
    if (count < 0 || count > HostMaxBlockItems) {
        Diagnostic("refused a data block of " + std::to_string(count) + " items");
        return 0;
    }
    // A different driver id is only reported; the block is still processed.
    if (header->DriverId.Get() != HostDriverId)
        Diagnostic("data block with driver id " + std::to_string(header->DriverId.Get()) +
                   ", not " + std::to_string(HostDriverId));
    for (int32_t i = 0; i < count; ++i) {
        const TDataBlockItem* item = DataBlockItemAt(block, i);
        const int32_t id = item->TagId.Get();
        const float value = item->Value.Get();
        std::string name;
        // An id missing from the database is neither stored nor passed to the listener. It is
        // still printed, with an empty name.
        if (const TVariableInfo* tag = FTags.FindById(id)) {
            name = platform::AnsiToUtf8(tag->TagName.Get());
            FTags.SetValue(id, value);
        } else {
            Diagnostic("data block item for tag id " + std::to_string(id) +
                       ", which the tag database lacks");
        }
        FOutput.TagValue(name, id, value, item->TimeOfDay.Get());
        if (FValueListener && !name.empty())
            FValueListener(id, value, item->TimeOfDay.Get(), false);
    }
    // Answering DataBlockWParam tells the sender the block was taken; every refusal above answers
    // 0.
    return intptr_t(DataBlockWParam);
}

void TKernelHost::Execute(const std::string& line) {
    THostCommand command;
    std::string error;
    // Blank lines are ignored silently. Malformed ones print the parser's reason and change
    // nothing.
    switch (ParseHostCommand(line, command, error)) {
    case TCommandParse::Blank:
        return;
    case TCommandParse::Malformed:
        Diagnostic(error);
        return;
    case TCommandParse::Command:
        break;
    }
    if (command.Kind == THostCommand::Get) {
        GetTag(command.Name);
        return;
    }
    SetTag(command.Name, command.Value);
}

bool TKernelHost::GetTag(const std::string& tagName) {
    // The UTF-8 name is converted to the code page and looked up without regard to case. The
    // output shows the name as stored, not as typed.
    const TVariableInfo* tag = FTags.FindByName(platform::Utf8ToAnsi(tagName));
    if (tag == nullptr) {
        Diagnostic("unknown tag " + tagName);
        return false;
    }
    FOutput.TagGet(platform::AnsiToUtf8(tag->TagName.Get()), tag->Id.Get(), tag->Value.Get());
    return true;
}

bool TKernelHost::IsBound(const TVariableInfo& tag) const {
    // The lookup in FPrefixes is exact, so a bound prefix must match RoutingPrefixOf's result
    // character for character.
    return FPrefixes.count(RoutingPrefixOf(tag.Routing.Get())) != 0;
}

bool TKernelHost::SetTag(const std::string& tagName, float value,
                         std::optional<int32_t>* writeResult) {
    const TVariableInfo* tag = FTags.FindByName(platform::Utf8ToAnsi(tagName));
    if (tag == nullptr) {
        Diagnostic("unknown tag " + tagName);
        return false;
    }
    const int32_t id = tag->Id.Get();
    // The old value is read before SetValue overwrites it; the block carries it as Value2.
    const float before = tag->Value.Get();
    const bool bound = IsBound(*tag);
    const std::string name = platform::AnsiToUtf8(tag->TagName.Get());
    FTags.SetValue(id, value);

    int32_t timeOfDay = 0;
    int32_t day = 0;
    DateTimeToKernelTime(platform::Now(), timeOfDay, day);
    FOutput.TagSet(name, id, value, timeOfDay);
    if (FValueListener)
        FValueListener(id, value, timeOfDay, true);
    // A tag with an unbound prefix, or any tag after Finish, changes only in the host. writeResult
    // is then left empty, which the window reports as "not the driver's tag".
    if (!bound || !FRunning)
        return true;

    // The operator's write, as the kernel hands it to the driver of the tag.
    alignas(8) uint8_t block[DataBlockSize(1)] = {};
    auto* header = reinterpret_cast<TDataBlockHeader*>(block);
    header->DriverId.Set(HostDriverId);
    header->Count.Set(1);
    TDataBlockItem* item = DataBlockItemAt(block, 0);
    item->TagId.Set(id);
    item->Value.Set(value);
    item->Value2.Set(before);
    item->TimeOfDay.Set(timeOfDay);
    item->Day.Set(day);
    const int32_t result = FPlugin->WriteDataDrv(block, 1);
    FOutput.Event("write", result);
    if (writeResult != nullptr)
        *writeResult = result;
    return true;
}
