// The whole chain with real processes: snmpd on loopback, vantorelix-kernel loading the real
// Plinvar.dlm, which starts the real Plinvar.srv. Checked from the host's JSON lines: converted
// values arrive once, dead bands hold, the link state arrives, a command reaches the agent as a
// SET and its state comes back, a block tag stops the polling, a killed server is started again,
// a stop leaves no server running, and the link tags read lost while no server polls (killed,
// paused, missing).
#include "tests/common/DriverConfig.h"
#include "tests/snmp/SnmpdRunner.h"

#include "core/intercom/IntercomInterface.h"
#include "platform/Process.h"
#include "platform/RuntimeDirectory.h"
#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct TChainTag {
    const char* Name;
    int32_t Id;
    int32_t Address;  // vx_address of the example's request configuration
    const char* Rest; // type | bound1 | bound2 | deadband | scale | inverse | value
    float Expected;   // NaN: any value
};

const float Any = std::numeric_limits<float>::quiet_NaN();

// The example's conversions, as the server test of the example checks them in the block.
const std::vector<TChainTag> Tags = {
    {"UPTIME_S", 101, 1, "0 | 0 | 1000000000 | 0 | 0 | 0 | 0", Any},
    {"SERVICES", 102, 2, "0 | 0 | 127 | 0 | 0 | 0 | 0", 72},
    {"APPLICATIONS", 103, 3, "1 | 0 | 1 | 0 | 0 | 0 | 0", 1},
    {"LEVEL", 104, 4, "0 | 0 | 100 | 0 | 5 | 0 | 0", 5},
    {"COUNTER", 105, 5, "0 | 0 | 1000000000 | 0 | 0 | 0 | 0", 123456792},
    {"LOAD_PCT", 106, 6, "0 | 0 | 100 | 0 | 0 | 0 | 0", 80},
    {"HOURS", 107, 7, "0 | 0 | 100000 | 0 | 0 | 0 | 0", 1},
    {"SIGNED", 108, 8, "0 | -100 | 100 | 0 | 0 | 0 | 0", -1},
    {"LIMITED", 109, 9, "0 | 0 | 100 | 0 | 0 | 1 | 5", 0},
    {"ROWS", 110, 10, "0 | 0 | 100 | 0 | 0 | 0 | 0", 3},
    {"ROW1_DEG", 111, 11, "0 | -100 | 100 | 0 | 0 | 0 | 0", 21.5f},
    {"ROW2_DEG", 112, 12, "0 | -100 | 100 | 0 | 0 | 0 | 0", 23},
    {"ROW3_DEG", 113, 13, "0 | -100 | 100 | 0 | 0 | 0 | 0", 19.8f},
    {"HAS_CPU", 120, 20, "1 | 0 | 1 | 0 | 0 | 0 | 0", 1},
    {"HAS_NIC", 121, 21, "1 | 0 | 1 | 0 | 0 | 0 | 0", 1},
    {"NO_PRINTER", 122, 22, "1 | 0 | 1 | 0 | 0 | 0 | 5", 0},
};

// Outside the converted tags: the kernel starts at 71.5 and the agent says 72, which is less
// than the dead band of 1 away: it is never sent.
const char* const DeadBandTag = "BANDED | 130 | SNMP2: DEVICE=1; ADDRESS=2 | 0 | 0 | 127 | 1 | 0 | "
                                "0 | 71.5\n";

std::string TagDatabase() {
    std::string text;
    for (const TChainTag& tag : Tags) {
        text += std::string("SNMP1_") + tag.Name + " | " + std::to_string(tag.Id) +
                " | SNMP1: DEVICE=1; ADDRESS=" + std::to_string(tag.Address) + " | " + tag.Rest +
                "\n";
    }
    text += DeadBandTag;
    text += "SNMP1_LINK  | 301 | INTERNAL: LINK1  | 0 | 0 | 1 | 0 | 0 | 0 | 5\n"
            "SNMP1_CMD   | 302 | INTERNAL: CMD1   | 0 | 0 | 3 | 0 | 0 | 0 | 5\n"
            "SNMP1_BLOCK | 303 | INTERNAL: BLOCK1 | 0 | 0 | 1 | 0 | 0 | 0 | 0\n"
            "OTHER       | 900 | MODBUS1: DEVICE=1; ADDRESS=1 | 0 | 0 | 10 | 0 | 0 | 0 | 0\n";
    return text;
}

std::string Configuration(const std::string& port, bool autoRun, int32_t checkInterval) {
    testconfig::TDriverOptions options;
    options.AutoRunServer = autoRun;
    options.CheckServerInterval = checkInterval;
    testconfig::TSnmpDevice agent;
    agent.Port = port;
    agent.Link = "SNMP1_LINK";
    agent.Command = "SNMP1_CMD";
    agent.Block = "SNMP1_BLOCK";
    testconfig::TSnmpDevice again;
    again.Name = "agent again";
    again.Prefix = "SNMP2";
    again.Port = port;
    return testconfig::Configuration(options, {agent, again});
}

struct TItem {
    std::string Tag;
    int32_t Id;
    double Value;
    uint32_t Tick; // when the test read it
};

// vantorelix-kernel with a pipe on its standard input and its JSON lines collected.
class THostProcess {
public:
    ~THostProcess() { Kill(); }

    bool Start(const std::vector<std::string>& args) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            return false;
        }
        std::vector<std::string> argv = {KERNEL_HOST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        pid_t pid = 0;
        const int result =
            posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        Input = input[1];
        if (result != 0) {
            close(output[0]);
            return false;
        }
        Pid = uint32_t(pid);
        Reader = std::thread([this, fd = output[0]] { Read(fd); });
        return true;
    }

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(Input, text.data(), text.size()), ssize_t(text.size()));
    }

    // The exit code once the host ended within the bound, else -1000.
    int Wait(uint32_t boundMs) {
        int code = -1000;
        if (Pid != 0 && platform::WaitProcess(Pid, boundMs, &code)) {
            Pid = 0;
        }
        if (Reader.joinable() && Pid == 0) {
            Reader.join();
        }
        return code;
    }

    void Signal(int signal) {
        if (Pid != 0) {
            kill(pid_t(Pid), signal);
        }
    }

    void Kill() {
        if (Input >= 0) {
            close(Input);
            Input = -1;
        }
        if (Pid != 0) {
            platform::KillProcess(Pid);
            platform::WaitProcess(Pid, 5000, nullptr);
            Pid = 0;
        }
        if (Reader.joinable()) {
            Reader.join();
        }
    }

    std::vector<TItem> ItemsOf(const std::string& tag) {
        std::lock_guard lock(Lock);
        std::vector<TItem> result;
        for (const TItem& item : Items) {
            if (item.Tag == tag) {
                result.push_back(item);
            }
        }
        return result;
    }

    std::vector<std::string> Events() {
        std::lock_guard lock(Lock);
        return EventLines;
    }

    // The answers to "get" lines so far.
    std::vector<TItem> Gets() {
        std::lock_guard lock(Lock);
        return GetLines;
    }

    std::vector<std::string> Malformed() {
        std::lock_guard lock(Lock);
        return Others;
    }

private:
    void Read(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, size_t(n));
            for (size_t end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                Parse(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        close(fd);
    }

    void Parse(const std::string& line) {
        static const std::regex item(
            R"re(^\{"tag":"([^"]*)","id":(-?\d+),"value":([^,]+),"time":"\d\d:\d\d:\d\d\.\d\d\d"\}$)re");
        static const std::regex event(R"re(^\{"event":"([a-z]+)","result":(-?\d+)\}$)re");
        static const std::regex report(
            R"re(^\{"event":"report","code":(-?\d+),"text":"(.*)"\}$)re");
        static const std::regex get(R"re(^\{"get":"([^"]*)","id":(-?\d+),"value":([^,]+)\}$)re");
        std::smatch match;
        std::lock_guard lock(Lock);
        if (std::regex_match(line, match, get)) {
            GetLines.push_back({match[1], std::stoi(match[2]),
                                std::strtod(match[3].str().c_str(), nullptr),
                                platform::GetTickCount()});
        } else if (std::regex_match(line, match, item)) {
            Items.push_back({match[1], std::stoi(match[2]),
                             std::strtod(match[3].str().c_str(), nullptr),
                             platform::GetTickCount()});
        } else if (std::regex_match(line, match, event)) {
            EventLines.push_back(match[1].str() + " " + match[2].str());
        } else if (std::regex_match(line, match, report)) {
            ReportLines.push_back(match[1].str() + " " + match[2].str());
        } else {
            Others.push_back(line);
        }
    }

    uint32_t Pid = 0;
    int Input = -1;
    std::thread Reader;
    std::mutex Lock;
    std::vector<TItem> Items;
    std::vector<std::string> EventLines;
    std::vector<std::string> ReportLines; // the plug-in's reports: "CODE TEXT"
    std::vector<std::string> Others;
    std::vector<TItem> GetLines;
};

class KernelChain : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        Instance = "kc" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        setenv("VANTORELIX_INSTANCE", Instance.c_str(), 1);
        Dir = fs::temp_directory_path() / ("plinvar-chain-" + Instance);
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        snmptest::TSnmpdConfig agentConfig =
            snmptest::ExampleAgentConfig((fs::path(PLINVAR_EXAMPLES) / "snmpd.conf").string());
        AdjustAgent(agentConfig);
        ASSERT_TRUE(Agent.Start(agentConfig)) << Agent.Log();
        fs::copy_file(PLINVAR_PLUGIN, Dir / "Plinvar.dlm");
        fs::copy_file(PLINVAR_SERVER, Dir / "Plinvar.srv");
        fs::copy_file(fs::path(PLINVAR_EXAMPLES) / "Plinvar.xml", Dir / "Plinvar.xml");
        std::ofstream(Dir / "tags.db") << TagDatabase();
        std::ofstream(Dir / "Plinvar.ini") << "[server]\ndelay_on_start=0\n[DLM]\n"
                                              "Thread_Delay_Time=50\n";
        WriteConfiguration(true, 60);
    }

    void TearDown() override {
        ServerPid(); // a server the test did not look at is ended too
        Host.Kill();
        for (uint32_t pid : ServerPids) {
            if (platform::IsProcessAlive(pid)) {
                platform::KillProcess(pid);
            }
        }
        Agent.Stop();
        std::error_code ec;
        fs::remove_all(Dir, ec);
        const std::string prefix = "vantorelix-" + Instance + ".";
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                shm_unlink(("/" + entry.path().filename().string()).c_str());
            }
        }
        fs::remove_all(platform::RuntimeDirectory(), ec);
        unsetenv("VANTORELIX_INSTANCE");
    }

    virtual void AdjustAgent(snmptest::TSnmpdConfig&) {}

    void WriteConfiguration(bool autoRun, int32_t checkInterval) {
        std::ofstream(Dir / "Plinvar.cfg")
            << Configuration(Agent.PortText(), autoRun, checkInterval);
    }

    void StartHost() {
        ASSERT_TRUE(Host.Start({"--dir", Dir.string(), "--json", "--seconds", "0"}));
    }

    // The server process registered in slot 0 of the plug-in's block, 0 when none.
    uint32_t ServerPid() {
        auto block = TIntercomInterface::Inspect("Plinvar.dat");
        if (!block->IsMapped()) {
            return 0;
        }
        const uint32_t pid = block->ServerData.GetProcessIdAt(0);
        if (pid != 0 && std::find(ServerPids.begin(), ServerPids.end(), pid) == ServerPids.end()) {
            ServerPids.push_back(pid);
        }
        return pid;
    }

    static bool Eventually(const std::function<bool()>& condition, uint32_t boundMs) {
        const uint32_t start = platform::GetTickCount();
        while (!condition()) {
            if (platform::TicksSince(start) >= boundMs) {
                return false;
            }
            platform::Sleep(20);
        }
        return true;
    }

    // The server's terminal text of the first device, for the messages of failed checks.
    std::string DeviceTerminal() {
        auto block = TIntercomInterface::Create("Plinvar.dat");
        if (!block->IsMapped()) {
            return "(no block)";
        }
        block->Terminal.SetOwner(0);
        platform::Sleep(1500);
        return block->Terminal.Read();
    }

    bool AllArrived() {
        for (const TChainTag& tag : Tags) {
            if (Host.ItemsOf(std::string("SNMP1_") + tag.Name).empty()) {
                return false;
            }
        }
        return true;
    }

    std::string Instance;
    fs::path Dir;
    snmptest::TSnmpdRunner Agent;
    THostProcess Host;
    std::vector<uint32_t> ServerPids;
};

TEST_F(KernelChain, ValuesCommandsBlockTagAndStop) {
    StartHost();
    // ReqwestInterval 200 + ThreadDelayTime 50 after the server's start on the eleventh cycle;
    // the bound leaves room for a loaded machine.
    ASSERT_TRUE(Eventually([&] { return AllArrived(); }, 15000)) << DeviceTerminal();
    for (const TChainTag& tag : Tags) {
        const std::vector<TItem> items = Host.ItemsOf(std::string("SNMP1_") + tag.Name);
        EXPECT_EQ(items[0].Id, tag.Id) << tag.Name;
        if (std::isnan(tag.Expected)) {
            EXPECT_GT(items[0].Value, 0.0) << tag.Name;
        } else {
            EXPECT_FLOAT_EQ(float(items[0].Value), tag.Expected) << tag.Name;
        }
    }
    ASSERT_TRUE(Eventually([&] { return !Host.ItemsOf("SNMP1_LINK").empty(); }, 5000));
    // Lost until the device answered, then up.
    EXPECT_EQ(Host.ItemsOf("SNMP1_LINK").front().Value, 1.0);
    EXPECT_TRUE(Eventually([&] { return Host.ItemsOf("SNMP1_LINK").back().Value == 0.0; }, 5000));
    EXPECT_EQ(Host.ItemsOf("SNMP1_LINK").back().Value, 0.0);

    // Over a few more polls: fixed values are not sent again, the uptime goes on changing, and
    // the value within its dead band never goes.
    platform::Sleep(2500);
    EXPECT_EQ(Host.ItemsOf("SNMP1_SERVICES").size(), 1u);
    EXPECT_EQ(Host.ItemsOf("SNMP1_COUNTER").size(), 1u);
    EXPECT_GE(Host.ItemsOf("SNMP1_UPTIME_S").size(), 2u);
    EXPECT_TRUE(Host.ItemsOf("BANDED").empty());

    // A command: posted by the plug-in (command state 0, as the tag already holds), sent by the
    // server to the agent as a SET (7, times the tag's scale 5, through the variable's set
    // formula * 10), done (1), and the queue is free again; the tag keeps the commanded value.
    ASSERT_EQ(Host.ItemsOf("SNMP1_CMD").size(), 1u);
    EXPECT_EQ(Host.ItemsOf("SNMP1_CMD")[0].Value, 0.0);
    Host.Send("set SNMP1_LEVEL 7");
    ASSERT_TRUE(Eventually(
        [&] {
            const auto states = Host.ItemsOf("SNMP1_CMD");
            return states.size() == 2 && states.back().Value == 1.0;
        },
        10000))
        << Host.ItemsOf("SNMP1_CMD").size();
    EXPECT_TRUE(Eventually(
        [&] { return TIntercomInterface::Inspect("Plinvar.dat")->Commands.GetState() == 0; },
        2000));
    std::vector<std::string> level;
    EXPECT_TRUE(
        snmptest::RunSnmpGet({"-v2c", "-c", "public", "-r", "0", "-t", "5",
                              "127.0.0.1:" + Agent.PortText(), "1.3.6.1.4.1.8072.9999.1.1.0"},
                             level));
    EXPECT_EQ(level, std::vector<std::string>{"350"});
    EXPECT_TRUE(Eventually([&] { return Host.ItemsOf("SNMP1_LEVEL").back().Value == 7.0; }, 5000));
    platform::Sleep(1000); // later polls read the agent's 350: the tag stays at 7
    EXPECT_EQ(Host.ItemsOf("SNMP1_LEVEL").back().Value, 7.0);

    // The block tag: the device is no longer polled, and polled again when it is cleared.
    Host.Send("set SNMP1_BLOCK 1");
    platform::Sleep(1500); // a poll under way may still deliver
    const size_t blocked = Host.ItemsOf("SNMP1_UPTIME_S").size();
    platform::Sleep(2500);
    EXPECT_EQ(Host.ItemsOf("SNMP1_UPTIME_S").size(), blocked);
    Host.Send("set SNMP1_BLOCK 0");
    EXPECT_TRUE(Eventually([&] { return Host.ItemsOf("SNMP1_UPTIME_S").size() > blocked; }, 5000));

    // Stop: -5 as always, and no server is left.
    const uint32_t server = ServerPid();
    ASSERT_NE(server, 0u);
    Host.Signal(SIGTERM);
    EXPECT_EQ(Host.Wait(30000), 0);
    const std::vector<std::string> expected = {"init 0", "run 0", "write 0", "stop -5", "done 0"};
    EXPECT_EQ(Host.Events(), expected);
    EXPECT_TRUE(Host.Malformed().empty()) << Host.Malformed().front();
    EXPECT_TRUE(Eventually([&] { return !platform::IsProcessAlive(server); }, 5000));
}

TEST_F(KernelChain, KilledServerIsStartedAgainAfterTheInterval) {
    WriteConfiguration(true, 2);
    const uint32_t startedAt = platform::GetTickCount();
    StartHost();
    ASSERT_TRUE(Eventually([&] { return ServerPid() != 0; }, 10000));
    const uint32_t first = ServerPid();
    ASSERT_TRUE(Eventually([&] { return !Host.ItemsOf("SNMP1_UPTIME_S").empty(); }, 10000));

    ASSERT_TRUE(platform::KillProcess(first));
    ASSERT_TRUE(Eventually(
        [&] {
            const uint32_t pid = ServerPid();
            return pid != 0 && pid != first && platform::IsProcessAlive(pid);
        },
        15000));
    // Not before CheckServerInterval (2 s) after the first start.
    EXPECT_GE(platform::TicksSince(startedAt), 2000u);
    const uint32_t second = ServerPid();
    const size_t before = Host.ItemsOf("SNMP1_UPTIME_S").size();
    EXPECT_TRUE(Eventually([&] { return Host.ItemsOf("SNMP1_UPTIME_S").size() > before; }, 10000));

    Host.Signal(SIGTERM);
    EXPECT_EQ(Host.Wait(30000), 0);
    EXPECT_TRUE(Eventually([&] { return !platform::IsProcessAlive(second); }, 5000));
}

// The link tag's value the kernel holds now (-1 before any).
double LinkValue(THostProcess& host) {
    const std::vector<TItem> links = host.ItemsOf("SNMP1_LINK");
    return links.empty() ? -1 : links.back().Value;
}

// A server killed with the example's CheckServerInterval of 60: the kernel does not keep
// showing "connected" for the minute without a server, and the new server's first answer
// brings the link back.
TEST_F(KernelChain, KilledServerLeavesTheLinksLostUntilANewOnePolls) {
    const uint32_t startedAt = platform::GetTickCount();
    StartHost();
    ASSERT_TRUE(Eventually(
        [&] { return !Host.ItemsOf("SNMP1_UPTIME_S").empty() && LinkValue(Host) == 0.0; }, 15000))
        << DeviceTerminal();
    const uint32_t first = ServerPid();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(platform::KillProcess(first));
    const uint32_t killedAt = platform::GetTickCount();
    ASSERT_TRUE(Eventually([&] { return LinkValue(Host) == 1.0; }, 12000));
    EXPECT_LT(platform::TicksSince(killedAt), 12000u);
    // Started again 60 s after the first start, polled, and up again.
    ASSERT_TRUE(Eventually([&] { return LinkValue(Host) == 0.0; }, 90000));
    EXPECT_GE(platform::TicksSince(startedAt), 60000u);
    EXPECT_NE(ServerPid(), first);

    Host.Signal(SIGTERM);
    EXPECT_EQ(Host.Wait(30000), 0);
}

// A paused server (SIGSTOP) still answers at its window socket but its heartbeat stands
// still: within 12 s the links read lost, the server is ended and a new one polls again.
TEST_F(KernelChain, PausedServerIsReplacedWithoutAnOperator) {
    WriteConfiguration(true, 2);
    StartHost();
    ASSERT_TRUE(Eventually(
        [&] { return !Host.ItemsOf("SNMP1_UPTIME_S").empty() && LinkValue(Host) == 0.0; }, 15000))
        << DeviceTerminal();
    const uint32_t first = ServerPid();
    ASSERT_NE(first, 0u);
    ASSERT_EQ(kill(pid_t(first), SIGSTOP), 0);
    const uint32_t pausedAt = platform::GetTickCount();
    ASSERT_TRUE(Eventually([&] { return LinkValue(Host) == 1.0; }, 12000));
    EXPECT_LT(platform::TicksSince(pausedAt), 12000u);
    ASSERT_TRUE(Eventually(
        [&] {
            const uint32_t pid = ServerPid();
            return pid != 0 && pid != first && platform::IsProcessAlive(pid);
        },
        20000));
    EXPECT_FALSE(platform::IsProcessAlive(first));
    const size_t before = Host.ItemsOf("SNMP1_UPTIME_S").size();
    EXPECT_TRUE(Eventually([&] { return LinkValue(Host) == 0.0; }, 15000));
    EXPECT_TRUE(Eventually([&] { return Host.ItemsOf("SNMP1_UPTIME_S").size() > before; }, 10000));
    // The killed server's window socket does not stay behind.
    const fs::path windows = fs::path(platform::RuntimeDirectory()) / "windows";
    size_t sockets = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(windows, ec)) {
        (void)entry;
        ++sockets;
    }
    EXPECT_LE(sockets, 2u); // the host's window and the new server's

    Host.Signal(SIGTERM);
    EXPECT_EQ(Host.Wait(30000), 0);
}

// No server program, then one that cannot be executed: the links read lost all along; once
// the program can run, a server polls and the link is up.
TEST_F(KernelChain, MissingServerProgramLeavesTheLinksLost) {
    WriteConfiguration(true, 1);
    fs::remove(Dir / "Plinvar.srv");
    StartHost();
    ASSERT_TRUE(Eventually([&] { return LinkValue(Host) >= 0; }, 5000));
    platform::Sleep(3000);
    fs::copy_file(PLINVAR_SERVER, Dir / "Plinvar.srv");
    fs::permissions(Dir / "Plinvar.srv",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    platform::Sleep(3000);
    for (const TItem& link : Host.ItemsOf("SNMP1_LINK")) {
        EXPECT_EQ(link.Value, 1.0);
    }
    EXPECT_EQ(ServerPid(), 0u);
    fs::permissions(Dir / "Plinvar.srv", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_TRUE(Eventually([&] { return LinkValue(Host) == 0.0; }, 20000)) << DeviceTerminal();

    Host.Signal(SIGTERM);
    EXPECT_EQ(Host.Wait(30000), 0);
}

TEST_F(KernelChain, WithoutAutoRunNoServerIsStarted) {
    WriteConfiguration(false, 1);
    StartHost();
    platform::Sleep(2500);
    EXPECT_EQ(ServerPid(), 0u);
    EXPECT_TRUE(Host.ItemsOf("SNMP1_SERVICES").empty());
    Host.Signal(SIGTERM);
    EXPECT_EQ(Host.Wait(20000), 0);
    EXPECT_EQ(Host.Events(), (std::vector<std::string>{"init 0", "run 0", "stop -5", "done 0"}));
}

// Commands through the whole chain to twelve writable objects and one read-only object of the
// agent; what the kernel ends with is read with the host's "get" line.
constexpr int32_t Writable = 12;

std::string WritableOid(int32_t n) {
    return "1.3.6.1.4.1.99999.8." + std::to_string(n) + ".0";
}
const char* const ReadOnlyOid = "1.3.6.1.4.1.99999.8.20.0";

class KernelCommands : public KernelChain {
protected:
    void AdjustAgent(snmptest::TSnmpdConfig& config) override {
        config.ExtraLines.push_back("rwcommunity private 127.0.0.1");
        for (int32_t n = 1; n <= Writable; ++n) {
            config.ExtraLines.push_back("override -rw ." + WritableOid(n) + " integer 0");
        }
        config.ExtraLines.push_back(std::string("override .") + ReadOnlyOid + " integer 5");
    }

    void SetUp() override {
        KernelChain::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string requests = "<snmp_dlm_driver>\n  <snmp_device device_name=\"Writable\">\n"
                               "    <snmp_request type=\"normal\">\n";
        std::string tags;
        for (int32_t n = 1; n <= Writable + 1; ++n) {
            const std::string oid = n <= Writable ? WritableOid(n) : std::string(ReadOnlyOid);
            requests += "      <v oid=\"" + oid + "\" vx_address=\"" + std::to_string(n) + "\"/>\n";
            tags += TagName(n) + " | " + std::to_string(500 + n) +
                    " | SNMP1: DEVICE=1; ADDRESS=" + std::to_string(n) +
                    " | 0 | -1000 | 1000 | 0 | 0 | 0 | -1\n";
        }
        requests += "    </snmp_request>\n  </snmp_device>\n</snmp_dlm_driver>\n";
        tags += "SNMP1_CMD | 302 | INTERNAL: CMD1 | 0 | 0 | 3 | 0 | 0 | 0 | 5\n";
        std::ofstream(Dir / "Plinvar.xml") << requests;
        std::ofstream(Dir / "tags.db") << tags;
        testconfig::TSnmpDevice device;
        device.Port = Agent.PortText();
        device.Command = "SNMP1_CMD";
        device.RequestType = "Writable";
        device.TimeOut = 1000;
        testconfig::TDriverOptions options;
        options.GeneralCommandInterval = 4000;
        std::ofstream(Dir / "Plinvar.cfg") << testconfig::Configuration(options, {device});
    }

    static std::string TagName(int32_t n) {
        return n <= Writable ? "W" + std::to_string(n) : std::string("READONLY");
    }

    std::string AgentValue(const std::string& oid) {
        std::vector<std::string> values;
        if (!snmptest::RunSnmpGet({"-v2c", "-c", "public", "-r", "0", "-t", "5",
                                   "127.0.0.1:" + Agent.PortText(), oid},
                                  values) ||
            values.size() != 1) {
            return {};
        }
        return values[0];
    }

    // The tag's value as the kernel holds it now, NaN when no answer came.
    double KernelValue(const std::string& name) {
        const size_t before = Host.Gets().size();
        Host.Send("get " + name);
        double value = std::nan("");
        Eventually(
            [&] {
                const std::vector<TItem> gets = Host.Gets();
                for (size_t i = before; i < gets.size(); ++i) {
                    if (gets[i].Tag == name) {
                        value = gets[i].Value;
                        return true;
                    }
                }
                return false;
            },
            5000);
        return value;
    }

    // Every tag has arrived once: the device has been polled and each object's type is known.
    void WaitForPolls() {
        ASSERT_TRUE(Eventually(
            [&] {
                for (int32_t n = 1; n <= Writable + 1; ++n) {
                    if (Host.ItemsOf(TagName(n)).empty()) {
                        return false;
                    }
                }
                return true;
            },
            15000))
            << DeviceTerminal();
    }

    // The command-state tag's next value after count values seen before.
    bool CommandStateBecomes(size_t seen, double value, uint32_t boundMs) {
        return Eventually(
            [&] {
                const auto states = Host.ItemsOf("SNMP1_CMD");
                return states.size() > seen && states.back().Value == value;
            },
            boundMs);
    }
};

// Twelve writes to twelve tags in one write to the host's input: every object takes its value.
TEST_F(KernelCommands, BurstOfWritesReachesEveryObject) {
    StartHost();
    WaitForPolls();
    std::string burst;
    for (int32_t n = 1; n <= Writable; ++n) {
        burst += "set " + TagName(n) + " " + std::to_string(10 + n) + (n < Writable ? "\n" : "");
    }
    Host.Send(burst);
    for (int32_t n = 1; n <= Writable; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(
            Eventually([&] { return AgentValue(WritableOid(n)) == std::to_string(10 + n); }, 15000))
            << AgentValue(WritableOid(n));
        EXPECT_EQ(KernelValue(TagName(n)), double(10 + n));
    }
    const auto events = Host.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "write 0"), Writable);
}

// A refused SET (read-only object) and an unanswered one (agent stopped): the kernel ends on the
// value the device holds, not on the commanded one.
TEST_F(KernelCommands, FailedCommandsLeaveTheKernelOnTheDevicesValue) {
    StartHost();
    WaitForPolls();
    ASSERT_EQ(KernelValue("READONLY"), 5.0);
    size_t seen = Host.ItemsOf("SNMP1_CMD").size();
    Host.Send("set READONLY 77");
    EXPECT_TRUE(CommandStateBecomes(seen, 3, 10000));
    EXPECT_TRUE(Eventually([&] { return KernelValue("READONLY") == 5.0; }, 5000))
        << KernelValue("READONLY");
    EXPECT_EQ(AgentValue(ReadOnlyOid), "5");

    ASSERT_EQ(KernelValue("W3"), 0.0);
    Agent.Stop();
    seen = Host.ItemsOf("SNMP1_CMD").size();
    Host.Send("set W3 33");
    EXPECT_TRUE(CommandStateBecomes(seen, 2, 10000));
    EXPECT_TRUE(Eventually([&] { return KernelValue("W3") == 0.0; }, 5000)) << KernelValue("W3");
    platform::Sleep(500);
    EXPECT_EQ(KernelValue("W3"), 0.0);
}

// A command the plug-in times out while the agent is paused: the kernel is told the old value,
// and ends on what the agent holds once it answers again.
TEST_F(KernelCommands, TimedOutCommandLeavesTheKernelOnTheDevicesValue) {
    testconfig::TSnmpDevice device;
    device.Port = Agent.PortText();
    device.Command = "SNMP1_CMD";
    device.RequestType = "Writable";
    device.TimeOut = 2000;
    testconfig::TDriverOptions options;
    options.GeneralCommandInterval = 300;
    std::ofstream(Dir / "Plinvar.cfg") << testconfig::Configuration(options, {device});
    StartHost();
    WaitForPolls();
    ASSERT_EQ(KernelValue("W5"), 0.0);
    ASSERT_EQ(kill(Agent.Pid(), SIGSTOP), 0);
    const size_t seen = Host.ItemsOf("SNMP1_CMD").size();
    Host.Send("set W5 55");
    EXPECT_TRUE(CommandStateBecomes(seen, 2, 5000));
    EXPECT_TRUE(Eventually([&] { return KernelValue("W5") == 0.0; }, 3000));
    platform::Sleep(2500);
    ASSERT_EQ(kill(Agent.Pid(), SIGCONT), 0);
    // Whether or not the paused agent takes the SET it finds waiting, the kernel follows it.
    std::string agent;
    EXPECT_TRUE(Eventually(
        [&] {
            agent = AgentValue(WritableOid(5));
            return !agent.empty() && KernelValue("W5") == std::stod(agent);
        },
        10000))
        << agent << " " << KernelValue("W5");
}

} // namespace
