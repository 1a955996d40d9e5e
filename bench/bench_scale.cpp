// Scale and idle figures of the real driver: the kernel host vantorelix-kernel loads Plinvar.dlm,
// which starts Plinvar.srv, against a simulated agent of our own (bench/SimAgent.h) answering
// every device on its own UDP port of 127.0.0.1.
//
//   scale: many devices on one polling thread (one port, ThreadOnPort False), each polled every
//          ReqwestInterval; per device the polls that reached the agent in the measuring window
//          against those asked, the spread of the intervals, and the CPU of server and host.
//          One run per PollConcurrency value asked ("default" leaves the attribute out).
//   idle:  two devices polled every 100 s: CPU of server and host over a window; then commands
//          written through the host's input, timed from the post of the batch in the shared
//          block (State 1) and from the write to the SET's arrival at the agent.
//
// Run `bench_scale --help` for the options.
#include "bench/KernelRun.h"
#include "bench/SimAgent.h"

#include "core/intercom/IntercomInterface.h"
#include "platform/SharedMemory.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The defaults run both modes. ParseArguments first applies the environment values and then the
// command-line options over them.
struct TSettings {
    bool Scale = true;
    bool Idle = true;
    // Each entry is one scale run, in this order.
    std::vector<std::string> Concurrency = {"default", "64", "1"};
    int32_t Devices = 1000;
    int32_t Variables = 10;
    int32_t IntervalMs = 1000;
    int32_t TimeOutMs = 1000;
    int32_t RetryCount = 3;
    // Only the scale run uses this; the idle run's agent answers at once.
    uint32_t DelayMs = 20;
    // A percentage; RunScale divides it by 100 for the agent's share.
    double SilentPercent = 10;
    double WarmupSeconds = 10;
    double Seconds = 30;
    double IdleSeconds = 60;
    int32_t Commands = 5;
    // Empty until ParseArguments sets it next to the binary directory or from --dir.
    std::string WorkDirectory;
    bool Keep = false;
};

// An unset or empty variable gives the fallback. Text that atof cannot read gives 0, which for the
// two windows fails the final check in ParseArguments.
double EnvNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::atof(text) : fallback;
}

void PrintUsage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: bench_scale [scale|idle|all] [options]\n"
        "\n"
        "Runs the real kernel host, plug-in and server against a simulated agent on 127.0.0.1.\n"
        "  scale  N devices of V variables on one polling thread, once per PollConcurrency\n"
        "  idle   two devices polled every 100 s: CPU, then command latencies\n"
        "  all    both (the default)\n"
        "\n"
        "  --concurrency LIST  PollConcurrency values of the scale runs, comma separated;\n"
        "                      \"default\" leaves the attribute out (default: default,64,1)\n"
        "  --seconds S         measuring window of a scale run (env BENCH_SECONDS; 30)\n"
        "  --warmup S          time before it (env BENCH_WARMUP; 10)\n"
        "  --devices N         devices of a scale run (1000)\n"
        "  --variables V       OIDs of the one request, one tag each (10)\n"
        "  --interval MS       ReqwestInterval of a scale run (1000)\n"
        "  --timeout MS        TimeOut of every device (1000)\n"
        "  --delay MS          the agent's answer delay in a scale run (20)\n"
        "  --silent PCT        share of endpoints that never answer (10)\n"
        "  --idle-seconds S    CPU window of the idle run (env BENCH_IDLE_SECONDS; 60)\n"
        "  --commands N        commands of the idle run (5)\n"
        "  --dir DIR           where the kernel directories go (build/bench-run)\n"
        "  --keep              keep the kernel directories (logs: host.out, host.err)\n");
}

bool ParseArguments(int argc, char** argv, TSettings& settings) {
    settings.Seconds = EnvNumber("BENCH_SECONDS", settings.Seconds);
    settings.WarmupSeconds = EnvNumber("BENCH_WARMUP", settings.WarmupSeconds);
    settings.IdleSeconds = EnvNumber("BENCH_IDLE_SECONDS", settings.IdleSeconds);
    // For a binary directory such as build/bin this gives build/bench-run.
    settings.WorkDirectory =
        std::filesystem::path(TKernelRun::BinDirectory()).parent_path().string() + "/bench-run";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and accepts it only if the whole of it reads as a finite number
        // of zero or more. i advances even on a failed read, but the else chain then reaches the
        // final return false.
        auto value = [&](double& target) {
            if (i + 1 >= argc) {
                return false;
            }
            char* end = nullptr;
            target = std::strtod(argv[++i], &end);
            return end != nullptr && *end == 0 && std::isfinite(target) && target >= 0;
        };
        double number = 0;
        // The last mode word given wins. scale clears Idle, idle clears Scale, and all sets both.
        if (arg == "scale" || arg == "idle" || arg == "all") {
            settings.Scale = arg != "idle";
            settings.Idle = arg != "scale";
        } else if (arg == "--concurrency" && i + 1 < argc) {
            settings.Concurrency.clear();
            std::istringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                if (item != "default" &&
                    (item.empty() || item.find_first_not_of("0123456789") != std::string::npos)) {
                    return false;
                }
                settings.Concurrency.push_back(item);
            }
        } else if (arg == "--seconds" && value(settings.Seconds)) {
        } else if (arg == "--warmup" && value(settings.WarmupSeconds)) {
        } else if (arg == "--idle-seconds" && value(settings.IdleSeconds)) {
        } else if (arg == "--silent" && value(settings.SilentPercent)) {
        } else if (arg == "--devices" && value(number) && number >= 1) {
            settings.Devices = int32_t(number);
        } else if (arg == "--variables" && value(number) && number >= 1) {
            settings.Variables = int32_t(number);
        } else if (arg == "--interval" && value(number) && number >= 1) {
            settings.IntervalMs = int32_t(number);
        } else if (arg == "--timeout" && value(number)) {
            settings.TimeOutMs = int32_t(number);
        } else if (arg == "--delay" && value(number)) {
            settings.DelayMs = uint32_t(number);
        } else if (arg == "--commands" && value(number)) {
            settings.Commands = int32_t(number);
        } else if (arg == "--dir" && i + 1 < argc) {
            settings.WorkDirectory = argv[++i];
        } else if (arg == "--keep") {
            settings.Keep = true;
        } else {
            return false;
        }
    }
    // Both windows divide CPU seconds, so they must be positive. The warm-up may be 0.
    return settings.Seconds > 0 && settings.IdleSeconds > 0;
}

// A thousand endpoints in the agent and a thousand client sockets in the server: the children
// inherit the raised limit.
void RaiseDescriptorLimit() {
    // The soft limit is raised to the hard limit. A failure of either call is ignored and the run
    // goes on with the old limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Devices are numbered from one with four digits: device 0 gives "D0001", device 41 gives "D0042".
std::string DevicePrefix(int32_t device) {
    char text[16];
    std::snprintf(text, sizeof text, "D%04d", int(device + 1));
    return text;
}

// Device 0, variable 0 gives "D0001_V01".
std::string TagName(int32_t device, int32_t variable) {
    char text[16];
    std::snprintf(text, sizeof text, "_V%02d", int(variable + 1));
    return DevicePrefix(device) + text;
}

// Variable 0 gives the OID ending in ".1.0". The sub-identifier v+1 matches the vx_address in
// Requests and the ADDRESS in Tags.
std::string VariableOid(int32_t variable) {
    return ".1.3.6.1.4.1.8072.9999.1." + std::to_string(variable + 1) + ".0";
}

// Everything the generated kernel files depend on apart from the agent's ports.
struct TLayout {
    int32_t Devices = 0;
    int32_t Variables = 0;
    int32_t IntervalMs = 1000;
    int32_t TimeOutMs = 1000;
    int32_t RetryCount = 3;
    std::string Concurrency; // "default": no attribute
};

// Plinvar.cfg: every device on port COM1 with one polling thread for all (ThreadOnPort False).
std::string Configuration(const TLayout& layout, const TSimAgent& agent) {
    std::string text = "<SNMP ThreadOnPort=\"False\" ErrorMngrDisabled=\"False\" "
                       "GeneralCommandInterval=\"6000\" AutoRunServer=\"-1\" "
                       "CheckServerInterval=\"60\" RAPEnabled=\"False\" RAPPort=\"6042\"";
    // "default" leaves PollConcurrency out, so the server uses its own default.
    if (layout.Concurrency != "default") {
        text += " PollConcurrency=\"" + layout.Concurrency + "\"";
    }
    text += " >\n";
    for (int32_t i = 0; i < layout.Devices; ++i) {
        // Device i gets the agent's port of endpoint i. Analyse relies on this to read endpoint i
        // as device i.
        text += "   <device>\n      <session DeviceName=\"Bench device " + std::to_string(i + 1) +
                "\" DeviceIPAddress=\"127.0.0.1\" DeviceAddress=\"1\" IPPort=\"" +
                std::to_string(agent.Port(i)) + "\" TimeOut=\"" + std::to_string(layout.TimeOutMs) +
                "\" RetryCount=\"" + std::to_string(layout.RetryCount) +
                "\" Enabled=\"TRUE\" RoutingPrefix=\"" + DevicePrefix(i) + "\" ReqwestInterval=\"" +
                std::to_string(layout.IntervalMs) +
                "\" PINGTimeOut=\"500\" ICMPOnConnect=\"FALSE\" VarConnectStateName=\"\" "
                "CommandStateName=\"\" VarBlockCommand=\"\" RS232Port=\"COM1\" "
                "GETCommunity=\"public\" SETCommunity=\"private\" SNMPVersion=\"SNMPv2c\" "
                "SNMP_V3_UserName=\"\" SNMP_V3_Password=\"\" SNMPv3_Privacy_Password=\"\" "
                "SNMPv3_Flag=\"NoAuthNoPriv\" V3Auth=\"AuthMD5\" V3Priv=\"PrivDES\" "
                "RequestType=\"bench\" />\n   </device>\n";
    }
    text += "</SNMP>\n";
    return text;
}

// Plinvar.xml: one device type with one GET of all the variables.
std::string Requests(const TLayout& layout) {
    std::string text = "<snmp_dlm_driver>\n  <snmp_device device_name=\"bench\">\n"
                       "    <snmp_request type=\"normal\">\n";
    // One item per variable, all in the one normal request of the device type named "bench", which
    // every device's RequestType names.
    for (int32_t v = 0; v < layout.Variables; ++v) {
        text += "      <item name=\"variable " + std::to_string(v + 1) + "\" oid=\"" +
                VariableOid(v) + "\" vx_address=\"" + std::to_string(v + 1) + "\"/>\n";
    }
    text += "    </snmp_request>\n  </snmp_device>\n</snmp_dlm_driver>\n";
    return text;
}

// tags.db: the tag of every variable of every device.
std::string Tags(const TLayout& layout) {
    // Ids run from 1 across all devices. Device 0, variable 0 gives the line "D0001_V01 | 1 |
    // D0001: DEVICE=1; ADDRESS=1 | 0 | 0 | 1000000".
    std::string text = "# name | id | routing | type | bound1 | bound2\n";
    int32_t id = 1;
    for (int32_t i = 0; i < layout.Devices; ++i) {
        for (int32_t v = 0; v < layout.Variables; ++v) {
            text += TagName(i, v) + " | " + std::to_string(id++) + " | " + DevicePrefix(i) +
                    ": DEVICE=1; ADDRESS=" + std::to_string(v + 1) + " | 0 | 0 | 1000000\n";
        }
    }
    return text;
}

// The map keys are the file names Prepare writes into the run directory.
std::map<std::string, std::string> KernelFiles(const TLayout& layout, const TSimAgent& agent) {
    return {{"Plinvar.cfg", Configuration(layout, agent)},
            {"Plinvar.xml", Requests(layout)},
            {"Plinvar.ini", "[server]\ndelay_on_start=0\n\n[DLM]\nThread_Delay_Time=100\n"},
            {"tags.db", Tags(layout)}};
}

// Sorts a copy and interpolates linearly between neighbouring ranks. For {10,20,30,40} at p=95,
// rank = 2.85, so the result is 30 + 10 × 0.85 = 38.5. One value gives itself, and none gives NaN.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const double rank = p / 100.0 * double(values.size() - 1);
    const size_t low = size_t(std::floor(rank));
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

double Milliseconds(TClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Non-finite values, such as the NaN of an empty measurement, print as "-".
std::string Fixed(double value, int digits = 1) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// What one scale run measured.
struct TScaleResult {
    std::string Concurrency;
    // Set only once the whole window has been measured; otherwise Error says why.
    bool Ok = false;
    std::string Error;
    double Window = 0;        // s
    int32_t Live = 0;         // endpoints that answer
    int32_t Polled = 0;       // live devices polled at least once in the window
    double AskedRate = 0;     // polls/s of the live devices
    double AchievedRate = 0;  // polls/s that reached them
    double SilentRate = 0;    // polls/s that reached the silent ones
    double ShareMin = NAN;    // of a live device's rate, %
    double ShareMedian = NAN; // %
    double AtTarget = 0;      // % of live devices at >= 95 % of their rate
    double IntervalP50 = NAN; // ms, intervals inside the window
    double IntervalP95 = NAN; // ms
    double IntervalMax = NAN; // ms
    double LongestWait = NAN; // ms, also counting the window's edges
    double ServerCpu = NAN;   // % of one core
    double HostCpu = NAN;     // % of one core
    std::string LoadBefore;
    std::string LoadAfter;
};

// The measurement of a scale run: polls that reached the agent in [start, end).
void Analyse(const TSimAgent& agent, const TSettings& settings, TClock::time_point start,
             TClock::time_point end, TScaleResult& result) {
    // A 30 s window at a 1000 ms interval asks for 30 polls per device.
    const double window = std::chrono::duration<double>(end - start).count();
    const double asked = window * 1000.0 / double(settings.IntervalMs); // polls per device
    std::vector<double> shares;
    std::vector<double> intervals;
    int64_t livePolls = 0;
    int64_t silentPolls = 0;
    int32_t atTarget = 0;
    double longest = 0;
    // Endpoint i is device i of the configuration, so its arrivals are that device's polls.
    for (int32_t i = 0; i < agent.Count(); ++i) {
        const std::vector<TClock::time_point> arrivals = agent.GetArrivals(i);
        std::vector<TClock::time_point> inside;
        for (const TClock::time_point& t : arrivals) {
            // The window is half-open, so a poll exactly at end belongs to no window.
            if (t >= start && t < end) {
                inside.push_back(t);
            }
        }
        // Silent endpoints only count toward SilentRate; they add no share, interval or wait.
        if (agent.Silent(i)) {
            silentPolls += int64_t(inside.size());
            continue;
        }
        livePolls += int64_t(inside.size());
        result.Polled += inside.empty() ? 0 : 1;
        // 28 polls against 30 asked gives 93.3 %, just short of the 95 % target.
        const double share = 100.0 * double(inside.size()) / asked;
        shares.push_back(share);
        if (share >= 95.0) {
            ++atTarget;
        }
        // Starting from the window's start counts the wait before the first poll. A live device
        // never polled waits the whole window.
        TClock::time_point previous = start;
        for (size_t k = 0; k < inside.size(); ++k) {
            if (k > 0) {
                intervals.push_back(Milliseconds(inside[k] - inside[k - 1]));
            }
            longest = std::max(longest, Milliseconds(inside[k] - previous));
            previous = inside[k];
        }
        // Adds the wait from the last poll to the window's end.
        longest = std::max(longest, Milliseconds(end - previous));
    }
    result.Window = window;
    result.Live = int32_t(shares.size());
    // 900 live devices at a 1000 ms interval ask for 900 polls/s.
    result.AskedRate = double(result.Live) * 1000.0 / double(settings.IntervalMs);
    result.AchievedRate = double(livePolls) / window;
    result.SilentRate = double(silentPolls) / window;
    result.ShareMin = shares.empty() ? NAN : *std::min_element(shares.begin(), shares.end());
    result.ShareMedian = Percentile(shares, 50);
    result.AtTarget = shares.empty() ? 0 : 100.0 * double(atTarget) / double(shares.size());
    result.IntervalP50 = Percentile(intervals, 50);
    result.IntervalP95 = Percentile(intervals, 95);
    result.IntervalMax =
        intervals.empty() ? NAN : *std::max_element(intervals.begin(), intervals.end());
    result.LongestWait = longest;
}

// An instance of our own for each run, so that a driver of another run or person is never met.
void UseInstance(const std::string& name) {
    // The process id makes each run's name unique, for example "bench-scale-64-" followed by the
    // pid.
    setenv("VANTORELIX_INSTANCE", (name + "-" + std::to_string(getpid())).c_str(), 1);
}

// Every early return leaves Ok false with Error set.
TScaleResult RunScale(const TSettings& settings, const std::string& concurrency) {
    TScaleResult result;
    result.Concurrency = concurrency;
    TSimAgent agent;
    TSimAgent::TOptions options;
    options.Endpoints = settings.Devices;
    options.AnswerDelayMs = settings.DelayMs;
    options.SilentShare = settings.SilentPercent / 100.0;
    if (!agent.Start(options, result.Error)) {
        return result;
    }
    TLayout layout{settings.Devices,   settings.Variables,  settings.IntervalMs,
                   settings.TimeOutMs, settings.RetryCount, concurrency};
    UseInstance("bench-scale-" + concurrency);
    TKernelRun run;
    // One directory per concurrency value, for example bench-run/scale-64.
    const std::string dir = settings.WorkDirectory + "/scale-" + concurrency;
    if (!run.Prepare(dir, KernelFiles(layout, agent), result.Error)) {
        return result;
    }
    // The host ends by itself a minute after the window should have closed.
    const uint32_t bound = uint32_t(settings.WarmupSeconds + settings.Seconds + 60);
    std::printf("scale PollConcurrency=%s: starting the host on %s\n", concurrency.c_str(),
                run.Directory().c_str());
    std::fflush(stdout);
    if (!run.Start(bound, result.Error)) {
        return result;
    }
    // A result of zero or less means no server process was found.
    const pid_t server = run.FindServer(30000);
    if (server <= 0) {
        result.Error = "no Plinvar.srv appeared (see " + run.Directory() + "/host.err)";
        return result;
    }
    // The warm-up keeps the host's and the server's start-up out of the measuring window.
    if (!SleepSeconds(settings.WarmupSeconds)) {
        result.Error = "interrupted";
        return result;
    }
    result.LoadBefore = LoadAverage();
    // ProcessCpuSeconds gives a negative value once a process is gone, and the checks below key on
    // that.
    const double serverBefore = ProcessCpuSeconds(server);
    const double hostBefore = ProcessCpuSeconds(run.HostPid());
    const TClock::time_point start = TClock::now();
    if (!SleepSeconds(settings.Seconds)) {
        result.Error = "interrupted";
        return result;
    }
    const TClock::time_point end = TClock::now();
    const double serverAfter = ProcessCpuSeconds(server);
    const double hostAfter = ProcessCpuSeconds(run.HostPid());
    result.LoadAfter = LoadAverage();
    // The server must survive the window. A failed host sample only makes HostCpu NaN, which
    // prints as "-".
    if (serverBefore < 0 || serverAfter < 0) {
        result.Error = "the server ended during the window";
        return result;
    }
    const double window = std::chrono::duration<double>(end - start).count();
    // 1.5 CPU seconds over a 30 s window is 5 % of one core.
    result.ServerCpu = 100.0 * (serverAfter - serverBefore) / window;
    result.HostCpu =
        hostBefore < 0 || hostAfter < 0 ? NAN : 100.0 * (hostAfter - hostBefore) / window;
    // Analyse uses the same start and end as the CPU samples, so rates and CPU cover one window.
    Analyse(agent, settings, start, end, result);
    result.Ok = true;
    run.Stop();
    agent.Stop();
    // The directory stays with --keep, leaving host.out and host.err to read.
    if (!settings.Keep) {
        std::error_code code;
        std::filesystem::remove_all(run.Directory(), code);
    }
    return result;
}

// Failed runs print their error in place of a row.
void PrintScale(const TSettings& settings, const std::vector<TScaleResult>& results) {
    std::printf("\nscale: %d devices x %d variables on one polling thread, ReqwestInterval %d ms, "
                "TimeOut %d ms, answers after %u ms, %.0f %% silent; window %.0f s after %.0f s "
                "warm-up\n",
                int(settings.Devices), int(settings.Variables), int(settings.IntervalMs),
                int(settings.TimeOutMs), settings.DelayMs, settings.SilentPercent, settings.Seconds,
                settings.WarmupSeconds);
    std::printf("%-11s %9s %9s %9s %7s %8s %8s %8s %9s %9s %9s %9s %7s %7s %9s\n", "Concurrency",
                "asked/s", "polls/s", "silent/s", "polled", "min %", "med %", ">=95 %", "int p50",
                "int p95", "int max", "longest", "srv %", "host %", "load");
    for (const TScaleResult& r : results) {
        if (!r.Ok) {
            std::printf("%-11s failed: %s\n", r.Concurrency.c_str(), r.Error.c_str());
            continue;
        }
        // The last column joins the load averages taken before and after the window.
        std::printf("%-11s %9s %9s %9s %7s %8s %8s %8s %9s %9s %9s %9s %7s %7s %4s/%-4s\n",
                    r.Concurrency.c_str(), Fixed(r.AskedRate).c_str(),
                    Fixed(r.AchievedRate).c_str(), Fixed(r.SilentRate).c_str(),
                    (std::to_string(r.Polled) + "/" + std::to_string(r.Live)).c_str(),
                    Fixed(r.ShareMin).c_str(), Fixed(r.ShareMedian).c_str(),
                    Fixed(r.AtTarget).c_str(), Fixed(r.IntervalP50, 0).c_str(),
                    Fixed(r.IntervalP95, 0).c_str(), Fixed(r.IntervalMax, 0).c_str(),
                    Fixed(r.LongestWait, 0).c_str(), Fixed(r.ServerCpu).c_str(),
                    Fixed(r.HostCpu).c_str(), r.LoadBefore.c_str(), r.LoadAfter.c_str());
    }
    std::printf("(asked/polls/silent: polls per second asked of the live devices, reaching them, "
                "reaching the silent ones;\n polled: live devices polled at least once in the "
                "window;\n min/med: a live device's polls in the window against "
                "its rate; >=95: live devices at 95 %% of their rate or more;\n int: intervals "
                "between polls of a live device in ms, longest: its longest wait counting the "
                "window's edges;\n srv/host: CPU of Plinvar.srv and of the kernel host with the "
                "plug-in, %% of one core; load: 1-min load average before/after)\n");
    std::printf("targets: every live device >= 95 %% of its rate, server CPU < 10 %% of one "
                "core\n");
}

// The idle run: CPU of both processes, then commands timed.
int RunIdle(const TSettings& settings) {
    // Returns 1 on any failure to set up or measure, and also when a command's SET never arrives.
    std::string error;
    TSimAgent agent;
    TSimAgent::TOptions options;
    options.Endpoints = 2;
    options.AnswerDelayMs = 0;
    if (!agent.Start(options, error)) {
        std::printf("idle: failed: %s\n", error.c_str());
        return 1;
    }
    // A 100000 ms interval polls each device once every 100 s, so the window measures almost no
    // polling work.
    TLayout layout{2,        settings.Variables, 100000, settings.TimeOutMs, settings.RetryCount,
                   "default"};
    UseInstance("bench-idle");
    TKernelRun run;
    if (!run.Prepare(settings.WorkDirectory + "/idle", KernelFiles(layout, agent), error)) {
        std::printf("idle: failed: %s\n", error.c_str());
        return 1;
    }
    // The idle warm-up is at most 5 s whatever --warmup asks.
    const double warmup = std::min(settings.WarmupSeconds, 5.0);
    // With the defaults this is 5 + 60 + 20 × 5 + 60 = 225 s.
    const uint32_t bound = uint32_t(warmup + settings.IdleSeconds + 20.0 * settings.Commands + 60);
    std::printf("\nidle: starting the host on %s\n", run.Directory().c_str());
    std::fflush(stdout);
    if (!run.Start(bound, error)) {
        std::printf("idle: failed: %s\n", error.c_str());
        return 1;
    }
    const pid_t server = run.FindServer(30000);
    if (server <= 0) {
        std::printf("idle: failed: no Plinvar.srv appeared (see %s/host.err)\n",
                    run.Directory().c_str());
        return 1;
    }
    if (!SleepSeconds(warmup)) {
        return 1;
    }
    const std::string loadBefore = LoadAverage();
    const double serverBefore = ProcessCpuSeconds(server);
    const double hostBefore = ProcessCpuSeconds(run.HostPid());
    const TClock::time_point start = TClock::now();
    if (!SleepSeconds(settings.IdleSeconds)) {
        return 1;
    }
    const double window = std::chrono::duration<double>(TClock::now() - start).count();
    const double serverAfter = ProcessCpuSeconds(server);
    const double hostAfter = ProcessCpuSeconds(run.HostPid());
    const std::string loadAfter = LoadAverage();
    // Unlike the scale run, a host that ended also fails here, since its CPU is one of the two
    // figures.
    if (serverBefore < 0 || serverAfter < 0 || hostBefore < 0 || hostAfter < 0) {
        std::printf("idle: failed: the server or the host ended during the window\n");
        return 1;
    }
    std::printf("idle: 2 devices, ReqwestInterval 100000 ms, PollConcurrency default; window "
                "%.0f s, load %s/%s\n",
                window, loadBefore.c_str(), loadAfter.c_str());
    std::printf("  CPU Plinvar.srv          %7.3f %% of one core (target < 0.2)\n",
                100.0 * (serverAfter - serverBefore) / window);
    std::printf("  CPU host with plug-in    %7.3f %% of one core (target < 0.2)\n",
                100.0 * (hostAfter - hostBefore) / window);
    std::fflush(stdout);

    // The command queue of the live block, read through a read-only mapping.
    auto mapping = platform::TSharedMemory::Open("Plinvar.dat", true);
    if (mapping == nullptr) {
        std::printf("idle: failed: the block Plinvar.dat cannot be opened\n");
        return 1;
    }
    // The block is only inspected, read through the mapping's memory.
    auto block = TIntercomInterface::OverMemory(mapping->Data(), mapping->Size(),
                                                TIntercomInterface::TAttachMode::Inspect);
    std::vector<double> fromSeen;  // from the moment the watcher saw State 1
    std::vector<double> fromStamp; // from the queue's Time, stamped by the plug-in at the post
    std::vector<double> fromWrite;
    int32_t missedPosts = 0;
    int32_t lost = 0;
    // An interrupt stops before the next command; the figures so far are still printed.
    for (int32_t k = 0; k < settings.Commands && !Interrupted(); ++k) {
        // The queue is free again (the plug-in resets a done batch on its next cycle).
        const auto freeBound = TClock::now() + std::chrono::seconds(10);
        // Waits at most 10 s for the queue to return to idle, then goes on regardless.
        while (block->Commands.GetState() != CommandIdle && TClock::now() < freeBound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The SET of this command is the first arrival after this count.
        const size_t setsBefore = agent.SetArrivals().size();
        std::atomic<bool> watching{true};
        std::optional<TClock::time_point> seen;
        std::optional<double> stamp;
        // Spins on the State byte (bounded): the server takes a batch at once, which a
        // sleeping watcher would miss. The post's Time is read while the batch is still there
        // (the plug-in's reset of a done batch restamps it).
        std::thread watcher([&] {
            // Bounded to 5 s so the watcher ends even if no post ever shows.
            const auto watchBound = TClock::now() + std::chrono::seconds(5);
            while (watching.load() && TClock::now() < watchBound) {
                const uint8_t state = block->Commands.GetState();
                // Busy-spins with no sleep while the queue is idle.
                if (state == CommandIdle) {
                    continue;
                }
                // Any other non-idle state means the batch was already taken, so seen stays empty
                // and counts as a missed post.
                if (state == CommandPosted) {
                    seen = TClock::now();
                }
                const double time = block->Commands.GetTime();
                // If the state fell back to idle after the read, the Time may already be the
                // reset's restamp, so it is discarded.
                if (block->Commands.GetState() != CommandIdle) {
                    stamp = time;
                }
                return;
            }
        });
        // The wall clock of the block's Time against the steady clock of the agent's records.
        const double wallReference = platform::Now();
        const TClock::time_point steadyReference = TClock::now();
        const std::string tag = TagName(0, 0);
        // Values 100, 101 and so on make each command's SET distinct.
        const std::string value = std::to_string(100 + k);
        const TClock::time_point written = TClock::now();
        // With the defaults the first command is "set D0001_V01 100".
        run.WriteLine("set " + tag + " " + value);
        std::optional<TClock::time_point> arrived;
        const auto arrivalBound = TClock::now() + std::chrono::seconds(10);
        // Checks the agent's SETs every millisecond for up to 10 s.
        while (!arrived && TClock::now() < arrivalBound && !Interrupted()) {
            const std::vector<TSimAgent::TSetArrival> sets = agent.SetArrivals();
            if (sets.size() > setsBefore) {
                arrived = sets[setsBefore].Time;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Stops the watcher if it is still spinning. The join also makes its writes of seen and
        // stamp visible here.
        watching = false;
        watcher.join();
        if (!arrived) {
            ++lost;
            continue;
        }
        fromWrite.push_back(Milliseconds(*arrived - written));
        if (seen) {
            fromSeen.push_back(Milliseconds(*arrived - *seen));
        } else {
            ++missedPosts;
        }
        if (stamp) {
            // The factor 86400000 is milliseconds per day, so the block's Time and platform::Now
            // are in days. A difference of 0.00001 day is 864 ms.
            const double sincePost = (*stamp - wallReference) * 86400000.0; // ms after reference
            fromStamp.push_back(Milliseconds(*arrived - steadyReference) - sincePost);
        }
        // Leaves a second between commands so the plug-in can reset the done batch.
        SleepSeconds(1.0);
    }
    // Prints min, median, max and count, or "-" when no value was gathered.
    auto line = [](const char* what, const std::vector<double>& values, const char* target) {
        if (values.empty()) {
            std::printf("  %-38s -\n", what);
            return;
        }
        std::printf("  %-38s min %7.2f  median %7.2f  max %7.2f ms (%d)%s\n", what,
                    *std::min_element(values.begin(), values.end()), Percentile(values, 50),
                    *std::max_element(values.begin(), values.end()), int(values.size()), target);
    };
    std::printf("idle: %d commands \"set %s V\" through the host's input\n", int(settings.Commands),
                TagName(0, 0).c_str());
    line("(a) batch posted, State 1 seen -> SET", fromSeen, " target <= 20");
    line("(a') batch posted, queue's Time -> SET", fromStamp, "");
    line("(b) write -> SET", fromWrite, "");
    if (missedPosts > 0 || lost > 0) {
        std::printf("  %d posts not seen in State 1 (taken before the watcher looked), %d SETs "
                    "that never arrived\n",
                    int(missedPosts), int(lost));
    }
    // The block reads the mapping's memory, so it is released before the mapping.
    block.reset();
    mapping.reset();
    run.Stop();
    agent.Stop();
    if (!settings.Keep) {
        std::error_code code;
        std::filesystem::remove_all(run.Directory(), code);
    }
    // Only lost SETs fail the idle run; missed posts are reported but not failures.
    return lost > 0 ? 1 : 0;
}

} // namespace

// --help is looked for anywhere before parsing, because ParseArguments would reject it.
int main(int argc, char** argv) {
    TSettings settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
    }
    if (!ParseArguments(argc, argv, settings)) {
        PrintUsage(stderr);
        // Exit status 2 means bad arguments.
        return 2;
    }
    // Installed before any run, so Interrupted() can end a run or the loops between runs.
    InstallInterruptHandlers();
    // Raised before the agent opens its endpoints and before the host starts, so both get the
    // higher limit.
    RaiseDescriptorLimit();
    std::printf("bench_scale: %ld cores online, load %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage().c_str());
    int status = 0;
    if (settings.Scale) {
        std::vector<TScaleResult> results;
        // Scale runs go in the order of --concurrency, and an interrupt stops before the next run.
        for (const std::string& concurrency : settings.Concurrency) {
            if (Interrupted()) {
                break;
            }
            results.push_back(RunScale(settings, concurrency));
            if (!results.back().Ok) {
                status = 1;
            }
        }
        // The table is printed even when some runs failed, which then show their errors.
        PrintScale(settings, results);
    }
    if (settings.Idle && !Interrupted()) {
        // max keeps a scale failure even when the idle run succeeds.
        status = std::max(status, RunIdle(settings));
    }
    std::fflush(stdout);
    // An interrupt overrides every other status with 130.
    return Interrupted() ? 130 : status;
}
