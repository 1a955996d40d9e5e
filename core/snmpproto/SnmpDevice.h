// TSNMP_Device: the device class of the SNMP driver. Each poll step executes one request of the
// device's type (RequestType) with the device's SNMP client and queues the converted values.
#pragma once

#include "core/driver/Device.h"
#include "core/driver/TagLookup.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace snmp {
class TSnmpClient;
struct TSnmpMessage;
struct TVarBind;
} // namespace snmp

class TSNMPRequestItem;
class TSNMPDeviceUnit;

// How a poll runs: BuildReadRequest yields the token "REQ_OK" for every step that has a request
// of the device type; the connection hands it back and ParseReadAnswer does the real work:
// one GET of all variables ("normal"), or the table size and then the size with all rows in
// one second GET ("values_table", "oids_table"). Integer values (INTEGER, Counter32, Gauge32,
// TimeTicks) of variables that have a tag go through the variable's expression and are queued
// for (RoutingPrefix, DeviceAddress, variable's tag address).
//
// The request configuration is shared by every polling thread and never changed: each step
// works on its own copy of the request, which holds the variables' working values.
//
// Commands: the command's only step carries the token "SET_OK" through the connection, and
// its answer's parser sends one SET of the OID of the "normal" request variable whose vx_address
// is the command's address: the commanded value with the tag's inversion and scale undone, then
// through the variable's set_expression, rounded half away from zero, in the type the agent
// last gave that OID in a GET reply (INTEGER before any). SETCommunity for SNMPv1 and SNMPv2c,
// the device's user and level for SNMPv3. No such variable, a read expression without a set
// expression, a type that cannot be written or a value that does not fit it reject the command
// without sending anything; an agent's error-status rejects it; no reply leaves it unanswered.
class TSNMP_Device : public TDevice {
public:
    enum : uint8_t { VersionV1 = 0, VersionV2c = 1, VersionV3 = 3 };

    TSNMP_Device();
    ~TSNMP_Device() override;

    // A TSNMP_Property with its defaults.
    TDevicePropertyList* CreatePropertyList() override;
    // The generic fields, then the SNMP fields (exact names; unknown texts keep the first code).
    void ApplyProperties() override;

    void BuildReadRequest(TVantorelixConnection& connection, int32_t step,
                          TTerminalDataClass* terminal, std::string& data,
                          bool& expectAnswer) override;
    // 0 success; -1 no request for the step, a configuration error, or no reply in time to the
    // first exchange of a "normal" or "oids_table" request; -13 any other SNMP failure.
    int32_t ParseReadAnswer(TVantorelixConnection& connection, int32_t step,
                            const TPollContext& context, const std::string& answer,
                            TTerminalDataClass* terminal) override;
    // The poll or command of the base, with the client's exchanges on the calling thread's
    // socket: a device holds no socket of its own.
    bool Poll(TDeviceList& devices, const TPollContext& context) override;
    bool ExecuteCommand(TDeviceList& devices, const TCommandRecord& command, uint8_t& status,
                        const TPollContext& context) override;

    // Step 0: the token; no further step.
    void BuildCommandMessage(TVantorelixConnection& connection, int32_t step,
                             const TCommandRecord& command, const TPollContext& context,
                             TTerminalDataClass* terminal, std::string& data,
                             bool& expectAnswer) override;
    // The SET: 0 when the agent took it, -1 when the command cannot be sent or the agent
    // refused it, CommandNotAnswered when no reply came.
    int32_t ParseCommandAnswer(TVantorelixConnection& connection, int32_t step,
                               const TCommandRecord& command, const TPollContext& context,
                               const std::string& answer, TTerminalDataClass* terminal) override;

    // INTEGER, Gauge32 (Unsigned32) and TimeTicks.
    static bool IsWritableType(uint8_t type);
    // A commanded tag value as the device holds it: inverted when the tag inverts (0 becomes 1,
    // anything else 0), then multiplied by the tag's scale when that is not 0.
    static double CommandValueForDevice(double value, double scale, bool invert);
    // The value rounded half away from zero as the decimal text of a writable type; false for
    // another type, a value that is not finite or one outside the type's range.
    static bool WireValue(double value, uint8_t type, std::string& text);
    // The type the agent last gave this OID in a GET reply; INTEGER when it never answered it.
    uint8_t LastValueType(const std::string& oid) const;

    // Converts and queues the values of a reply to the query that the client still holds.
    // A reply variable is taken only when its OID is the one asked at its position.
    bool ProcessReply(TSNMPRequestItem& request, const snmp::TSnmpMessage& query,
                      const snmp::TSnmpMessage& reply, TTerminalDataClass* terminal,
                      const TPollContext& context);
    // The value of the last reply variable with this OID when it is of an integer type and
    // reads as a signed 32-bit number; def otherwise.
    static int32_t ReadTableSize(const std::string& oid, const snmp::TSnmpMessage& reply,
                                 int32_t def);
    // Variable k of the request: CurrentValue := valueText; when the context's look-up has a
    // tag for it (its record read from the context's channel) and the type is an integer type,
    // the value (16-bit sign rule, expression) is queued. False when nothing was queued.
    bool ConvertValue(TSNMPRequestItem& request, int32_t k, TTerminalDataClass* terminal,
                      const TPollContext& context, const std::string& valueText, uint8_t valueType);
    // A value as the expression's "%VALUE%" text: an integral value as plain decimal digits
    // (never an exponent), any other in fixed notation; the evaluator reads it back as exactly
    // that value.
    static std::string ValueText(float value);

    std::string RequestType;
    std::string GetCommunity = "tarnov";
    std::string SetCommunity = "gemsolt"; // of the SET requests (commands), SNMPv1 and SNMPv2c
    uint8_t Version = VersionV1;
    std::string UserName;
    std::string Password;
    std::string PrivacyPassword;
    uint8_t SecurityFlags = 0; // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
    uint8_t AuthMode = 0;      // 0 MD5, 1 SHA-1, 2..5 SHA-224, SHA-256, SHA-384, SHA-512
    // 0 DES, 1 triple DES, 2 AES, 3 AES-192, 4 AES-256, 5 AES-192 and 6 AES-256 with the
    // Reeder key extension
    uint8_t PrivMode = 0;
    std::unique_ptr<snmp::TSnmpClient> Client;

private:
    // The device type named by RequestType in the loaded configuration, or null.
    const TSNMPDeviceUnit* FindDeviceType() const;
    // Clears both messages and sets the device's settings on the query and the target.
    void PrepareClient();
    // The size exchange's reply is in the client: asks for the rows. 0 or a negative code; 1
    // when the agent refused the rows with an error-status (nothing is delivered).
    int32_t ReadTable(const TSNMPRequestItem& request, int32_t step, TTerminalDataClass* terminal,
                      const TPollContext& context);
    // The client failed: the terminal line of its detail when it says more than the code, and
    // the count of consecutive time-outs after which an SNMPv3 engine is discovered again.
    void NoteFailure(TTerminalDataClass* terminal);
    // Sends the query the client holds as exchange `exchange` of the poll (step * 2 for the first
    // GET of a step, + 1 for a table's rows). An agent that answers tooBig gets the variable list
    // in two halves, each halved again while it answers tooBig, down to one variable a GET; the
    // size that worked is kept for the following polls. The replies' variables are joined in
    // query order, and the query is restored whole, as if one GET had asked for everything.
    // False when the client failed; an agent's error-status other than tooBig stops the
    // exchange and stays in the reply (its index counted in the whole list).
    bool SendQuery(int32_t exchange, TTerminalDataClass* terminal);
    bool SendPart(const std::vector<snmp::TVarBind>& asked, size_t begin, size_t end,
                  int32_t& limit, std::vector<snmp::TVarBind>& answered,
                  TTerminalDataClass* terminal);
    // After a reply: when it carries an agent's error-status, the terminal line naming it and,
    // when this request's error is new, a report; true then (the request delivers nothing).
    // A clean reply ends the request's error, so a later one is reported again.
    bool AgentRefused(int32_t step, TTerminalDataClass* terminal, const TPollContext& context);

    // The tag that receives the values of one of the device's tag addresses, as the context's
    // look-up has it: looked up once for each address, and again after the look-up, its stamp,
    // RoutingPrefix or DeviceAddress changed. Not resolved (stamp 0) without a look-up.
    TResolvedTag ResolveTag(const TPollContext& context, int32_t address);

    // A GET reply gave this type for this OID (canonical text).
    void NoteValueType(const std::string& oid, uint8_t type);

    int32_t ConsecutiveTimeouts = 0;
    // By canonical OID: the type of the last value each variable of a GET reply had.
    std::map<std::string, uint8_t> ValueTypes;
    // Per exchange of a poll (see SendQuery): most variables one GET may ask; absent or 0 for all.
    std::map<int32_t, int32_t> SplitLimits;
    // Per request step: the agent's error-status already reported (absent while it answers).
    std::map<int32_t, int32_t> ReportedErrors;
    // ResolveTag's results by tag address, and what they were resolved for.
    std::unordered_map<int32_t, TResolvedTag> ResolvedTags;
    const TTagLookup* ResolvedIn = nullptr;
    uint64_t ResolvedStamp = 0;
    std::string ResolvedPrefix;
    int32_t ResolvedDevice = 0;
};
