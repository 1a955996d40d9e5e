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
#include <string>

class TCommandsBuffer;
class TDRVVariableList;
class TDriver;
class TDriverErrorClass;
class TDriverThread;
class TDynamicTagList;
class TIntercomInterface;
class TReceivedBuffer;

// One instance per loaded library (the exports hold it); tests make their own, one at a
// time, because the driver object, the server slot and the configuration options are
// process-wide.
//
// Threads: the exports run on the kernel's thread; the driver thread (created by Init) uses the
// channel, the received buffer, the dynamic tag table, the command buffer (under its Lock) and
// the supervision fields. Nothing is released while the driver thread runs: Done and Restart
// wait for it first.
class TPluginRuntime {
public:
    // Creates the driver object (the SNMP driver) and installs it as the process's driver.
    TPluginRuntime();
    // Stops a driver thread still running and releases everything.
    ~TPluginRuntime();

    TPluginRuntime(const TPluginRuntime&) = delete;
    TPluginRuntime& operator=(const TPluginRuntime&) = delete;

    // The exports' bodies; results are the exports' codes.
    int32_t GetDeviceInfo(TDriverInfoRecord* info);
    int32_t Init(const THostRecord& host);
    int32_t Done();
    int32_t Run();
    int32_t Stop();
    int32_t WriteData(const void* block, int32_t number);

    // After the setup dialog ended with "Да": writes the driver's configuration to
    // ConfigFilePath; a failed write is reported (1, "Ошибка записи файла конфигурации.").
    bool SaveSetup();

    // The error reporter, channel, driver object, the three tables, both buffers and the driver
    // thread all exist.
    bool Initialised() const;

    // Starts the server when it is not alive, unless disabled, stopped or throttled; true when
    // the server is alive or a start was issued. The driver thread's call.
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
    // thread runs).
    double LastLaunchTime = 0; // date-time of the last start attempt, 0 = none yet
    int32_t LaunchAttempts = 0;
    uint32_t LaunchedPid = 0; // the process of the last start, 0 = none
    // The server window last found alive by a window check, its process and when: the check
    // costs a socket, so it is made again only after AliveRecheckMs.
    platform::HWND AliveWindow = 0;
    uint32_t AlivePid = 0;
    uint32_t AliveTick = 0;
    static constexpr uint32_t AliveRecheckMs = 1000;

    // How long Stop and Restart wait for the driver thread, and Stop for the servers to end.
    static constexpr uint32_t ThreadStopWaitMs = 10000;
    static constexpr uint32_t ServerExitWaitMs = 8000;

private:
    // Releases every object initialisation created, the driver thread first.
    void ReleaseAll();
    // Asks the driver thread to end and waits for it, pumping messages; then releases it.
    void EndDriverThread();
    // Posts WM_CLOSE to the server window of every slot, pumping after each.
    void CloseAllServers();
    // Ends the process of the last start when it still runs after `boundMs`.
    void EndLaunchedServer(uint32_t boundMs);
};

// Waits at most boundMs until condition holds, dispatching the calling thread's window messages
// meanwhile; true when it holds.
bool WaitPumping(const std::function<bool()>& condition, uint32_t boundMs);
