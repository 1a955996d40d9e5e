// CPU and allocations of the poll cycle itself: a polling thread's passes over SNMPv2c devices of
// 10 variables each against the simulated agent (no answer delay), one device shown in the
// terminal and the window, the others not. A fixed workload, so that an instruction count
// (valgrind --tool=callgrind --toggle-collect='*MeasuredPasses*') does not depend on machine
// load; the allocations of the measured passes are counted on the polling thread itself.
//   bench_poll_cycle [devices=50] [passes=10]
#include "bench/BenchBlock.h"
#include "bench/SimAgent.h"
#include "core/driver/DeviceList.h"
#include "core/driver/SnmpDriver.h"
#include "core/intercom/IntercomInterface.h"
#include "core/polling/DeviceThread.h"
#include "core/polling/ServerRuntime.h"
#include "core/polling/VariableIndex.h"
#include "core/snmpproto/RequestConfiguration.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

thread_local bool Counting = false;
std::atomic<uint64_t> Allocations{0};

constexpr int32_t VariablesPerDevice = 10;

std::string RequestsXml() {
    std::string xml = "<snmp_dlm_driver><snmp_device device_name=\"Bench\">"
                      "<snmp_request type=\"normal\">";
    for (int32_t v = 1; v <= VariablesPerDevice; ++v) {
        xml += "<v oid=\"1.3.6.1.4.1.99999.1." + std::to_string(v) + ".0\" vx_address=\"" +
               std::to_string(v) + "\"/>";
    }
    return xml + "</snmp_request></snmp_device></snmp_dlm_driver>";
}

void SetProperty(TDevice& device, const std::string& name, const std::string& value) {
    if (TDevicePropertyItem* item = device.Properties->FindProperty(name)) {
        item->Value = value;
    }
}

// Every device due, then one pass.
void DuePass(TDeviceThread& thread) {
    for (int32_t i = 0; i < thread.Devices->Count(); ++i) {
        thread.Devices->Item(i)->LastPollTime -= 1.0;
    }
    thread.PollDevices();
}

__attribute__((noinline)) void MeasuredPasses(TDeviceThread& thread, int32_t passes) {
    Counting = true;
    for (int32_t pass = 0; pass < passes; ++pass) {
        DuePass(thread);
    }
    Counting = false;
}

} // namespace

// The library's operator delete frees what this gives.
void* operator new(std::size_t size) {
    if (Counting) {
        Allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

int main(int argc, char** argv) {
    const int32_t devices = argc > 1 ? std::atoi(argv[1]) : 50;
    const int32_t passes = argc > 2 ? std::atoi(argv[2]) : 10;

    TSimAgent agent;
    std::string error;
    if (!agent.Start({devices, 0, 0.0}, error)) {
        std::fprintf(stderr, "agent: %s\n", error.c_str());
        return 1;
    }
    TBenchBlock block(devices * VariablesPerDevice, [](int32_t i, TVariableInfo& info) {
        info.Routing.Set("SNMP1: DEVICE=" + std::to_string(i / VariablesPerDevice) +
                         "; ADDRESS=" + std::to_string(i % VariablesPerDevice + 1));
        info.Bound1.Set(0);
        info.Bound2.Set(1e9f);
    });
    TServerRuntime& runtime = ServerRuntime();
    runtime.Channel = block.Channel.get();
    TVariableIndex index;
    index.Build();
    runtime.VariableIndex = &index;

    auto requests = std::make_unique<TSNMPDeviceList>();
    if (!requests->LoadFromText(RequestsXml(), error)) {
        std::fprintf(stderr, "requests: %s\n", error.c_str());
        return 1;
    }
    RequestConfiguration = std::move(requests);

    TSNMP_Driver driver;
    driver.Prepare();
    std::unique_ptr<TDeviceList> list(driver.CreateDeviceList());
    for (int32_t d = 0; d < devices; ++d) {
        TDevice& device = *list->AddNewDevice()->Device;
        SetProperty(device, "DeviceName", "D" + std::to_string(d));
        SetProperty(device, "DeviceIPAddress", "127.0.0.1");
        SetProperty(device, "IPPort", std::to_string(agent.Port(d)));
        SetProperty(device, "RoutingPrefix", "SNMP1");
        SetProperty(device, "DeviceAddress", std::to_string(d));
        SetProperty(device, "RequestType", "Bench");
        SetProperty(device, "ICMPOnConnect", "FALSE");
        SetProperty(device, "SNMPVersion", "SNMPv2c");
        SetProperty(device, "GETCommunity", "public");
        SetProperty(device, "TimeOut", "1000");
        SetProperty(device, "ReqwestInterval", "1000");
        device.ApplyProperties();
    }
    // The first device is the one the server window and the terminal show.
    runtime.SelectedDeviceIndex = 0;
    block.Channel->Terminal.SetOwner(0);

    uint64_t polled = 0;
    {
        TDeviceThread thread(*list, false, 1);
        DuePass(thread); // warm-up: sockets, first exchanges, caches
        const uint64_t answeredBefore = agent.Answered();
        MeasuredPasses(thread, passes);
        polled = agent.Answered() - answeredBefore;
        const std::string frame = block.Channel->Terminal.Read();
        std::printf("devices %d, passes %d, answered %llu, shown frame %zu bytes\n", devices,
                    passes, (unsigned long long)polled, frame.size());
    }
    const uint64_t polls = uint64_t(devices) * uint64_t(passes);
    std::printf("allocations per poll: %.1f\n", double(Allocations.load()) / double(polls));
    runtime.Clear();
    ReleaseRequestConfiguration();
    agent.Stop();
    return polled >= polls ? 0 : 1;
}
