// TThreadsList: the server's polling threads, created from the driver's device list (one thread
// for all devices, or one per port), resumed and stopped together.
#pragma once

#include "core/collections/Collections.h"

#include <atomic>
#include <cstdint>
#include <memory>

class TDeviceList;
class TDeviceThread;
class TBellWatcher;

// Created and owned by the server's main thread, which alone calls its operations. A driver whose
// devices need another thread class gives the server a list that overrides CreateThread.
class TThreadsList : public TBaseArray {
public:
    // How long StopAll and FreeItem wait for one thread to end its loop.
    static constexpr uint32_t StopWaitMs = 3000;

    TThreadsList();
    ~TThreadsList() override;

    // Terminates the thread, waits up to StopWaitMs for its loop to end, then releases it
    // (which waits for the thread itself to end).
    void FreeItem(void* item) override;
    // Threads for copies of the devices, created suspended: per port, one for each RS232Port
    // value in the order the values first occur (exact comparison), otherwise one for all. No
    // devices, no thread. Each device whose routing prefix (trimmed, letter case ignored) and
    // device address an earlier device already has is reported (-2): a command batch for that
    // address goes to only one of them.
    virtual void CreateThreads(const TDeviceList& devices, bool perPort);
    // Resumes every thread (a thread already stopped stays stopped); Running := true. While the
    // installed channel has a doorbell, a watcher wakes every thread each time it rings (a
    // command batch was posted), so that the threads wait for work instead of looking for it.
    virtual void ResumeAll();
    // Terminates every thread and waits for each up to StopWaitMs, answering the calling thread's
    // window messages meanwhile (a polling thread may be sending one); Running := false. The
    // threads stay in the list. Threads that never ran are not waited for.
    virtual void StopAll();

    TDeviceThread* Thread(int32_t index) const { return static_cast<TDeviceThread*>(At(index)); }

    // True after ResumeAll, false after StopAll.
    std::atomic<bool> Running{false};
    // How many devices each thread created from now on polls at once (1..1024).
    int32_t PollConcurrency = 1;

protected:
    // One thread, taking its devices out of remaining.
    virtual TDeviceThread* CreateThread(TDeviceList& remaining, bool perPort);

private:
    void StopWatcher();

    std::unique_ptr<TBellWatcher> FWatcher;
};
