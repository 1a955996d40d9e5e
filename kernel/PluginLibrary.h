// The plug-in as the kernel host loads it: the library by path and the exports the host calls.
#pragma once

#include "kernel/PluginInterface.h"

#include "platform/Library.h"
#include "platform/WindowMessages.h"

#include <memory>
#include <string>

// The window exports: each takes the window that owns what it shows.
using TDLMSetupDeviceDrv = uint8_t (*)(platform::HWND owner);
using TDLMShowState = int32_t (*)(platform::HWND owner);
using TDLMOwnerWindow = void (*)(platform::HWND owner); // DLMAbout, DLMShowLogList
using TDLMInstallDriver = uint8_t (*)(platform::HWND owner, const char* sourceDirectory,
                                      const char* targetDirectory);
using TDLMRemoveDriver = uint8_t (*)(platform::HWND unused, const char* directory);

class TPluginLibrary {
public:
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    // Loads the library and resolves every export below; null with a message naming the file or
    // the missing export otherwise.
    static std::unique_ptr<TPluginLibrary> Load(const std::string& path, std::string& error);

    TDLMGetDeviceInfo GetDeviceInfo = nullptr;
    TDLMInitDeviceDrv InitDeviceDrv = nullptr;
    TDLMNoArguments RunDeviceDrv = nullptr;
    TDLMNoArguments StopDeviceDrv = nullptr;
    TDLMNoArguments DoneDeviceDrv = nullptr;
    TDLMWriteDataDrv WriteDataDrv = nullptr;

    // The window exports, null when the plug-in lacks one (only the window's menu needs them).
    TDLMSetupDeviceDrv SetupDeviceDrv = nullptr;
    TDLMShowState ShowState = nullptr;
    TDLMOwnerWindow About = nullptr;
    TDLMOwnerWindow ShowLogList = nullptr;
    TDLMInstallDriver InstallDriver = nullptr;
    TDLMRemoveDriver RemoveDriver = nullptr;

private:
    explicit TPluginLibrary(platform::HMODULE module) : FModule(module) {}

    platform::HMODULE FModule;
};
