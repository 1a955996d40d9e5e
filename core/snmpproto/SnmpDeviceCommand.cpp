// The SNMP device's commands: a commanded tag value turned back into the agent's value and sent
// as one SET of the variable that reads the tag.
#include "core/snmpproto/SnmpDevice.h"

#include "core/driver/PollContext.h"
#include "core/driver/TagLookup.h"
#include "core/errors/TerminalData.h"
#include "core/eval/EvalValue.h"
#include "core/eval/Evaluations.h"
#include "core/eval/ValuePlaceholder.h"
#include "core/intercom/CommandQueue.h"
#include "core/intercom/IntercomInterface.h"
#include "core/snmpproto/DrvSnmpRequest.h"
#include "core/snmpproto/RequestConfiguration.h"
#include "core/snmpproto/SnmpCommandTexts.h"
#include "snmp/ErrorStatus.h"
#include "snmp/Oid.h"
#include "snmp/SnmpClient.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// The token of a command's only step; like a poll's token it only travels through the
// connection, and the answer's parser does the real exchange.
constexpr const char* CommandToken = "SET_OK";

void AddLine(TTerminalDataClass* terminal, const std::string& line) {
    if (terminal != nullptr) {
        terminal->Add(line);
    }
}

// A number as the formula's "%VALUE%" and the terminal show it: integral values as plain
// digits, others in the shortest fixed notation that reads back as the same number.
std::string NumberText(double value) {
    char buffer[400];
    std::to_chars_result result{};
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18) {
        result = std::to_chars(buffer, buffer + sizeof(buffer), int64_t(value));
    } else {
        result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    }
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

} // namespace

bool TSNMP_Device::IsWritableType(uint8_t type) {
    // Unsigned32 has the tag of Gauge32.
    return type == snmp::TagInteger || type == snmp::TagGauge32 || type == snmp::TagTimeTicks;
}

double TSNMP_Device::CommandValueForDevice(double value, double scale, bool invert) {
    // The server divides a received value by the scale and then inverts it; a commanded value
    // goes the other way round.
    if (invert) {
        value = value == 0 ? 1.0 : 0.0;
    }
    if (scale != 0) {
        value *= scale;
    }
    return value;
}

bool TSNMP_Device::WireValue(double value, uint8_t type, std::string& text) {
    text.clear();
    if (!IsWritableType(type) || !std::isfinite(value)) {
        return false;
    }
    const double whole = std::round(value); // half away from zero
    const double low = type == snmp::TagInteger ? -2147483648.0 : 0.0;
    const double high = type == snmp::TagInteger ? 2147483647.0 : 4294967295.0;
    if (whole < low || whole > high) {
        return false;
    }
    text = std::to_string(int64_t(whole));
    return true;
}

void TSNMP_Device::NoteValueType(const std::string& oid, uint8_t type) {
    ValueTypes[oid] = type;
}

uint8_t TSNMP_Device::LastValueType(const std::string& oid) const {
    std::string canonical;
    const auto found = ValueTypes.find(snmp::NormaliseOid(oid, canonical) ? canonical : oid);
    return found != ValueTypes.end() ? found->second : uint8_t(snmp::TagInteger);
}

void TSNMP_Device::BuildCommandMessage(TVantorelixConnection& /*connection*/, int32_t step,
                                       const TCommandRecord& /*command*/,
                                       const TPollContext& /*context*/,
                                       TTerminalDataClass* /*terminal*/, std::string& data,
                                       bool& expectAnswer) {
    data.clear();
    if (step == 0) {
        data = CommandToken;
        expectAnswer = true;
    }
}

int32_t TSNMP_Device::ParseCommandAnswer(TVantorelixConnection& /*connection*/, int32_t /*step*/,
                                         const TCommandRecord& command, const TPollContext& context,
                                         const std::string& /*answer*/,
                                         TTerminalDataClass* terminal) {
    const TSnmpCommandTexts& texts = SnmpCommandTexts();
    const int32_t address = command.Address.Get();

    // The variable of a plain GET that feeds the commanded tag; table rows have no OID of
    // their own to write.
    const TRequestItemStruct* variable = nullptr;
    const TSNMPDeviceUnit* type = FindDeviceType();
    for (int32_t r = 0; type != nullptr && variable == nullptr && r < type->Requests.Count(); ++r) {
        const TSNMPRequestItem* request = type->Requests.Item(r);
        if (request->Kind != TSNMPRequestItem::KindNormal) {
            continue;
        }
        for (int32_t i = 0; address >= 0 && variable == nullptr && i < request->Items.Count();
             ++i) {
            const TRequestItemStruct* item = request->Items.Item(i);
            if (item->TsAddress == address && !item->Oid.empty()) {
                variable = item;
            }
        }
    }
    if (variable == nullptr) {
        AddLine(terminal, texts.NoVariable + std::to_string(address));
        return -1;
    }
    if (!variable->Expression.empty() && variable->SetExpression.empty()) {
        AddLine(terminal, texts.NoSetExpression + variable->Oid);
        return -1;
    }

    // The commanded tag's own scale and inversion, undone.
    double value = command.Value.Get();
    const int32_t position =
        context.Tags != nullptr
            ? context.Tags->FindStaticIndex(command.DeviceName.Get(), command.DeviceAddress.Get(),
                                            address, command.Segment.Get())
            : -1;
    TDMLVariable record;
    if (position >= 0 && context.Channel != nullptr && context.Channel->IsMapped() &&
        context.Channel->StaticTags.GetRecord(position, record)) {
        value =
            CommandValueForDevice(value, record.Info.Scale.Get(), record.Info.Inverse.Get() != 0);
    }

    if (!variable->SetExpression.empty()) {
        std::string error;
        bool failed = false;
        try {
            TEvaluation evaluation;
            const TEvalValue result = evaluation.Evaluation(
                ReplaceValuePlaceholder(variable->SetExpression, NumberText(value)), error);
            if (error.empty() && result.IsNull()) {
                error = texts.NullResult;
            }
            if (error.empty() && !ValueToDouble(result, value, error)) {
                failed = true;
            }
        } catch (...) {
            failed = true;
        }
        if (failed) {
            AddLine(terminal, "Evaluation exception: " + variable->SetExpression);
            return -1;
        }
        if (!error.empty()) {
            AddLine(terminal, "Evaluation error(" + variable->SetExpression + "): " + error);
            return -1;
        }
    }

    const uint8_t valueType = LastValueType(variable->Oid);
    const std::string typeName(snmp::TypeName(valueType));
    if (!IsWritableType(valueType)) {
        AddLine(terminal, texts.NotWritableType + typeName + texts.OidCaption + variable->Oid);
        return -1;
    }
    std::string valueText;
    if (!WireValue(value, valueType, valueText)) {
        AddLine(terminal, texts.ValueDoesNotFit + NumberText(value) + texts.TypeCaption + typeName +
                              texts.OidCaption + variable->Oid);
        return -1;
    }

    snmp::TSnmpClient& client = *Client;
    PrepareClient();
    client.Query.Pdu.Type = snmp::PduSetRequest;
    client.Query.Community = SetCommunity; // SNMPv3 keeps the device's user and level
    client.Query.AddVariable(variable->Oid, valueText, valueType);
    AddLine(terminal, "SNMP SET " + variable->Oid + " " + typeName + ": " + valueText);
    if (!client.SendRequest()) {
        AddLine(terminal, texts.NoAnswer + std::to_string(client.ErrorCode()) + " (" +
                              client.ErrorText() + ")");
        NoteFailure(terminal);
        return CommandNotAnswered;
    }
    ConsecutiveTimeouts = 0;
    const snmp::TPdu& reply = client.Reply.Pdu;
    if (reply.ErrorStatus != snmp::ErrorStatusNoError) {
        AddLine(terminal,
                texts.AgentRefused + snmp::ErrorStatusText(reply.ErrorStatus, reply.ErrorIndex));
        return -1;
    }
    AddLine(terminal, texts.AgentAccepted);
    return 0;
}
