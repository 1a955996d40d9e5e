// The plug-in's texts (binding, buffers, initialisation, shutdown, driver thread, supervision),
// in the system's code page: one table, written in UTF-8 and converted once.
#pragma once

#include <string>

struct TPluginTexts {
    std::string SettingsFailed;        // 0: ReadSettings of the driver failed
    std::string ConfigurationNotFound; // 0: the configuration file did not load
    std::string EmptyOrUnknownPrefix;  // -3: a device's prefix is empty or not in the database
    std::string TooManyDynamicTags;    // 0: the dynamic section is full
    std::string FinalizeFailed;        // 0: Finalize of the driver failed
    std::string SaveFailed;            // 1: the setup's configuration could not be written
    std::string NoChannel;             // -1: the driver thread has no channel
    std::string ThreadEnded;           // -1: the driver thread left its loop
    std::string KernelDeliveryFailed;  // -29: the kernel did not take the static pass's block
    std::string ServerStartFailed;     // -1: the third start attempt in a row
    std::string RoutingError;          // -25: "%s" = the tag's name
    std::string UnknownDynamic;        // 0: "%s" = the dynamic tag's name
    std::string DynamicNotFound;       // 0: a dynamic record could not be read
    std::string DynamicInternal;       // 0: a resolved dynamic record could not be written
    std::string BufferError;           // -26: Put failed in the static pass
    std::string SharedError;           // -27: StoreSent failed in the static pass
    std::string Overflow;              // 0: a full block the kernel does not take
    std::string NoWindow;              // 0: Flush without kernel window or message
    std::string ThreadStartFailed;     // -30: initialisation could not start the driver thread
    std::string ServerHung;            // -1: the server's heartbeat stood still; it is replaced

    // Why a setup was not saved, shown to the user after SaveFailed.
    std::string SaveNoFile;         // setup before initialisation: no configuration file known
    std::string SaveNotStorable;    // "%s" = the device whose values the file cannot hold
    std::string SaveNotStorableAny; // a text the file would not give back, no device to name
    std::string SaveNotWritten;     // "%s" = the file that could not be written
};

const TPluginTexts& PluginTexts();
