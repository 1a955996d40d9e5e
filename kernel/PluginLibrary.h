// The plug-in as the kernel host loads it: the library by path and the exports the host calls.
#pragma once

#include "plugin/DlmExports.h"

#include "platform/Library.h"

#include <memory>
#include <string>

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

private:
    explicit TPluginLibrary(platform::HMODULE module) : FModule(module) {}

    platform::HMODULE FModule;
};
