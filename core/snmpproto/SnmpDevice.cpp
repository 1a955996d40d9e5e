// The SNMP device: settings from its properties, and one request of its device type executed
// in each step of a poll.
#include "core/snmpproto/SnmpDevice.h"

#include "core/driver/PollContext.h"
#include "core/errors/TerminalData.h"
#include "core/snmpproto/DrvSnmpRequest.h"
#include "core/snmpproto/RequestConfiguration.h"
#include "core/snmpproto/SnmpProperty.h"
#include "core/snmpproto/SnmpProtocolTexts.h"
#include "platform/Ticks.h"
#include "snmp/ErrorStatus.h"
#include "snmp/SnmpClient.h"

#include <string>
#include <string_view>

namespace {

// The token of a poll step; it only travels through the connection's Pending.
constexpr const char* RequestToken = "REQ_OK";
// Before the first exchange of "normal" and "oids_table" requests.
constexpr uint32_t FirstExchangePauseMs = 10;

void AddLine(TTerminalDataClass* terminal, std::string_view line) {
    if (terminal != nullptr) {
        terminal->Add(line);
    }
}

} // namespace

// Each device has its own client; the property list is built with its defaults filled in before
// ApplyProperties reads it.
TSNMP_Device::TSNMP_Device() : Client(std::make_unique<snmp::TSnmpClient>()) {
    Properties.reset(CreatePropertyList());
}

TSNMP_Device::~TSNMP_Device() = default;

TDevicePropertyList* TSNMP_Device::CreatePropertyList() {
    auto* list = new TSNMP_Property();
    list->FillDefaults();
    return list;
}

void TSNMP_Device::ApplyProperties() {
    // The generic fields first; the SNMP fields below are read only when a property list exists.
    TDevice::ApplyProperties();
    if (!Properties) {
        return;
    }
    TDevicePropertyList& p = *Properties;
    RequestType = p.GetValue("RequestType", "default");
    GetCommunity = p.GetValue("GETCommunity", "tarnov");
    SetCommunity = p.GetValue("SETCommunity", "gemsolt");

    const std::string version = p.GetValue("SNMPVersion", "SNMPv2c");
    // Only the exact texts "SNMPv1" and "SNMPv3" change the version: any other text, e.g.
    // "snmpv1", gives SNMPv2c.
    Version = VersionV2c;
    if (version == "SNMPv1") {
        Version = VersionV1;
    } else if (version == "SNMPv3") {
        Version = VersionV3;
    }

    UserName = p.GetValue("SNMP_V3_UserName", "");
    Password = p.GetValue("SNMP_V3_Password", "");
    PrivacyPassword = p.GetValue("SNMPv3_Privacy_Password", "");

    const std::string flags = p.GetValue("SNMPv3_Flag", "NoAuthNoPriv");
    // Unknown texts leave 0, the noAuthNoPriv level.
    SecurityFlags = 0;
    if (flags == "AuthNoPriv") {
        SecurityFlags = 1;
    } else if (flags == "AuthPriv") {
        SecurityFlags = 2;
    }

    // The choice's index in the property's list; any other text leaves MD5 and DES.
    const std::string auth = p.GetValue("V3Auth", "AuthMD5");
    AuthMode = 0;
    // Exact comparison with each choice; when the text stands at index 3 of the list, AuthMode
    // becomes 3.
    for (size_t i = 0; i < SnmpAuthChoices().size(); ++i) {
        if (auth == SnmpAuthChoices()[i]) {
            AuthMode = uint8_t(i);
        }
    }

    const std::string priv = p.GetValue("V3Priv", "PrivDES");
    PrivMode = 0;
    for (size_t i = 0; i < SnmpPrivChoices().size(); ++i) {
        if (priv == SnmpPrivChoices()[i]) {
            PrivMode = uint8_t(i);
        }
    }
}

const TSNMPDeviceUnit* TSNMP_Device::FindDeviceType() const {
    // Null when no configuration is loaded or it has no type named RequestType.
    const TSNMPDeviceList* configuration = RequestConfiguration.get();
    return configuration != nullptr ? configuration->FindDeviceType(RequestType) : nullptr;
}

namespace {

// The socket of the calling thread, which every SNMP device it polls or commands uses in turn:
// sockets grow with the polling threads and their workers, not with the devices. It closes when
// the thread ends.
snmp::TTransport& ThreadTransport() {
    // thread_local: made on the thread's first SNMP call and destroyed when the thread ends.
    thread_local std::unique_ptr<snmp::TTransport> transport = snmp::CreateUdpTransport();
    return *transport;
}

// Lends the thread's socket to the client for one poll or command, also through an exception.
class TTransportLoan {
public:
    // Holds a reference to the owning pointer, not the client, so a device with no client is
    // skipped both on lending and on return.
    explicit TTransportLoan(std::unique_ptr<snmp::TSnmpClient>& client) : FClient(client) {
        if (FClient) {
            FClient->BorrowTransport(&ThreadTransport());
        }
    }
    // The destructor also runs when the base poll throws, so the client never keeps the socket of
    // a thread it no longer runs on.
    ~TTransportLoan() {
        if (FClient) {
            FClient->BorrowTransport(nullptr);
        }
    }
    TTransportLoan(const TTransportLoan&) = delete;
    TTransportLoan& operator=(const TTransportLoan&) = delete;

private:
    std::unique_ptr<snmp::TSnmpClient>& FClient;
};

} // namespace

bool TSNMP_Device::Poll(TDeviceList& devices, const TPollContext& context) {
    // The loan lasts for the whole base poll.
    TTransportLoan loan(Client);
    return TDevice::Poll(devices, context);
}

bool TSNMP_Device::ExecuteCommand(TDeviceList& devices, const TCommandRecord& command,
                                  uint8_t& status, const TPollContext& context) {
    TTransportLoan loan(Client);
    return TDevice::ExecuteCommand(devices, command, status, context);
}

void TSNMP_Device::BuildReadRequest(TVantorelixConnection& /*connection*/, int32_t step,
                                    TTerminalDataClass* terminal, std::string& data,
                                    bool& expectAnswer) {
    // Both outputs are reset first, so a missing device type or a step past the last request sends
    // nothing and waits for no answer.
    data.clear();
    expectAnswer = false;
    const TSNMPDeviceUnit* type = FindDeviceType();
    if (type == nullptr) {
        AddLine(terminal, SnmpProtocolTexts().NoRequestList);
        return;
    }
    // With three requests, steps 0, 1 and 2 get the token; step 3 gets empty data.
    if (step >= 0 && step < type->Requests.Count()) {
        data = RequestToken;
        expectAnswer = true;
    }
}

void TSNMP_Device::PrepareClient() {
    snmp::TSnmpClient& client = *Client;
    // Clearing both messages keeps variables and error-status of an earlier step out of this one.
    client.Query.Clear();
    client.Reply.Clear();
    snmp::TSnmpMessage& query = client.Query;
    query.Community = GetCommunity;
    query.Version = Version;
    query.UserName = UserName;
    query.AuthPassword = Password;
    query.PrivPassword = PrivacyPassword;
    // Codes out of range fall back to 0 instead of becoming enum values with no name.
    query.SecurityLevel = snmp::TSecurityLevel(SecurityFlags <= 2 ? SecurityFlags : 0);
    query.AuthProtocol = snmp::TAuthProtocol(AuthMode < SnmpAuthChoices().size() ? AuthMode : 0);
    query.PrivProtocol = snmp::TPrivProtocol(PrivMode < SnmpPrivChoices().size() ? PrivMode : 0);
    query.Pdu.Type = snmp::PduGetRequest;
    client.TargetHost = DeviceIPAddress;
    client.TargetPort = std::to_string(IPPort);
    // A negative time-out waits for nothing rather than for some 49 days.
    client.Timeout = TimeOut > 0 ? uint32_t(TimeOut) : 0;
}

int32_t TSNMP_Device::ParseReadAnswer(TVantorelixConnection& /*connection*/, int32_t step,
                                      const TPollContext& context, const std::string& /*answer*/,
                                      TTerminalDataClass* terminal) {
    const TSNMPDeviceUnit* type = FindDeviceType();
    // Item gives null for a step outside the list, which ends the step with -1.
    const TSNMPRequestItem* shared = type != nullptr ? type->Requests.Item(step) : nullptr;
    if (shared == nullptr) {
        return -1;
    }
    // The configuration is shared by all threads: this step works on its own copy.
    TSNMPRequestItem request(*shared);
    const TSnmpProtocolTexts& texts = SnmpProtocolTexts();
    snmp::TSnmpClient& client = *Client;
    PrepareClient();
    // Reset on the copy, so the shared configuration keeps no working values.
    request.ResetValues();

    switch (request.Kind) {
    case TSNMPRequestItem::KindNormal:
    case TSNMPRequestItem::KindOidsTable: {
        // "normal" asks for all its variables in one GET; "oids_table" first asks only for the
        // table size.
        const bool normal = request.Kind == TSNMPRequestItem::KindNormal;
        if (normal ? !request.BuildGetRequest(client.Query)
                   : !request.BuildSizeRequest(client.Query)) {
            AddLine(terminal, normal ? texts.RequestBufferError : texts.TableSizeReadError);
            return -1;
        }
        // Only these two kinds wait before their first exchange; "values_table" sends at once.
        platform::Sleep(FirstExchangePauseMs);
        // Exchange numbers keep split sizes apart per exchange: step 3 uses 6 for its first GET
        // and 7 for its rows.
        if (!SendQuery(step * 2, terminal)) {
            const int32_t code = client.ErrorCode();
            // A time-out gives -1 with no code line; any other client failure logs the code and
            // gives -13.
            if (code == snmp::ErrorTimedOut) {
                NoteFailure(terminal);
                return -1;
            }
            if (terminal != nullptr) {
                terminal->Add(texts.NotSnmpOrBadReply + std::to_string(code));
            }
            NoteFailure(terminal);
            return -13;
        }
        // A reply of any kind ends the run of time-outs that NoteFailure counts.
        ConsecutiveTimeouts = 0;
        // An error-status ends the step with 0 and delivers no value; AgentRefused has already
        // logged and reported it.
        if (AgentRefused(step, terminal, context)) {
            return 0;
        }
        if (!normal) {
            const int32_t code = ReadTable(request, step, terminal, context);
            if (code != 0) {
                // ReadTable's 1 (the agent refused the rows) becomes 0, like a refusal here;
                // negative codes pass up.
                return code < 0 ? code : 0;
            }
        }
        break;
    }
    case TSNMPRequestItem::KindValuesTable: {
        // Here the size request failing to build is a configuration error of the table.
        if (!request.BuildSizeRequest(client.Query)) {
            AddLine(terminal, texts.TableConfigError);
            return -1;
        }
        if (!SendQuery(step * 2, terminal)) {
            if (terminal != nullptr) {
                terminal->Add(texts.SnmpDataRequestError + std::to_string(client.ErrorCode()) +
                              texts.IndexCaption + std::to_string(client.Reply.Pdu.ErrorIndex));
            }
            NoteFailure(terminal);
            return -13;
        }
        ConsecutiveTimeouts = 0;
        if (AgentRefused(step, terminal, context)) {
            return 0;
        }
        const int32_t code = ReadTable(request, step, terminal, context);
        if (code != 0) {
            return code < 0 ? code : 0;
        }
        break;
    }
    default:
        return -1;
    }
    // A clean reply ends the step's error, so the same error-status later is reported again.
    ReportedErrors.erase(step);
    // The query the client now holds is the full list, the size variable and the rows for tables,
    // so replies are matched by position against it.
    ProcessReply(request, client.Query, client.Reply, terminal, context);
    return 0;
}

int32_t TSNMP_Device::ReadTable(const TSNMPRequestItem& request, int32_t step,
                                TTerminalDataClass* terminal, const TPollContext& context) {
    const TSnmpProtocolTexts& texts = SnmpProtocolTexts();
    snmp::TSnmpClient& client = *Client;
    // With the default -1, a missing or non-integer size and a size over MaxTableRows both give
    // -13.
    const int32_t rows = ReadTableSize(request.OidCounter, client.Reply, -1);
    if (rows == -1 || rows > TSNMPRequestItem::MaxTableRows) {
        AddLine(terminal, texts.ImpossibleTableSize);
        return -13;
    }
    // Zero, or a negative size other than -1, is no failure: the step takes the size reply as its
    // answer.
    if (rows <= 0) {
        return 0; // the size reply is the whole answer
    }
    // The rows go into the same query, after the size variable, so the second reply carries
    // the size first and the rows after it.
    if (!request.BuildTableRequest(rows, client.Query)) {
        AddLine(terminal, texts.TableRequestError);
        return -13;
    }
    // The rows' exchange is step * 2 + 1, so its split size is kept apart from the size request's.
    if (!SendQuery(step * 2 + 1, terminal)) {
        if (terminal != nullptr) {
            terminal->Add(texts.SnmpRequestError + std::to_string(client.ErrorCode()));
        }
        NoteFailure(terminal);
        return -13;
    }
    ConsecutiveTimeouts = 0;
    // 1 tells the caller the agent refused the rows, so nothing is delivered.
    return AgentRefused(step, terminal, context) ? 1 : 0;
}

bool TSNMP_Device::SendQuery(int32_t exchange, TTerminalDataClass* terminal) {
    snmp::TSnmpClient& client = *Client;
    const auto known = SplitLimits.find(exchange);
    // With no stored limit, or a limit of 0, the whole list goes out in one GET first.
    if (known == SplitLimits.end() || known->second <= 0) {
        // The usual case: one GET for the whole list.
        if (!client.SendRequest()) {
            return false;
        }
        // tooBig is split only when the query holds at least two variables; a single variable's
        // tooBig stays in the reply as the agent sent it.
        if (client.Reply.Pdu.ErrorStatus != snmp::ErrorStatusTooBig ||
            client.Query.Pdu.VarBinds.size() < 2) {
            return true;
        }
    }
    // operator[] adds 0 for an exchange not seen before; SendPart writes the size it falls back to
    // here, through the reference, for later polls.
    int32_t& limit = SplitLimits[exchange];
    // A copy, because each part overwrites the query's variable list.
    const std::vector<snmp::TVarBind> asked = client.Query.Pdu.VarBinds;
    std::vector<snmp::TVarBind> answered;
    answered.reserve(asked.size());
    const bool sent = SendPart(asked, 0, asked.size(), limit, answered, terminal);
    // The last part's status and index are saved before the query is restored.
    const int32_t status = client.Reply.Pdu.ErrorStatus;
    const int32_t index = client.Reply.Pdu.ErrorIndex;
    client.Query.Pdu.VarBinds = asked;
    // Only a clean end gets the joined variables; after an error-status the reply keeps the last
    // part's variables.
    if (sent && status == snmp::ErrorStatusNoError) {
        client.Reply.Pdu.VarBinds = std::move(answered);
    }
    client.Reply.Pdu.ErrorStatus = status;
    client.Reply.Pdu.ErrorIndex = index;
    return sent;
}

bool TSNMP_Device::SendPart(const std::vector<snmp::TVarBind>& asked, size_t begin, size_t end,
                            int32_t& limit, std::vector<snmp::TVarBind>& answered,
                            TTerminalDataClass* terminal) {
    snmp::TSnmpClient& client = *Client;
    const size_t count = end - begin;
    if (limit > 0 && count > size_t(limit)) {
        // The first half gets the odd one: 7 variables with limit 3 split into [0,4) and [4,7);
        // [0,4) splits again into [0,2) and [2,4), so the GETs carry 2, 2 and 3.
        const size_t middle = begin + (count + 1) / 2;
        if (!SendPart(asked, begin, middle, limit, answered, terminal)) {
            return false;
        }
        // An error-status in the first half ends the exchange: the request delivers nothing.
        return client.Reply.Pdu.ErrorStatus != snmp::ErrorStatusNoError ||
               SendPart(asked, middle, end, limit, answered, terminal);
    }
    client.Query.Pdu.VarBinds.assign(asked.begin() + std::ptrdiff_t(begin),
                                     asked.begin() + std::ptrdiff_t(end));
    if (!client.SendRequest()) {
        return false;
    }
    snmp::TPdu& reply = client.Reply.Pdu;
    if (reply.ErrorStatus == snmp::ErrorStatusTooBig && count > 1) {
        // The limit is shared by every part of the exchange: a tooBig on 7 variables sets 4, and
        // the same range is sent again in two halves.
        limit = int32_t((count + 1) / 2);
        if (terminal != nullptr) {
            terminal->Add(SnmpProtocolTexts().RequestSplit + std::to_string(limit));
        }
        return SendPart(asked, begin, end, limit, answered, terminal);
    }
    if (reply.ErrorStatus != snmp::ErrorStatusNoError) {
        if (reply.ErrorIndex > 0) {
            // A part's error-index counts from its own first variable: index 2 in a part starting
            // at 4 becomes 6.
            reply.ErrorIndex += int32_t(begin); // counted in the whole list
        }
        return true;
    }
    // Halves are sent first half first, so answered keeps the query's order.
    answered.insert(answered.end(), reply.VarBinds.begin(), reply.VarBinds.end());
    return true;
}

bool TSNMP_Device::AgentRefused(int32_t step, TTerminalDataClass* terminal,
                                const TPollContext& context) {
    const snmp::TPdu& reply = Client->Reply.Pdu;
    if (reply.ErrorStatus == snmp::ErrorStatusNoError) {
        return false;
    }
    const TSnmpProtocolTexts& texts = SnmpProtocolTexts();
    // When the status has no name its number is shown instead.
    const std::string_view name = snmp::ErrorStatusName(reply.ErrorStatus);
    const std::string line =
        texts.AgentErrorStatus +
        (name.empty() ? std::to_string(reply.ErrorStatus) : std::string(name)) +
        texts.IndexCaption + std::to_string(reply.ErrorIndex);
    AddLine(terminal, line);
    // Reported when it starts, not again on every poll while the agent keeps answering so.
    const auto reported = ReportedErrors.find(step);
    // A report only for a new status of this step, or one that differs from the last reported,
    // e.g. noSuchName then genErr reports both.
    if (reported == ReportedErrors.end() || reported->second != reply.ErrorStatus) {
        ReportedErrors[step] = reply.ErrorStatus;
        context.ReportText(-11, DeviceName + ": " + line);
    }
    return true;
}

void TSNMP_Device::NoteFailure(TTerminalDataClass* terminal) {
    const TSnmpProtocolTexts& texts = SnmpProtocolTexts();
    const snmp::TSnmpClient& client = *Client;
    const int32_t code = client.ErrorCode();
    // Two codes get their own line: port unreachable, and a value that could not be sent or
    // decoded when the client names the refused OID.
    if (code == snmp::ErrorPortUnreachable) {
        AddLine(terminal, texts.PortUnreachable);
    } else if (code == snmp::ErrorNotSentOrUndecodable && !client.RefusedOid().empty()) {
        if (terminal != nullptr) {
            terminal->Add(texts.MalformedValue + client.RefusedOid());
        }
    }
    // Any failure other than a time-out breaks the run.
    if (code != snmp::ErrorTimedOut) {
        ConsecutiveTimeouts = 0;
        return;
    }
    // An SNMPv3 agent that stays silent may have been replaced, or may have lost its boots and
    // drop everything as outside its window: after as many time-outs as the link may miss, the
    // next request starts with a new discovery.
    if (++ConsecutiveTimeouts >= int64_t(RetryCount) + 1 && Version == VersionV3) {
        Client->ForgetEngine();
        ConsecutiveTimeouts = 0;
    }
}
