// The driver thread's cycle: commands, dynamic tags, static tags, server errors, supervision.
#include "plugin/DriverThread.h"

#include "plugin/CommandsBuffer.h"
#include "plugin/PluginRuntime.h"
#include "plugin/PluginTexts.h"
#include "plugin/ReceivedBuffer.h"
#include "plugin/TagBinding.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceList.h"
#include "core/driver/Driver.h"
#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/AnsiText.h"
#include "platform/Doorbell.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Whole milliseconds from one date-time to a later one (0 when the later one is not later).
int64_t MillisecondsBetween(double from, double to) {
    const double ms = std::floor((to - from) * 86400000.0);
    return ms > 0 ? int64_t(ms) : 0;
}

} // namespace

TDriverThread::~TDriverThread() {
    Terminate();
    WaitFor(platform::INFINITE);
}

void TDriverThread::Execute() {
    ++FRuntime.ActiveThreads;
    FLastCycleTick = FLastStaticTick = platform::GetTickCount();
    FLaunchCountdown = FirstLaunchCycles;
    FPosition.clear();
    while (!Terminated()) {
        // Taken before the cycle: a ring during it ends the wait at once.
        TIntercomInterface* channel = FRuntime.Channel.get();
        platform::TDoorbell* bell =
            channel != nullptr && channel->IsMapped() ? channel->Bell() : nullptr;
        const uint32_t seen = bell != nullptr ? bell->Value(BellPluginSlot) : 0;
        Cycle();
        if (Terminated()) {
            break;
        }
        if (bell != nullptr) {
            bell->Wait(seen, WaitMs(), BellPluginSlot);
        } else {
            FWake.WaitFor(WaitMs());
        }
    }
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    try {
        TIntercomInterface* channel = FRuntime.Channel.get();
        if (channel != nullptr && channel->IsMapped() &&
            FRuntime.DynamicTags->FlushAll(channel->DynamicTags, *FRuntime.Received)) {
            FRuntime.Received->Flush();
        }
    } catch (const std::exception& e) {
        if (reporter != nullptr) {
            reporter->ReportText(-1, std::string("DLM::") + e.what());
        }
    }
    if (FRuntime.Channel != nullptr) {
        FRuntime.Channel->Info.SetDmlState(DmlThreadEnded);
    }
    if (reporter != nullptr) {
        reporter->ReportText(-1, PluginTexts().ThreadEnded);
    }
    --FRuntime.ActiveThreads;
}

void TDriverThread::DoTerminate() {
    FWake.Set();
    TIntercomInterface* channel = FRuntime.Channel.get();
    if (channel != nullptr && channel->Bell() != nullptr) {
        channel->Bell()->Ring(BellPluginSlot);
    }
}

uint32_t TDriverThread::WaitMs() const {
    TIntercomInterface* channel = FRuntime.Channel.get();
    if (channel == nullptr || !channel->IsMapped()) {
        return NoChannelWaitMs; // nothing to do until the thread is restarted
    }
    const uint32_t since = platform::TicksSince(FLastCycleTick);
    const uint32_t cycleLeft = since >= CycleIntervalMs ? 1u : CycleIntervalMs - since;
    // Every 10 ms while there is something to watch: the server's start, commands waiting to be
    // posted or a batch in the server's hands (its time-out), or a server that rings no bell.
    if (channel->Bell() == nullptr || FLaunchCountdown > 0 || FRuntime.Commands->Count() > 0 ||
        channel->Commands.GetState() != CommandIdle) {
        return cycleLeft;
    }
    // Otherwise until the static stage is due; the server's bell (a dynamic tag written, a
    // batch done) and a command from the kernel wake the thread earlier.
    const uint32_t delay = uint32_t(std::max(0, FRuntime.ThreadDelayTime.load()));
    const uint32_t staticSince = platform::TicksSince(FLastStaticTick);
    const uint32_t staticLeft = staticSince >= delay ? 0u : delay - staticSince;
    return std::clamp(std::max(staticLeft, cycleLeft), 1u, IdleWaitMs);
}

void TDriverThread::Cycle() {
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    TIntercomInterface* channel = FRuntime.Channel.get();
    if (channel == nullptr || !channel->IsMapped()) {
        // Said once: the thread has nothing to do until it is restarted, and a line every
        // millisecond would flood the log and the kernel's window.
        if (!FNoChannelReported && reporter != nullptr) {
            reporter->ReportText(-1, PluginTexts().NoChannel);
        }
        FNoChannelReported = true;
        return;
    }
    if (platform::TicksSince(FLastCycleTick) < CycleIntervalMs) {
        return;
    }
    FLastCycleTick = platform::GetTickCount();
    try {
        channel->Info.SetDmlState(DmlCycleStart);
        FPosition = "Point 1";
        channel->Info.StepDmlTransactionId();
        if (FLaunchCountdown == 0) {
            FRuntime.LaunchServer(true);
        } else {
            --FLaunchCountdown;
        }

        CommandStage();

        channel->Info.SetDmlState(DmlDynamicStage);
        try {
            FRuntime.DynamicTags->Exchange(channel->DynamicTags, *FRuntime.Received);
        } catch (const std::exception& e) {
            if (reporter != nullptr) {
                reporter->ReportText(-1, std::string("DLM::DynProc ") + e.what());
            }
        }

        if (platform::TicksSince(FLastStaticTick) <
            uint32_t(std::max(0, FRuntime.ThreadDelayTime.load()))) {
            return;
        }
        FLastStaticTick = platform::GetTickCount();

        StaticStage();
        ErrorStage();
    } catch (const std::exception& e) {
        if (reporter != nullptr) {
            reporter->ReportText(-1, std::string("DLM::") + e.what());
        }
    }
    channel->Info.SetDmlState(DmlCycleEnd);
}

void TDriverThread::SetCommandState(float value) {
    TIntercomInterface& channel = *FRuntime.Channel;
    TDriver* driver = FRuntime.Driver.get();
    if (driver == nullptr || driver->Devices == nullptr) {
        return;
    }
    const TDeviceListItem* item = driver->Devices->FindDevice(channel.Commands.GetDeviceName(),
                                                              channel.Commands.GetDeviceAddress());
    if (item == nullptr || item->Device == nullptr) {
        return;
    }
    const std::string& name = item->Device->CommandStateName;
    if (!platform::Trim(name).empty()) {
        channel.DynamicTags.SetValue(name, true, value, platform::Now());
    }
}

void TDriverThread::FailTimedOutCommands() {
    TIntercomInterface& channel = *FRuntime.Channel;
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    if (reporter != nullptr) {
        reporter->Report(-24, 0);
    }
    SetCommandState(2);
    // The kernel gets every command's two values swapped: the tag returns to its value before.
    TCommandsListLayout queue;
    channel.Commands.Snapshot(queue);
    int32_t timeOfDay = 0;
    int32_t day = 0;
    DateTimeToKernelTime(platform::Now(), timeOfDay, day);
    for (int32_t i = 0; i < queue.UsedCount(); ++i) {
        const TCommandRecord& command = queue.Commands[i];
        TDataBlockItem item;
        item.TagId.Set(command.TagId.Get());
        item.Value.Set(command.Value2.Get());
        item.Value2.Set(command.Value.Get());
        item.TimeOfDay.Set(timeOfDay);
        item.Day.Set(day);
        FRuntime.Received->Append(item);
    }
    FRuntime.Received->Flush();
    channel.Commands.Reset();
}

void TDriverThread::CommandStage() {
    TIntercomInterface& channel = *FRuntime.Channel;
    TCommandsList& queue = channel.Commands;
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    try {
        const uint8_t state = queue.GetState();
        channel.Info.SetDmlState(DmlCommandStage);
        FPosition = "Point 2";
        if (state == CommandPosted || state == CommandTaken) {
            const int64_t allowed =
                int64_t(queue.Count()) * int64_t(ConfigurationOptions().GeneralCommandInterval);
            if (MillisecondsBetween(queue.GetTime(), platform::Now()) > allowed) {
                FailTimedOutCommands();
            }
        }
        channel.Info.SetDmlState(DmlCommandPost);
        FPosition = "Point 3";
        if (state == CommandDone) {
            queue.Reset();
            queue.SetState(CommandIdle);
        }
        FPosition = "Point 3-1";
        const uint8_t state2 = queue.GetState();
        FPosition = "Point 3-2";
        if (FRuntime.Commands->Count() > 0 && state2 == CommandIdle) {
            FPosition = "Point 3-3";
            if (FRuntime.Commands->MoveToShared(&queue)) {
                FPosition = "Point 3-4";
                SetCommandState(0);
                FPosition = "Point 3-5";
                queue.Commit();
            } else {
                if (reporter != nullptr) {
                    reporter->Report(-24, 0);
                }
                queue.Reset();
                queue.SetState(CommandIdle);
            }
        }
    } catch (const std::exception& e) {
        if (reporter != nullptr) {
            reporter->ReportText(-1, "DLM::CommandProc::" + FPosition + " " + e.what());
        }
        queue.Reset();
        queue.SetState(CommandIdle);
    }
}

void TDriverThread::StaticStage() {
    TIntercomInterface& channel = *FRuntime.Channel;
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    channel.Info.SetDmlState(DmlStaticStage);
    try {
        FRuntime.Received->CollectStatic(channel.StaticTags);
        if (!FRuntime.Received->Flush() && reporter != nullptr) {
            reporter->ReportText(-29, PluginTexts().KernelDeliveryFailed);
        }
    } catch (const std::exception& e) {
        if (reporter != nullptr) {
            reporter->ReportText(-1, std::string("DLM::VarProc ") + e.what());
        }
    }
}

void TDriverThread::ErrorStage() {
    TIntercomInterface& channel = *FRuntime.Channel;
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    channel.Info.SetDmlState(DmlErrorStage);
    if (channel.Errors.Count() <= 0 || reporter == nullptr) {
        return;
    }
    TServerErrorListLayout copy;
    if (!channel.Errors.ReadAll(copy, true)) {
        return;
    }
    for (int32_t i = 0; i < copy.UsedCount(); ++i) {
        reporter->ReportText(copy.Entries[i].Code.Get(), copy.Entries[i].Text.Get());
    }
}
