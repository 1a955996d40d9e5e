// Devices that never answer must not stall a live device of the same polling thread: the real
// server polls one live loopback agent (every 100 ms) beside 1, 10 or 100 devices whose endpoint
// is a socket on 127.0.0.1 that nobody reads (TimeOut 1000 ms each), all on one thread. The live
// device's polls are counted by what its agent received over a measuring window that starts with
// its first poll. With PollConcurrency="1" the thread polls one device after another again, and
// every silent device's time-out delays the live one.
#include "tests/common/DriverConfig.h"
#include "tests/e2e/common/ServerHost.h"
#include "tests/snmp/TestAgent.h"

#include "core/intercom/IntercomInterface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One device type: a GET of one variable the test agent holds (-42), so one poll is one
// datagram at the agent.
constexpr const char* Requests = R"(<snmp_dlm_driver>
  <snmp_device device_name="probe">
    <snmp_request>
      <v oid="1.3.6.1.4.1.99999.1.1.0" vx_address="1"/>
    </snmp_request>
  </snmp_device>
</snmp_dlm_driver>)";

constexpr int32_t LiveInterval = 100;   // ms
constexpr int32_t DeviceTimeOut = 1000; // ms, live and silent devices alike
constexpr uint32_t WindowMs = 4000;
constexpr float Initial = -12345.0f;

struct TCase {
    const char* Name;
    int32_t SilentDevices;
    int32_t SilentInterval;  // ReqwestInterval of each silent device, ms
    int32_t PollConcurrency; // 0: the attribute is left out (the driver's default)
    double MinShare;         // of the polls the live device's interval asks for in the window
    double MaxShare;
};

const TCase Cases[] = {
    // The measure itself: alone, the live device gets what its interval asks for.
    {"NoSilentDevice", 0, 1000, 0, 0.9, 1.1},
    {"OneSilentDevice", 1, 1000, 0, 0.9, 1.1},
    {"TenSilentDevices", 10, 100, 0, 0.9, 1.1},
    {"HundredSilentDevices", 100, 100, 0, 0.9, 1.1},
    // One device after another: about one poll of the live device per silent time-out.
    {"OneAtATimeWithOneSilentDevice", 1, 1000, 1, 0.0, 0.3},
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.Name;
}

// A UDP socket bound on 127.0.0.1 that is never read: requests sent to it get no answer and no
// ICMP port-unreachable either, as from a device that is switched off behind a router.
class TSilentEndpoint {
public:
    ~TSilentEndpoint() {
        if (Socket >= 0) {
            ::close(Socket);
        }
    }
    bool Open() {
        Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (Socket < 0 ||
            ::bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        Port = ntohs(address.sin_port);
        return true;
    }
    std::string PortText() const { return std::to_string(Port); }

private:
    int Socket = -1;
    uint16_t Port = 0;
};

class DeadDevices : public TServerHost, public ::testing::WithParamInterface<TCase> {
protected:
    void SetUp() override {
        TServerHost::SetUp();
        const TCase& c = GetParam();
        ASSERT_TRUE(Agent.Start());
        ASSERT_TRUE(Silent.Open());
        WriteFile("Plinvar.xml", Requests);
        WriteFile("Plinvar.cfg", ConfigurationText(c));
        WriteFile("Plinvar.ini", "[server]\ndelay_on_start=0\n");

        CreateBlock(1);
        AddStaticTag(100, "LIVE_1", "LIVE: DEVICE=1; ADDRESS=1", 0, -1000, 1e9f, 0, 0, Initial);
        Block->Info.SetPrefixes("LIVE");
        StartServer();
    }

    void TearDown() override {
        TServerHost::TearDown();
        Agent.Stop();
    }

    // The live device first, then the silent ones, all on COM1 of one polling thread.
    std::string ConfigurationText(const TCase& c) const {
        std::vector<testconfig::TSnmpDevice> devices;
        testconfig::TSnmpDevice live;
        live.Name = "Live";
        live.Prefix = "LIVE";
        live.Port = Agent.PortText();
        live.TimeOut = DeviceTimeOut;
        live.RetryCount = 0;
        live.ReqwestInterval = LiveInterval;
        live.RequestType = "probe";
        devices.push_back(live);
        for (int32_t i = 1; i <= c.SilentDevices; ++i) {
            testconfig::TSnmpDevice silent = live;
            silent.Name = "Silent " + std::to_string(i);
            silent.Prefix = "SILENT" + std::to_string(i);
            silent.Port = Silent.PortText();
            silent.ReqwestInterval = c.SilentInterval;
            devices.push_back(silent);
        }
        std::string text = testconfig::Configuration({}, devices);
        if (c.PollConcurrency > 0) {
            const std::string root = "<SNMP ";
            text.insert(root.size(),
                        "PollConcurrency=\"" + std::to_string(c.PollConcurrency) + "\" ");
        }
        return text;
    }

    snmptest::TTestAgent Agent;
    TSilentEndpoint Silent;
};

TEST_P(DeadDevices, LiveDeviceKeepsItsInterval) {
    const TCase& c = GetParam();
    ASSERT_TRUE(Eventually([&] { return Agent.Requests.load() > 0; }, 10000))
        << "the live device was never polled";

    // The window: polls the agent received between two readings of the clock, while the host
    // window keeps answering the server's messages.
    const auto start = std::chrono::steady_clock::now();
    const int first = Agent.Requests.load();
    Eventually(
        [&] {
            return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(WindowMs);
        },
        WindowMs + 1000);
    const int polls = Agent.Requests.load() - first;
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();

    const double asked = double(elapsedMs) / LiveInterval;
    const double share = polls / asked;
    RecordProperty("polls", polls);
    RecordProperty("asked", int(asked));
    std::printf("[ figures  ] %s: %d polls of the live device in %lld ms, %.0f asked: %.1f %%\n",
                c.Name, polls, static_cast<long long>(elapsedMs), asked, share * 100.0);
    EXPECT_GE(share, c.MinShare) << polls << " polls in " << elapsedMs << " ms";
    EXPECT_LE(share, c.MaxShare) << polls << " polls in " << elapsedMs << " ms";
    // The polls that arrived were answered and taken: the agent's value is in the block.
    EXPECT_EQ(StaticValue(0), -42.0f);
}

INSTANTIATE_TEST_SUITE_P(Thread, DeadDevices, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
