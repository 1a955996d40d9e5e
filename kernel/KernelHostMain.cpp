// vantorelix-kernel: the kernel host program. Loads the plug-in of a kernel directory, runs it
// for a while or until SIGINT/SIGTERM, prints the tag values it delivers and takes "set"
// commands on its standard input (see HostUsage); with --gui it also shows its window.
#include "kernel/HostOptions.h"
#include "kernel/HostOutput.h"
#include "kernel/KernelHost.h"
#ifdef VANTORELIX_HOST_WINDOW
#include "kernel/KernelWindow.h"
#endif

#include "platform/InputLines.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int) {
    StopSignal = 1;
}

// How long the host's loop waits for a message at most.
constexpr uint32_t IdlePumpMs = 500;

// Reads standard input on its own thread and hands each line to the host's thread; a line over
// the limit is dropped with one line on stderr; the end of the input only ends the reading.
class TInputReader {
public:
    explicit TInputReader(TKernelHost& host)
        : FThread([this, &host] {
              platform::TInputLines input;
              std::string line;
              while (!FStop.load()) {
                  const auto result = input.ReadLine(line, 200);
                  if (result == platform::TInputLines::TResult::Closed)
                      break;
                  if (result == platform::TInputLines::TResult::Line)
                      host.QueueLine(std::move(line));
                  // Dropped whole: no part of it is a command.
                  if (result == platform::TInputLines::TResult::TooLong)
                      std::fprintf(stderr,
                                   "vantorelix-kernel: an input line longer than %zu bytes is "
                                   "discarded\n",
                                   platform::TInputLines::MaxLineLength);
              }
          }) {}
    ~TInputReader() {
        FStop.store(true);
        FThread.join(); // within one read bound
    }

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);

    THostOptions options;
    std::string error;
    if (!ParseHostArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "vantorelix-kernel: %s\n%s", error.c_str(), HostUsage().c_str());
        return HostExitUsage;
    }
    if (options.Help) {
        std::fputs(HostUsage().c_str(), stdout);
        return HostExitOk;
    }
#ifndef VANTORELIX_HOST_WINDOW
    if (options.Gui) {
        std::fprintf(stderr, "vantorelix-kernel: --gui: this host was built without a window\n");
        return HostExitUsage;
    }
#endif

    THostOutput output(options.Json, stdout, stderr);
    TKernelHost host(output, stderr);
    const int started = host.Start(options);
    if (started != HostExitOk)
        return started;
#ifdef VANTORELIX_HOST_WINDOW
    if (options.Gui) {
        TInputReader reader(host);
        RunKernelWindow(host, options, [] { return StopSignal != 0; });
        host.Finish();
        return HostExitOk;
    }
#endif
    {
        TInputReader reader(host);
        // Messages (the plug-in's data, input lines) end each wait at once; the bound is for the
        // stop signal and the end of the run.
        const uint32_t start = platform::GetTickCount();
        while (StopSignal == 0) {
            uint32_t wait = IdlePumpMs;
            if (options.Seconds != 0) {
                const uint32_t elapsed = platform::TicksSince(start);
                if (elapsed >= options.Seconds * 1000u)
                    break;
                wait = std::min(wait, options.Seconds * 1000u - elapsed);
            }
            host.Pump(wait);
        }
    }
    host.Finish();
    return HostExitOk;
}
