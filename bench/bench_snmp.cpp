// SNMP client cost against a private snmpd on 127.0.0.1: our client beside net-snmp's library
// in the same run. Figures: client CPU per GET of 10 variables (v2c, v3 SHA+AES, and for
// information v3 SHA-256+AES-256), the agent's CPU per request, and the floor — the client CPU
// of a bare UDP round trip of the same size. Targets (ratios in one run): v3 ours <= 0.6 of
// net-snmp, v2c ours <= 0.75; one key localisation for all polls of a v3 device, with either
// protocol pair. Exit status 1 when a target is missed.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "snmp/SnmpClient.h"
#include "tests/snmp/SnmpdRunner.h"

#ifdef PLINVAR_HAVE_NETSNMP
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#endif

namespace {

// The ten variables of every GET, for both clients. Oids.size() is also the number of varbinds a
// reply must carry for RoundOurs and TNetSnmp::Get to count it as a success.
const std::vector<std::string> Oids = {
    "1.3.6.1.2.1.1.1.0",       "1.3.6.1.2.1.1.2.0",       "1.3.6.1.2.1.1.3.0",
    "1.3.6.1.2.1.1.4.0",       "1.3.6.1.2.1.1.5.0",       "1.3.6.1.2.1.1.6.0",
    "1.3.6.1.4.1.99999.1.1.0", "1.3.6.1.4.1.99999.1.2.0", "1.3.6.1.4.1.99999.1.3.0",
    "1.3.6.1.4.1.99999.1.4.0",
};

// This is CPU time of this whole process in microseconds, not wall time, so time spent blocked
// waiting for the agent's reply adds nothing. Only differences between two calls are used.
double ProcessCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// utime + stime of another process, in microseconds (clock-tick resolution).
double AgentCpuUs(pid_t pid) {
    // The file is read whole. If it cannot be opened, the text is empty, no ')' is found and the
    // result is 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name inside the parentheses may itself hold spaces or ')', so the last ')' marks
    // its end. The fields after ") " begin with field 3, the process state.
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields are counted from 3. Only 14 and 15, utime and stime in clock ticks, are summed, and
    // the loop stops after 15 or when the text runs out.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    // This converts ticks to microseconds. At 100 ticks a second one tick is 10000 us, so the
    // agent figure only means something as a total over many requests divided by their count.
    return ticks * 1e6 / double(sysconf(_SC_CLK_TCK));
}

// Sums over all rounds of one client and profile. With 10 rounds of 500 requests and 250000 us of
// client CPU, Client() gives 50 us. Failed requests stay in Count, and their CPU stays in the
// sums.
struct TFigure {
    double ClientUs = 0;
    double AgentUs = 0;
    int Count = 0;
    int Failures = 0;
    void Add(double client, double agent, int count, int failures) {
        ClientUs += client;
        AgentUs += agent;
        Count += count;
        Failures += failures;
    }
    double Client() const { return Count ? ClientUs / Count : 0; }
    double Agent() const { return Count ? AgentUs / Count : 0; }
};

enum class TProfile { V2c, V3ShaAes, V3Sha256Aes256 };

// Rebuilds the whole request from nothing on each call. The SHA+AES profile uses the same user and
// passwords that TNetSnmp::Open gives net-snmp, v2c uses the community "public", and every profile
// asks for all of Oids.
void PrepareOurs(snmp::TSnmpClient& client, TProfile profile, const std::string& port) {
    using namespace snmp;
    // Clearing the reply as well means the varbind count that RoundOurs checks can only come from
    // the GET that follows.
    client.Query.Clear();
    client.Reply.Clear();
    if (profile == TProfile::V3ShaAes) {
        client.Query.Version = SnmpVersion3;
        client.Query.UserName = "shaaesuser";
        client.Query.SecurityLevel = TSecurityLevel::AuthPriv;
        client.Query.AuthProtocol = TAuthProtocol::Sha1;
        client.Query.AuthPassword = "shapassword";
        client.Query.PrivProtocol = TPrivProtocol::Aes128;
        client.Query.PrivPassword = "aespassword";
    } else if (profile == TProfile::V3Sha256Aes256) {
        // A user of snmptest::AlgorithmUsers.
        client.Query.Version = SnmpVersion3;
        client.Query.UserName = "sha256aes256";
        client.Query.SecurityLevel = TSecurityLevel::AuthPriv;
        client.Query.AuthProtocol = TAuthProtocol::Sha256;
        client.Query.AuthPassword = "sha256aes256-auth";
        client.Query.PrivProtocol = TPrivProtocol::Aes256;
        client.Query.PrivPassword = "sha256aes256-priv";
    } else {
        client.Query.Version = SnmpVersion2c;
        client.Query.Community = "public";
    }
    client.Query.Pdu.Type = PduGetRequest;
    for (const std::string& oid : Oids) {
        // A GET names each variable with an empty value of type null, and the agent's reply
        // carries the values.
        client.Query.AddVariable(oid, "", TagNull);
    }
    client.TargetHost = "127.0.0.1";
    client.TargetPort = port;
    client.Timeout = 2000;
}

// One round of our client: every GET as the SNMP device makes it (clear, set, add, send).
void RoundOurs(snmp::TSnmpClient& client, TProfile profile, const std::string& port, pid_t agent,
               int n, TFigure& figure) {
    // Agent CPU is sampled before and after the loop, so it covers the agent's work for this
    // round's n requests plus anything else the agent did in that span.
    int failures = 0;
    double agent0 = AgentCpuUs(agent);
    double t0 = ProcessCpuUs();
    for (int i = 0; i < n; ++i) {
        // Building the query is inside the timed span, so its cost is part of the client figure.
        PrepareOurs(client, profile, port);
        // A GET fails if sending fails or the reply has any count of varbinds other than ten. The
        // failure is counted, but its CPU stays in the figure.
        if (!client.SendRequest() || client.Reply.Pdu.VarBinds.size() != Oids.size()) {
            ++failures;
        }
    }
    double t1 = ProcessCpuUs();
    figure.Add(t1 - t0, AgentCpuUs(agent) - agent0, n, failures);
}

#ifdef PLINVAR_HAVE_NETSNMP
struct TNetSnmp {
    void* Session = nullptr;
    std::vector<std::vector<oid>> Names;

    // Sets up a session (v3 SHA+AES with the same credentials as PrepareOurs, or v2c with
    // "public") and parses Oids once, so each Get only builds the PDU. Returns false on a key or
    // OID error; a session already opened is still closed by the destructor.
    bool Open(bool v3, const std::string& port) {
        netsnmp_session session;
        snmp_sess_init(&session);
        std::string peer = "udp:127.0.0.1:" + port;
        session.peername = const_cast<char*>(peer.c_str());
        // net-snmp counts the timeout in microseconds, so this is two seconds. With no retries, a
        // lost datagram is one failure rather than a resend.
        session.timeout = 2000000;
        session.retries = 0;
        if (v3) {
            // Static, so the name the session points to outlives this call; the community below is
            // static for the same reason.
            static std::string user = "shaaesuser";
            session.version = SNMP_VERSION_3;
            session.securityName = const_cast<char*>(user.c_str());
            session.securityNameLen = user.size();
            session.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
            session.securityAuthProto = usmHMACSHA1AuthProtocol;
            session.securityAuthProtoLen = USM_AUTH_PROTO_SHA_LEN;
            session.securityAuthKeyLen = USM_AUTH_KU_LEN;
            const char* auth = "shapassword";
            const char* priv = "aespassword";
            // Only the master keys (Ku) are made here from the passwords; localising them to the
            // agent's engine is left to the library.
            if (generate_Ku(session.securityAuthProto, session.securityAuthProtoLen,
                            (const u_char*)auth, strlen(auth), session.securityAuthKey,
                            &session.securityAuthKeyLen) != SNMPERR_SUCCESS) {
                return false;
            }
            session.securityPrivProto = usmAESPrivProtocol;
            session.securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
            session.securityPrivKeyLen = USM_PRIV_KU_LEN;
            // The privacy Ku is derived with the authentication protocol, not with the privacy
            // one.
            if (generate_Ku(session.securityAuthProto, session.securityAuthProtoLen,
                            (const u_char*)priv, strlen(priv), session.securityPrivKey,
                            &session.securityPrivKeyLen) != SNMPERR_SUCCESS) {
                return false;
            }
        } else {
            static std::string community = "public";
            session.version = SNMP_VERSION_2c;
            session.community = (u_char*)community.data();
            session.community_len = community.size();
        }
        Session = snmp_sess_open(&session);
        for (const std::string& text : Oids) {
            oid name[MAX_OID_LEN];
            size_t length = MAX_OID_LEN;
            // The leading dot makes the text a full numeric OID. length comes back as the number
            // of sub-identifiers written into name.
            if (!read_objid(("." + text).c_str(), name, &length)) {
                return false;
            }
            Names.emplace_back(name, name + length);
        }
        // Success needs both an open session and all ten parsed names.
        return Session != nullptr;
    }

    ~TNetSnmp() {
        if (Session) {
            snmp_sess_close(Session);
        }
    }

    bool Get() {
        // A fresh PDU is built on each call from the names parsed in Open, so PDU building is
        // timed here just as in RoundOurs.
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        for (auto& name : Names) {
            snmp_add_null_var(pdu, name.data(), name.size());
        }
        netsnmp_pdu* response = nullptr;
        int status = snmp_sess_synch_response(Session, pdu, &response);
        // Success needs a request that was sent and answered with no SNMP error status; varbinds
        // are only counted then.
        bool ok =
            status == STAT_SUCCESS && response != nullptr && response->errstat == SNMP_ERR_NOERROR;
        int count = 0;
        for (auto* v = ok ? response->variables : nullptr; v; v = v->next_variable) {
            ++count;
        }
        // The response is freed whenever one came back, even one with an error status.
        if (response) {
            snmp_free_pdu(response);
        }
        return ok && count == int(Oids.size());
    }
};

// Same measurement as RoundOurs, with the PDU building done inside TNetSnmp::Get.
void RoundNetSnmp(TNetSnmp& session, pid_t agent, int n, TFigure& figure) {
    int failures = 0;
    double agent0 = AgentCpuUs(agent);
    double t0 = ProcessCpuUs();
    for (int i = 0; i < n; ++i) {
        if (!session.Get()) {
            ++failures;
        }
    }
    double t1 = ProcessCpuUs();
    figure.Add(t1 - t0, AgentCpuUs(agent) - agent0, n, failures);
}
#endif

// The floor: the client's CPU for sendto, poll and recvfrom of datagrams the size of a v2c
// GET and its reply, against an echo process (whose CPU is not ours).
double UdpFloorUs(size_t requestSize, size_t replySize, int n) {
    // Binding to loopback with port 0 lets the kernel pick a free port. getsockname writes that
    // port back into addr, which the client then sends to.
    int server = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    // The forked child answers up to n requests, each with a reply of replySize bytes. It leaves
    // with _exit, which runs no destructors or exit handlers inherited from the parent.
    pid_t child = ::fork();
    if (child == 0) {
        std::vector<char> reply(replySize, 'r');
        char buffer[65536];
        for (int i = 0; i < n; ++i) {
            sockaddr_in peer{};
            socklen_t peerLen = sizeof(peer);
            if (::recvfrom(server, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer),
                           &peerLen) < 0) {
                break;
            }
            ::sendto(server, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                     peerLen);
        }
        ::_exit(0);
    }
    ::close(server);
    int client = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<char> request(requestSize, 'q');
    char buffer[65536];
    // Only the parent's CPU is timed; the child's echo work happens in another process and is not
    // seen by ProcessCpuUs.
    double t0 = ProcessCpuUs();
    for (int i = 0; i < n; ++i) {
        ::sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                 sizeof(addr));
        pollfd pfd{client, POLLIN, 0};
        // A reply not seen within 2000 ms ends the loop. Otherwise the datagram is already there,
        // so the non-blocking recvfrom does not wait.
        if (::poll(&pfd, 1, 2000) <= 0) {
            break;
        }
        ::recvfrom(client, buffer, sizeof(buffer), MSG_DONTWAIT, nullptr, nullptr);
    }
    // Afterwards the child is killed whether or not it finished its n echoes, and reaped so that
    // no zombie remains.
    double t1 = ProcessCpuUs();
    ::close(client);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return (t1 - t0) / n;
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for a non-number, so a bad or non-positive argument falls back to 500 requests
    // per round.
    int perRound = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = 10; // short rounds, alternating, so both clients see the same load
    if (perRound <= 0) {
        perRound = 500;
    }
    ::setenv("MIBS", ":", 1);
    snmptest::TSnmpdRunner agent;
    // Exit status 2 marks a setup failure, kept apart from 1 for a missed target.
    if (!agent.Start(snmptest::AlgorithmSnmpdConfig())) {
        std::fprintf(stderr, "bench_snmp: snmpd did not start\n%s", agent.Log().c_str());
        return 2;
    }
    std::string port = agent.PortText();
    pid_t pid = agent.Pid();

    snmp::TSnmpClient ours2c;
    snmp::TSnmpClient ours3;
    snmp::TSnmpClient ours3s2;
    TFigure fOurs2c;
    TFigure fOurs3;
    TFigure fOurs3s2;
    // The first v3 poll discovers the engine and localises the keys: not part of the figure.
    for (auto [client, profile] :
         {std::pair{&ours3, TProfile::V3ShaAes}, std::pair{&ours3s2, TProfile::V3Sha256Aes256}}) {
        // Each v3 client makes its one untimed poll here. That is the single key localisation the
        // check at the end expects, after rounds * perRound more polls.
        PrepareOurs(*client, profile, port);
        if (!client->SendRequest()) {
            std::fprintf(stderr, "bench_snmp: first v3 GET failed: %s\n",
                         client->ErrorText().c_str());
            return 2;
        }
    }
    // The v2c client also gets an untimed GET, so the first timed round does not hold its first
    // request; its result is not checked.
    PrepareOurs(ours2c, TProfile::V2c, port);
    ours2c.SendRequest();

#ifdef PLINVAR_HAVE_NETSNMP
    // mkdtemp needs a writable array ending in six X characters, which it replaces. If it fails,
    // no state directory is set.
    char stateDir[] = "/tmp/plinvar-bench-netsnmp-XXXXXX";
    if (::mkdtemp(stateDir) != nullptr) {
        ::setenv("SNMP_PERSISTENT_DIR", stateDir, 1);
    }
    // With state neither saved nor loaded, no net-snmp state from an earlier run can change this
    // one.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    init_snmp("plinvar-bench");
    TNetSnmp net2c;
    TNetSnmp net3;
    // Each session's first Get is untimed, like the warm-up of our clients; for v3 it includes the
    // engine discovery.
    if (!net2c.Open(false, port) || !net3.Open(true, port) || !net2c.Get() || !net3.Get()) {
        std::fprintf(stderr, "bench_snmp: net-snmp session failed\n");
        return 2;
    }
    TFigure fNet2c;
    TFigure fNet3;
#endif

    for (int round = 0; round < rounds; ++round) {
        RoundOurs(ours2c, TProfile::V2c, port, pid, perRound, fOurs2c);
        RoundOurs(ours3, TProfile::V3ShaAes, port, pid, perRound, fOurs3);
        RoundOurs(ours3s2, TProfile::V3Sha256Aes256, port, pid, perRound, fOurs3s2);
#ifdef PLINVAR_HAVE_NETSNMP
        RoundNetSnmp(net2c, pid, perRound, fNet2c);
        RoundNetSnmp(net3, pid, perRound, fNet3);
#endif
    }
    // The request and reply sizes of a v2c GET of the ten variables, for the floor.
    PrepareOurs(ours2c, TProfile::V2c, port);
    std::string request;
    // The request is encoded only to learn its size. The GET that follows gives a real reply,
    // whose PDU is encoded the same way, so the floor's datagrams match a v2c exchange of these
    // ten variables.
    snmp::EncodeCommunityMessage(snmp::SnmpVersion2c, "public", ours2c.Query.Pdu, request);
    ours2c.SendRequest();
    std::string reply;
    snmp::EncodeCommunityMessage(snmp::SnmpVersion2c, "public", ours2c.Reply.Pdu, reply);
    // The floor makes as many round trips as each client made timed GETs: 5000 with the defaults.
    double floor = UdpFloorUs(request.size(), reply.size(), rounds * perRound);

    std::printf("SNMP GET of %zu variables, %d x %d requests per client, snmpd on 127.0.0.1\n",
                Oids.size(), rounds, perRound);
    std::printf("%-28s %14s %14s %9s\n", "", "client CPU us", "agent CPU us", "failures");
    auto row = [](const char* name, const TFigure& f) {
        std::printf("%-28s %14.1f %14.1f %9d\n", name, f.Client(), f.Agent(), f.Failures);
    };
    row("ours v2c", fOurs2c);
    row("ours v3 SHA+AES", fOurs3);
    row("ours v3 SHA-256+AES-256", fOurs3s2);
    std::printf("%-28s %14.1f   (request %zu B, reply %zu B)\n", "bare UDP round trip", floor,
                request.size(), reply.size());
    // The printed poll count adds the warm-up poll to the timed ones, giving 5001 with the
    // defaults.
    std::printf("key localisations after %d v3 polls: %llu (SHA+AES), %llu (SHA-256+AES-256)\n",
                rounds * perRound + 1, (unsigned long long)ours3.KeyLocalisations(),
                (unsigned long long)ours3s2.KeyLocalisations());
    // Our targets are exactly one key localisation per v3 client and no failed GET in any of our
    // rows; net-snmp failures do not count.
    bool ok = ours3.KeyLocalisations() == 1 && ours3s2.KeyLocalisations() == 1 &&
              fOurs2c.Failures == 0 && fOurs3.Failures == 0 && fOurs3s2.Failures == 0;
#ifdef PLINVAR_HAVE_NETSNMP
    row("net-snmp v2c", fNet2c);
    row("net-snmp v3 SHA+AES", fNet3);
    // Ratios compare mean client CPU per GET. For example, 30 us for ours against 60 us for
    // net-snmp gives 0.50, which meets the v3 target of 0.60.
    double r2c = fOurs2c.Client() / fNet2c.Client();
    double r3 = fOurs3.Client() / fNet3.Client();
    std::printf("ratio ours/net-snmp v2c: %.2f (target <= 0.75) %s\n", r2c,
                r2c <= 0.75 ? "met" : "MISSED");
    std::printf("ratio ours/net-snmp v3 SHA+AES: %.2f (target <= 0.60) %s\n", r3,
                r3 <= 0.60 ? "met" : "MISSED");
    ok = ok && r2c <= 0.75 && r3 <= 0.60;
    std::string ignored;
    // The state directory is removed, and the outcome is ignored.
    snmptest::RunProgram({"/bin/rm", "-rf", stateDir}, {}, ignored, 5000);
#else
    std::printf("net-snmp comparator not built (libnetsnmp not found)\n");
#endif
    agent.Stop();
    return ok ? 0 : 1;
}
