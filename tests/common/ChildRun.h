// Runs one case of this test program again in a child process of its own, for checks that need
// a fresh process (no application object yet) or a changed one (its own network namespace). The
// case finds the path of a marker file in an environment variable and leaves that file behind
// once its checks have run, so the parent knows they ran; run directly, the case skips itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace childrun {

struct TChildResult {
    bool Started = false; // the child was made
    bool Ended = false;   // it ended within the bound (otherwise it was killed)
    bool Exited = false;  // it ended by exiting, not by a signal
    int ExitCode = -1;    // its exit code when it exited
    bool Marked = false;  // the case ran its checks to the end
};

// Runs the case `test` (as --gtest_filter names it) in a child whose environment also holds
// `variable` = a fresh marker path. `prepare` runs in the child between fork and exec: system
// calls only; it may end the child with an exit code of its own. Waits at most boundMs.
inline TChildResult RunInChild(const char* test, const char* variable,
                               const std::function<void()>& prepare = {}, int boundMs = 60000) {
    TChildResult result;
    char marker[] = "/tmp/plinvar-child-XXXXXX";
    const int markerFd = ::mkstemp(marker);
    if (markerFd < 0)
        return result;
    ::close(markerFd);
    ::unlink(marker);
    // Everything the child needs is made before the fork.
    std::vector<std::string> environment = {std::string(variable) + "=" + marker};
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + test;
    char* argv[] = {self, filter.data(), nullptr};
    const pid_t child = ::fork();
    if (child < 0)
        return result;
    if (child == 0) {
        if (prepare)
            prepare();
        ::execve(self, argv, envp.data());
        ::_exit(78);
    }
    result.Started = true;
    int status = 0;
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        if (waited > boundMs) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::unlink(marker);
            return result;
        }
        ::usleep(10000);
    }
    result.Ended = true;
    result.Exited = WIFEXITED(status);
    result.ExitCode = result.Exited ? WEXITSTATUS(status) : -1;
    result.Marked = ::unlink(marker) == 0;
    return result;
}

// In the case itself: true when it runs as the child of RunInChild with `variable`.
inline bool InChild(const char* variable) {
    return std::getenv(variable) != nullptr;
}

// In the case itself, after its checks: leaves the marker; false when it could not.
inline bool LeaveMarker(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr)
        return false;
    const int marker = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (marker < 0)
        return false;
    ::close(marker);
    return true;
}

} // namespace childrun
