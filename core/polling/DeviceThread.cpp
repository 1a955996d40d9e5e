// The polling thread's loop: commands first, otherwise one pass over the devices that are due.
#include "core/polling/DeviceThread.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceTexts.h"
#include "core/driver/Driver.h"
#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "core/polling/FlushReceived.h"
#include "core/polling/KernelTagApi.h"
#include "core/polling/PollScheduler.h"
#include "core/polling/PollingMessages.h"
#include "core/polling/ServerRuntime.h"
#include "core/polling/VariableIndex.h"
#include "platform/AnsiText.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

constexpr const char* DisabledText = "Device disabled!!!";

bool StopRequested(bool terminated) {
    return terminated || ServerRuntime().Stopping.load();
}

// Whole milliseconds between two date-times, as a non-negative int32.
int32_t MillisecondsBetween(double later, double earlier) {
    const double ms = std::floor(std::fabs(later - earlier) * 86400000.0 + 1e-6);
    return ms >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                             : int32_t(ms);
}

float CommandStateValue(uint8_t status) {
    switch (status) {
    case 3:
        return 1.0f;
    case 2:
        return 3.0f;
    default:
        return 2.0f;
    }
}

const char* CommandClosingLine(uint8_t status) {
    switch (status) {
    case 3:
        return "Command is successful procesed.";
    case 2:
        return "Command not supported.";
    case 0:
    case 1:
        return "No connection to device.";
    default:
        return "Commands process finished.";
    }
}

} // namespace

TDeviceThread::TDeviceThread(TDeviceList& remaining, bool perPort, int32_t pollConcurrency)
    : PollConcurrency(std::clamp(pollConcurrency, MinPollConcurrency, MaxPollConcurrency)),
      Devices(remaining.Driver().CreateDeviceList()),
      Commands(std::make_unique<TDeviceCommandsList>()),
      Received(std::make_unique<TReceiveVariables>()) {
    TakeDevices(remaining, perPort);
}

TDeviceThread::~TDeviceThread() {
    // A poll in progress ends within its device's time-outs; only then may the members go.
    Terminate();
    WaitFor(platform::INFINITE);
    FScheduler.reset();
}

void TDeviceThread::TakeDevices(TDeviceList& remaining, bool perPort) {
    if (remaining.Count() == 0) {
        return;
    }
    Devices->Assign(remaining);
    if (!perPort) {
        remaining.FreeAll();
        return;
    }
    const std::string port = remaining.Device(0)->RS232Port;
    const double now = platform::Now();
    for (int32_t i = Devices->Count() - 1; i >= 0; --i) {
        TDeviceListItem* entry = Devices->Item(i);
        entry->LastPollTime = now;
        entry->LastInterval = 0;
        entry->LastDuration = 0;
        if (entry->Device->RS232Port != port) {
            Devices->AtFree(i);
        }
    }
    for (int32_t i = remaining.Count() - 1; i >= 0; --i) {
        if (remaining.Device(i)->RS232Port == port) {
            remaining.AtFree(i);
        }
    }
}

void TDeviceThread::Execute() {
    Running = true;
    ReportFallbackIntervals();
    if (WorkerCount() > 0) {
        FScheduler = std::make_unique<TPollScheduler>(*this);
        FScheduler->Run();
        FScheduler.reset(); // each worker ends its poll first
    } else {
        RunSequential();
    }
    Running = false;
}

void TDeviceThread::ReportFallbackIntervals() {
    for (int32_t i = 0; i < Devices->Count(); ++i) {
        const TDevice* device = Devices->Device(i);
        if (device != nullptr && device->ReqwestInterval <= 0) {
            ServerRuntime().ReportText(
                -1, device->DeviceName + ": " +
                        FillNumber(DeviceTexts().FallbackPollInterval, device->ReqwestInterval));
        }
    }
}

void TDeviceThread::RunSequential() {
    while (!Terminated()) {
        // One failing pass must not end the thread: its devices would never be polled again.
        try {
            RunPass();
        } catch (const std::exception& error) {
            ServerRuntime().ReportText(-1, error.what());
        } catch (...) {
            ServerRuntime().ReportText(-1, "Unknown failure in a polling thread.");
        }
        if (!Terminated()) {
            FWake.WaitFor(SequentialWaitMs());
        }
    }
}

uint32_t TDeviceThread::SequentialWaitMs() const {
    if (Commands->Count() > 0) {
        return 0;
    }
    uint32_t wait = FBlockWatch ? BlockCheckMs : IdleWaitMs;
    if (FNextDueMs >= 0) {
        wait = std::min(wait, uint32_t(FNextDueMs));
    }
    if (!BellWatched.load()) {
        wait = std::min(wait, MaxUnwatchedWaitMs);
    }
    return std::max(wait, 1u);
}

int32_t TDeviceThread::WorkerCount() const {
    return PollConcurrency > 1 && Devices->Count() > 1 ? std::min(PollConcurrency, Devices->Count())
                                                       : 0;
}

int32_t TDeviceThread::TakeOverPollTime(TDeviceListItem& entry) {
    const int32_t elapsed = MillisecondsBetween(platform::Now(), entry.LastPollTime);
    entry.LastPollTick = platform::GetTickCount() - uint32_t(elapsed);
    return elapsed;
}

int32_t TDeviceThread::ElapsedSinceLastPoll(const TDeviceListItem& entry) {
    const uint32_t elapsed = platform::TicksSince(entry.LastPollTick);
    return elapsed > uint32_t(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : int32_t(elapsed);
}

void TDeviceThread::MarkPollStart(TDeviceListItem& entry, int32_t elapsed) {
    entry.LastPollTime = platform::Now();
    entry.LastPollTick = platform::GetTickCount();
    entry.LastInterval = elapsed;
}

void TDeviceThread::RunPass() {
    const int32_t pending = PendingCommandDevice(*Devices);
    if (pending >= 0) {
        const TDevice* device = Devices->Device(pending);
        FetchCommands(*Commands, device->RoutingPrefix, device->DeviceAddress);
    }
    if (Commands->Count() == 0) {
        PollDevices();
    } else {
        FNextDueMs = 0; // after the batch, the devices are looked at again at once
        ProcessCommand();
        if (Commands->Count() == 0 && Commands->AckPending) {
            AcknowledgeCommands(*Commands);
        }
    }
}

TPollContext TDeviceThread::Context() {
    const TServerRuntime& runtime = ServerRuntime();
    return TPollContext{*Received, runtime.Channel.load(), runtime.ErrorReporter.load(),
                        runtime.VariableIndex.load()};
}

void TDeviceThread::CheckBlockTag(TDevice& device, const TPollContext& context) {
    if (!device.VarBlockCommand.empty() && device.BlockTagIndex == -1) {
        int32_t globalIndex = -1;
        if (KernelFindTag(device.VarBlockCommand.c_str(), globalIndex)) {
            device.BlockTagIndex = globalIndex;
        } else {
            ServerRuntime().ReportText(-32, PollingMessages().BlockTagNameError);
            device.BlockTagIndex = -100;
        }
    }
    double value = 0;
    if (device.BlockTagIndex >= 0 && KernelReadTag(device.BlockTagIndex, value) &&
        std::isfinite(value)) {
        const bool enabled = std::nearbyint(value) == 0.0; // to nearest, ties to even
        if (enabled != device.Enabled) {
            device.OnBlockStateChanged(enabled, context);
        }
        device.Enabled = enabled;
    }
}

bool TDeviceThread::DeviceEnabled(TDevice& device) {
    platform::TLock lock(ServerRuntime().TagLock);
    try {
        CheckBlockTag(device, Context());
    } catch (...) {
        // As in a pass: a failing block check leaves the device as it was.
    }
    return device.Enabled;
}

void TDeviceThread::WriteTerminalSection(const TDeviceListItem& entry, const std::string& text) {
    TIntercomInterface* channel = ServerRuntime().Channel.load();
    const TDevice& device = *entry.Device;
    if (channel == nullptr || channel->Terminal.GetOwner() != device.Index) {
        return;
    }
    channel->Terminal.Write(text);
    TTerminalInfo info{};
    info.Caption.Set(device.IPPort > 0
                         ? device.DeviceIPAddress + ":" + std::to_string(device.IPPort)
                         : device.RS232Port);
    info.LinkUp = device.LinkUp ? 1 : 0;
    info.LastInterval.Set(entry.LastInterval);
    info.LastDuration.Set(entry.LastDuration);
    channel->Terminal.SetInfo(device.Index, info);
}

void TDeviceThread::PublishDisabled(const TDeviceListItem& entry) {
    TServerRuntime& runtime = ServerRuntime();
    if (entry.Device->Index == runtime.SelectedDeviceIndex.load()) {
        runtime.SetRequestTexts(DisabledText, "-----", "-----", "False");
        runtime.NotifyWindow(WindowUpdateRequests);
    }
    WriteTerminalSection(entry, DisabledText);
}

void TDeviceThread::FlushUnderLock() {
    platform::TLock lock(ServerRuntime().TagLock);
    FlushReceived(*Received);
}

// Leaves the pass as soon as the server stops, the thread is terminated, or a command batch is
// posted for one of its devices (commands go before the rest of the pass).
void TDeviceThread::PollDevices() {
    TServerRuntime& runtime = ServerRuntime();
    FNextDueMs = -1;
    FBlockWatch = false;
    for (int32_t i = 0; i < Devices->Count(); ++i) {
        if (StopRequested(Terminated()) || PendingCommandDevice(*Devices) >= 0) {
            FNextDueMs = 0; // the batch is taken on the next pass, after the usual breath
            return;
        }
        TDeviceListItem* entry = Devices->Item(i);
        if (entry == nullptr || entry->Device == nullptr) {
            runtime.Report(-1, -1);
            continue;
        }
        TDevice& device = *entry->Device;
        const TPollContext context = Context();
        device.BeforeCycle(context);
        if (!device.VarBlockCommand.empty() && device.BlockTagIndex != -100) {
            FBlockWatch = true;
        }

        bool disabled = false;
        {
            platform::TLock lock(runtime.TagLock);
            try {
                CheckBlockTag(device, context);
                if (!device.Enabled) {
                    PublishDisabled(*entry);
                    FlushReceived(*Received);
                    disabled = true;
                    FBlockWatch = true;
                }
            } catch (...) {
                // A failing block check must not stop the pass; the device is treated as before.
            }
        }
        if (disabled) {
            continue;
        }

        // By the date-time, as the list remembers the last poll start.
        const int32_t elapsed = MillisecondsBetween(platform::Now(), entry->LastPollTime);
        if (elapsed < device.PollIntervalMs()) {
            const int32_t dueIn = device.PollIntervalMs() - elapsed;
            FNextDueMs = FNextDueMs < 0 ? dueIn : std::min(FNextDueMs, dueIn);
            continue;
        }
        MarkPollStart(*entry, elapsed);
        FNextDueMs = 0; // polled now: the next pass looks again after the usual breath
        device.ClearRequestTerminal();
        if (StopRequested(Terminated())) {
            return;
        }

        PollAndPublish(*entry, *Devices, context);
        FlushUnderLock();
    }
}

bool TDeviceThread::PollAndPublish(TDeviceListItem& entry, TDeviceList& connectionList,
                                   const TPollContext& context) {
    TServerRuntime& runtime = ServerRuntime();
    TDevice& device = *entry.Device;
    // The frame is built only for a device that the window or the terminal shows when the poll
    // starts, and handed over only when it still shows it at the end: a device that comes into
    // view during a poll shows its first whole frame after its next poll.
    TPollContext pollContext = context;
    pollContext.BuildFrame = Shown(device);
    const uint32_t start = platform::GetTickCount();
    const bool succeeded = device.Poll(connectionList, pollContext);
    if (device.Index == runtime.SelectedDeviceIndex.load()) {
        // Measured only for the device the window shows.
        entry.LastDuration = int32_t(platform::TicksSince(start));
        if (pollContext.BuildFrame) {
            runtime.SetRequestTexts(
                device.RequestTerminal.GetText(), std::to_string(entry.LastInterval),
                std::to_string(entry.LastDuration), device.LinkUp ? "True" : "False");
            runtime.NotifyWindow(WindowUpdateRequests);
        }
    }
    if (pollContext.BuildFrame) {
        WriteTerminalSection(entry, device.RequestTerminal.GetText());
    }
    device.AfterCycle(context);
    return succeeded;
}

bool TDeviceThread::Shown(const TDevice& device) {
    const TServerRuntime& runtime = ServerRuntime();
    if (device.Index == runtime.SelectedDeviceIndex.load()) {
        return true;
    }
    const TIntercomInterface* channel = runtime.Channel.load();
    return channel != nullptr && channel->Terminal.GetOwner() == device.Index;
}

void TDeviceThread::ProcessCommand() {
    if (!BatchStillTaken(*Commands)) {
        // The plug-in has timed the batch out and told the kernel its commands failed: none of
        // the rest reaches the device.
        Commands->FreeAll();
        Commands->AckPending = true;
        return;
    }
    const uint32_t start = platform::GetTickCount();
    CurrentCommand = *Commands->Item(0);
    Commands->AtFree(0);
    if (Commands->Count() == 0) {
        Commands->AckPending = true;
    }
    TDeviceListItem* entry =
        Devices->FindDevice(CurrentCommand.DeviceName.Get(), CurrentCommand.DeviceAddress.Get());
    if (entry == nullptr) {
        ServerRuntime().ReportText(-1, PollingMessages().UnknownSegment);
        CommandStatus = 0;
        return;
    }
    TDevice& device = *entry->Device;
    device.ClearCommandTerminal();
    device.CommandTerminal.Add(PollingMessages().WritingCommand);
    try {
        if (StopRequested(Terminated())) {
            CommandStatus = 0;
        } else {
            CommandStatus = 1;
            if (!DeviceEnabled(device)) {
                // A disabled or blocked device is neither polled nor commanded: the command
                // fails as one that found no connection, and the device is not contacted.
                device.CommandTerminal.Add(DisabledText);
            } else if (device.ExecuteCommand(*Devices, CurrentCommand, CommandStatus, Context())) {
                CommandStatus = 3;
            }
        }
    } catch (...) {
        CloseCommand(*entry, start);
        throw;
    }
    CloseCommand(*entry, start);
}

void TDeviceThread::CloseCommand(TDeviceListItem& entry, uint32_t startTick) {
    TDevice& device = *entry.Device;
    device.CommandTerminal.Add(FinishCommand(entry, CurrentCommand));
    device.CommandTerminal.Add(
        FillNumber(PollingMessages().CommandServiceTime, platform::TicksSince(startTick)));
    TServerRuntime& runtime = ServerRuntime();
    if (device.Index == runtime.SelectedDeviceIndex.load()) {
        runtime.SetCommandsText(device.CommandTerminal.GetText());
        runtime.NotifyWindow(WindowUpdateCommands);
    }
    // The plug-in's information window shows the latest command of any device.
    if (TIntercomInterface* channel = runtime.Channel.load(); channel != nullptr) {
        channel->CommandsTerminal.Write(device.CommandTerminal.GetText());
    }
    // The commanded value (or the old one after a failure) reaches its tag now, not only after
    // the next poll of a device that is due.
    FlushUnderLock();
}

std::string TDeviceThread::FinishCommand(TDeviceListItem& entry, const TCommandRecord& command) {
    const std::string prefix = command.DeviceName.Get();
    const std::string segment = command.Segment.Get();
    // Both values are the tag's own: they land in it as they are, not scaled or inverted as
    // a device's value would be. The commanded value only when the device took it: the record
    // never holds a value the device does not.
    if (CommandStatus == 3) {
        AddReceived(*Received, prefix, command.DeviceAddress.Get(), command.Value.Get(), segment,
                    command.Address.Get(), true);
    }
    const std::string stateTag = platform::Trim(entry.Device->CommandStateName);
    TIntercomInterface* channel = ServerRuntime().Channel.load();
    if (!stateTag.empty() && channel != nullptr) {
        channel->DynamicTags.SetValue(stateTag, true, CommandStateValue(CommandStatus),
                                      platform::Now());
    }
    if (CommandStatus != 3) {
        // The tag's old value instead; the plug-in sends the record's value to the kernel again
        // once the batch is done.
        AddReceived(*Received, prefix, command.DeviceAddress.Get(), command.Value2.Get(), segment,
                    command.Address.Get(), true);
        ServerRuntime().Report(-8, -1);
    }
    return CommandClosingLine(CommandStatus);
}
