// The device polling cycle: connect, broadcast, read requests with re-reads, disconnect, and the
// link-state machine; the base hooks, which send nothing.
#include "core/driver/Device.h"
#include "core/driver/DeviceList.h"
#include "core/driver/DeviceTexts.h"
#include "core/driver/Driver.h"
#include "core/driver/PollContext.h"
#include "core/errors/ErrorTexts.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/Ticks.h"

#include <string>
#include <string_view>

namespace {

void SleepMs(int32_t ms) {
    if (ms > 0) {
        platform::Sleep(uint32_t(ms));
    }
}

// A line without formatting; one that is built goes under its own test of the terminal, so that
// nothing is formatted for a poll nobody reads.
void AddLine(TTerminalDataClass* terminal, std::string_view line) {
    if (terminal != nullptr) {
        terminal->Add(line);
    }
}

// The link-state and command-state tags are dynamic tags the plug-in registered by name; a name
// it did not register is not added here.
void SetDynamicTag(TIntercomInterface* channel, const std::string& name, float value) {
    // An empty name or a missing channel writes nothing; otherwise the value is stamped with the
    // current time.
    if (!name.empty() && channel != nullptr) {
        channel->DynamicTags.SetValue(name, true, value, platform::Now());
    }
}

} // namespace

void TDevice::ClearRequestTerminal() {
    RequestTerminal.Clear();
}

void TDevice::ClearCommandTerminal() {
    CommandTerminal.Clear();
}

// The base ignores both flags and logs the caption followed by the data, formatted in the driver's
// TerminalTextMode; nothing is formatted without a terminal.
void TDevice::LogData(bool /*isWrite*/, bool /*isCommand*/, const std::string& caption,
                      const std::string& data, TTerminalDataClass* terminal) {
    if (terminal != nullptr) {
        terminal->Add(caption + FormatTerminalData(data, DriverOptions().TerminalTextMode));
    }
}

void TDevice::ReportLinkUp(const TPollContext& context) {
    // The link-state tag reads 0 while the link is up.
    SetDynamicTag(context.Channel, VarConnectStateName, 0.0f);
}

void TDevice::ReportLinkDown(const TPollContext& context) {
    // The tag reads 1 once the link is declared lost.
    SetDynamicTag(context.Channel, VarConnectStateName, 1.0f);
}

void TDevice::BeforeCycle(const TPollContext& /*context*/) {}

void TDevice::AfterCycle(const TPollContext& /*context*/) {}

// Returning false sends every command through the connection in ExecuteCommand.
bool TDevice::HandleCommandLocally(const TCommandRecord& /*command*/,
                                   const TPollContext& /*context*/) {
    return false;
}

void TDevice::OnBlockStateChanged(bool /*enabled*/, const TPollContext& /*context*/) {}

void TDevice::BuildConnectMessage(TVantorelixConnection& /*connection*/, bool /*isPoll*/,
                                  int32_t /*step*/, TTerminalDataClass* /*terminal*/,
                                  std::string& data, bool& expectAnswer) {
    // Empty data ends the connect step loop at step 0, so the base connect procedure sends nothing
    // and succeeds.
    data.clear();
    expectAnswer = false;
}

int32_t TDevice::ParseConnectAnswer(TVantorelixConnection& /*connection*/, bool /*isPoll*/,
                                    int32_t /*step*/, const TPollContext& /*context*/,
                                    const std::string& /*answer*/,
                                    TTerminalDataClass* /*terminal*/) {
    // Zero, like any non-negative code, lets the step loop go on.
    return 0;
}

void TDevice::BuildBroadcastRequest(TVantorelixConnection& /*connection*/,
                                    TTerminalDataClass* /*terminal*/, std::string& data) {
    data.clear();
}

void TDevice::BuildReadRequest(TVantorelixConnection& /*connection*/, int32_t /*step*/,
                               TTerminalDataClass* /*terminal*/, std::string& data,
                               bool& expectAnswer) {
    // Empty data ends the read loop at once, so the base poll reads nothing and succeeds.
    data.clear();
    expectAnswer = false;
}

int32_t TDevice::ParseReadAnswer(TVantorelixConnection& /*connection*/, int32_t /*step*/,
                                 const TPollContext& /*context*/, const std::string& /*answer*/,
                                 TTerminalDataClass* /*terminal*/) {
    // A negative code would start the re-reads in PollExchange; the base never returns one.
    return 0;
}

void TDevice::BuildDisconnectMessage(TVantorelixConnection& /*connection*/, bool /*isPoll*/,
                                     int32_t /*step*/, TTerminalDataClass* /*terminal*/,
                                     std::string& data, bool& expectAnswer) {
    data.clear();
    expectAnswer = false;
}

int32_t TDevice::ParseDisconnectAnswer(TVantorelixConnection& /*connection*/, bool /*isPoll*/,
                                       int32_t /*step*/, const TPollContext& /*context*/,
                                       const std::string& /*answer*/,
                                       TTerminalDataClass* /*terminal*/) {
    return 0;
}

void TDevice::BuildCommandMessage(TVantorelixConnection& /*connection*/, int32_t /*step*/,
                                  const TCommandRecord& /*command*/,
                                  const TPollContext& /*context*/, TTerminalDataClass* /*terminal*/,
                                  std::string& data, bool& expectAnswer) {
    // Empty data ends CommandExchange's loop at step 0, so a base command succeeds without sending
    // anything.
    data.clear();
    expectAnswer = false;
}

int32_t TDevice::ParseCommandAnswer(TVantorelixConnection& /*connection*/, int32_t /*step*/,
                                    const TCommandRecord& /*command*/,
                                    const TPollContext& /*context*/, const std::string& /*answer*/,
                                    TTerminalDataClass* /*terminal*/) {
    // A negative code would fail the command and, unless it is CommandNotAnswered, set status 2.
    return 0;
}

// Counts one poll or command result. With RetryCount 2, the first two failures after a success set
// FailureCount to 1 and 2 and keep LinkUp. The third failure reports the link lost once, and later
// failures stay silent because LinkUp is false and the state is known. A success resets the count
// and reports the link up only when it was down.
void TDevice::UpdateLinkState(bool success, const TPollContext& context) {
    if (success) {
        if (!LinkUp) {
            ReportLinkUp(context);
            LinkUp = true;
        }
        FailureCount = 0;
    } else if (FailureCount < RetryCount) {
        // Failures within the tolerance count as a link that is up, also before the first
        // success: the loss is declared once the tolerance is used up.
        LinkUp = true;
        // FailureCount never passes RetryCount, since the branch below does not increment it.
        ++FailureCount;
    } else {
        // Also a device that never answered: without tolerance (RetryCount 0) its first failure
        // declares the loss, as the (RetryCount + 1)-th does with any other count.
        if (LinkUp || !LinkStateKnown) {
            ReportLinkDown(context);
            context.ReportText(-1, DeviceName + ": " + DeviceTexts().LinkLost);
        }
        LinkUp = false;
    }
    // From here on, a loss is reported only when LinkUp was true.
    LinkStateKnown = true;
}

// Sends connect messages step by step from 0 until BuildConnectMessage gives empty data. Each
// message must be written whole. A step that expects an answer reads it, with one retry, and hands
// it to ParseConnectAnswer. Any failure closes the connection before false is returned.
bool TDevice::ConnectProcedure(bool isPoll, std::unique_ptr<TVantorelixConnection>& connection,
                               const TPollContext& context, TTerminalDataClass* terminal) {
    // A null connection fails silently, with no log line or report.
    if (!connection) {
        return false;
    }
    AddLine(terminal, "Start connection procedure...");
    for (int32_t step = 0;; ++step) {
        std::string data;
        bool expectAnswer = false;
        BuildConnectMessage(*connection, isPoll, step, terminal, data, expectAnswer);
        // Empty data is the normal end of the procedure.
        if (data.empty()) {
            break;
        }
        if (terminal != nullptr) {
            LogData(true, false, "Data writing: ", data, terminal);
        }
        const int32_t written = connection->Write(data, terminal);
        // A short or failed write closes the connection and logs how many bytes went out.
        if (written < int32_t(data.size())) {
            connection->Close(terminal);
            if (terminal != nullptr) {
                terminal->Add(DeviceTexts().PortWriteFailed + " " + std::to_string(written));
            }
            return false;
        }
        // Steps without an answer go straight to the next build.
        if (!expectAnswer) {
            continue;
        }
        std::string answer;
        // An empty or failed read gets one more try from a cleared answer, so a silent device
        // costs up to two TimeOut waits.
        if (connection->Read(TimeOut, answer, terminal) <= 0) {
            answer.clear();
            if (connection->Read(TimeOut, answer, terminal) <= 0) {
                connection->Close(terminal);
                if (terminal != nullptr) {
                    terminal->Add(GetErrorText(-13, DeviceAddress));
                }
                context.ReportText(-1, "No answer on connect message.");
                return false;
            }
        }
        if (terminal != nullptr) {
            LogData(false, false, "Data readed: ", answer, terminal);
        }
        // A negative parse code closes the connection; zero or more goes on to the next step.
        if (ParseConnectAnswer(*connection, isPoll, step, context, answer, terminal) < 0) {
            connection->Close(terminal);
            AddLine(terminal, DeviceTexts().DataLengthError);
            return false;
        }
    }
    AddLine(terminal, "End connection procedure...");
    return true;
}

// Same step loop as the connect procedure, but with no logging of its own and no retry read. Empty
// data at any step returns true, and any write, read or parse failure closes the connection and
// returns false.
bool TDevice::DisconnectProcedure(bool isPoll, std::unique_ptr<TVantorelixConnection>& connection,
                                  const TPollContext& context, TTerminalDataClass* terminal) {
    if (!connection) {
        return false;
    }
    for (int32_t step = 0;; ++step) {
        std::string data;
        bool expectAnswer = false;
        BuildDisconnectMessage(*connection, isPoll, step, terminal, data, expectAnswer);
        if (data.empty()) {
            return true;
        }
        if (connection->Write(data, terminal) < int32_t(data.size())) {
            connection->Close(terminal);
            return false;
        }
        if (!expectAnswer) {
            continue;
        }
        std::string answer;
        if (connection->Read(TimeOut, answer, terminal) <= 0 ||
            ParseDisconnectAnswer(*connection, isPoll, step, context, answer, terminal) < 0) {
            connection->Close(terminal);
            return false;
        }
    }
}

// Polls once and always finishes through FinishPoll, which counts the result in the link state.
// RequestTerminal is cleared on every poll; without context.BuildFrame the terminal is null and
// every log step is skipped.
bool TDevice::Poll(TDeviceList& devices, const TPollContext& context) {
    RequestTerminal.Clear();
    TTerminalDataClass* terminal = context.BuildFrame ? &RequestTerminal : nullptr;
    // Taken before the exchange so that PollDuration covers connecting, reading and disconnecting.
    PollStartTick = platform::GetTickCount();
    bool exchangeOpened = false;
    bool result = false;
    try {
        result = PollExchange(devices, context, terminal, exchangeOpened);
    } catch (...) {
        // An exception finishes the poll as a failure before it is passed on.
        FinishPoll(devices, context, terminal, exchangeOpened, false);
        throw;
    }
    FinishPoll(devices, context, terminal, exchangeOpened, result);
    return result;
}

bool TDevice::PollExchange(TDeviceList& devices, const TPollContext& context,
                           TTerminalDataClass* terminal, bool& exchangeOpened) {
    const TDeviceTexts& texts = DeviceTexts();
    const TDriverOptions& options = DriverOptions();
    // Imitator mode replaces the whole exchange and always returns true. With ImitatorStateChange,
    // the link tag flips between up and down on successive polls.
    if (options.ImitatorMode) {
        RunImitator(context, terminal);
        if (options.ImitatorStateChange) {
            if (ImitatorToggle) {
                ReportLinkUp(context);
            } else {
                ReportLinkDown(context);
            }
            ImitatorToggle = !ImitatorToggle;
        }
        return true;
    }

    AddLine(terminal, "---- START DATA READING.... ----");
    if (terminal != nullptr) {
        terminal->Add(texts.PollingDevice + DeviceName);
    }

    std::unique_ptr<TVantorelixConnection>& connection = devices.Connection;
    // The shared list connection is created on first use; if creation fails, this is logged and
    // reported, and the poll fails.
    if (!connection) {
        connection.reset(devices.CreateConnection(*Properties));
        if (!connection) {
            AddLine(terminal, texts.ConnectionClassFailed);
            context.ReportText(-1, texts.ConnectionClassFailed);
            return false;
        }
    }
    // An open connection that must reconnect for these properties is closed so that it is replaced
    // below.
    if (connection->IsOpen() && connection->MustReconnect(*Properties)) {
        connection->Close(terminal);
    }
    if (!connection->IsOpen()) {
        devices.FreeConnection(connection);
        connection.reset(devices.CreateConnection(*Properties));
        if (!connection) {
            AddLine(terminal, texts.ConnectionClassFailed);
            context.ReportText(-1, texts.ConnectionClassFailed);
            return false;
        }
        connection->Open(terminal);
        if (!connection->IsOpen()) {
            AddLine(terminal, texts.ConnectFailed);
            context.ReportText(-1, texts.ConnectFailed);
            return false;
        }
    }

    // BeginExchange is called on every poll before the connect messages; command execution does
    // not call it.
    connection->BeginExchange(terminal);
    AddLine(terminal, "");
    AddLine(terminal, "CONNECTION ----------------");
    if (!ConnectProcedure(true, connection, context, terminal)) {
        AddLine(terminal, texts.ConnectFailed);
        context.ReportText(-1, DeviceName + ": " + texts.ConnectFailed);
        return false;
    }
    AddLine(terminal, "CONNECTION OK --------------");
    AddLine(terminal, "");
    if (!connection || !connection->IsOpen()) {
        return false;
    }
    exchangeOpened = true;

    std::string data;
    BuildBroadcastRequest(*connection, terminal, data);
    // A broadcast is written once, with no answer read; a short write is logged but does not fail
    // the poll.
    if (!data.empty()) {
        if (terminal != nullptr) {
            LogData(true, false, "Broadcast request: ", data, terminal);
        }
        const int32_t written = connection->Write(data, terminal);
        AddLine(terminal,
                written >= int32_t(data.size()) ? "Broadcast request OK!" : "Broadcast failure!");
    }

    AddLine(terminal, "");
    AddLine(terminal, "READING DATA --------------");
    int32_t step = 0;
    bool expectAnswer = false;
    data.clear();
    // Read requests are built for steps 0, 1, ... until empty data; step also indexes the log
    // lines and the failure message.
    BuildReadRequest(*connection, step, terminal, data, expectAnswer);
    while (!data.empty()) {
        if (terminal != nullptr) {
            LogData(true, false, "Write to device: Index=" + std::to_string(step) + " ", data,
                    terminal);
        }
        const int32_t written = connection->Write(data, terminal);
        if (written < int32_t(data.size())) {
            if (terminal != nullptr) {
                terminal->Add("Data write failure: " + std::to_string(written));
            }
            connection->Close(terminal);
            return false;
        }
        AddLine(terminal, "Data write OK");

        std::string answer;
        int32_t code = 0;
        if (expectAnswer) {
            // AnswerDelay is waited before the first read and before each re-read.
            SleepMs(AnswerDelay);
            // The first read is not retried: an empty or failed read fails the poll at once.
            if (connection->Read(TimeOut, answer, terminal) <= 0) {
                connection->Close(terminal);
                AddLine(terminal, "Device not responded.");
                return false;
            }
            if (terminal != nullptr) {
                LogData(false, false,
                        "Read from device: Length=" + std::to_string(answer.size()) + " ", answer,
                        terminal);
            }
            code = ParseReadAnswer(*connection, step, context, answer, terminal);
        }
        // Example with RereadCount 3: a 5-byte answer parsed as -1 is followed by a read of 3 more
        // bytes. The 8 bytes are parsed again, and a result of 0 ends the re-reads. With
        // RereadCount 0, a negative code fails the step directly.
        if (code < 0) {
            // The answer may have arrived in parts: read on and parse the whole answer again.
            for (int32_t reread = 0; reread < RereadCount; ++reread) {
                SleepMs(AnswerDelay);
                std::string more;
                const int32_t count = connection->Read(TimeOut, more, terminal);
                if (count > 0) {
                    answer += more;
                    if (terminal != nullptr) {
                        LogData(false, false,
                                "Read from device: Length=" + std::to_string(answer.size()) + " ",
                                answer, terminal);
                    }
                    code = ParseReadAnswer(*connection, step, context, answer, terminal);
                    if (code >= 0) {
                        break;
                    }
                } else {
                    // An empty read becomes -12 and a failed read keeps its own negative count,
                    // and the loop goes on. After the last attempt, the code is whichever one came
                    // last.
                    code = count == 0 ? -12 : count;
                }
            }
            AddLine(terminal, "----- End of rereading data. -----");
        }
        // Any negative code left after the re-reads closes the connection and fails the poll,
        // logging the step, the code and the length of the accumulated answer.
        if (code < 0) {
            connection->Close(terminal);
            if (terminal != nullptr) {
                terminal->Add("!!!Invalid received data!. Index = " + std::to_string(step) +
                              " Code = " + std::to_string(code) +
                              " Length = " + std::to_string(answer.size()));
            }
            return false;
        }
        ++step;
        // Reset before the next build so that a hook which fills nothing ends the loop.
        data.clear();
        expectAnswer = false;
        BuildReadRequest(*connection, step, terminal, data, expectAnswer);
    }
    AddLine(terminal, "READING OK --------------");
    AddLine(terminal, "");
    return true;
}

// Ends every poll. Disconnect messages are sent only when the connect procedure succeeded, and the
// connection is closed only when it asks for a close after exchanges; then the duration and link
// state are recorded.
void TDevice::FinishPoll(TDeviceList& devices, const TPollContext& context,
                         TTerminalDataClass* terminal, bool exchangeOpened, bool result) {
    std::unique_ptr<TVantorelixConnection>& connection = devices.Connection;
    if (exchangeOpened && connection) {
        AddLine(terminal, "");
        AddLine(terminal, "DICSONNECTING -----------");
        DisconnectProcedure(true, connection, context, terminal);
    }
    // Unlike a command, which always closes, a poll leaves the connection open unless
    // CloseAfterExchange asks for a close.
    if (connection && connection->IsOpen() && connection->CloseAfterExchange()) {
        connection->Close(terminal);
    }
    // Measured after disconnect and close, so the duration includes them.
    PollDuration = platform::TicksSince(uint32_t(PollStartTick));
    UpdateLinkState(result, context);
    if (terminal != nullptr) {
        terminal->Add(
            FillNumber(result ? DeviceTexts().PollDone : DeviceTexts().PollFailed, PollDuration));
    }
    AddLine(terminal, "---- END DATA READING.... ----");
}
