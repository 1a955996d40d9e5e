// The client's exchange loop and the community-based (SNMPv1, SNMPv2c) request.
#include "snmp/SnmpClient.h"

#include "platform/Ticks.h"

namespace snmp {

// Returns the first variable whose OID text is exactly equal, or null. The pointer is into
// Pdu.VarBinds and lasts only until that vector changes.
const TVarBind* TSnmpMessage::FindVariable(std::string_view oid) const {
    for (const TVarBind& vb : Pdu.VarBinds) {
        if (vb.Oid == oid) {
            return &vb;
        }
    }
    return nullptr;
}

// The variable list is emptied with clear, which keeps the vector's capacity.
void TSnmpMessage::Clear() {
    Version = SnmpVersion1;
    Community.clear();
    UserName.clear();
    AuthPassword.clear();
    PrivPassword.clear();
    SecurityLevel = TSecurityLevel::NoAuthNoPriv;
    AuthProtocol = TAuthProtocol::Md5;
    PrivProtocol = TPrivProtocol::Des;
    ContextName.clear();
    Pdu.Type = PduGetRequest;
    Pdu.RequestId = 0;
    Pdu.ErrorStatus = 0;
    Pdu.ErrorIndex = 0;
    Pdu.VarBinds.clear();
}

std::string ErrorCodeText(int32_t code) {
    switch (code) {
    case ErrorNotSentOrUndecodable:
        return "request not sent or reply not decodable";
    case ErrorNetworkUnreachable:
        return "network unreachable";
    case ErrorConnectionReset:
        return "connection reset by the target";
    case ErrorTimedOut:
        return "no reply within the time-out";
    case ErrorPortUnreachable:
        return "the host answered that no agent listens on the port (ICMP port unreachable)";
    case ErrorHostUnreachable:
        return "host unreachable";
    case ErrorSocket:
        return "socket error";
    case ErrorUnknownUser:
        return "unknown user name";
    case ErrorAuthenticationFailed:
        return "authentication failure (wrong password or digest)";
    case ErrorUnsupportedSecurityLevel:
        return "security level not supported for this user";
    case ErrorNotInTimeWindow:
        return "message not in the agent's time window";
    case ErrorUnknownEngineId:
        return "unknown engine id";
    case ErrorDecryption:
        return "decryption error (wrong privacy password or protocol)";
    case ErrorReport:
        return "the agent answered with a report";
    case ErrorCrypto:
        return "cryptographic library failure";
    default:
        return "error " + std::to_string(code);
    }
}

// Always returns false, so callers can write return Fail(...). The refused OID survives only with
// ErrorNotSentOrUndecodable, and then its message replaces text. Example: "the value of
// 1.3.6.1.2.1.1.3.0 is malformed or does not fit its type". Empty text falls back to
// ErrorCodeText.
bool TSnmpClient::Fail(int32_t code, std::string text) {
    Reply.Clear();
    if (code != ErrorNotSentOrUndecodable) {
        LastRefusedOid.clear();
    } else if (!LastRefusedOid.empty()) {
        text = "the value of " + LastRefusedOid + " is malformed or does not fit its type";
    }
    LastError = code;
    LastErrorText = text.empty() ? ErrorCodeText(code) : std::move(text);
    return false;
}

int32_t TSnmpClient::NextRequestId() {
    // Once the counter reaches INT32_MAX - 1 the next id is 1, so the increment never overflows.
    RequestCounter = RequestCounter >= INT32_MAX - 1 ? 1 : RequestCounter + 1;
    return RequestCounter;
}

// Sends one datagram and waits until the judge accepts or fails a datagram from the target, or
// the time-out ends. Datagrams from elsewhere, and those the judge drops, are ignored, so a late
// reply to an earlier request is never taken. When the time-out ends after the judge refused
// something, the reason of the last refusal is the result rather than the plain time-out.
int32_t TSnmpClient::Exchange(std::string_view request, TJudgeRef judge) {
    // Returns 0 or a positive error code: a non-zero send result is returned unchanged, and -1
    // marks an accepted reply.
    int32_t sent = ActiveTransport().Send(Target, reinterpret_cast<const uint8_t*>(request.data()),
                                          request.size());
    if (sent != 0) {
        return sent;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(Timeout);
    std::optional<int32_t> refusal;
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        // Rounded up, so the first wait is the whole time-out and the transport need not
        // change its setting from one exchange to the next.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        size_t size = 0;
        TEndpoint from;
        // Never asks the transport to wait less than 1 ms.
        int32_t received = ActiveTransport().Receive(ReceiveBuffer.data(), ReceiveBuffer.size(),
                                                     size, from, uint32_t(left < 1 ? 1 : left));
        // A receive time-out ends the loop, so any refusal recorded earlier becomes the result.
        if (received == ErrorTimedOut) {
            break;
        }
        if (received != 0) {
            return received;
        }
        // Datagrams from another endpoint, and empty ones, never reach the judge.
        if (!(from == Target) || size == 0) {
            continue;
        }
        TJudgement judgement =
            judge.Call(judge.Object,
                       std::string_view(reinterpret_cast<const char*>(ReceiveBuffer.data()), size));
        if (judgement.Verdict == TVerdict::Accept) {
            return -1;
        }
        if (judgement.Verdict == TVerdict::Fail) {
            // A failure verdict without a code reports ErrorNotSentOrUndecodable.
            return judgement.Code.value_or(ErrorNotSentOrUndecodable);
        }
        // Only a drop that carries a code is recorded; a later drop without one keeps the earlier
        // reason.
        if (judgement.Code) {
            refusal = judgement.Code;
        }
    }
    return refusal.value_or(ErrorTimedOut);
}

// Clears the error, prepares Reply, resolves the target, checks the version, then sends with
// SendV3 for version 3 and SendCommunity otherwise. Any failure leaves its code in LastError.
bool TSnmpClient::SendRequest() {
    LastError = 0;
    LastErrorText.clear();
    // The reply's variables stay allocated for the decoder to overwrite; a failure clears them.
    std::vector<TVarBind> storage = std::move(Reply.Pdu.VarBinds);
    Reply.Clear();
    Reply.Pdu.VarBinds = std::move(storage);
    LastRefusedOid.clear();
    if (!ResolveTarget()) {
        return false;
    }
    if (Query.Version != SnmpVersion1 && Query.Version != SnmpVersion2c &&
        Query.Version != SnmpVersion3) {
        return Fail(ErrorNotSentOrUndecodable,
                    "unsupported SNMP version code " + std::to_string(Query.Version));
    }
    const bool sent = Query.Version == SnmpVersion3 ? SendV3() : SendCommunity();
    if (sent) {
        LastRefusedOid.clear(); // a refused datagram before the answer is no failure
    }
    return sent;
}

bool TSnmpClient::ResolveTarget() {
    const bool same = ResolutionDone && TargetHost == ResolvedHost && TargetPort == ResolvedPort;
    // A previous lookup is reused while the host and port are unchanged, if the host is numeric or
    // the lookup is younger than ResolutionLifetimeMs. A cached failure is reported again, marked
    // "(not resolved)", without a new lookup.
    if (same && (ResolvedNumeric || platform::TicksSince(ResolvedAt) < ResolutionLifetimeMs)) {
        if (ResolutionFailed) {
            return Fail(ErrorNotSentOrUndecodable,
                        "invalid target '" + TargetHost + ":" + TargetPort + "' (not resolved)");
        }
        return true;
    }
    TEndpoint endpoint;
    const bool resolved = ActiveTransport().Resolve(TargetHost, TargetPort, endpoint);
    ResolutionDone = true;
    ResolvedHost = TargetHost;
    ResolvedPort = TargetPort;
    ResolvedNumeric = IsNumericHost(TargetHost);
    ResolvedAt = platform::GetTickCount();
    ResolutionFailed = !resolved;
    // On failure Target keeps its previous endpoint; only the cache fields record the failed
    // attempt.
    if (!resolved) {
        return Fail(ErrorNotSentOrUndecodable,
                    "invalid target '" + TargetHost + ":" + TargetPort + "'");
    }
    Target = endpoint;
    return true;
}

bool TSnmpClient::SendCommunity() {
    // Each send takes a fresh request id, so the judge refuses a late reply to an earlier request.
    Query.Pdu.RequestId = NextRequestId();
    if (!EncodeCommunityMessage(Query.Version, Query.Community, Query.Pdu, SendBuffer)) {
        return Fail(ErrorNotSentOrUndecodable, "the query holds an invalid OID or value");
    }
    int32_t version = 0;
    // Each datagram is decoded straight into Reply. A decode failure is a drop with
    // ErrorNotSentOrUndecodable and records the refused OID, so a later time-out reports that
    // reason. A well-formed message with another version, community, PDU type or request id is
    // dropped silently.
    auto judge = [&](std::string_view datagram) {
        TJudgement judgement;
        std::string refusedOid;
        if (!DecodeCommunityMessage(datagram, version, Reply.Community, Reply.Pdu, &refusedOid)) {
            LastRefusedOid = std::move(refusedOid);
            judgement.Code = ErrorNotSentOrUndecodable;
            return judgement;
        }
        if (version == Query.Version && Reply.Community == Query.Community &&
            Reply.Pdu.Type == PduResponse && Reply.Pdu.RequestId == Query.Pdu.RequestId) {
            judgement.Verdict = TVerdict::Accept;
        }
        return judgement;
    };
    int32_t result = Exchange(SendBuffer, judge);
    // Any result other than -1 is an error code. The reply decoded last may not be the accepted
    // one, so it is cleared.
    if (result != -1) {
        Reply.Clear();
        return Fail(result, result == ErrorNotSentOrUndecodable
                                ? "the agent's reply could not be decoded"
                                : std::string());
    }
    // version holds what the judge decoded last, which on success is the accepted reply.
    Reply.Version = version;
    return true;
}

} // namespace snmp
