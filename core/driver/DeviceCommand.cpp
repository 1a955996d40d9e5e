// Execution of one command by a device: connect, send the command messages, check the answers,
// close, and count the outcome in the link state.
#include "core/driver/Device.h"
#include "core/driver/DeviceList.h"
#include "core/driver/DeviceTexts.h"
#include "core/driver/PollContext.h"
#include "core/intercom/CommandQueue.h"

// Runs one command and returns true only when every command message was written whole and every
// expected answer was parsed without a negative code. status is set to 1 first and becomes 2 only
// when CommandExchange refuses a parsed answer with a code other than CommandNotAnswered.
bool TDevice::ExecuteCommand(TDeviceList& devices, const TCommandRecord& commandToRun,
                             uint8_t& status, const TPollContext& context) {
    const TCommandRecord command = commandToRun;
    status = 1;
    // A command the device handles itself ends here as done. No connection is made and
    // FinishCommandExchange is skipped, so the link state and the command terminal's done line
    // stay untouched.
    if (HandleCommandLocally(command, context)) {
        return true;
    }
    // This is the list's shared connection, held by reference, so a reset here replaces it for
    // every device of the list. If no connection can be created, false is returned without
    // counting a link failure.
    std::unique_ptr<TVantorelixConnection>& connection = devices.Connection;
    if (!connection) {
        connection.reset(devices.CreateConnection(*Properties));
        if (!connection) {
            CommandTerminal.Add(DeviceTexts().ConnectionClassFailed);
            return false;
        }
    }
    // exchangeOpened is set inside CommandExchange only after the connect messages succeed, and it
    // tells FinishCommandExchange whether disconnect messages are due.
    bool exchangeOpened = false;
    bool result = false;
    try {
        result = CommandExchange(devices, command, status, context, exchangeOpened);
    } catch (...) {
        FinishCommandExchange(devices, context, exchangeOpened, false);
        throw;
    }
    FinishCommandExchange(devices, context, exchangeOpened, result);
    return result;
}

bool TDevice::CommandExchange(TDeviceList& devices, const TCommandRecord& command, uint8_t& status,
                              const TPollContext& context, bool& exchangeOpened) {
    TTerminalDataClass* terminal = &CommandTerminal;
    std::unique_ptr<TVantorelixConnection>& connection = devices.Connection;
    if (connection->IsOpen() && connection->MustReconnect(*Properties)) {
        connection->Close(&RequestTerminal);
    }
    if (!connection->IsOpen()) {
        // A closed connection is not reopened in place: it is freed, and a new one is created and
        // opened.
        devices.FreeConnection(connection);
        connection.reset(devices.CreateConnection(*Properties));
        if (!connection) {
            terminal->Add(DeviceTexts().ConnectionClassFailed);
            return false;
        }
        connection->Open(terminal);
        if (!connection->IsOpen()) {
            terminal->Add(DeviceTexts().ConnectionClassFailed);
            return false;
        }
    }
    // The connect messages of a command are logged with the polls.
    if (!ConnectProcedure(false, connection, context, &RequestTerminal)) {
        return false;
    }
    if (!connection || !connection->IsOpen()) {
        return false;
    }
    exchangeOpened = true;

    std::string data;
    bool expectAnswer = false;
    int32_t step = 0;
    BuildCommandMessage(*connection, step, command, context, terminal, data, expectAnswer);
    while (!data.empty()) {
        LogData(true, true, "Write to device: ", data, terminal);
        // A short write fails the command: if 7 of 8 bytes are written, the connection is closed.
        if (connection->Write(data, terminal) < int32_t(data.size())) {
            connection->Close(terminal);
            return false;
        }
        if (expectAnswer) {
            std::string answer;
            // Each expected answer gets one read, with none of the retry or re-reads that polling
            // has.
            if (connection->Read(TimeOut, answer, terminal) < 1) {
                connection->Close(terminal);
                return false;
            }
            LogData(false, true, "Read from device: " + std::to_string(answer.size()) + " ", answer,
                    terminal);
            const int32_t code =
                ParseCommandAnswer(*connection, step, command, context, answer, terminal);
            if (code < 0) {
                connection->Close(terminal);
                // CommandNotAnswered fails the command but leaves status at 1.
                if (code != CommandNotAnswered) {
                    status = 2;
                }
                return false;
            }
        }
        ++step;
        // Cleared before the next build so that a hook which fills nothing ends the loop instead
        // of resending the last message.
        data.clear();
        expectAnswer = false;
        BuildCommandMessage(*connection, step, command, context, terminal, data, expectAnswer);
    }
    return true;
}

void TDevice::FinishCommandExchange(TDeviceList& devices, const TPollContext& context,
                                    bool exchangeOpened, bool result) {
    std::unique_ptr<TVantorelixConnection>& connection = devices.Connection;
    if (exchangeOpened && connection) {
        DisconnectProcedure(true, connection, context, &CommandTerminal);
    }
    // Closed after every command, whatever the connection says about closing after exchanges.
    if (connection && connection->IsOpen()) {
        connection->Close(&CommandTerminal);
    }
    UpdateLinkState(result, context);
    CommandTerminal.Add(result ? DeviceTexts().CommandDone : DeviceTexts().CommandNotDone);
}
