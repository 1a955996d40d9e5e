// What the tag-binding and buffer tests share: kernel descriptions for the Veddomir stand-in, a
// reporter that keeps what it was told, and a kernel window that takes (or refuses) data blocks.
#pragma once

#include "core/errors/DriverError.h"
#include "core/intercom/VariableInfo.h"
#include "kernel/PluginInterface.h"
#include "kernel/Veddomir.h"

#include "platform/AnsiText.h"
#include "platform/Process.h"
#include "platform/WindowMessages.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace exchange {

// A private kernel instance for the test process, so that its windows and blocks meet no other
// run's. A base of the fixtures, so that it is set before their members make windows.
struct TTestInstance {
    TTestInstance() {
        const std::string instance = "t" + std::to_string(platform::GetCurrentProcessId());
        setenv("VANTORELIX_INSTANCE", instance.c_str(), 1);
    }
};

constexpr uint32_t DataBlockMessage = platform::WM_USER + 77;
constexpr int32_t TestDriverId = 31;

inline TVariableInfo MakeInfo(int32_t id, const std::string& name, const std::string& routing,
                              float value = 0, float deadBand = 0) {
    TVariableInfo info;
    std::memset(&info, 0, sizeof(info));
    info.Id.Set(id);
    info.TagName.Set(name);
    info.Routing.Set(routing);
    info.Value.Set(value);
    info.DeadBand.Set(deadBand);
    return info;
}

inline void LoadKernel(const std::vector<TVariableInfo>& infos) {
    VeddomirLoad(infos.data(), int32_t(infos.size()));
}

// The system's texts are written in UTF-8 here and compared in the code page.
inline std::string Ansi(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}

struct TReport {
    int32_t Code;
    std::string Text;
};

class TRecordingReporter : public TDriverErrorClass {
public:
    void ReportText(int32_t code, std::string_view text) override {
        std::lock_guard<std::mutex> lock(FMutex);
        Reports.push_back({code, std::string(text)});
    }
    std::vector<TReport> Taken() {
        std::lock_guard<std::mutex> lock(FMutex);
        return std::exchange(Reports, {});
    }
    std::vector<TReport> Reports;

private:
    std::mutex FMutex;
};

// One data-block item as the kernel saw it.
struct TDelivered {
    int32_t TagId;
    float Value;
    float Value2;
};

// The kernel's window. Answers the data-block message with Answer (2002 = taken), keeping the
// items of every block it took, and the number of blocks offered. On the test's own thread
// SendMessage calls the procedure directly; with OwnThread the window lives on a thread of its
// own that pumps, so SendMessage crosses threads as in the plug-in.
class TKernelWindow {
public:
    explicit TKernelWindow(bool ownThread = false) {
        if (!ownThread) {
            Handle = platform::CreateWindowHandle(Procedure());
            return;
        }
        std::unique_lock<std::mutex> lock(FStartMutex);
        FThread = std::thread([this] {
            platform::HWND handle = platform::CreateWindowHandle(Procedure());
            {
                std::lock_guard<std::mutex> started(FStartMutex);
                Handle = handle;
                FStarted = true;
            }
            FStartCondition.notify_all();
            while (!FStop.load()) {
                platform::WaitMessage(20);
            }
            platform::DestroyWindowHandle(handle);
        });
        FStartCondition.wait(lock, [this] { return FStarted; });
    }
    ~TKernelWindow() {
        if (FThread.joinable()) {
            FStop.store(true);
            FThread.join();
        } else if (Handle != 0) {
            platform::DestroyWindowHandle(Handle);
        }
    }
    TKernelWindow(const TKernelWindow&) = delete;
    TKernelWindow& operator=(const TKernelWindow&) = delete;

    std::vector<TDelivered> Items() {
        std::lock_guard<std::mutex> lock(FMutex);
        return FItems;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(FMutex);
        FItems.clear();
        Offered = 0;
    }

    platform::HWND Handle = 0;
    std::atomic<intptr_t> Answer{intptr_t(DataBlockWParam)};
    std::atomic<int32_t> Offered{0};
    std::atomic<bool> KeepItems{true};
    // Called with the block before it is answered (null: nothing).
    std::function<void()> OnBlock;

private:
    platform::TWindowProc Procedure() {
        return [this](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
            if (msg != DataBlockMessage || wParam != DataBlockWParam) {
                return intptr_t(0);
            }
            ++Offered;
            if (OnBlock) {
                OnBlock();
            }
            const intptr_t answer = Answer.load();
            if (answer == intptr_t(DataBlockWParam) && KeepItems.load()) {
                const void* block = reinterpret_cast<const void*>(lParam);
                const auto* header = static_cast<const TDataBlockHeader*>(block);
                std::lock_guard<std::mutex> lock(FMutex);
                for (int32_t i = 0; i < header->Count.Get(); ++i) {
                    const TDataBlockItem* item = DataBlockItemAt(block, i);
                    FItems.push_back({item->TagId.Get(), item->Value.Get(), item->Value2.Get()});
                }
            }
            return answer;
        };
    }

    std::mutex FMutex;
    std::vector<TDelivered> FItems;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::mutex FStartMutex;
    std::condition_variable FStartCondition;
    bool FStarted = false;
};

} // namespace exchange
