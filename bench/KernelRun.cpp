// The kernel host and the server for a benchmark run, as processes of our own.
#include "bench/KernelRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process's own environment; Start passes it to posix_spawn, so the host inherits it,
// including a QT_QPA_PLATFORM set just before.
extern char** environ;

namespace {

// Written only by OnInterrupt and read by Interrupted(); being atomic, the handler and the waiting
// loops share it without a lock.
std::atomic<bool> InterruptFlag{false};

// Only records the signal; SleepSeconds and FindServer poll the flag between their short sleeps
// and give up once it is set.
void OnInterrupt(int) {
    InterruptFlag = true;
}

// The fields of /proc/<pid>/stat after the command name (field 3 onwards).
bool StatFields(pid_t pid, std::vector<std::string>& fields, std::string* name = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text)) {
        return false;
    }
    // A command name may itself hold spaces or parentheses, so the name runs from the first '(' to
    // the last ')' and fields are split only after it: "123 (a b) S 1 …" gives name "a b",
    // fields[0] "S" and fields[1] "1", the parent pid.
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    if (name != nullptr) {
        *name = text.substr(open + 1, close - open - 1);
    }
    std::istringstream rest(text.substr(close + 1));
    fields.clear();
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    // More than 13 fields are required so that callers may read fields[11] and fields[12] without
    // a bounds check of their own.
    return fields.size() > 13;
}

} // namespace

bool Interrupted() {
    return InterruptFlag.load();
}

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, a write into the pipe of a host that has ended fails in WriteLine
    // instead of ending this process.
    signal(SIGPIPE, SIG_IGN);
}

bool SleepSeconds(double seconds) {
    // The end is fixed once on the steady clock; each sleep is the time left but at most 100 ms,
    // so 0.25 s sleeps 100, 100 and 50 ms and an interrupt is seen within 100 ms.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end) {
        if (Interrupted()) {
            return false;
        }
        const std::chrono::steady_clock::duration left = end - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
    // Checked once more, so an interrupt that came during the last slice still gives false.
    return !Interrupted();
}

double ProcessCpuSeconds(pid_t pid) {
    std::vector<std::string> fields;
    if (pid <= 0 || !StatFields(pid, fields)) {
        return -1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    // Clock ticks to seconds: 250 ticks at 100 ticks per second give 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

bool ProcessAlive(pid_t pid) {
    std::vector<std::string> fields;
    // A zombie ("Z") or dead ("X") process still has a /proc entry but counts as gone.
    return pid > 0 && StatFields(pid, fields) && fields[0] != "Z" && fields[0] != "X";
}

namespace {

// Still our server: alive and named so (a pid taken again by another program is left alone).
bool ServerAlive(pid_t pid) {
    std::vector<std::string> fields;
    std::string name;
    return pid > 0 && StatFields(pid, fields, &name) && name == "Plinvar.srv" && fields[0] != "Z" &&
           fields[0] != "X";
}

} // namespace

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    // "?" when /proc/loadavg cannot be read.
    return first.empty() ? "?" : first;
}

TKernelRun::~TKernelRun() {
    Stop();
}

std::string TKernelRun::BinDirectory() {
    std::error_code code;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
    return (self.parent_path().parent_path() / "bin").string();
}

bool TKernelRun::Prepare(const std::string& dir, const std::map<std::string, std::string>& files,
                         std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    // FDir is kept absolute; it is both the --dir argument of the host and the place of host.out
    // and host.err.
    FDir = fs::absolute(dir, code).string();
    // Each call resets `code`, so only the error of create_directories is tested below; a failed
    // removal shows only if the directory cannot then be made.
    fs::remove_all(FDir, code);
    fs::create_directories(FDir, code);
    if (code) {
        error = "cannot make " + FDir + ": " + code.message();
        return false;
    }
    const fs::path bin = BinDirectory();
    // Both programs are copied into the run directory, overwriting copies from an earlier run of
    // the same directory.
    for (const char* name : {"Plinvar.dlm", "Plinvar.srv"}) {
        fs::copy_file(bin / name, fs::path(FDir) / name, fs::copy_options::overwrite_existing,
                      code);
        if (code) {
            error = "cannot copy " + (bin / name).string() + ": " + code.message() +
                    " (build plinvar_server and plinvar_plugin)";
            return false;
        }
    }
    // Written in binary so the contents arrive byte for byte; a failed open or write stops Prepare
    // with the file's name.
    for (const auto& [name, content] : files) {
        std::ofstream out(fs::path(FDir) / name, std::ios::binary);
        out << content;
        if (!out) {
            error = "cannot write " + name;
            return false;
        }
    }
    return true;
}

bool TKernelRun::Start(uint32_t seconds, std::string& error) {
    const std::string host = BinDirectory() + "/vantorelix-kernel";
    // Checked before any pipe is made, so a missing host gives a clear message and leaves nothing
    // open.
    if (access(host.c_str(), X_OK) != 0) {
        error = host + " is missing (build vantorelix_kernel)";
        return false;
    }
    int input[2];
    // Both ends are close-on-exec; the read end still reaches the host as its stdin because the
    // dup2 file action makes a new descriptor 0 without that flag.
    if (pipe2(input, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // setenv changes this process's environment, which `environ` then passes on; a value already
    // set is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    const std::string out = FDir + "/host.out";
    const std::string err = FDir + "/host.err";
    // The host's stdout and stderr go to files in the run directory, truncated at each start.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: the host and the server it starts can be ended together.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the host's own pid the group id, so kill(-FHost) in Stop reaches the host and
    // everything still in its group.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default actions for every signal: the host inherits neither this process's
    // blocked signals nor its ignored SIGPIPE.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    const std::string secondsText = std::to_string(seconds);
    std::vector<std::string> args = {host, "--dir", FDir, "--seconds", secondsText, "--json"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // argv points into the strings of `args`, which must outlive posix_spawn.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, host.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The read end now belongs to the host alone; closed here whether or not the spawn succeeded.
    close(input[0]);
    if (result != 0) {
        // On failure the write end is closed too and FHost and FInput stay as they were.
        close(input[1]);
        error = std::string("posix_spawn: ") + std::strerror(result);
        return false;
    }
    FHost = pid;
    FInput = input[1];
    return true;
}

pid_t TKernelRun::FindServer(uint32_t boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // Ends when the host is gone (HostAlive makes FHost negative), the bound passes or an
    // interrupt comes.
    while (FHost > 0 && std::chrono::steady_clock::now() < end && !Interrupted()) {
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                // Entries of /proc that are not numbers give atoi 0 and are skipped by the pid > 0
                // test.
                const pid_t pid = pid_t(std::atoi(entry->d_name));
                std::vector<std::string> fields;
                std::string name;
                if (pid > 0 && StatFields(pid, fields, &name) && name == "Plinvar.srv" &&
                    std::atoi(fields[1].c_str()) == FHost) {
                    FServer = pid;
                }
            }
            closedir(proc);
        }
        if (FServer > 0) {
            return FServer;
        }
        // A host that has ended will start no server, so waiting on is pointless.
        if (!HostAlive()) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

bool TKernelRun::WriteLine(const std::string& line) {
    if (FInput < 0) {
        return false;
    }
    const std::string text = line + "\n";
    // A short write counts as a failure; after the host ends, the write fails with EPIPE since
    // SIGPIPE is ignored.
    return write(FInput, text.data(), text.size()) == ssize_t(text.size());
}

bool TKernelRun::HostAlive() {
    if (FHost <= 0) {
        return false;
    }
    int status = 0;
    // With WNOHANG, 0 means still running and FHost means it ended and is reaped now; -1 also
    // reads as not alive but leaves FHost positive.
    const pid_t reaped = waitpid(FHost, &status, WNOHANG);
    if (reaped == FHost) {
        FHost = -FHost; // ended and reaped; kept negative so that Stop signals nothing
        return false;
    }
    return reaped == 0;
}

void TKernelRun::Stop(uint32_t boundMs) {
    if (FInput >= 0) {
        // Closing the input first gives the host end-of-file on its stdin before any signal.
        close(FInput);
        FInput = -1;
    }
    // HostAlive may itself reap the host and negate FHost, and then nothing is signalled.
    if (FHost > 0 && HostAlive()) {
        kill(FHost, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        // Polled every 20 ms until the host is reaped or boundMs (20000 by default) passes.
        while (HostAlive() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Still positive means not reaped in time: the whole group gets SIGKILL and a blocking
        // waitpid reaps the host.
        if (FHost > 0) {
            kill(-FHost, SIGKILL);
            int status = 0;
            waitpid(FHost, &status, 0);
            FHost = -FHost;
        }
    }
    // The server left behind by a host that ended (it is then nobody's child to reap).
    if (FServer > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        // ServerAlive checks the name, so a pid already taken by another program is neither waited
        // for nor killed.
        while (ServerAlive(FServer) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ServerAlive(FServer)) {
            kill(FServer, SIGKILL);
        }
        // Reset whatever happened, so a second Stop (as from the destructor) does nothing more.
        FServer = 0;
    }
    // Zero also clears the negative "reaped" mark, so HostPid() reads 0 after Stop.
    FHost = 0;
}
