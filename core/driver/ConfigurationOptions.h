// The driver-wide options stored as attributes of the configuration file's root element.
// One process-wide instance, written while loading or after the setup dialog, read by all.
#pragma once

#include <cstdint>

// How many devices one polling thread polls at once: 1 polls them one after another.
constexpr int32_t MinPollConcurrency = 1;
constexpr int32_t MaxPollConcurrency = 1024;
constexpr int32_t DefaultPollConcurrency = 64;

struct TConfigurationOptions {
    bool ThreadOnPort = false;                        // one polling thread per port
    bool ErrorMngrDisabled = false;                   // switches the error reporters off
    int32_t GeneralCommandInterval = 6000;            // ms per command before a batch is failed
    bool AutoRunServer = true;                        // the plug-in starts the server itself
    int32_t CheckServerInterval = 60;                 // server supervision interval
    bool RAPEnabled = false;                          // remote access: stored only
    uint16_t RAPPort = 6042;                          // remote access TCP port: stored only
    int32_t PollConcurrency = DefaultPollConcurrency; // devices one polling thread polls at once

    bool operator==(const TConfigurationOptions&) const = default;
};

// The options the process works with. Dialogs edit a copy and write it back on confirmation.
TConfigurationOptions& ConfigurationOptions();
