// The exported DLM functions: the only symbols of Plinvar.dlm. The driver object is created when
// the library is loaded and released by DLMDoneDeviceDrv or at unload.
//
// No C++ exception leaves an export: each body runs under Guarded, which reports what was
// thrown (-30, "DLM::<export name>: " + its text) and answers -30, or 0 for the 8-bit boolean
// exports.
#include "kernel/PluginInterface.h"

#include "core/errors/DriverError.h"
#include "plugin/Installation.h"
#include "plugin/PluginRuntime.h"
#include "plugin/PluginUi.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#define DLM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<TPluginRuntime> MakeRuntime() noexcept {
    try {
        return std::make_unique<TPluginRuntime>();
    } catch (...) {
        return nullptr; // the exports then answer as without a driver object
    }
}

std::unique_ptr<TPluginRuntime>& Runtime() {
    static std::unique_ptr<TPluginRuntime> runtime = MakeRuntime();
    return runtime;
}

// Created at load, like the driver object of the original library.
[[maybe_unused]] const bool LoadedRuntime = Runtime() != nullptr;

// The runtime, which the bodies below may assume; a runtime that could not be made at load
// answers as a runtime without a driver object.
TPluginRuntime& Plugin() {
    std::unique_ptr<TPluginRuntime>& runtime = Runtime();
    if (runtime == nullptr)
        throw std::runtime_error("no plug-in runtime");
    return *runtime;
}

#ifdef PLINVAR_EXPORT_FAULTS
// A test build only: the export named here throws on entry (1 std::runtime_error "injected
// fault", 2 std::bad_alloc, 3 something that is no std::exception).
std::string FaultExport;
int32_t FaultKind = 0;

void FaultPoint(const char* name) {
    if (FaultExport != name)
        return;
    switch (FaultKind) {
    case 1:
        throw std::runtime_error("injected fault");
    case 2:
        throw std::bad_alloc();
    case 3:
        throw 3;
    default:
        break;
    }
}
#else
void FaultPoint(const char*) {}
#endif

// Reports an exception that ended an export; never throws.
void ReportFault(const char* name, const char* what) noexcept {
    try {
        std::unique_ptr<TPluginRuntime>& runtime = Runtime();
        if (runtime != nullptr && runtime->ErrorReporter != nullptr)
            runtime->ErrorReporter->ReportText(DlmInternalError,
                                               std::string("DLM::") + name + ": " + what);
    } catch (...) {
    }
}

template <typename TResult, typename TBody>
TResult Guarded(const char* name, TResult failure, TBody&& body) noexcept {
    try {
        FaultPoint(name);
        return body();
    } catch (const std::exception& e) {
        ReportFault(name, e.what());
    } catch (...) {
        ReportFault(name, "unknown exception");
    }
    return failure;
}

template <typename TBody> void GuardedVoid(const char* name, TBody&& body) noexcept {
    try {
        FaultPoint(name);
        body();
    } catch (const std::exception& e) {
        ReportFault(name, e.what());
    } catch (...) {
        ReportFault(name, "unknown exception");
    }
}

constexpr uint8_t BooleanFailure = 0;

} // namespace

DLM_EXPORT int32_t DLMGetDeviceInfo(TDriverInfoRecord* info) {
    return Guarded("DLMGetDeviceInfo", DlmInternalError,
                   [&] { return Runtime() ? Plugin().GetDeviceInfo(info) : DlmNoDriver; });
}

DLM_EXPORT int32_t DLMInitDeviceDrv(THostRecord host) {
    return Guarded("DLMInitDeviceDrv", DlmInternalError,
                   [&] { return Runtime() ? Plugin().Init(host) : DlmNoDriver; });
}

DLM_EXPORT int32_t DLMDoneDeviceDrv() {
    return Guarded("DLMDoneDeviceDrv", DlmInternalError,
                   [&] { return Runtime() ? Plugin().Done() : DlmNoDriver; });
}

DLM_EXPORT int32_t DLMRunDeviceDrv() {
    return Guarded("DLMRunDeviceDrv", DlmInternalError,
                   [&] { return Runtime() ? Plugin().Run() : DlmNotInitialised; });
}

DLM_EXPORT int32_t DLMStopDeviceDrv() {
    return Guarded("DLMStopDeviceDrv", DlmInternalError,
                   [&] { return Runtime() ? Plugin().Stop() : DlmNotInitialised; });
}

DLM_EXPORT int32_t DLMWriteDataDrv(const void* block, int32_t number) {
    return Guarded("DLMWriteDataDrv", DlmInternalError, [&] {
        return Runtime() ? Plugin().WriteData(block, number) : DlmNotInitialised;
    });
}

DLM_EXPORT int32_t DLMReadDataDrv(int32_t, int32_t) {
    return Guarded("DLMReadDataDrv", DlmInternalError, [] { return DlmNotSupported; });
}

DLM_EXPORT int32_t DLMSinhronize(int32_t) {
    return Guarded("DLMSinhronize", DlmInternalError, [] { return DlmNotSupported; });
}

DLM_EXPORT int32_t DLMGetErrorStr(int32_t, int32_t, int32_t) {
    return Guarded("DLMGetErrorStr", DlmInternalError, [] { return int32_t(0); });
}

// The driver setup dialog; after "Да" the driver thread takes the new setup over and the
// configuration is saved. A failed save is logged and shown in the error box; the result is 1
// still: the setup was confirmed.
DLM_EXPORT uint8_t DLMSetupDeviceDrv(platform::HWND owner) {
    return Guarded("DLMSetupDeviceDrv", BooleanFailure, [&]() -> uint8_t {
        TPluginRuntime& runtime = Plugin();
        if (!ShowDriverSetupDialog(runtime, owner))
            return 0;
        std::string failure;
        if (!runtime.SaveSetup(&failure))
            ShowSetupSaveError(owner, failure);
        return 1;
    });
}

DLM_EXPORT int32_t DLMShowState(platform::HWND owner) {
    return Guarded("DLMShowState", DlmInternalError, [&] {
        if (!Runtime())
            return DlmNotInitialised;
        TPluginRuntime& runtime = Plugin();
        if (!runtime.Initialised())
            return DlmNotInitialised;
        ShowTerminalWindow(runtime, owner);
        return DlmOk;
    });
}

DLM_EXPORT void DLMAbout(platform::HWND owner) {
    GuardedVoid("DLMAbout", [&] { ShowAboutDialog(Plugin(), owner); });
}

DLM_EXPORT void DLMShowLogList(platform::HWND owner) {
    GuardedVoid("DLMShowLogList", [&] { ShowLogWindow(Plugin(), owner); });
}

// Copies the companion files; the log is shown only when something went wrong. True unless the
// server program could not be installed (or a directory text was refused).
DLM_EXPORT uint8_t DLMInstallDriver(platform::HWND owner, const char* sourceDirectory,
                                    const char* targetDirectory) {
    return Guarded("DLMInstallDriver", BooleanFailure, [&]() -> uint8_t {
        if (!Runtime())
            return 0;
        TPluginRuntime& runtime = Plugin();
        if (!runtime.Driver || sourceDirectory == nullptr || targetDirectory == nullptr)
            return 0;
        TInstallation installation(*runtime.Driver);
        if (installation.Run(sourceDirectory, targetDirectory))
            return 1;
        ShowInstallDialog(installation, owner);
        return installation.FatalError() ? 0 : 1;
    });
}

// Deletes the companion files of `directory`; true when every existing one was deleted. A
// directory text that is empty, relative or names no directory is reported (-6): false.
DLM_EXPORT uint8_t DLMRemoveDriver(platform::HWND, const char* directory) {
    return Guarded("DLMRemoveDriver", BooleanFailure, [&]() -> uint8_t {
        if (!Runtime())
            return 1;
        TPluginRuntime& runtime = Plugin();
        if (!runtime.Driver)
            return 1;
        if (directory == nullptr)
            return 0;
        return RemoveDriverFiles(*runtime.Driver, directory, runtime.ErrorReporter.get()) ? 1 : 0;
    });
}

#ifdef PLINVAR_EXPORT_FAULTS
// The test build's hooks (not in the shipped library): arm a fault, and read the plug-in's log.
DLM_EXPORT void PlinvarFaultArm(const char* exportName, int32_t kind) {
    FaultExport = exportName != nullptr ? exportName : "";
    FaultKind = kind;
}

// Copies the log (zero-terminated, cut to size) and returns its full length; -1 without a
// reporter.
DLM_EXPORT int32_t PlinvarFaultLog(char* buffer, int32_t size) {
    std::unique_ptr<TPluginRuntime>& runtime = Runtime();
    if (runtime == nullptr || runtime->ErrorReporter == nullptr)
        return -1;
    const std::string log = runtime->ErrorReporter->GetLogText();
    if (buffer != nullptr && size > 0) {
        const size_t n = std::min(log.size(), size_t(size - 1));
        log.copy(buffer, n);
        buffer[n] = '\0';
    }
    return int32_t(log.size());
}
#endif
