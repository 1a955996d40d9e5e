// Supervision of the server process: started when it is not alive, throttled by
// CheckServerInterval, never after a stop; and the restart of the driver thread.
#include "plugin/DriverThread.h"
#include "plugin/PluginRuntime.h"
#include "plugin/PluginTexts.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/Process.h"
#include "platform/Ticks.h"

#include <cmath>

bool TPluginRuntime::LaunchServer(bool allowStart) {
    if (Channel == nullptr || !Channel->IsMapped() || StopRequested) {
        return false;
    }
    const TServerData& slot = Channel->ServerData;
    const platform::HWND window = slot.GetWindowHandle();
    const uint32_t serverPid = slot.GetProcessId();
    if (window != 0 && serverPid != 0) {
        const bool recentlySeen = window == AliveWindow && serverPid == AlivePid &&
                                  platform::TicksSince(AliveTick) < AliveRecheckMs;
        if (recentlySeen || platform::IsWindow(window)) {
            if (!recentlySeen) {
                AliveWindow = window;
                AlivePid = serverPid;
                AliveTick = platform::GetTickCount();
            }
            LaunchAttempts = 0;
            return true;
        }
    }
    AliveWindow = 0;
    const TConfigurationOptions& options = ConfigurationOptions();
    if (!allowStart || !options.AutoRunServer) {
        return false;
    }
    const double now = platform::Now();
    if (LastLaunchTime != 0 &&
        std::fabs(now - LastLaunchTime) * 86400.0 < double(options.CheckServerInterval)) {
        return false;
    }
    LastLaunchTime = now;
    LaunchAttempts = LaunchAttempts + 1 >= 65535 ? 1 : LaunchAttempts + 1;
    const std::string program = ServerProgramPath();
    if (LaunchAttempts == 3 && ErrorReporter != nullptr) {
        ErrorReporter->ReportText(-1, PluginTexts().ServerStartFailed + " " + program + " " +
                                          ConfigFilePath);
    }
    if (StopRequested) {
        return false;
    }
    // The server of the previous attempt never registered (or lost its window) but still runs:
    // it is ended first, so stuck servers do not pile up.
    if (LaunchedPid != 0 && platform::IsProcessAlive(LaunchedPid)) {
        platform::KillProcess(LaunchedPid);
        platform::WaitProcess(LaunchedPid, 2000, nullptr);
    }
    LaunchedPid = 0;
    // The program receives the configuration file's path, quoted as on a command line.
    uint32_t pid = 0;
    if (!platform::StartProcess(program, {"\"" + ConfigFilePath + "\""}, &pid)) {
        return false;
    }
    LaunchedPid = pid;
    return true;
}

bool TPluginRuntime::RestartDriverThread() {
    if (!Initialised()) {
        return false; // nothing runs that could be restarted
    }
    try {
        EndDriverThread();
        CloseAllServers();
        LastLaunchTime =
            platform::Now() - double(ConfigurationOptions().CheckServerInterval) / 86400.0;
        LaunchAttempts = 0;
        Thread = std::make_unique<TDriverThread>(*this);
        return Thread->Resume();
    } catch (...) {
        return false;
    }
}
