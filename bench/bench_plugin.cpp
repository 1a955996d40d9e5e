// Speed of the plug-in's static pass: CollectStatic and Flush over 10,000 static tags, with the
// block delivered to a kernel window on another thread (SendMessage crosses threads as in the
// plug-in), per tag, with no tag changed and with every tag changed.
#include "bench/BenchBlock.h"
#include "core/intercom/IntercomInterface.h"
#include "plugin/ReceivedBuffer.h"

#include "platform/Ticks.h"
#include "platform/WindowMessages.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every block holds this many tags, and the all-changed check expects exactly iterations times
// this count to reach the kernel.
constexpr int32_t TagCount = 10000;
// The kernel window and the TReceivedBuffer are both given this message, so a block is counted
// only if the two agree on it.
constexpr uint32_t DataBlockMessage = platform::WM_USER + 77;

// The kernel's window on a thread of its own that takes every block.
class TKernelThread {
public:
    // The lock is held before the thread starts, so the thread's lock_guard waits until
    // Started.wait releases it. The constructor returns only once Handle is set, so the buffers
    // below never get a zero window.
    TKernelThread() {
        std::unique_lock<std::mutex> lock(Mutex);
        Thread = std::thread([this] {
            const platform::HWND handle = platform::CreateWindowHandle(
                [this](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
                    // Any other message or wParam returns 0. A data block is answered with
                    // DataBlockWParam.
                    if (msg != DataBlockMessage || wParam != DataBlockWParam) {
                        return intptr_t(0);
                    }
                    // lParam points at the block's header, so its Count adds the tags delivered.
                    // Items is atomic because the benchmark thread reads it.
                    Items += reinterpret_cast<const TDataBlockHeader*>(lParam)->Count.Get();
                    return intptr_t(DataBlockWParam);
                });
            {
                std::lock_guard<std::mutex> started(Mutex);
                Handle = handle;
            }
            Started.notify_all();
            // Stop is checked between calls of WaitMessage(20), so the destructor's join returns
            // soon after Stop is set.
            while (!Stop.load()) {
                platform::WaitMessage(20);
            }
            platform::DestroyWindowHandle(handle);
        });
        Started.wait(lock, [this] { return Handle != 0; });
    }
    // Setting Stop ends the message loop, and the window is destroyed on the thread that created
    // it before join returns.
    ~TKernelThread() {
        Stop.store(true);
        Thread.join();
    }

    // Stays 0 until the window thread stores it under Mutex; the constructor's wait keys on this.
    platform::HWND Handle = 0;
    std::atomic<int64_t> Items{0};

private:
    std::thread Thread;
    std::atomic<bool> Stop{false};
    std::mutex Mutex;
    std::condition_variable Started;
};

// A block of TagCount static tags (dead band 0, values 0).
class TBlock : public TBenchBlock {
public:
    // Tag i gets ADDRESS=i on device 1 of prefix SNMP1.
    TBlock()
        : TBenchBlock(TagCount, [](int32_t i, TVariableInfo& info) {
              info.Routing.Set("SNMP1: DEVICE=1; ADDRESS=" + std::to_string(i));
          }) {}
};

void BM_StaticPassUnchanged(benchmark::State& state) {
    TBlock block;
    TKernelThread kernel;
    TReceivedBuffer buffer(kernel.Handle, DataBlockMessage, 1, nullptr);
    for (auto _ : state) {
        buffer.CollectStatic(block.Channel->StaticTags);
        benchmark::DoNotOptimize(buffer.Flush());
    }
    // Every tag still holds 0 with dead band 0, so no pass may deliver anything to the kernel.
    if (kernel.Items.load() != 0) {
        state.SkipWithError("an unchanged tag was sent");
    }
    state.SetItemsProcessed(state.iterations() * TagCount);
    // kIsRate divides by the measured seconds and kInvert takes the reciprocal, so the counter is
    // the measured time per tag.
    state.counters["ns_per_tag"] =
        benchmark::Counter(double(state.iterations()) * TagCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StaticPassUnchanged)->Unit(benchmark::kMillisecond);

void BM_StaticPassAllChanged(benchmark::State& state) {
    TBlock block;
    TKernelThread kernel;
    TReceivedBuffer buffer(kernel.Handle, DataBlockMessage, 1, nullptr);
    // The value rises by one each iteration, so with dead band 0 every tag differs from what was
    // last sent.
    float value = 0;
    for (auto _ : state) {
        // Rewriting the 10,000 tags is kept out of the measured time.
        state.PauseTiming();
        value += 1.0f;
        for (int32_t i = 0; i < TagCount; ++i) {
            block.Channel->StaticTags.SetValue(i, value, 45000.0);
        }
        state.ResumeTiming();
        buffer.CollectStatic(block.Channel->StaticTags);
        benchmark::DoNotOptimize(buffer.Flush());
    }
    // The cast keeps iterations times TagCount in 64 bits.
    if (kernel.Items.load() != int64_t(state.iterations()) * TagCount) {
        state.SkipWithError("not every changed tag reached the kernel");
    }
    state.SetItemsProcessed(state.iterations() * TagCount);
    state.counters["ns_per_tag"] =
        benchmark::Counter(double(state.iterations()) * TagCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StaticPassAllChanged)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
