// A stand-in Plinvar.dlm for the kernel host's tests. Its exports write what they were given to
// <KernelDirectory>/fake.log, one line each; the environment sets what they answer:
//   FAKE_INIT_RESULT  result of DLMInitDeviceDrv (default 0)
//   FAKE_PREFIXES     the prefix list DLMGetDeviceInfo gives once initialised (default "A::B:")
//   FAKE_BLOCK        "id=value,..."; after DLMRunDeviceDrv a thread sends these items as one
//                     data block to the host window (first with a wrong wParam, then properly)
//   FAKE_TIME         time of day of the block's items (default 3723004, 01:02:03.004)
// The six window exports write the window they were given and the widget that window names
// (the address the host bound to it, as %p prints it), and what else they got; they show nothing.
// Built once more without DLMWriteDataDrv (FAKE_WITHOUT_WRITE) for a plug-in lacking an export.
// The window messages are the host's own: the module leaves them to the program that loads it.
#include "kernel/PluginInterface.h"
#include "kernel/Veddomir.h"

#include "platform/WindowMessages.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

THostRecord Host{};
bool Initialised = false;
std::string LogPath;
std::mutex LogLock;
std::thread Sender;
std::atomic<bool> SenderDone{true};

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

void Log(const std::string& line) {
    std::lock_guard lock(LogLock);
    if (LogPath.empty())
        return;
    if (std::FILE* file = std::fopen(LogPath.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void SendBlock(std::string items) {
    std::vector<std::pair<int32_t, float>> parsed;
    size_t start = 0;
    while (start < items.size()) {
        size_t end = items.find(',', start);
        if (end == std::string::npos)
            end = items.size();
        const std::string item = items.substr(start, end - start);
        const size_t equals = item.find('=');
        if (equals != std::string::npos)
            parsed.emplace_back(std::atoi(item.substr(0, equals).c_str()),
                                std::strtof(item.substr(equals + 1).c_str(), nullptr));
        start = end + 1;
    }
    const int32_t count = int32_t(parsed.size());
    std::vector<uint8_t> block(DataBlockSize(count));
    auto* header = reinterpret_cast<TDataBlockHeader*>(block.data());
    header->DriverId.Set(Host.DriverId.Get());
    header->Count.Set(count);
    const int32_t timeOfDay = std::atoi(Env("FAKE_TIME", "3723004").c_str());
    for (int32_t i = 0; i < count; ++i) {
        TDataBlockItem* item = DataBlockItemAt(block.data(), i);
        item->TagId.Set(parsed[size_t(i)].first);
        item->Value.Set(parsed[size_t(i)].second);
        item->Value2.Set(parsed[size_t(i)].second);
        item->TimeOfDay.Set(timeOfDay);
        item->Day.Set(739000);
    }
    const platform::HWND window = Host.HostWindow.Get();
    const uint32_t message = Host.MessageId.Get();
    const intptr_t address = reinterpret_cast<intptr_t>(block.data());
    Log("refused " + std::to_string(platform::SendMessage(window, message, 2001, address)));
    Log("block " + std::to_string(platform::SendMessage(window, message, 2002, address)));
    if (count > 0) {
        TVariableInfo info{};
        int32_t unused = 0;
        if (VLGetVariableInfoById(parsed[0].first, &unused, &info) == VeddomirOk)
            Log("veddomir " + std::to_string(parsed[0].first) + " " + Number(info.Value.Get()));
    }
    SenderDone.store(true);
}

} // namespace

FAKE_EXPORT int32_t DLMGetDeviceInfo(TDriverInfoRecord* info) {
    info->Zero();
    info->Name.Set("Fake driver");
    if (Initialised)
        info->Prefixes.Set(Env("FAKE_PREFIXES", "A::B:"));
    Log("info");
    return DlmOk;
}

FAKE_EXPORT int32_t DLMInitDeviceDrv(THostRecord host) {
    Host = host;
    {
        std::lock_guard lock(LogLock);
        LogPath = host.KernelDirectory.Get() + "fake.log";
    }
    Log("init dir=" + host.KernelDirectory.Get() +
        " window=" + std::string(platform::IsWindow(host.HostWindow.Get()) ? "live" : "none") +
        " message=" + std::to_string(host.MessageId.Get()) +
        " driver=" + std::to_string(host.DriverId.Get()) +
        " configonly=" + std::to_string(host.ConfigurationOnly));
    const int32_t result = std::atoi(Env("FAKE_INIT_RESULT", "0").c_str());
    Initialised = result == DlmOk;
    return result;
}

FAKE_EXPORT int32_t DLMRunDeviceDrv() {
    Log("run");
    const std::string items = Env("FAKE_BLOCK", "");
    if (!items.empty()) {
        SenderDone.store(false);
        Sender = std::thread(SendBlock, items);
    }
    return DlmOk;
}

FAKE_EXPORT int32_t DLMStopDeviceDrv() {
    // The sender may be waiting for the host's thread, which is here: answer it meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!SenderDone.load() && std::chrono::steady_clock::now() < deadline)
        platform::WaitMessage(10);
    if (Sender.joinable())
        Sender.join();
    Log("stop");
    return DlmNotInitialised;
}

FAKE_EXPORT int32_t DLMDoneDeviceDrv() {
    Log("done");
    Initialised = false;
    return DlmOk;
}

#ifndef FAKE_WITHOUT_WRITE
FAKE_EXPORT int32_t DLMWriteDataDrv(const void* block, int32_t number) {
    const auto* header = static_cast<const TDataBlockHeader*>(block);
    Log("write number=" + std::to_string(number) + " driver=" +
        std::to_string(header->DriverId.Get()) + " count=" + std::to_string(header->Count.Get()));
    for (int32_t i = 0; i < header->Count.Get(); ++i) {
        const TDataBlockItem* item = DataBlockItemAt(block, i);
        Log("item id=" + std::to_string(item->TagId.Get()) + " value=" + Number(item->Value.Get()) +
            " value2=" + Number(item->Value2.Get()) + " day=" + std::to_string(item->Day.Get()) +
            " time=" + std::to_string(item->TimeOfDay.Get()));
    }
    return DlmOk;
}
#endif

namespace {

// "window=<handle> widget=<address the handle names, as %p prints it>".
std::string Owner(platform::HWND owner) {
    char widget[32];
    std::snprintf(widget, sizeof widget, "%p", platform::GetProp(owner, "PlinvarQtWidget"));
    return "window=" + std::to_string(owner) + " widget=" + widget;
}

} // namespace

FAKE_EXPORT uint8_t DLMSetupDeviceDrv(platform::HWND owner) {
    Log("setup " + Owner(owner));
    return 1;
}

FAKE_EXPORT int32_t DLMShowState(platform::HWND owner) {
    Log("state " + Owner(owner));
    return Initialised ? DlmOk : DlmNotInitialised;
}

FAKE_EXPORT void DLMAbout(platform::HWND owner) {
    Log("about " + Owner(owner));
}

FAKE_EXPORT void DLMShowLogList(platform::HWND owner) {
    Log("log " + Owner(owner));
}

FAKE_EXPORT uint8_t DLMInstallDriver(platform::HWND owner, const char* source, const char* target) {
    Log("install " + Owner(owner) + " source=" + source + " target=" + target);
    return 1;
}

FAKE_EXPORT uint8_t DLMRemoveDriver(platform::HWND owner, const char* directory) {
    Log("remove " + Owner(owner) + " directory=" + directory);
    return 1;
}
