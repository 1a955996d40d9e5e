// One run of the real programs for a benchmark: a kernel directory with the plug-in, the server
// and the files the benchmark writes, the kernel host vantorelix-kernel started on it in a
// process group of its own (its input a pipe, its output files in the directory), the server it
// starts found among its children, CPU time read from /proc, and everything ended at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

class TKernelRun {
public:
    TKernelRun() = default;
    // Stop(): no process of the run outlives it.
    ~TKernelRun();
    TKernelRun(const TKernelRun&) = delete;
    TKernelRun& operator=(const TKernelRun&) = delete;

    // build/bin beside this program's build/bench.
    static std::string BinDirectory();

    // A fresh directory `dir` (removed first) holding Plinvar.dlm and Plinvar.srv from
    // BinDirectory() and the given files (name -> content).
    bool Prepare(const std::string& dir, const std::map<std::string, std::string>& files,
                 std::string& error);
    // Starts vantorelix-kernel --dir Dir --seconds seconds --json, which ends by itself after
    // that time whatever becomes of the benchmark. The environment is this process's (set
    // VANTORELIX_INSTANCE first) with QT_QPA_PLATFORM=offscreen unless already set.
    bool Start(uint32_t seconds, std::string& error);
    // The Plinvar.srv child of the host, waited for at most boundMs; 0 when none appeared.
    pid_t FindServer(uint32_t boundMs);
    // One line into the host's input.
    bool WriteLine(const std::string& line);
    bool HostAlive();
    // SIGTERM to the host, which stops the plug-in and so the server; after boundMs the whole
    // process group and the server get SIGKILL. The host is reaped.
    void Stop(uint32_t boundMs = 20000);

    pid_t HostPid() const { return FHost; }
    pid_t ServerPid() const { return FServer; }
    const std::string& Directory() const { return FDir; }

private:
    std::string FDir;
    pid_t FHost = 0;
    pid_t FServer = 0;
    int FInput = -1;
};

// utime + stime of a process in seconds; negative when it is gone.
double ProcessCpuSeconds(pid_t pid);
bool ProcessAlive(pid_t pid);
// The first field of /proc/loadavg.
std::string LoadAverage();
// Sleeps for `seconds` in steps of 100 ms; false as soon as Interrupted().
bool SleepSeconds(double seconds);
// Set by SIGINT/SIGTERM (InstallInterruptHandlers).
bool Interrupted();
void InstallInterruptHandlers();
