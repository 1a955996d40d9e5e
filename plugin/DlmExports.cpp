// The exported DLM functions: the only symbols of Plinvar.dlm. The driver object is created when
// the library is loaded and released by DLMDoneDeviceDrv or at unload.
#include "kernel/PluginInterface.h"

#include "plugin/Installation.h"
#include "plugin/PluginRuntime.h"
#include "plugin/PluginUi.h"

#include <memory>

#define DLM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<TPluginRuntime>& Runtime() {
    static std::unique_ptr<TPluginRuntime> runtime = std::make_unique<TPluginRuntime>();
    return runtime;
}

// Created at load, like the driver object of the original library.
[[maybe_unused]] const bool LoadedRuntime = Runtime() != nullptr;

} // namespace

DLM_EXPORT int32_t DLMGetDeviceInfo(TDriverInfoRecord* info) {
    return Runtime()->GetDeviceInfo(info);
}

DLM_EXPORT int32_t DLMInitDeviceDrv(THostRecord host) {
    return Runtime()->Init(host);
}

DLM_EXPORT int32_t DLMDoneDeviceDrv() {
    return Runtime()->Done();
}

DLM_EXPORT int32_t DLMRunDeviceDrv() {
    return Runtime()->Run();
}

DLM_EXPORT int32_t DLMStopDeviceDrv() {
    return Runtime()->Stop();
}

DLM_EXPORT int32_t DLMWriteDataDrv(const void* block, int32_t number) {
    return Runtime()->WriteData(block, number);
}

DLM_EXPORT int32_t DLMReadDataDrv(int32_t, int32_t) {
    return DlmNotSupported;
}

DLM_EXPORT int32_t DLMSinhronize(int32_t) {
    return DlmNotSupported;
}

DLM_EXPORT int32_t DLMGetErrorStr(int32_t, int32_t, int32_t) {
    return 0;
}

// The driver setup dialog; after "Да" the configuration is saved, and a failed save reported.
DLM_EXPORT uint8_t DLMSetupDeviceDrv(platform::HWND owner) {
    TPluginRuntime& runtime = *Runtime();
    if (!ShowDriverSetupDialog(runtime, owner))
        return 0;
    runtime.SaveSetup();
    return 1;
}

DLM_EXPORT int32_t DLMShowState(platform::HWND owner) {
    TPluginRuntime& runtime = *Runtime();
    if (!runtime.Initialised())
        return DlmNotInitialised;
    ShowTerminalWindow(runtime, owner);
    return DlmOk;
}

DLM_EXPORT void DLMAbout(platform::HWND owner) {
    ShowAboutDialog(*Runtime(), owner);
}

DLM_EXPORT void DLMShowLogList(platform::HWND owner) {
    ShowLogWindow(*Runtime(), owner);
}

// Copies the companion files; the log is shown only when something went wrong. True unless the
// server program could not be installed.
DLM_EXPORT uint8_t DLMInstallDriver(platform::HWND owner, const char* sourceDirectory,
                                    const char* targetDirectory) {
    TPluginRuntime& runtime = *Runtime();
    if (!runtime.Driver || sourceDirectory == nullptr || targetDirectory == nullptr)
        return 0;
    TInstallation installation(*runtime.Driver);
    if (installation.Run(sourceDirectory, targetDirectory))
        return 1;
    ShowInstallDialog(installation, owner);
    return installation.FatalError() ? 0 : 1;
}

// Deletes the companion files of `directory`; true when every existing one was deleted.
DLM_EXPORT uint8_t DLMRemoveDriver(platform::HWND, const char* directory) {
    TPluginRuntime& runtime = *Runtime();
    if (!runtime.Driver)
        return 1;
    if (directory == nullptr)
        return 0;
    return RemoveDriverFiles(*runtime.Driver, directory) ? 1 : 0;
}
