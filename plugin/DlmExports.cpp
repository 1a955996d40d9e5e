// The exported DLM functions: the only symbols of Plinvar.dlm. The driver object is created when
// the library is loaded and released by DLMDoneDeviceDrv or at unload.
#include "plugin/DlmExports.h"

#include "plugin/PluginRuntime.h"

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
