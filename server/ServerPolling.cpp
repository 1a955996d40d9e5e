// The server's polling machinery: the routing index and the threads, owned by the server state
// and lent to the threads through the runtime.
#include "server/ServerPolling.h"

#include "server/ServerState.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/polling/DeviceThread.h"
#include "core/polling/ServerRuntime.h"

// The previous index, if any, is destroyed by the assignment, and the new one is published to the
// runtime before Build runs; the return value is Build's own.
bool BuildVariableIndex() {
    auto& server = Server();
    server.VariableIndex = std::make_unique<TVariableIndex>();
    ServerRuntime().VariableIndex = server.VariableIndex.get();
    return server.VariableIndex->Build();
}

// With no driver loaded nothing changes, not even an earlier ThreadsList; otherwise
// PollConcurrency is set on the list before its threads are created from the driver's devices.
void CreatePollingThreads(bool threadOnPort) {
    auto& server = Server();
    TDriver* driver = GetDriver();
    if (driver == nullptr) {
        return;
    }
    server.ThreadsList = std::make_unique<TThreadsList>();
    server.ThreadsList->PollConcurrency = ConfigurationOptions().PollConcurrency;
    server.ThreadsList->CreateThreads(*driver->Devices, threadOnPort);
}

void ResumePolling() {
    if (auto& threads = Server().ThreadsList) {
        threads->ResumeAll();
    }
}

void StopPolling() {
    if (auto& threads = Server().ThreadsList) {
        threads->StopAll();
    }
}

// Both queries answer "not running" and zero when no thread list exists, as before start-up or
// after ReleasePolling.
bool PollingRunning() {
    const auto& threads = Server().ThreadsList;
    return threads != nullptr && threads->Running;
}

int32_t PollingThreadCount() {
    const auto& threads = Server().ThreadsList;
    return threads != nullptr ? threads->Count() : 0;
}

// The threads go first, and the runtime's borrowed index pointer is cleared before the index
// itself is destroyed, so nothing the runtime lends points at freed memory.
void ReleasePolling() {
    auto& server = Server();
    server.ThreadsList.reset();
    ServerRuntime().VariableIndex = nullptr;
    server.VariableIndex.reset();
}

void SetSelectedDeviceIndex(int32_t index) {
    ServerRuntime().SelectedDeviceIndex = index;
}

TSelectedDeviceTexts PollingTexts() {
    return ServerRuntime().GetTexts();
}
