// Loading the plug-in and resolving its exports.
#include "kernel/PluginLibrary.h"

namespace {

// Looks up one required export and stores it in function as that pointer type. When the name is
// missing, it sets error to name the export, leaves function unchanged and returns false.
template <typename TFunction>
bool Resolve(platform::HMODULE module, const char* name, TFunction& function, std::string& error) {
    void* address = platform::GetProcAddress(module, name);
    if (address == nullptr) {
        error = std::string("the plug-in does not export ") + name;
        return false;
    }
    function = reinterpret_cast<TFunction>(address);
    return true;
}

// For exports the host can do without: a missing name stores null, so callers test the pointer
// before calling it.
template <typename TFunction>
void ResolveOptional(platform::HMODULE module, const char* name, TFunction& function) {
    function = reinterpret_cast<TFunction>(platform::GetProcAddress(module, name));
}

} // namespace

// Unloads the library. Any export pointer taken from this object must not be called afterwards.
TPluginLibrary::~TPluginLibrary() {
    platform::FreeLibrary(FModule);
}

std::unique_ptr<TPluginLibrary> TPluginLibrary::Load(const std::string& path, std::string& error) {
    std::string reason;
    platform::HMODULE module = platform::LoadLibrary(path, &reason);
    if (module == nullptr) {
        error = "cannot load the plug-in " + path + ": " + reason;
        return nullptr;
    }
    // The object owns the module from here on, so each early return below unloads the library
    // through the destructor.
    std::unique_ptr<TPluginLibrary> library(new TPluginLibrary(module));
    // The || chain stops at the first missing export, so error names only that one, and the later
    // required ones stay unresolved.
    if (!Resolve(module, "DLMGetDeviceInfo", library->GetDeviceInfo, error) ||
        !Resolve(module, "DLMInitDeviceDrv", library->InitDeviceDrv, error) ||
        !Resolve(module, "DLMRunDeviceDrv", library->RunDeviceDrv, error) ||
        !Resolve(module, "DLMStopDeviceDrv", library->StopDeviceDrv, error) ||
        !Resolve(module, "DLMDoneDeviceDrv", library->DoneDeviceDrv, error) ||
        !Resolve(module, "DLMWriteDataDrv", library->WriteDataDrv, error)) {
        error += " (" + path + ")";
        return nullptr;
    }
    ResolveOptional(module, "DLMSetupDeviceDrv", library->SetupDeviceDrv);
    ResolveOptional(module, "DLMShowState", library->ShowState);
    ResolveOptional(module, "DLMAbout", library->About);
    ResolveOptional(module, "DLMShowLogList", library->ShowLogList);
    ResolveOptional(module, "DLMInstallDriver", library->InstallDriver);
    ResolveOptional(module, "DLMRemoveDriver", library->RemoveDriver);
    return library;
}
