// The SNMP device's reply processing: table size, the search of "oids_table" requests, and the
// conversion of integer values through the 16-bit sign rule and the variable's expression.
#include "core/snmpproto/SnmpDevice.h"

#include "core/driver/PollContext.h"
#include "core/driver/ReceiveVariables.h"
#include "core/driver/TagLookup.h"
#include "core/errors/TerminalData.h"
#include "core/eval/Evaluations.h"
#include "core/eval/ValuePlaceholder.h"
#include "core/intercom/IntercomInterface.h"
#include "core/snmpproto/DrvSnmpRequest.h"
#include "core/xml/TextValues.h"
#include "snmp/Oid.h"
#include "snmp/SnmpClient.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

bool IsIntegerType(uint8_t type) {
    return type == snmp::TagInteger || type == snmp::TagCounter32 || type == snmp::TagGauge32 ||
           type == snmp::TagTimeTicks;
}

// Whether two OID texts name the same object: the client writes reply OIDs in canonical form,
// the query may hold them as a template produced them (leading zeros, a leading dot).
bool SameOid(std::string_view asked, std::string_view answered) {
    if (asked == answered) {
        return true;
    }
    std::string canonical;
    return snmp::NormaliseOid(asked, canonical) && canonical == answered;
}

// The whole text as a decimal number.
bool ReadDecimal(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// A number text of the configuration (the default value): blanks around it allowed, "." or ","
// as the decimal separator; 0 when it is not a number.
float NumberOrZero(std::string_view text) {
    TEvalValue parsed;
    double value = 0;
    std::string error;
    if (!ParseNumberText(text, parsed) || !ValueToDouble(parsed, value, error) ||
        !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return 0;
    }
    return float(value);
}

enum class TOutcome {
    Value,     // value holds the result
    Error,     // the formula failed (error holds the message) or gave Null
    Exception, // the result cannot be a tag value (a text that is no number, out of range)
};

TOutcome Evaluate(const std::string& formula, float& value, std::string& error) {
    try {
        TEvaluation evaluation;
        const TEvalValue result = evaluation.Evaluation(formula, error);
        if (!error.empty() || result.IsNull()) {
            return TOutcome::Error;
        }
        double converted = 0;
        std::string conversionError;
        if (!ValueToDouble(result, converted, conversionError) || !std::isfinite(converted) ||
            std::fabs(converted) > std::numeric_limits<float>::max()) {
            return TOutcome::Exception;
        }
        value = float(converted);
        return TOutcome::Value;
    } catch (...) {
        return TOutcome::Exception;
    }
}

} // namespace

std::string TSNMP_Device::ValueText(float value) {
    char buffer[64];
    std::to_chars_result result{};
    const double number = double(value);
    // Every integral float below 2^63 is exactly an int64; a general format with limited digits
    // would write large ones with an exponent, which the evaluator does not read as one number.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18) {
        result = std::to_chars(buffer, buffer + sizeof(buffer), int64_t(number));
    } else {
        result = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed);
    }
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

int32_t TSNMP_Device::ReadTableSize(const std::string& oid, const snmp::TSnmpMessage& reply,
                                    int32_t def) {
    const snmp::TVarBind* found = nullptr;
    for (const snmp::TVarBind& variable : reply.Pdu.VarBinds) {
        if (SameOid(oid, variable.Oid)) {
            found = &variable;
        }
    }
    int32_t value = def;
    if (found == nullptr || !IsIntegerType(found->Type) || !TryTextToInt32(found->Value, value)) {
        return def;
    }
    return value;
}

bool TSNMP_Device::ProcessReply(TSNMPRequestItem& request, const snmp::TSnmpMessage& query,
                                const snmp::TSnmpMessage& reply, TTerminalDataClass* terminal,
                                const TPollContext& context) {
    const std::vector<snmp::TVarBind>& asked = query.Pdu.VarBinds;
    const std::vector<snmp::TVarBind>& answered = reply.Pdu.VarBinds;
    // A reply that names other objects than were asked for is not this request's answer; its
    // values would reach the wrong tags, so only variables answered in place are taken.
    auto inPlace = [&](size_t k) {
        return k < asked.size() && SameOid(asked[k].Oid, answered[k].Oid);
    };

    if (request.Kind == TSNMPRequestItem::KindOidsTable) {
        for (size_t k = 0; k < answered.size(); ++k) {
            // An exception or empty value names no OID (it would find a variable without one).
            if (!inPlace(k) || answered[k].Value.empty()) {
                continue;
            }
            if (TRequestItemStruct* variable = request.Items.FindByOid(answered[k].Value)) {
                // assign, not = "1": GCC 12 warns falsely (-Wrestrict) on the latter here.
                variable->CurrentValue.assign(1, '1');
            }
        }
        for (int32_t i = 0; i < request.Items.Count(); ++i) {
            const TRequestItemStruct* variable = request.Items.Item(i);
            int32_t value = 0;
            if (!TryTextToInt32(variable->CurrentValue, value)) {
                value = 0;
            }
            AddReceived(context.Received, RoutingPrefix, DeviceAddress, float(value), "",
                        variable->TsAddress, ResolveTag(context, variable->TsAddress));
        }
        return true;
    }

    for (size_t k = 0; k < answered.size() && k < size_t(request.Items.Count()); ++k) {
        if (inPlace(k)) {
            if (request.Kind == TSNMPRequestItem::KindNormal) {
                NoteValueType(answered[k].Oid, answered[k].Type); // what a command will send
            }
            ConvertValue(request, int32_t(k), terminal, context, answered[k].Value,
                         answered[k].Type);
        }
    }
    return true;
}

bool TSNMP_Device::ConvertValue(TSNMPRequestItem& request, int32_t k, TTerminalDataClass* terminal,
                                const TPollContext& context, const std::string& valueText,
                                uint8_t valueType) {
    TRequestItemStruct* variable = request.Items.Item(k);
    if (variable == nullptr) {
        return false;
    }
    variable->CurrentValue = valueText;

    // Only values that have a tag are converted; the tag's bounds decide the sign rule.
    const TResolvedTag tag = ResolveTag(context, variable->TsAddress);
    TIntercomInterface* channel = context.Channel;
    float bound1 = 0;
    float bound2 = 0;
    if (tag.StaticIndex < 0 || channel == nullptr || !channel->IsMapped() ||
        !channel->StaticTags.GetBounds(tag.StaticIndex, bound1, bound2)) {
        return false;
    }
    double number = 0;
    if (!IsIntegerType(valueType) || !ReadDecimal(valueText, number)) {
        return false;
    }
    float value = float(number); // above 2^24 only 24 significant bits stay

    // A tag with a negative bound holds a signed 16-bit quantity that the device sends as an
    // unsigned one: 65535 is -1.
    if (valueType == snmp::TagInteger && (bound1 < 0 || bound2 < 0)) {
        const int64_t whole = std::llround(double(value));
        value = float(int16_t(uint16_t(uint64_t(whole) & 0xFFFF)));
    }

    if (!variable->Expression.empty()) {
        std::string error;
        switch (Evaluate(ReplaceValuePlaceholder(variable->Expression, ValueText(value)), value,
                         error)) {
        case TOutcome::Value:
            break;
        case TOutcome::Error:
            value = NumberOrZero(variable->DefValue);
            if (terminal != nullptr) {
                terminal->Add("Evaluation error(" + variable->Expression + "): " + error);
            }
            break;
        case TOutcome::Exception:
            value = NumberOrZero(variable->DefValue);
            if (terminal != nullptr) {
                terminal->Add("Evaluation exception: " + variable->Expression);
            }
            break;
        }
    }

    return AddReceived(context.Received, RoutingPrefix, DeviceAddress, value, "",
                       variable->TsAddress, tag);
}

TResolvedTag TSNMP_Device::ResolveTag(const TPollContext& context, int32_t address) {
    TTagLookup* tags = context.Tags;
    if (tags == nullptr) {
        return TResolvedTag{};
    }
    const uint64_t stamp = tags->Stamp();
    if (tags != ResolvedIn || stamp != ResolvedStamp || DeviceAddress != ResolvedDevice ||
        RoutingPrefix != ResolvedPrefix) {
        ResolvedTags.clear();
        ResolvedIn = tags;
        ResolvedStamp = stamp;
        ResolvedDevice = DeviceAddress;
        ResolvedPrefix = RoutingPrefix;
    }
    const auto known = ResolvedTags.find(address);
    if (known != ResolvedTags.end()) {
        return known->second;
    }
    const TResolvedTag resolved = tags->Resolve(RoutingPrefix, DeviceAddress, address, "");
    ResolvedTags.emplace(address, resolved);
    return resolved;
}
