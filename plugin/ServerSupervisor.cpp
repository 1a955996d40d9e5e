// Supervision of the server process: started when it is not alive, throttled by
// CheckServerInterval, never after a stop; a hung server (its heartbeat stands still) is ended
// and replaced; while no server serves, the devices' link tags read lost. And the restart of the
// driver thread.
#include "plugin/DriverThread.h"
#include "plugin/PluginRuntime.h"
#include "plugin/PluginTexts.h"

#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/Process.h"
#include "platform/Ticks.h"

#include <algorithm>

namespace {

// Seconds of the configuration as milliseconds, kept clear of the tick count's wrap.
uint32_t SecondsToMs(int32_t seconds) {
    return uint32_t(std::clamp<int64_t>(int64_t(seconds) * 1000, 0, 0x7FFFFFFF));
}

} // namespace

void TPluginRuntime::MarkLinksLost() {
    if (Channel == nullptr || !Channel->IsMapped()) {
        return;
    }
    const double now = platform::Now();
    for (const std::string& name : LinkTagNames) {
        Channel->DynamicTags.SetValue(name, true, 1.0f, now);
    }
}

bool TPluginRuntime::ServerHangs(uint32_t pid, platform::HWND window) {
    const int32_t beat = Channel->ServerData.GetServerTransactionId();
    const uint32_t now = platform::GetTickCount();
    if (pid != WatchedPid || window != WatchedWindow) {
        // A server newly registered: its counter is counted from here on.
        WatchedPid = pid;
        WatchedWindow = window;
        LastBeat = beat;
        BeatMoved = false;
        LastBeatTick = now;
        return false;
    }
    if (beat != LastBeat) {
        LastBeat = beat;
        BeatMoved = true;
        LastBeatTick = now;
        return false;
    }
    // Before its timer has ticked once the server is still starting, however long that takes.
    return BeatMoved && platform::TicksSince(LastBeatTick) >= ServerHangMs;
}

bool TPluginRuntime::EndingHungServer() {
    const uint32_t pid = EndingPid;
    if (pid == 0) {
        return false;
    }
    if (platform::IsProcessAlive(pid)) {
        if (platform::TicksSince(EndingTick) < HungServerCloseMs) {
            return true;
        }
        platform::KillProcess(pid);
        if (!platform::WaitProcess(pid, ServerKillWaitMs, nullptr)) {
            return true; // looked at again on the next cycle
        }
    }
    EndingPid = 0;
    if (LaunchedPid == pid) {
        LaunchedPid = 0;
    }
    // Whatever the server wrote into the block before it ended does not stand.
    MarkLinksLost();
    LinksLost = true;
    // The ended server's window socket is stale: looking at it removes it.
    (void)platform::IsWindow(EndingWindow);
    EndingWindow = 0;
    return false;
}

bool TPluginRuntime::LaunchServer(bool allowStart) {
    if (Channel == nullptr || !Channel->IsMapped() || StopRequested) {
        return false;
    }
    if (EndingHungServer()) {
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
            if (!ServerHangs(serverPid, window)) {
                LinksLost = false;
                LaunchAttempts = 0;
                return true;
            }
            // Its window socket still answers, but nothing moves: ended and replaced.
            if (ErrorReporter != nullptr) {
                ErrorReporter->ReportText(-1, PluginTexts().ServerHung + " PID " +
                                                  std::to_string(serverPid));
            }
            platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
            EndingWindow = window;
            EndingTick = platform::GetTickCount();
            EndingPid = serverPid;
            MarkLinksLost();
            LinksLost = true;
            AliveWindow = 0;
            WatchedPid = 0;
            WatchedWindow = 0;
            return false;
        }
    }
    AliveWindow = 0;
    WatchedPid = 0;
    WatchedWindow = 0;
    if (!LinksLost) {
        // The server is gone: nothing polls the devices any more.
        MarkLinksLost();
        LinksLost = true;
    }
    // The options of the last confirmed setup: setup may replace the process-wide ones on the
    // kernel's thread at any moment.
    const std::shared_ptr<const TSetupSnapshot> options = SetupSnapshot();
    if (!allowStart || !options->AutoRunServer) {
        return false;
    }
    const uint32_t interval = SecondsToMs(options->CheckServerInterval);
    // A server started earlier that has not registered yet is given its time, however short
    // the interval.
    const uint32_t launched = LaunchedPid;
    if (launched != 0 &&
        platform::TicksSince(LaunchedTick) < std::max(interval, MinimumServerStartMs) &&
        platform::IsProcessAlive(launched)) {
        return false;
    }
    if (LaunchTried && platform::TicksSince(LastLaunchTick) < interval) {
        return false;
    }
    LaunchTried = true;
    LastLaunchTick = platform::GetTickCount();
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
    if (launched != 0 && platform::IsProcessAlive(launched)) {
        platform::KillProcess(launched);
        platform::WaitProcess(launched, ServerKillWaitMs, nullptr);
    }
    LaunchedPid = 0;
    // The program receives the configuration file's path, quoted as on a command line.
    uint32_t pid = 0;
    if (!platform::StartProcess(program, {"\"" + ConfigFilePath + "\""}, &pid)) {
        return false;
    }
    LaunchedTick = platform::GetTickCount();
    LaunchedPid = pid;
    return true;
}

bool TPluginRuntime::RestartDriverThread() {
    if (!Initialised()) {
        return false; // nothing runs that could be restarted
    }
    try {
        if (!EndDriverThread()) {
            return false; // the old thread still runs: no second one beside it
        }
        CloseAllServers();
        // The new thread's first attempt may start a server at once.
        LaunchTried = false;
        LaunchAttempts = 0;
        Thread = std::make_unique<TDriverThread>(*this);
        return StartDriverThread(*Thread);
    } catch (...) {
        return false;
    }
}
