// Overlapping SNMP polls at the transport level: a pool of blocking workers against one event
// loop, both polling the same simulated agent (bench/SimAgent.h) that runs in a child process,
// so that the CPU measured over the window (getrusage of this process) is the poller's alone.
//
//   A  worker pool: C threads take the next due endpoint from a shared schedule (mutex, condition
//      variables, due-ordered heaps) and do one blocking exchange with the endpoint's own
//      snmp::TSnmpClient, closing its socket afterwards, as the poll workers of a polling
//      thread do.
//   B  event loop: one thread, epoll over at most C non-blocking UDP sockets in flight (one per
//      exchange), requests encoded and replies decoded with the snmp library's message functions,
//      time-outs from the loop's own deadlines.
//
// Both follow the same rules: an endpoint is in at most one exchange, its exchanges start no
// closer than the interval, and endpoints whose last exchange failed (or that have not answered
// yet) hold at most half of the C slots together. Every endpoint starts as failing, its first
// due moment spread over one interval.
//
// Per design and C, over the window (exchanges counted by their start): exchanges/s asked and
// done, answered exchanges/s of the live endpoints against their asked rate, exchanges/s of the
// silent ones, the share of live endpoints answered at 95 % of their rate or more, time-outs of
// live endpoints, CPU of this process (% of one core; the thread that samples is left out) and
// of the agent's process, threads and sockets at most (sampled every 50 ms), exchanges in flight
// at most, answered exchange time p50/p99 and p99 of how late live exchanges started.
//
// Run `bench_overlap --help` for the options.
#include "bench/SimAgent.h"

#include "snmp/Pdu.h"
#include "snmp/SnmpClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <queue>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using TMs = std::chrono::milliseconds;

// Sent in every request; design B also requires it in replies.
const char* const Community = "public";

struct TSettings {
    int32_t Endpoints = 1000;
    int32_t IntervalMs = 1000;
    int32_t Oids = 10;
    uint32_t DelayMs = 20;
    double SilentPercent = 10;
    uint32_t TimeoutMs = 1000;
    double WarmupSeconds = 3;
    double Seconds = 20;
    std::vector<int32_t> Concurrency = {32};
    bool PoolDesign = true;
    bool LoopDesign = true;
};

void PrintUsage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: bench_overlap [options]\n"
        "\n"
        "Polls a simulated agent (a child process, 127.0.0.1) with SNMPv2c GETs, once with a pool\n"
        "of C blocking workers (A) and once with one epoll loop of at most C exchanges (B).\n"
        "\n"
        "  --concurrency LIST  values of C, comma separated (32)\n"
        "  --design a|b|ab     which designs to run (ab)\n"
        "  --endpoints N       endpoints, one UDP port each (1000)\n"
        "  --interval MS       each endpoint polled once per MS (1000)\n"
        "  --oids N            OIDs per GET (10)\n"
        "  --delay MS          the agent's answer delay (20)\n"
        "  --silent PERCENT    share of endpoints that never answer (10)\n"
        "  --timeout MS        time-out of an exchange (1000)\n"
        "  --warmup S          polling before the window (3)\n"
        "  --seconds S         measuring window (20)\n");
}

// Each comma-separated item must be a whole number 1..4096 with nothing after it: "8,,16" fails on
// the empty item and "" gives no values, which is also false.
bool ParseList(const std::string& text, std::vector<int32_t>& values) {
    values.clear();
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        char* end = nullptr;
        const long value = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != 0 || value < 1 || value > 4096) {
            return false;
        }
        values.push_back(int32_t(value));
    }
    return !values.empty();
}

bool ParseArguments(int argc, char** argv, TSettings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value; an option last on the line fails.
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        // Parsed once for all numeric options; text that is no number gives 0, which most range
        // checks below reject.
        const double number = std::atof(value.c_str());
        if (arg == "--concurrency") {
            if (!ParseList(value, settings.Concurrency)) {
                return false;
            }
        } else if (arg == "--design") {
            // Letters anywhere in the value: "ab", "ba" and "b" all work; without either, both
            // designs are off and the checks at the end fail.
            settings.PoolDesign = value.find('a') != std::string::npos;
            settings.LoopDesign = value.find('b') != std::string::npos;
        } else if (arg == "--endpoints") {
            // Truncated toward zero: "2.7" gives 2.
            settings.Endpoints = int32_t(number);
        } else if (arg == "--interval") {
            settings.IntervalMs = int32_t(number);
        } else if (arg == "--oids") {
            settings.Oids = int32_t(number);
        } else if (arg == "--delay") {
            // A negative delay or time-out is clamped to 0 before the unsigned conversion.
            settings.DelayMs = uint32_t(std::max(0.0, number));
        } else if (arg == "--silent") {
            settings.SilentPercent = number;
        } else if (arg == "--timeout") {
            settings.TimeoutMs = uint32_t(std::max(0.0, number));
        } else if (arg == "--warmup") {
            settings.WarmupSeconds = number;
        } else if (arg == "--seconds") {
            settings.Seconds = number;
        } else {
            return false;
        }
    }
    return (settings.PoolDesign || settings.LoopDesign) && settings.Endpoints >= 1 &&
           settings.Endpoints <= 10000 && settings.IntervalMs >= 1 && settings.Oids >= 1 &&
           settings.Oids <= 100 && settings.SilentPercent >= 0 && settings.SilentPercent <= 100 &&
           settings.TimeoutMs >= 1 && settings.TimeoutMs <= 60000 && settings.WarmupSeconds >= 0 &&
           settings.WarmupSeconds <= 600 && settings.Seconds > 0 && settings.Seconds <= 3600;
}

// ---------------------------------------------------------------------------------------------
// The agent in a child process: it binds the endpoints, writes (port, silent) per endpoint to
// the parent, and runs until the parent closes its control pipe (or dies, or the bound passes).

struct TAgentEndpoint {
    uint16_t Port = 0;
    bool Silent = false;
};

// Reads exactly `size` bytes or fails: at the deadline, on end-of-file (the writer closed early)
// or on a read error.
bool ReadAll(int fd, void* data, size_t size, TClock::time_point deadline) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<TMs>(deadline - TClock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        // Each poll waits at most a second, so the deadline is checked again: 20 s left still
        // polls for 1000 ms.
        const int ready = poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        // A poll time-out or EINTR loops back to the deadline check.
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(fd, bytes + done, size - done);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return false;
        }
        if (n > 0) {
            done += size_t(n);
        }
    }
    return true;
}

[[noreturn]] void RunAgentChild(const TSettings& settings, int reportFd, int controlFd,
                                pid_t parent, double lifetimeSeconds) {
    // The child gets SIGKILL when its parent dies, so the agent cannot outlive the benchmark.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl; then the child has another parent and exits
    // at once.
    if (getppid() != parent) {
        _exit(3);
    }
    rlimit limit{};
    // The soft limit on open files is raised to the hard limit, as every endpoint holds a socket.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    TSimAgent agent;
    TSimAgent::TOptions options;
    options.Endpoints = settings.Endpoints;
    options.AnswerDelayMs = settings.DelayMs;
    options.SilentShare = settings.SilentPercent / 100.0;
    std::string error;
    if (!agent.Start(options, error)) {
        std::fprintf(stderr, "agent: %s\n", error.c_str());
        _exit(1);
    }
    std::vector<uint8_t> report;
    for (int32_t i = 0; i < agent.Count(); ++i) {
        const uint16_t port = agent.Port(i);
        // Three bytes per endpoint: port high byte, low byte, then the silent flag; port 40000
        // gives 0x9C 0x40.
        report.push_back(uint8_t(port >> 8));
        report.push_back(uint8_t(port & 0xFF));
        report.push_back(agent.Silent(i) ? 1 : 0);
    }
    size_t written = 0;
    // Short writes are continued and EINTR retried; any other failure stops the agent and exits 1.
    while (written < report.size()) {
        const ssize_t n = write(reportFd, report.data() + written, report.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            agent.Stop();
            _exit(1);
        }
        written += size_t(n);
    }
    close(reportFd);
    const auto end = TClock::now() + std::chrono::duration_cast<TClock::duration>(
                                         std::chrono::duration<double>(lifetimeSeconds));
    // The lifetime bounds a child whose parent never closes the control pipe; RunOne passes the
    // run time plus 60 s.
    while (TClock::now() < end) {
        pollfd p{controlFd, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            break; // the parent closed the pipe (or wrote): stop
        }
    }
    agent.Stop();
    // _exit skips exit handlers and stdio flushing of state copied from the parent.
    _exit(0);
}

class TAgentChild {
public:
    ~TAgentChild() { Stop(); }

    bool Start(const TSettings& settings, double lifetimeSeconds, std::string& error) {
        int report[2] = {-1, -1};
        int control[2] = {-1, -1};
        if (pipe2(report, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        // Taken before fork so the child can tell whether its parent is still the one that forked
        // it.
        const pid_t parent = getpid();
        // Flushed before fork so output buffered here is not written a second time by the child.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            error = std::string("fork: ") + std::strerror(errno);
            for (int fd : {report[0], report[1], control[0], control[1]}) {
                close(fd);
            }
            return false;
        }
        // RunAgentChild never returns, so the child never runs the parent's code below.
        if (pid == 0) {
            close(report[0]);
            close(control[1]);
            RunAgentChild(settings, report[1], control[0], parent, lifetimeSeconds);
        }
        FPid = pid;
        // The parent drops the child's ends: the child's exit then gives end-of-file on the report
        // pipe, and closing FControl reaches the child.
        close(report[1]);
        close(control[0]);
        FControl = control[1];
        // Three bytes per endpoint, as RunAgentChild writes them.
        std::vector<uint8_t> bytes(size_t(settings.Endpoints) * 3);
        const bool read = ReadAll(report[0], bytes.data(), bytes.size(),
                                  TClock::now() + std::chrono::seconds(20));
        close(report[0]);
        if (!read) {
            error = "the agent did not start (see its message above)";
            // Stop closes the control pipe and reaps the child, killing it after two seconds.
            Stop();
            return false;
        }
        Endpoints.resize(size_t(settings.Endpoints));
        for (size_t i = 0; i < Endpoints.size(); ++i) {
            // The big-endian port is put back together: 0x9C, 0x40 gives 40000.
            Endpoints[i].Port = uint16_t((bytes[i * 3] << 8) | bytes[i * 3 + 1]);
            Endpoints[i].Silent = bytes[i * 3 + 2] != 0;
        }
        return true;
    }

    // Closes the control pipe, waits up to two seconds for the child, then kills it.
    void Stop() {
        if (FControl >= 0) {
            close(FControl);
            FControl = -1;
        }
        if (FPid <= 0) {
            return;
        }
        int status = 0;
        // 200 checks 10 ms apart: two seconds before SIGKILL.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return;
            }
            std::this_thread::sleep_for(TMs(10));
        }
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        FPid = -1;
    }

    // User and system CPU of the child so far, in seconds; negative when unreadable.
    double CpuSeconds() const {
        // With FPid -1 the file does not exist, the text is empty and the result is -1.
        std::ifstream stat("/proc/" + std::to_string(FPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) {
            return -1;
        }
        // +2 skips ") " so the first field read is the state.
        std::stringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // Fields after the name start at 3 (state); utime and stime are 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) {
                utime = std::strtoull(field.c_str(), nullptr, 10);
            } else if (index == 15) {
                stime = std::strtoull(field.c_str(), nullptr, 10);
            }
        }
        // Ticks to seconds: 150 ticks at 100 per second give 1.5 s.
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }

    std::vector<TAgentEndpoint> Endpoints;

private:
    pid_t FPid = -1;
    int FControl = -1;
};

// ---------------------------------------------------------------------------------------------
// What both designs share: the due schedule with the failing-half rule and the figures.

struct TRunFigures {
    std::vector<int32_t> Succeeded; // per endpoint, exchanges started in the window that answered
    std::vector<int32_t> Started;   // per endpoint, exchanges started in the window
    std::vector<int32_t> TimedOut;  // per endpoint, of those, the ones that failed
    std::vector<double> LiveMs;     // duration of every answered exchange started in the window
    std::vector<std::pair<int32_t, double>> LagMs; // endpoint, start minus due time, in window
    // The most exchanges in flight at once over the whole run, warm-up included.
    int32_t MaxInFlight = 0;
    // Set by design B when epoll_wait fails; RunOne then reports the row as failed.
    std::string Error;
};

class TDueSchedule {
public:
    TDueSchedule(const TSettings& settings, int32_t concurrency, TClock::time_point origin,
                 TClock::time_point windowStart, TClock::time_point windowEnd)
        : FInterval(TMs(settings.IntervalMs)), FWindowStart(windowStart), FWindowEnd(windowEnd),
          FFailingSlots(std::max(1, concurrency / 2)), FStates(size_t(settings.Endpoints)) {
        // The first due moments are spread over one interval.
        for (int32_t i = 0; i < settings.Endpoints; ++i) {
            // Due i is origin + interval × i / N: 1000 ms and 1000 endpoints put endpoint 7 at 7
            // ms after the origin.
            const auto due = origin + std::chrono::duration_cast<TClock::duration>(
                                          FInterval * i / settings.Endpoints);
            FStates[size_t(i)].Due = due;
            FFailing.emplace(due, i); // failing until it has answered once
        }
        Figures.Succeeded.assign(FStates.size(), 0);
        Figures.Started.assign(FStates.size(), 0);
        Figures.TimedOut.assign(FStates.size(), 0);
        // Room for the exchanges expected: endpoints × (window + 2 s) / interval, 1000 × 22000 /
        // 1000 = 22000 with the defaults.
        Figures.LiveMs.reserve(
            size_t(settings.Endpoints * (settings.Seconds + 2) * 1000.0 / settings.IntervalMs));
        Figures.LagMs.reserve(Figures.LiveMs.capacity());
    }

    // The endpoint to start now, or -1: a due healthy one first, a due failing one while the
    // failing ones hold fewer than half of the slots.
    int32_t Take(TClock::time_point now) {
        int32_t index = -1;
        // Min-heaps ordered by due time, then index; a due healthy endpoint always goes first.
        if (!FHealthy.empty() && FHealthy.top().first <= now) {
            index = FHealthy.top().second;
            FHealthy.pop();
        } else if (!FFailing.empty() && FFailing.top().first <= now &&
                   FFailingBusy < FFailingSlots) {
            index = FFailing.top().second;
            FFailing.pop();
            ++FFailingBusy;
            // Marks that Finish must give the failing slot back.
            FStates[size_t(index)].HeldFailingSlot = true;
        }
        if (index >= 0) {
            TState& state = FStates[size_t(index)];
            state.Start = now;
            ++FInFlight;
            Figures.MaxInFlight = std::max(Figures.MaxInFlight, FInFlight);
            // Lag is kept only for starts inside [windowStart, windowEnd).
            if (now >= FWindowStart && now < FWindowEnd) {
                Figures.LagMs.emplace_back(
                    index, std::chrono::duration<double, std::milli>(now - state.Due).count());
            }
        }
        return index;
    }

    void Finish(int32_t index, bool answered, TClock::time_point now) {
        TState& state = FStates[size_t(index)];
        // Finish must pair with exactly one earlier Take of the same endpoint; the in-flight and
        // failing counts rely on it.
        --FInFlight;
        if (state.HeldFailingSlot) {
            state.HeldFailingSlot = false;
            --FFailingBusy;
        }
        // Counted by start time: an exchange started just before the window end still counts when
        // it ends after it.
        if (state.Start >= FWindowStart && state.Start < FWindowEnd) {
            ++Figures.Started[size_t(index)];
            if (answered) {
                ++Figures.Succeeded[size_t(index)];
                Figures.LiveMs.push_back(
                    std::chrono::duration<double, std::milli>(now - state.Start).count());
            } else {
                ++Figures.TimedOut[size_t(index)];
            }
        }
        // The last outcome alone decides the heap: one time-out moves a healthy endpoint to the
        // failing heap, one answer moves it back.
        state.Failing = !answered;
        // One interval after the start, or now if the exchange took longer: started at 0 and
        // answered at 20 ms gives due 1000 ms; timed out at 1300 ms gives due 1300 ms.
        state.Due = std::max(state.Start + FInterval, now);
        (state.Failing ? FFailing : FHealthy).emplace(state.Due, index);
    }

    // When Take may next give an endpoint (bounded to a second ahead): a finish may make it
    // earlier when the failing slots were full.
    TClock::time_point NextActionable(TClock::time_point now) const {
        // Bounded to a second ahead so waiters look again at least that often.
        TClock::time_point next = now + std::chrono::seconds(1);
        if (!FHealthy.empty()) {
            next = std::min(next, FHealthy.top().first);
        }
        // With the failing slots full, only a Finish can make a failing endpoint startable, so its
        // due time is left out.
        if (!FFailing.empty() && FFailingBusy < FFailingSlots) {
            next = std::min(next, FFailing.top().first);
        }
        return next;
    }

    int32_t InFlight() const { return FInFlight; }

    TRunFigures Figures;

private:
    struct TState {
        TClock::time_point Due;
        TClock::time_point Start;
        // True at first, matching the constructor, which puts every endpoint in the failing heap.
        bool Failing = true;
        bool HeldFailingSlot = false;
    };
    using TDue = std::pair<TClock::time_point, int32_t>;
    using TDueQueue = std::priority_queue<TDue, std::vector<TDue>, std::greater<TDue>>;

    const TMs FInterval;
    const TClock::time_point FWindowStart;
    const TClock::time_point FWindowEnd;
    const int32_t FFailingSlots;
    std::vector<TState> FStates;
    TDueQueue FHealthy;
    TDueQueue FFailing;
    int32_t FFailingBusy = 0;
    int32_t FInFlight = 0;
};

std::vector<std::string> MakeOids(int32_t count) {
    std::vector<std::string> oids;
    for (int32_t i = 1; i <= count; ++i) {
        // count OIDs differing only in their index, 1..count; the agent answers any OID.
        oids.push_back("1.3.6.1.4.1.8072.9999.7.1." + std::to_string(i) + ".0");
    }
    return oids;
}

// ---------------------------------------------------------------------------------------------
// Design A: the worker pool. An idle worker either holds the schedule's timer (waits for the
// next due moment) or waits to be woken; a worker that takes an endpoint hands the timer on.

class TPoolPoller {
public:
    TPoolPoller(const TSettings& settings, int32_t concurrency,
                const std::vector<TAgentEndpoint>& endpoints, TClock::time_point origin,
                TClock::time_point windowStart, TClock::time_point windowEnd)
        : FSchedule(settings, concurrency, origin, windowStart, windowEnd),
          FConcurrency(concurrency), FOrigin(origin) {
        // One client per endpoint, built once with the GET's variables, so an exchange only lends
        // a socket and sends.
        const std::vector<std::string> oids = MakeOids(settings.Oids);
        for (const TAgentEndpoint& endpoint : endpoints) {
            auto client = std::make_unique<snmp::TSnmpClient>();
            client->Query.Version = snmp::SnmpVersion2c;
            client->Query.Community = Community;
            for (const std::string& oid : oids) {
                client->Query.AddVariable(oid, "");
            }
            client->TargetHost = "127.0.0.1";
            client->TargetPort = std::to_string(endpoint.Port);
            client->Timeout = settings.TimeoutMs;
            FClients.push_back(std::move(client));
        }
        FOids = settings.Oids;
    }

    ~TPoolPoller() { Stop(); }

    bool Start() {
        for (int32_t i = 0; i < FConcurrency; ++i) {
            try {
                // On std::system_error Start returns false with the threads already made still
                // running; the destructor's Stop joins them.
                FThreads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        return true;
    }

    // Asks the workers to stop; each ends the exchange it is in first.
    void Stop() {
        {
            // FStop is set under FMutex, so a worker between its check and its wait cannot miss
            // it.
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FTimerReady.notify_all();
        FIdleReady.notify_all();
        // Each join waits for the exchange the worker is in, up to the client's time-out.
        for (std::thread& thread : FThreads) {
            thread.join();
        }
        FThreads.clear();
    }

    TRunFigures& Figures() { return FSchedule.Figures; }

private:
    void Work() {
        // One socket per worker, lent to each endpoint's client in turn, as the driver does.
        const std::unique_ptr<snmp::TTransport> socket = snmp::CreateUdpTransport();
        // Workers sleep until the origin before touching the schedule.
        std::this_thread::sleep_until(FOrigin);
        std::unique_lock<std::mutex> lock(FMutex);
        while (!FStop) {
            const TClock::time_point now = TClock::now();
            const int32_t index = FSchedule.Take(now);
            if (index >= 0) {
                // Somebody else holds the timer from here on.
                FIdleReady.notify_one();
                // The lock is released for the blocking exchange so other workers can take
                // endpoints meanwhile.
                lock.unlock();
                snmp::TSnmpClient& client = *FClients[size_t(index)];
                client.BorrowTransport(socket.get());
                bool answered = client.SendRequest();
                // Answered only with no error status and a varbind for every OID asked.
                answered = answered && client.Reply.Pdu.ErrorStatus == 0 &&
                           int32_t(client.Reply.Pdu.VarBinds.size()) == FOids;
                // The socket goes back to this worker, to be lent to the next endpoint it takes.
                client.BorrowTransport(nullptr);
                lock.lock();
                const TClock::time_point end = TClock::now();
                FSchedule.Finish(index, answered, end);
                // Wakes the timer holder when this finish made an endpoint startable before its
                // wake time, as when it freed a failing slot.
                if (FTimerHeld && FSchedule.NextActionable(end) < FTimerUntil) {
                    FTimerReady.notify_one();
                }
                continue;
            }
            // At most one idle worker waits on the timer at a time; the rest wait on FIdleReady
            // until a worker takes an endpoint.
            if (!FTimerHeld) {
                FTimerHeld = true;
                FTimerUntil = FSchedule.NextActionable(now);
                // Ends at FTimerUntil, on a finish that brings that moment forward, or on Stop.
                FTimerReady.wait_until(lock, FTimerUntil);
                FTimerHeld = false;
            } else {
                // Bounded: a lost notification costs a second, never the worker.
                FIdleReady.wait_for(lock, std::chrono::seconds(1));
            }
        }
    }

    TDueSchedule FSchedule; // under FMutex
    const int32_t FConcurrency;
    const TClock::time_point FOrigin;
    // The varbind count a reply must have to count as answered.
    int32_t FOids = 0;
    std::vector<std::unique_ptr<snmp::TSnmpClient>> FClients;
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FTimerReady;
    std::condition_variable FIdleReady;
    bool FTimerHeld = false;
    TClock::time_point FTimerUntil;
    bool FStop = false;
};

// ---------------------------------------------------------------------------------------------
// Design B: one thread, epoll over the sockets of the exchanges in flight.

class TLoopPoller {
public:
    TLoopPoller(const TSettings& settings, int32_t concurrency,
                const std::vector<TAgentEndpoint>& endpoints, TClock::time_point origin,
                TClock::time_point windowStart, TClock::time_point windowEnd)
        : FSchedule(settings, concurrency, origin, windowStart, windowEnd), FEndpoints(endpoints),
          FTimeout(TMs(settings.TimeoutMs)), FOrigin(origin), FEnd(windowEnd),
          FSlots(size_t(concurrency)) {
        for (const std::string& oid : MakeOids(settings.Oids)) {
            // NULL-valued varbinds for every OID; only the request id changes per exchange.
            FQuery.VarBinds.push_back({oid, "", snmp::TagNull});
        }
        FOids = settings.Oids;
    }

    ~TLoopPoller() {
        if (FThread.joinable()) {
            FThread.join();
        }
        for (TSlot& slot : FSlots) {
            if (slot.Socket >= 0) {
                close(slot.Socket);
            }
        }
        if (FEpoll >= 0) {
            close(FEpoll);
        }
    }

    bool Start(std::string& error) {
        FEpoll = epoll_create1(EPOLL_CLOEXEC);
        if (FEpoll < 0) {
            error = std::string("epoll_create1: ") + std::strerror(errno);
            return false;
        }
        // Filled in reverse so that back() hands out slot 0 first.
        for (int32_t i = int32_t(FSlots.size()) - 1; i >= 0; --i) {
            FFree.push_back(i);
        }
        FThread = std::thread([this] { Loop(); });
        return true;
    }

    // Returns once the loop has ended: it starts nothing after the window and lets the
    // exchanges in flight end (within the time-out).
    void Join() {
        if (FThread.joinable()) {
            FThread.join();
        }
    }

    TRunFigures& Figures() { return FSchedule.Figures; }

private:
    struct TSlot {
        int Socket = -1;
        int32_t Endpoint = -1;
        int32_t RequestId = 0;
        TClock::time_point Deadline;
    };

    void Loop() {
        std::this_thread::sleep_until(FOrigin);
        std::vector<epoll_event> events(FSlots.size() + 1);
        std::vector<uint8_t> buffer(65536);
        for (;;) {
            TClock::time_point now = TClock::now();
            // After the window no exchange is started; the loop runs on until those in flight have
            // ended.
            const bool starting = now < FEnd;
            if (!starting && FSchedule.InFlight() == 0) {
                break;
            }
            // Starts due endpoints while slots are free, in Take's order.
            while (starting && !FFree.empty()) {
                const int32_t index = FSchedule.Take(now);
                if (index < 0) {
                    break;
                }
                Begin(index, now);
            }
            // Time-outs.
            TClock::time_point wake = starting ? FSchedule.NextActionable(now) : now + FTimeout;
            if (starting && FFree.empty()) {
                // All slots busy: only a reply or a deadline can free one, and deadlines lower the
                // wake time below.
                wake = now + std::chrono::seconds(1);
            }
            for (size_t s = 0; s < FSlots.size(); ++s) {
                TSlot& slot = FSlots[s];
                if (slot.Socket < 0) {
                    continue;
                }
                if (slot.Deadline <= now) {
                    // An expired exchange ends as not answered, freeing its slot for the next
                    // turn.
                    End(int32_t(s), false, now);
                } else {
                    wake = std::min(wake, slot.Deadline);
                }
            }
            if (starting) {
                // Woken at the window end, so starting stops on time.
                wake = std::min(wake, FEnd);
            }
            const auto waitUs =
                std::chrono::duration_cast<std::chrono::microseconds>(wake - TClock::now()).count();
            // Rounded up, so that the loop does not wake just before the moment.
            const int waitMs =
                waitUs <= 0 ? 0 : int(std::min<int64_t>((waitUs + 999) / 1000, 1000));
            const int ready = epoll_wait(FEpoll, events.data(), int(events.size()), waitMs);
            if (ready < 0 && errno != EINTR) {
                FSchedule.Figures.Error = std::string("epoll_wait: ") + std::strerror(errno);
                break;
            }
            now = TClock::now();
            for (int i = 0; i < ready; ++i) {
                // The slot index stored by Begin in the event's u32.
                Receive(int32_t(events[size_t(i)].data.u32), buffer, now);
            }
        }
        // Slots are still open here only after an epoll_wait failure; they end as not answered so
        // the schedule's counts stay whole.
        for (size_t s = 0; s < FSlots.size(); ++s) {
            if (FSlots[s].Socket >= 0) {
                End(int32_t(s), false, TClock::now());
            }
        }
    }

    void Begin(int32_t index, TClock::time_point now) {
        // Begin is called only with a free slot available.
        const int32_t slotIndex = FFree.back();
        FFree.pop_back();
        TSlot& slot = FSlots[size_t(slotIndex)];
        slot.Endpoint = index;
        slot.Deadline = now + FTimeout;
        // Ids run 1..INT32_MAX-1 and start again at 1.
        slot.RequestId = FRequestCounter =
            FRequestCounter >= INT32_MAX - 1 ? 1 : FRequestCounter + 1;
        // A fresh socket per exchange: a late reply to an earlier exchange arrives on a socket
        // already closed.
        slot.Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (slot.Socket < 0) {
            // End sees Socket < 0 and only finishes the exchange as not answered.
            End(slotIndex, false, now);
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(FEndpoints[size_t(index)].Port);
        FQuery.RequestId = slot.RequestId;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = uint32_t(slotIndex);
        // Connecting restricts receipt to the endpoint's port and lets recv report an ICMP
        // port-unreachable as an error.
        if (connect(slot.Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            !snmp::EncodeCommunityMessage(snmp::SnmpVersion2c, Community, FQuery, FSendBuffer) ||
            send(slot.Socket, FSendBuffer.data(), FSendBuffer.size(), 0) < 0 ||
            epoll_ctl(FEpoll, EPOLL_CTL_ADD, slot.Socket, &event) != 0) {
            // Any failing step ends the exchange at once as not answered.
            End(slotIndex, false, now);
        }
    }

    void Receive(int32_t slotIndex, std::vector<uint8_t>& buffer, TClock::time_point now) {
        TSlot& slot = FSlots[size_t(slotIndex)];
        // Bounded: a socket that keeps receiving cannot hold the loop.
        for (int round = 0; round < 16 && slot.Socket >= 0; ++round) {
            const ssize_t n = recv(slot.Socket, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    return;
                }
                End(slotIndex, false, now); // e.g. port unreachable
                return;
            }
            int32_t version = 0;
            if (!snmp::DecodeCommunityMessage(
                    std::string_view(reinterpret_cast<const char*>(buffer.data()), size_t(n)),
                    version, FReplyCommunity, FReply)) {
                // Datagrams that cannot be decoded are skipped and the next one is read.
                continue;
            }
            // Only a v2c response with our community and the slot's request id ends the exchange;
            // anything else is ignored.
            if (version == snmp::SnmpVersion2c && FReplyCommunity == Community &&
                FReply.Type == snmp::PduResponse && FReply.RequestId == slot.RequestId) {
                End(slotIndex, FReply.ErrorStatus == 0 && int32_t(FReply.VarBinds.size()) == FOids,
                    now);
                return;
            }
        }
    }

    void End(int32_t slotIndex, bool answered, TClock::time_point now) {
        TSlot& slot = FSlots[size_t(slotIndex)];
        if (slot.Socket >= 0) {
            close(slot.Socket); // leaves the epoll set with it
            slot.Socket = -1;
        }
        // Finish runs even for an exchange whose socket was never made, pairing with its Take.
        FSchedule.Finish(slot.Endpoint, answered, now);
        slot.Endpoint = -1;
        FFree.push_back(slotIndex);
    }

    TDueSchedule FSchedule; // loop thread only until Join
    // A reference into the agent's endpoint list, which must outlive the poller; RunOne's
    // TAgentChild does.
    const std::vector<TAgentEndpoint>& FEndpoints;
    const TMs FTimeout;
    const TClock::time_point FOrigin;
    const TClock::time_point FEnd;
    std::vector<TSlot> FSlots;
    std::vector<int32_t> FFree;
    int FEpoll = -1;
    int32_t FOids = 0;
    int32_t FRequestCounter = 0;
    snmp::TPdu FQuery;
    snmp::TPdu FReply;
    std::string FReplyCommunity;
    std::string FSendBuffer;
    std::thread FThread;
};

// ---------------------------------------------------------------------------------------------
// The run of one design and one C, and the table.

struct TRow {
    char Design = 'A';
    int32_t Concurrency = 0;
    double AskedPerSecond = 0;
    double DonePerSecond = 0;
    double LiveAskedPerSecond = 0;
    double LivePerSecond = 0;
    double SilentPerSecond = 0;
    double LiveAtRate = 0; // share of live endpoints at >= 95 % of their rate
    int32_t LiveTimeouts = 0;
    double CpuPercent = 0;
    double AgentCpuPercent = 0;
    int32_t Threads = 0;
    int32_t Sockets = 0;
    int32_t InFlight = 0;
    double ExchangeP50 = 0;
    double ExchangeP99 = 0;
    double LagP99 = 0;
    std::string Error;
};

double CpuSecondsOf(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
    timespec cpuTime{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuTime);
    return double(cpuTime.tv_sec) + double(cpuTime.tv_nsec) / 1e9;
}

int32_t CountThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 is a prefix test; the number starts after the 8 characters of
        // "Threads:".
        if (line.rfind("Threads:", 0) == 0) {
            return int32_t(std::atoi(line.c_str() + 8));
        }
    }
    return -1;
}

int32_t CountSockets() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int32_t count = 0;
    char target[64];
    while (dirent* entry = readdir(dir)) {
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        // readlink does not terminate the text; only its first 7 bytes are compared, so none is
        // needed.
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 7 && std::strncmp(target, "socket:", 7) == 0) {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

// Nearest rank: index floor(share × n), at most n − 1; n = 200 gives 198 for 0.99 and 100 for 0.5.
// Taken by value, so nth_element leaves the caller's vector as it was.
double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    const size_t index = std::min(values.size() - 1, size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(index), values.end());
    return values[index];
}

TRow RunOne(const TSettings& settings, char design, int32_t concurrency) {
    TRow row;
    row.Design = design;
    row.Concurrency = concurrency;
    const double runSeconds = settings.WarmupSeconds + settings.Seconds;
    TAgentChild agent;
    // The agent's lifetime bound is the run plus 60 s, in case it is never stopped.
    if (!agent.Start(settings, runSeconds + 60, row.Error)) {
        return row;
    }
    const std::vector<TAgentEndpoint>& endpoints = agent.Endpoints;

    const auto toDuration = [](double seconds) {
        return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
    };
    // A short pause before the origin, for the threads to start.
    const TClock::time_point origin = TClock::now() + TMs(200);
    const TClock::time_point windowStart = origin + toDuration(settings.WarmupSeconds);
    const TClock::time_point windowEnd = windowStart + toDuration(settings.Seconds);

    std::unique_ptr<TPoolPoller> pool;
    std::unique_ptr<TLoopPoller> loop;
    if (design == 'A') {
        pool = std::make_unique<TPoolPoller>(settings, concurrency, endpoints, origin, windowStart,
                                             windowEnd);
        if (!pool->Start()) {
            row.Error = "cannot start the workers";
            return row;
        }
    } else {
        loop = std::make_unique<TLoopPoller>(settings, concurrency, endpoints, origin, windowStart,
                                             windowEnd);
        if (!loop->Start(row.Error)) {
            return row;
        }
    }

    // This thread samples threads and sockets every 50 ms; its own CPU is left out.
    std::this_thread::sleep_until(windowStart);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // This sampling thread's CPU is subtracted from the process CPU below.
    const double samplerBefore = ThreadCpuSeconds();
    const double agentBefore = agent.CpuSeconds();
    int32_t threads = 0, sockets = 0;
    for (TClock::time_point next = windowStart; next < windowEnd;) {
        // Minus one for this sampling thread itself.
        threads = std::max(threads, CountThreads() - 1);
        sockets = std::max(sockets, CountSockets());
        // Steps of 50 ms, the last one cut at the window end.
        next = std::min(next + TMs(50), windowEnd);
        std::this_thread::sleep_until(next);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double samplerAfter = ThreadCpuSeconds();
    const double agentAfter = agent.CpuSeconds();
    const double elapsed = std::chrono::duration<double>(TClock::now() - windowStart).count();

    if (pool) {
        // The pool is stopped now; the loop stops starting at the window end by itself and Join
        // waits for its last exchanges.
        pool->Stop();
    } else {
        loop->Join();
    }
    agent.Stop();
    TRunFigures& figures = pool ? pool->Figures() : loop->Figures();
    if (!figures.Error.empty()) {
        row.Error = figures.Error;
        return row;
    }

    // Process CPU minus the sampler's, over real time: 0.4 s in 20 s gives 2 %.
    row.CpuPercent = 100.0 *
                     (CpuSecondsOf(after) - CpuSecondsOf(before) - (samplerAfter - samplerBefore)) /
                     elapsed;
    // -1 when the agent's stat could not be read at either end.
    row.AgentCpuPercent =
        agentBefore >= 0 && agentAfter >= 0 ? 100.0 * (agentAfter - agentBefore) / elapsed : -1;
    row.Threads = threads;
    row.Sockets = sockets;
    row.InFlight = figures.MaxInFlight;

    // Exchanges each endpoint should start in the window: 20 s at 1000 ms gives 20.
    const double perEndpointAsked = settings.Seconds * 1000.0 / settings.IntervalMs;
    int32_t live = 0, liveAtRate = 0;
    int64_t started = 0, liveDone = 0, silentDone = 0;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        started += figures.Started[i];
        if (endpoints[i].Silent) {
            // Silent endpoints never answer, so their started exchanges are counted.
            silentDone += figures.Started[i];
            continue;
        }
        ++live;
        liveDone += figures.Succeeded[i];
        row.LiveTimeouts += figures.TimedOut[i];
        // With 20 asked, 19 answered is enough; the 1e-9 guards against rounding of 0.95 × 20.
        if (figures.Succeeded[i] >= 0.95 * perEndpointAsked - 1e-9) {
            ++liveAtRate;
        }
    }
    row.AskedPerSecond = double(endpoints.size()) * 1000.0 / settings.IntervalMs;
    row.LiveAskedPerSecond = double(live) * 1000.0 / settings.IntervalMs;
    row.DonePerSecond = double(started) / settings.Seconds;
    row.LivePerSecond = double(liveDone) / settings.Seconds;
    row.SilentPerSecond = double(silentDone) / settings.Seconds;
    row.LiveAtRate = live > 0 ? 100.0 * liveAtRate / live : 0;
    row.ExchangeP50 = Percentile(figures.LiveMs, 0.50);
    row.ExchangeP99 = Percentile(figures.LiveMs, 0.99);
    std::vector<double> liveLag;
    // Only live endpoints' lag counts, as silent ones keep waiting for failing slots.
    for (const auto& [endpoint, lag] : figures.LagMs) {
        if (!endpoints[size_t(endpoint)].Silent) {
            liveLag.push_back(lag);
        }
    }
    row.LagP99 = Percentile(std::move(liveLag), 0.99);
    return row;
}

void PrintHeader() {
    std::printf("%-6s %4s %7s %7s %13s %8s %7s %6s %6s %6s %7s %7s %8s %13s %8s\n", "design", "C",
                "asked/s", "done/s", "live ok/s", "silent/s", "live>=95%", "live", "CPU%", "agent%",
                "threads", "sockets", "inflight", "exch p50/p99", "live lag");
    std::printf("%-6s %4s %7s %7s %13s %8s %7s %6s %6s %6s %7s %7s %8s %13s %8s\n", "", "", "", "",
                "(asked)", "", "", "t/o", "1 core", "", "max", "max", "max", "ms", "p99 ms");
}

void PrintRow(const TRow& row) {
    if (!row.Error.empty()) {
        std::printf("%-6s %4d  failed: %s\n", row.Design == 'A' ? "A pool" : "B loop",
                    row.Concurrency, row.Error.c_str());
        return;
    }
    char live[32];
    std::snprintf(live, sizeof live, "%.0f (%.0f)", row.LivePerSecond, row.LiveAskedPerSecond);
    char exchange[32];
    std::snprintf(exchange, sizeof exchange, "%.1f/%.1f", row.ExchangeP50, row.ExchangeP99);
    std::printf("%-6s %4d %7.0f %7.0f %13s %8.1f %8.1f%% %6d %6.1f %6.1f %7d %7d %8d %13s %8.1f\n",
                row.Design == 'A' ? "A pool" : "B loop", row.Concurrency, row.AskedPerSecond,
                row.DonePerSecond, live, row.SilentPerSecond, row.LiveAtRate, row.LiveTimeouts,
                row.CpuPercent, row.AgentCpuPercent, row.Threads, row.Sockets, row.InFlight,
                exchange, row.LagP99);
    std::fflush(stdout);
}

double LoadAverage() {
    double load[1] = {0};
    // The one-minute load, or -1 when it cannot be read.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main(int argc, char** argv) {
    TSettings settings;
    // --help and -h are recognised only as the first argument.
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        PrintUsage(stdout);
        return 0;
    }
    if (!ParseArguments(argc, argv, settings)) {
        PrintUsage(stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("bench_overlap: %d endpoints, %d ms interval, GET of %d OIDs, answer delay %u ms, "
                "%.0f %% silent, time-out %u ms, window %.0f s after %.0f s; load %.2f, %u cores\n",
                settings.Endpoints, settings.IntervalMs, settings.Oids, settings.DelayMs,
                settings.SilentPercent, settings.TimeoutMs, settings.Seconds,
                settings.WarmupSeconds, LoadAverage(), std::thread::hardware_concurrency());
    PrintHeader();
    std::fflush(stdout);
    bool failed = false;
    for (int32_t concurrency : settings.Concurrency) {
        // For each C, design A then B, each with an agent of its own started by RunOne.
        for (char design : {'A', 'B'}) {
            if ((design == 'A' && !settings.PoolDesign) ||
                (design == 'B' && !settings.LoopDesign)) {
                continue;
            }
            const TRow row = RunOne(settings, design, concurrency);
            // Any failed row makes the exit status 1, though every row is still run and printed.
            failed = failed || !row.Error.empty();
            PrintRow(row);
        }
    }
    std::printf("load after: %.2f\n", LoadAverage());
    return failed ? 1 : 0;
}
