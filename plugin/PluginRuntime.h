// TPluginRuntime: the plug-in's process-wide state and what the exports do with it:
// initialisation (binding, the shared block, the driver thread), run, stop, shutdown, the
// commands the kernel writes, and the supervision of the server process.
#pragma once

#include "kernel/PluginInterface.h"

#include "platform/Process.h"
#include "platform/WindowMessages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCommandsBuffer;
class TDRVVariableList;
class TDeviceList;
class TDriver;
class TDriverErrorClass;
class TDriverThread;
class TDynamicTagList;
class TIntercomInterface;
class TReceivedBuffer;

// What the driver thread uses of the configuration: the options it works by and a copy of the
// devices (for their command-state tags). The setup dialog replaces the driver's device list and
// the process-wide options on the kernel's thread; the driver thread reads only this copy, which
// the kernel's thread takes afterwards and hands over whole.
struct TSetupSnapshot {
    int32_t GeneralCommandInterval = 6000;
    bool AutoRunServer = true;
    int32_t CheckServerInterval = 60;
    std::shared_ptr<const TDeviceList> Devices; // null: no devices

    // The command-state tag name of the device that commands for this routing prefix and
    // device address go to (the first such device); empty when there is none.
    std::string CommandStateName(const std::string& routingPrefix, int32_t deviceAddress) const;
};

// One instance per loaded library (the exports hold it); tests make their own, one at a
// time, because the driver object, the server slot and the configuration options are
// process-wide.
//
// Threads: the exports run on the kernel's thread; the driver thread (created by Init) uses the
// channel, the received buffer, the dynamic tag table, the command buffer (under its Lock) and
// the supervision fields, and of the configuration only the setup snapshot (never Driver->Devices
// or ConfigurationOptions(), which setup replaces). Nothing is released while the driver thread
// runs: Done and Restart wait for it first.
class TPluginRuntime {
public:
    // Creates the driver object (the SNMP driver) and installs it as the process's driver.
    TPluginRuntime();
    // Stops a driver thread still running and releases everything.
    virtual ~TPluginRuntime();

    TPluginRuntime(const TPluginRuntime&) = delete;
    TPluginRuntime& operator=(const TPluginRuntime&) = delete;

    // The exports' bodies; results are the exports' codes.
    int32_t GetDeviceInfo(TDriverInfoRecord* info);
    int32_t Init(const THostRecord& host);
    int32_t Done();
    int32_t Run();
    int32_t Stop();
    int32_t WriteData(const void* block, int32_t number);

    // After the setup dialog ended with "Да" (the driver's devices and options replaced): the
    // driver thread takes the new setup over (TakeSetupSnapshot) and the configuration is
    // written to ConfigFilePath. A failed write is reported (1, "Ошибка записи файла
    // конфигурации.") when there is a reporter; false then, and `failure` (when given) says
    // why, for the user (code page text).
    bool SaveSetup(std::string* failure = nullptr);

    // Copies the driver's devices and the options into the snapshot the driver thread reads.
    // The kernel's thread: at initialisation and after every confirmed setup.
    void TakeSetupSnapshot();
    // The driver thread's view of the configuration; never null.
    std::shared_ptr<const TSetupSnapshot> SetupSnapshot() const;

    // The error reporter, channel, driver object, the three tables, both buffers and the driver
    // thread all exist.
    bool Initialised() const;

    // Starts the server when it is not alive, unless disabled, stopped or throttled; true when
    // the server is alive or a start was issued. A registered server whose heartbeat stood still
    // for ServerHangMs (after it moved once) is ended and counts as not alive. While no server
    // serves, every device's link tag reads lost. The driver thread's call.
    bool LaunchServer(bool allowStart);
    // Ends the driver thread, closes every registered server and starts a new thread that may
    // start a server at once. The terminal window's restart (after the user confirmed). False
    // when nothing could be restarted (not initialised) or the new thread did not start.
    bool RestartDriverThread();

    // The server program's path and the configuration file's path, as passed to it.
    std::string ServerProgramPath() const;

    std::unique_ptr<TDriver> Driver;
    THostRecord Host{};
    std::unique_ptr<TDriverErrorClass> ErrorReporter;
    std::unique_ptr<TDRVVariableList> BoundTags;
    std::unique_ptr<TCommandsBuffer> Commands;
    std::unique_ptr<TReceivedBuffer> Received;
    std::unique_ptr<TDynamicTagList> DynamicTags;
    std::unique_ptr<TIntercomInterface> Channel;
    std::unique_ptr<TDriverThread> Thread;

    std::string ConfigFilePath;
    std::string PrefixList;
    std::atomic<int32_t> ThreadDelayTime{100};
    std::atomic<bool> StopRequested{false};
    std::atomic<int32_t> ActiveThreads{0};

    // Supervision, used by the driver thread only (and by RestartDriverThread while no driver
    // thread runs). Times are tick counts: a step of the wall clock changes nothing.
    bool LaunchTried = false;    // a start was attempted (LastLaunchTick holds when)
    uint32_t LastLaunchTick = 0; // tick of the last start attempt
    int32_t LaunchAttempts = 0;
    // The process of the last start (0 = none) and when it was started; Stop reads it too.
    std::atomic<uint32_t> LaunchedPid{0};
    uint32_t LaunchedTick = 0;
    // The heartbeat of the registered server: the process and window it belongs to, the counter
    // last read, whether it has moved since the server registered, and when it last moved.
    uint32_t WatchedPid = 0;
    platform::HWND WatchedWindow = 0;
    int32_t LastBeat = 0;
    bool BeatMoved = false;
    uint32_t LastBeatTick = 0;
    // A hung server being ended: WM_CLOSE went at EndingTick, SIGKILL follows after
    // HungServerCloseMs. 0 = none. Stop reads it too.
    std::atomic<uint32_t> EndingPid{0};
    platform::HWND EndingWindow = 0;
    uint32_t EndingTick = 0;
    // The link tags read lost (1) since initialisation or since the server was last seen gone;
    // cleared while a server is alive, so its loss marks them again.
    bool LinksLost = true;
    // The dynamic records of the devices' link tags (VarConnectStateName), fixed at
    // initialisation: their names as stored in the block.
    std::vector<std::string> LinkTagNames;
    // A driver thread did not end within its bound and was left running: what it uses is never
    // released.
    bool ThreadLeftRunning = false;
    // The server window last found alive by a window check, its process and when: the check
    // costs a socket, so it is made again only after AliveRecheckMs.
    platform::HWND AliveWindow = 0;
    uint32_t AlivePid = 0;
    uint32_t AliveTick = 0;
    static constexpr uint32_t AliveRecheckMs = 1000;
    // A registered server whose heartbeat has not moved for this long (after it moved once) hangs.
    static constexpr uint32_t ServerHangMs = 10000;
    // A hung server is killed when it has not ended this long after its WM_CLOSE.
    static constexpr uint32_t HungServerCloseMs = 3000;
    // A started server that has not registered yet is left alone at least this long (or
    // CheckServerInterval when that is longer), unless it exits.
    static constexpr uint32_t MinimumServerStartMs = 10000;

    // How long Stop, Done and Restart wait for the driver thread, how long Stop gives a server
    // it started to end after WM_CLOSE before killing it, and how long it waits for the kill.
    static constexpr uint32_t ThreadStopWaitMs = 5000;
    static constexpr uint32_t ServerExitWaitMs = 3000;
    static constexpr uint32_t ServerKillWaitMs = 1000;
    // The result of an initialisation whose driver thread could not be started.
    static constexpr int32_t ThreadStartFailed = -30;

protected:
    // Starts the driver thread; false when it could not be started. Tests replace it.
    virtual bool StartDriverThread(TDriverThread& thread);

private:
    mutable std::mutex FSetupLock;
    std::shared_ptr<const TSetupSnapshot> FSetup = std::make_shared<const TSetupSnapshot>();

    // Releases every object initialisation created, the driver thread first; when the thread
    // does not end in time nothing it uses is released (it is left behind, not freed under it).
    void ReleaseAll();
    // Asks the driver thread to end and waits for it, pumping messages, at most
    // ThreadStopWaitMs; then releases it. False when it did not end: it is left running.
    bool EndDriverThread();
    // Every device's link tag := 1 (lost) in the block; the driver thread sends it on.
    void MarkLinksLost();
    // Follows the heartbeat of the registered server; true when it hangs.
    bool ServerHangs(uint32_t pid, platform::HWND window);
    // Ends a hung server (WM_CLOSE, then SIGKILL after a bound); true while it still runs.
    bool EndingHungServer();
    // Posts WM_CLOSE to the server window of every slot, pumping after each.
    void CloseAllServers();
    // Ends the process of the last start when it still runs after `boundMs`.
    void EndLaunchedServer(uint32_t boundMs);
};

// Waits at most boundMs until condition holds, dispatching the calling thread's window messages
// meanwhile; true when it holds.
bool WaitPumping(const std::function<bool()>& condition, uint32_t boundMs);
