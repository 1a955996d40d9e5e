// The driver thread's cycle: commands, dynamic tags, static tags, server errors, supervision.
#include "plugin/DriverThread.h"

#include "plugin/CommandsBuffer.h"
#include "plugin/PluginRuntime.h"
#include "plugin/PluginTexts.h"
#include "plugin/ReceivedBuffer.h"
#include "plugin/TagBinding.h"

#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/AnsiText.h"
#include "platform/Doorbell.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// A new number for every batch the process posts, never 0 (0 is a queue without a number). It
// starts at a tick count so that a plug-in loaded again does not repeat the last numbers.
uint32_t NextBatchNumber() {
    static std::atomic<uint32_t> last{platform::GetTickCount()};
    uint32_t number = 0;
    while (number == 0) {
        number = last.fetch_add(1) + 1;
    }
    return number;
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
    if (channel->Bell() == nullptr || FLaunchCountdown > 0 ||
        FRuntime.Commands->LockedCount() > 0 || channel->Commands.GetState() != CommandIdle) {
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
    SetCommandState(channel.Commands.GetDeviceName(), channel.Commands.GetDeviceAddress(), value);
}

void TDriverThread::SetCommandState(const std::string& prefix, int32_t deviceAddress, float value) {
    TIntercomInterface& channel = *FRuntime.Channel;
    // The devices as the last confirmed setup left them: setup may replace the driver's own list
    // on the kernel's thread at any moment.
    const std::string name = FRuntime.SetupSnapshot()->CommandStateName(prefix, deviceAddress);
    if (!platform::Trim(name).empty()) {
        channel.DynamicTags.SetValue(name, true, value, platform::Now());
    }
}

int32_t TDriverThread::StaticIndexOf(int32_t tagId) {
    TDMLVariablesList& section = FRuntime.Channel->StaticTags;
    if (FStaticIndexes.empty()) {
        for (int32_t index = section.Count() - 1; index >= 0; --index) {
            TDMLVariablesList::TPassFields fields;
            if (section.GetPassFields(index, fields)) {
                FStaticIndexes[fields.Id] = index; // the first record of an id wins
            }
        }
    }
    const auto found = FStaticIndexes.find(tagId);
    return found != FStaticIndexes.end() ? found->second : -1;
}

void TDriverThread::FailCommands(const std::vector<TBufferedCommand>& commands) {
    if (commands.empty()) {
        return;
    }
    int32_t timeOfDay = 0;
    int32_t day = 0;
    DateTimeToKernelTime(platform::Now(), timeOfDay, day);
    for (const TBufferedCommand& command : commands) {
        TDataBlockItem item;
        item.TagId.Set(command.TagId);
        item.Value.Set(command.Value2);
        item.Value2.Set(command.Value);
        item.TimeOfDay.Set(timeOfDay);
        item.Day.Set(day);
        FRuntime.Received->Append(item);
    }
    FRuntime.Received->Flush();
    // The kernel now holds the old values: a server value that differs (a newer poll, a SET
    // that still went through) follows with the next static pass.
    for (const TBufferedCommand& command : commands) {
        const int32_t index = StaticIndexOf(command.TagId);
        if (index >= 0) {
            FRuntime.Channel->StaticTags.StoreSent(index, command.Value2);
        }
    }
}

void TDriverThread::ForgetSent(const TCommandsListLayout& batch) {
    for (int32_t i = 0; i < batch.UsedCount(); ++i) {
        const int32_t index = StaticIndexOf(batch.Commands[i].TagId.Get());
        if (index >= 0) {
            // Unlike any value: the next pass sends the record's value whatever it is.
            FRuntime.Channel->StaticTags.StoreSent(index, std::numeric_limits<float>::quiet_NaN());
        }
    }
}

void TDriverThread::FailRefusedCommands() {
    const std::vector<TBufferedCommand> refused = FRuntime.Commands->TakeRefused();
    if (refused.empty()) {
        return;
    }
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    for (const TBufferedCommand& command : refused) {
        std::string name = std::to_string(command.TagId);
        if (FRuntime.BoundTags != nullptr) {
            if (const TBoundTag* tag = FRuntime.BoundTags->FindById(command.TagId)) {
                name = tag->TagName;
            }
        }
        if (reporter != nullptr) {
            reporter->ReportText(-24, platform::Utf8ToAnsi("DLM::Буфер команд полон (") +
                                          std::to_string(TCommandsBuffer::MaxKept) +
                                          platform::Utf8ToAnsi("), команда тегу ") + name +
                                          platform::Utf8ToAnsi(" не принята."));
        }
        SetCommandState(command.Routing.Prefix.Get(), command.Routing.DeviceAddress.Get(), 2);
    }
    FailCommands(refused);
}

bool TDriverThread::BatchTimedOut(TCommandsList& queue) {
    const uint32_t number = queue.GetBatchNumber();
    if (number != FPostBatch) {
        // Posted before this thread ran (a restarted thread): timed from now.
        FPostBatch = number;
        FPostTick = platform::GetTickCount();
    }
    const int64_t allowed =
        int64_t(queue.Count()) * int64_t(FRuntime.SetupSnapshot()->GeneralCommandInterval);
    return int64_t(platform::TicksSince(FPostTick)) > allowed;
}

void TDriverThread::PostCommands() {
    TIntercomInterface& channel = *FRuntime.Channel;
    TCommandsList& queue = channel.Commands;
    FPosition = "Point 3-3";
    if (FRuntime.Commands->MoveToShared(&queue)) {
        FPosition = "Point 3-4";
        SetCommandState(0);
        FPosition = "Point 3-5";
        FPostBatch = NextBatchNumber();
        FPostTick = platform::GetTickCount();
        queue.SetBatchNumber(FPostBatch);
        queue.Commit();
        return;
    }
    if (TDriverErrorClass* reporter = FRuntime.ErrorReporter.get()) {
        reporter->Report(-24, 0);
    }
    queue.Reset();
    queue.SetState(CommandIdle);
}

void TDriverThread::CommandStage() {
    TIntercomInterface& channel = *FRuntime.Channel;
    TCommandsList& queue = channel.Commands;
    TDriverErrorClass* reporter = FRuntime.ErrorReporter.get();
    try {
        const uint8_t state = queue.GetState();
        channel.Info.SetDmlState(DmlCommandStage);
        FPosition = "Point 2";
        // Taken back in one step: a server that finished the batch meanwhile (3) keeps it done.
        if ((state == CommandPosted || state == CommandTaken) && BatchTimedOut(queue) &&
            queue.ExchangeState(state, CommandIdle)) {
            if (reporter != nullptr) {
                reporter->Report(-24, 0);
            }
            SetCommandState(2);
            TCommandsListLayout batch;
            queue.Snapshot(batch);
            std::vector<TBufferedCommand> failed;
            for (int32_t i = 0; i < batch.UsedCount(); ++i) {
                TBufferedCommand command;
                command.TagId = batch.Commands[i].TagId.Get();
                command.Value = batch.Commands[i].Value.Get();
                command.Value2 = batch.Commands[i].Value2.Get();
                failed.push_back(command);
            }
            queue.Reset();
            FailCommands(failed);
        }
        channel.Info.SetDmlState(DmlCommandPost);
        FPosition = "Point 3";
        if (state == CommandDone) {
            TCommandsListLayout batch;
            queue.Snapshot(batch);
            ForgetSent(batch);
            queue.Reset();
            queue.SetState(CommandIdle);
        }
        FailRefusedCommands();
        FPosition = "Point 3-1";
        const uint8_t state2 = queue.GetState();
        FPosition = "Point 3-2";
        if (state2 == CommandIdle && FRuntime.Commands->LockedCount() > 0) {
            PostCommands();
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
        // A block kept while the kernel's window still handles one given up earlier is no new
        // failure: that stall was reported once, when the block was given up.
        if (FRuntime.Received->FlushBlock() == TReceivedBuffer::TFlushResult::Refused &&
            reporter != nullptr) {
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
