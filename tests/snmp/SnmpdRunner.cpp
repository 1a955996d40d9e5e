// snmpd and snmpget for tests.
#include "tests/snmp/SnmpdRunner.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "snmp/SnmpClient.h"

namespace snmptest {

namespace {

// Polls waitpid without blocking every 5 ms until the child is reaped or timeoutMs passes. True
// means the child is gone, either reaped here or no longer ours. False means it is still running
// at the deadline. status is written only when the child is reaped here.
bool WaitChild(pid_t pid, uint32_t timeoutMs, int* status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status) {
                *status = st;
            }
            return true;
        }
        // EINTR just loops again. Any other error, such as ECHILD for a pid already reaped
        // elsewhere, counts as finished without a status.
        if (r < 0 && errno != EINTR) {
            return true; // not our child any more
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Returns the child pid to the parent, or -1 when fork fails. The child redirects stdout and
// stderr to outFd, or to /dev/null when outFd is negative. It reads stdin from /dev/null and
// closes descriptors 3 to 1023 so no pipe ends or sockets of the parent survive. It then adds the
// env entries and execs argv[0] as a path (execv does no PATH search), exiting with 127 if exec
// fails.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd) {
    pid_t pid = ::fork();
    // A child pid and a failed fork (-1) both return here; only the child goes on.
    if (pid != 0) {
        return pid;
    }
    // dup2 runs before the closing loop, so outFd itself may be closed there while descriptors 1
    // and 2 keep the pipe open.
    if (outFd >= 0) {
        ::dup2(outFd, 1);
        ::dup2(outFd, 2);
    } else {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
    }
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    for (int fd = 3; fd < 1024; ++fd) {
        ::close(fd);
    }
    // putenv keeps the pointer instead of copying the text. The strings stay alive in the child's
    // copy of env until execv replaces the image.
    for (const std::string& e : env) {
        ::putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

} // namespace

// The kernel picks the port for a bind to port 0, and getsockname reads it back. The result is 0
// when bind or getsockname fails. The port is released on close, so another process may take it
// before the caller binds it.
uint16_t FreeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// Collects combined stdout and stderr until EOF or timeoutMs, then reaps the child. The result is
// -1 when the pipe or fork fails or the child dies by a signal. It is also -1 when the child has
// not exited one second after reading stops; the child is then killed with SIGKILL and reaped for
// up to two more seconds.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::string& output, uint32_t timeoutMs) {
    output.clear();
    int pipeFds[2];
    // Both ends are close-on-exec. In the child, dup2 onto 1 and 2 gives copies without that flag,
    // so only stdout and stderr carry the pipe past exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    // The parent closes its write end at once, so read sees EOF as soon as the child's copies
    // close.
    pid_t pid = Spawn(argv, env, pipeFds[1]);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // The remaining time is recomputed each pass, so a poll timeout or interruption loops
        // back. For example, timeoutMs 5000 with output at 1200 ms leaves about 3800 ms for the
        // next poll.
        if (left <= 0) {
            break;
        }
        pollfd pfd{pipeFds[0], POLLIN, 0};
        if (::poll(&pfd, 1, int(left)) <= 0) {
            continue;
        }
        ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        output.append(buffer, size_t(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (!WaitChild(pid, 1000, &status)) {
        ::kill(pid, SIGKILL);
        WaitChild(pid, 2000, nullptr);
        return -1;
    }
    // Only a normal exit yields its code; death by a signal gives -1, the same as a failure to
    // start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Values are kept undecorated: no quotes and no leading dot. StandardSnmpdConfig adds those for
// snmpd, and RunSnmpGet strips them from snmpget output.
const std::vector<TFixedOid>& FixedOids() {
    static const std::vector<TFixedOid> oids = {
        {"1.3.6.1.4.1.99999.1.1.0", "integer", "-42"},
        {"1.3.6.1.4.1.99999.1.2.0", "octet_str", "hello world"},
        {"1.3.6.1.4.1.99999.1.3.0", "counter", "4000000000"},
        {"1.3.6.1.4.1.99999.1.4.0", "unsigned", "123456"},
        {"1.3.6.1.4.1.99999.1.5.0", "timeticks", "987654"},
        {"1.3.6.1.4.1.99999.1.6.0", "object_id", "1.3.6.1.4.1.99999.7"},
        {"1.3.6.1.4.1.99999.1.7.0", "integer", "65535"},
    };
    return oids;
}

// Keeps each non-empty line that does not start with '#', except lines starting with agentAddress,
// rocommunity, createUser or rouser, which Launch writes itself. The result keeps the default
// community "public" and has no users. An unreadable file yields no extra lines.
TSnmpdConfig ExampleAgentConfig(const std::string& snmpdConfFile) {
    TSnmpdConfig config;
    std::ifstream file(snmpdConfFile);
    for (std::string line; std::getline(file, line);) {
        bool own = false;
        for (const char* prefix : {"agentAddress", "rocommunity", "createUser", "rouser"}) {
            // rfind with position 0 can only match at the start, so this is a prefix test on
            // column 0; an indented line passes through.
            own = own || line.rfind(prefix, 0) == 0;
        }
        if (!own && !line.empty() && line[0] != '#') {
            config.ExtraLines.push_back(line);
        }
    }
    return config;
}

TSnmpdConfig StandardSnmpdConfig() {
    TSnmpdConfig config;
    // Covers every security level. An empty Auth makes Launch write a bare createUser and "rouser
    // NAME noauth".
    config.Users = {
        {"noauthuser", "", "", "", ""},
        {"md5user", "MD5", "md5password", "", ""},
        {"shauser", "SHA", "shapassword", "", ""},
        {"md5desuser", "MD5", "md5password", "DES", "despassword"},
        {"shaaesuser", "SHA", "shapassword", "AES", "aespassword"},
    };
    for (const TFixedOid& f : FixedOids()) {
        std::string value = f.Value;
        // For example, "hello world" becomes "\"hello world\"", giving the line override
        // .1.3.6.1.4.1.99999.1.2.0 octet_str "hello world". The object_id value
        // 1.3.6.1.4.1.99999.7 gets a leading dot.
        if (std::string(f.SnmpdType) == "octet_str") {
            value = "\"" + value + "\"";
        } else if (std::string(f.SnmpdType) == "object_id") {
            value = "." + value;
        }
        config.ExtraLines.push_back(std::string("override .") + f.Oid + " " + f.SnmpdType + " " +
                                    value);
    }
    return config;
}

// The order of this table and of SnmpdPrivProtocols fixes the order of AlgorithmUsers.
const std::vector<TSnmpdAuth>& SnmpdAuthProtocols() {
    static const std::vector<TSnmpdAuth> protocols = {
        {"MD5", snmp::TAuthProtocol::Md5},        {"SHA", snmp::TAuthProtocol::Sha1},
        {"SHA-224", snmp::TAuthProtocol::Sha224}, {"SHA-256", snmp::TAuthProtocol::Sha256},
        {"SHA-384", snmp::TAuthProtocol::Sha384}, {"SHA-512", snmp::TAuthProtocol::Sha512},
    };
    return protocols;
}

const std::vector<TSnmpdPriv>& SnmpdPrivProtocols() {
    static const std::vector<TSnmpdPriv> protocols = {
        {"DES", snmp::TPrivProtocol::Des},           {"AES", snmp::TPrivProtocol::Aes128},
        {"AES-192", snmp::TPrivProtocol::Aes192},    {"AES-256", snmp::TPrivProtocol::Aes256},
        {"AES-192-C", snmp::TPrivProtocol::Aes192C}, {"AES-256-C", snmp::TPrivProtocol::Aes256C},
    };
    return protocols;
}

// Exact, case-sensitive match on Name. An empty or unknown Auth, such as a noauth user's, gives
// Md5.
snmp::TAuthProtocol AuthProtocolOf(const TSnmpdUser& user) {
    for (const TSnmpdAuth& a : SnmpdAuthProtocols()) {
        if (user.Auth == a.Name) {
            return a.Protocol;
        }
    }
    return snmp::TAuthProtocol::Md5;
}

// An empty or unknown Priv, such as an auth-only user's, gives Des.
snmp::TPrivProtocol PrivProtocolOf(const TSnmpdUser& user) {
    for (const TSnmpdPriv& p : SnmpdPrivProtocols()) {
        if (user.Priv == p.Name) {
            return p.Protocol;
        }
    }
    return snmp::TPrivProtocol::Des;
}

// Builds 6 authNoPriv users plus 6 × 6 = 36 authPriv users, 42 in all. For example, "SHA-256" with
// "AES-192-C" gives user "sha256aes192c" with passwords "sha256aes192c-auth" and
// "sha256aes192c-priv".
std::vector<TSnmpdUser> AlgorithmUsers() {
    auto lower = [](std::string text) {
        std::string out;
        for (char c : text) {
            if (c != '-') {
                out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        return out;
    };
    std::vector<TSnmpdUser> users;
    for (const TSnmpdAuth& a : SnmpdAuthProtocols()) {
        std::string name = lower(a.Name);
        users.push_back({name, a.Name, name + "-auth", "", ""});
        for (const TSnmpdPriv& p : SnmpdPrivProtocols()) {
            std::string pair = name + lower(p.Name);
            users.push_back({pair, a.Name, pair + "-auth", p.Name, pair + "-priv"});
        }
    }
    return users;
}

// The 42 users follow the 5 standard ones, and none of their names repeats a standard name.
TSnmpdConfig AlgorithmSnmpdConfig() {
    TSnmpdConfig config = StandardSnmpdConfig();
    for (const TSnmpdUser& u : AlgorithmUsers()) {
        config.Users.push_back(u);
    }
    return config;
}

// snmpd writes its log, pid file and state into Dir, so it is stopped before the directory is
// removed.
TSnmpdRunner::~TSnmpdRunner() {
    Stop();
    if (!Dir.empty()) {
        std::string out;
        RunProgram({"/bin/rm", "-rf", Dir}, {}, out, 5000);
    }
}

// Config is kept for Restart. The directory is made only once per runner, so later starts reuse
// it. Each of up to 5 attempts uses a fresh port, and Stop reaps a still-running snmpd before the
// next try.
bool TSnmpdRunner::Start(const TSnmpdConfig& config) {
    Config = config;
    if (Dir.empty()) {
        char pattern[] = "/tmp/plinvar-snmpd-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return false;
        }
        Dir = pattern;
    }
    // A port picked this way can be taken by someone else before snmpd binds it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        PortNumber = FreeUdpPort();
        // Port 0 means FreeUdpPort failed; that attempt is used up without launching.
        if (PortNumber != 0 && Launch()) {
            return true;
        }
        Stop();
    }
    return false;
}

// Start must have succeeded before, since Launch uses the Dir, PortNumber and Config it set.
bool TSnmpdRunner::Restart() {
    Stop();
    return Launch();
}

// Writes snmpd.conf, empties the state directory, spawns snmpd and probes until it is ready. False
// when snmpd exits early or is not ready after 100 rounds.
bool TSnmpdRunner::Launch() {
    {
        // The inner scope closes the stream, so the file is flushed before snmpd reads it.
        std::ofstream conf(Dir + "/snmpd.conf", std::ios::trunc);
        conf << "agentAddress udp:127.0.0.1:" << PortNumber << "\n";
        if (!Config.Community.empty()) {
            conf << "rocommunity " << Config.Community << " 127.0.0.1\n";
        }
        if (!Config.EngineId.empty()) {
            conf << "engineID " << Config.EngineId << "\n";
        }
        // For example, md5desuser becomes createUser md5desuser MD5 "md5password" DES
        // "despassword" and rouser md5desuser priv. Priv is written only when Auth is set.
        for (const TSnmpdUser& u : Config.Users) {
            conf << "createUser " << u.Name;
            if (!u.Auth.empty()) {
                conf << " " << u.Auth << " \"" << u.AuthPassword << "\"";
                if (!u.Priv.empty()) {
                    conf << " " << u.Priv << " \"" << u.PrivPassword << "\"";
                }
            }
            conf << "\n";
            conf << "rouser " << u.Name << " "
                 << (u.Auth.empty()   ? "noauth"
                     : u.Priv.empty() ? "auth"
                                      : "priv")
                 << "\n";
        }
        for (const std::string& line : Config.ExtraLines) {
            conf << line << "\n";
        }
    }
    std::string out;
    // Recreated on every launch, so no state saved by an earlier run is present.
    RunProgram({"/bin/rm", "-rf", Dir + "/persist"}, {}, out, 5000);
    ::mkdir((Dir + "/persist").c_str(), 0700);
    // -f keeps snmpd in the foreground, so Child is snmpd itself and can be signalled and reaped.
    // -Lf sends the log to the file that Log reads. -C skips the default configuration files, so
    // only -c's file applies. SNMP_PERSISTENT_DIR keeps state in the private directory.
    Child = Spawn({"/usr/sbin/snmpd", "-f", "-Lf", Dir + "/snmpd.log", "-C", "-I", "-smux", "-c",
                   Dir + "/snmpd.conf", "-p", Dir + "/snmpd.pid"},
                  {"SNMP_PERSISTENT_DIR=" + Dir + "/persist", "MIBS=:"}, -1);
    if (Child < 0) {
        return false;
    }
    // Ready once it answers a GET; gone when it could not bind its port.
    snmp::TSnmpClient probe;
    probe.TargetHost = "127.0.0.1";
    probe.TargetPort = PortText();
    probe.Timeout = 100;
    // Each round costs about 100 ms, either as the probe timeout or as a sleep, so readiness is
    // waited for about 10 s at most.
    for (int i = 0; i < 100; ++i) {
        // Reaped means snmpd already exited; Start then tries another port.
        if (::waitpid(Child, nullptr, WNOHANG) == Child) {
            Child = -1;
            return false;
        }
        // AddVariable appends, so the query is cleared each round to keep one variable.
        probe.Query.Clear();
        probe.Query.Version = snmp::SnmpVersion2c;
        probe.Query.Community = Config.Community.empty() ? "public" : Config.Community;
        // sysUpTime.0, a variable every snmpd serves.
        probe.Query.AddVariable("1.3.6.1.2.1.1.3.0", "");
        if (Config.Community.empty()) {
            // Without a community the agent never answers v2c: wait for its log line instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Log().find("NET-SNMP version") != std::string::npos) {
                return true;
            }
            continue;
        }
        if (probe.SendRequest()) {
            return true;
        }
        // A timeout has already waited 100 ms. Other errors return at once, so the sleep keeps
        // each round near 100 ms.
        if (probe.ErrorCode() != snmp::ErrorTimedOut) {
            // Nothing listens yet: the port-unreachable answer comes at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return false;
}

void TSnmpdRunner::Stop() {
    // This also keeps kill from getting pid 0, which would signal the whole process group.
    if (Child <= 0) {
        return;
    }
    ::kill(Child, SIGTERM);
    if (!WaitChild(Child, 3000, nullptr)) {
        ::kill(Child, SIGKILL);
        WaitChild(Child, 3000, nullptr);
    }
    // Reset even if the SIGKILL wait timed out.
    Child = -1;
}

// Empty when the log file does not exist yet.
std::string TSnmpdRunner::Log() const {
    std::ifstream in(Dir + "/snmpd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RunSnmpGet(const std::vector<std::string>& args, std::vector<std::string>& values,
                std::string* output) {
    // -On prints numeric OIDs, -Oqv prints values only, and -Ot and -Oe print timeticks and enums
    // as plain numbers.
    std::vector<std::string> argv = {"/usr/bin/snmpget", "-On", "-Oqv", "-Ot", "-Oe"};
    argv.insert(argv.end(), args.begin(), args.end());
    // snmpget keeps state of its own: a private directory per call keeps parallel runs apart.
    char pattern[] = "/tmp/plinvar-snmpget-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return false;
    }
    std::string out;
    int status =
        RunProgram(argv, {"MIBS=:", std::string("SNMP_PERSISTENT_DIR=") + pattern}, out, 20000);
    std::string ignored;
    // The state directory is removed before parsing; the output is already in memory.
    RunProgram({"/bin/rm", "-rf", pattern}, {}, ignored, 5000);
    if (output) {
        *output = out;
    }
    values.clear();
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Created directory:", 0) == 0) {
            continue; // snmpget's note about its fresh state directory
        }
        // Strips one kind only: "\"hello world\"" gives hello world, and .1.3.6.1.4.1.99999.7
        // gives 1.3.6.1.4.1.99999.7. A lone quote stays, since at least two characters are needed.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
            line = line.substr(1, line.size() - 2);
        } else if (!line.empty() && line.front() == '.') {
            line.erase(0, 1);
        }
        values.push_back(line);
    }
    // values is filled even when snmpget fails; only the exit status decides the result.
    return status == 0;
}

} // namespace snmptest
