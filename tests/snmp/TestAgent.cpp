// The misbehaving test agent.
#include "tests/snmp/TestAgent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "snmp/Crypto.h"
#include "snmp/MessageV3.h"
#include "snmp/Usm.h"

using namespace snmp;

namespace snmptest {

namespace {

int BindLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// HMAC with the user's hash, cut to AuthParametersSize bytes, the length of the authentication
// parameters field.
std::string Digest(TAuthProtocol auth, const std::string& key, const std::string& message) {
    std::string out;
    crypto::Hmac(AuthHash(auth), key, message, out);
    return out.substr(0, AuthParametersSize);
}

} // namespace

// Three values answer without any setup; the integer uses the first OID and value of FixedOids.
TTestAgent::TTestAgent() {
    SetValue("1.3.6.1.2.1.1.5.0", TagOctetString, "test-agent");
    SetValue("1.3.6.1.2.1.1.3.0", TagTimeTicks, "4242");
    SetValue("1.3.6.1.4.1.99999.1.1.0", TagInteger, "-42");
}

TTestAgent::~TTestAgent() {
    Stop();
}

// Lock guards the maps because Answer reads them on the Run thread.
void TTestAgent::SetValue(const std::string& oid, uint8_t type, const std::string& value) {
    std::lock_guard<std::mutex> guard(Lock);
    Values[oid] = {type, value};
}

// A raw value wins over Values for the same OID. Its content goes out under the given tag type.
void TTestAgent::SetRawValue(const std::string& oid, uint8_t type, const std::string& content) {
    std::lock_guard<std::mutex> guard(Lock);
    RawValues[oid] = {type, content};
}

// Searches the encoding for tag 0x04, a single length byte and the content, then rewrites the tag
// of the first match. For example, content "\x01" with type 0x02 turns 04 01 01 into 02 01 01. A
// single length byte is the BER form for content shorter than 128 bytes.
void TTestAgent::PatchRawValues(const TPdu& pdu, std::string& encoded) {
    std::lock_guard<std::mutex> guard(Lock);
    for (const TVarBind& vb : pdu.VarBinds) {
        auto it = RawValues.find(vb.Oid);
        if (it == RawValues.end()) {
            continue;
        }
        // Answer wrote the content as an OCTET STRING; only the tag changes.
        const std::string& content = it->second.second;
        std::string written = std::string(1, char(TagOctetString)) + char(content.size()) + content;
        size_t at = encoded.find(written);
        if (at != std::string::npos) {
            encoded[at] = char(it->second.first);
        }
    }
}

// Derives the keys from the passwords and EngineId before the thread starts. The privacy key also
// uses the authentication hash. OtherSocket exists only to reply from a second port.
bool TTestAgent::Start(const TTestAgentUser& user) {
    User = user;
    uint16_t otherPort = 0;
    Socket = BindLoopback(PortNumber);
    OtherSocket = BindLoopback(otherPort);
    if (Socket < 0 || OtherSocket < 0) {
        return false;
    }
    if (User.Level != TSecurityLevel::NoAuthNoPriv) {
        crypto::THash hash = AuthHash(User.Auth);
        std::string ku;
        if (!PasswordToKey(hash, User.AuthPassword, ku) ||
            !LocalizeKey(hash, ku, EngineId, AuthKey)) {
            return false;
        }
        if (User.Level == TSecurityLevel::AuthPriv &&
            (!PasswordToKey(hash, User.PrivPassword, ku) ||
             !LocalizePrivacyKey(hash, User.Priv, ku, EngineId, PrivKey))) {
            return false;
        }
    }
    // Started is engine time zero for EngineTime.
    Started = std::chrono::steady_clock::now();
    Stopping = false;
    Thread = std::thread([this] { Run(); });
    return true;
}

// Run checks Stopping at least every 50 ms, so join returns soon. Sockets are closed only after
// join, so Run never polls a closed descriptor. A second call does nothing more.
void TTestAgent::Stop() {
    Stopping = true;
    if (Thread.joinable()) {
        Thread.join();
    }
    for (int* fd : {&Socket, &OtherSocket}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// For example, 10 s after Start with TimeOffset -5 gives 5.
int32_t TTestAgent::EngineTime() const {
    return int32_t(std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - Started)
                       .count()) +
           TimeOffset;
}

void TTestAgent::Run() {
    // 64 KiB holds any UDP datagram.
    std::string buffer(65536, '\0');
    while (!Stopping) {
        pollfd pfd{Socket, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        ssize_t got = ::recvfrom(Socket, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&peer), &len);
        if (got > 0) {
            // Counts every datagram received, including those later dropped without a reply.
            ++Requests;
            Handle(buffer.substr(0, size_t(got)), &peer);
        }
    }
}

std::vector<size_t> TTestAgent::RequestSizes() {
    std::lock_guard<std::mutex> guard(Lock);
    return Sizes;
}

void TTestAgent::ClearRequestSizes() {
    std::lock_guard<std::mutex> guard(Lock);
    Sizes.clear();
}

// Records the request's variable count first. More than MaxVariables (when positive) gives tooBig
// with index 0: v1 keeps the variables, v2c and v3 get none. A non-zero ForceErrorStatus answers
// that error at index 1 with the variables as sent. Otherwise each variable is looked up in
// RawValues, then Values, and falls back to noSuchObject.
void TTestAgent::Answer(TPdu& pdu, int32_t version) {
    std::lock_guard<std::mutex> guard(Lock);
    Sizes.push_back(pdu.VarBinds.size());
    pdu.Type = PduResponse;
    const int32_t most = MaxVariables;
    if (most > 0 && pdu.VarBinds.size() > size_t(most)) {
        pdu.ErrorStatus = 1; // tooBig
        pdu.ErrorIndex = 0;
        if (version != SnmpVersion1) {
            pdu.VarBinds.clear();
        }
        return;
    }
    if (ForceErrorStatus != 0) {
        pdu.ErrorStatus = ForceErrorStatus;
        pdu.ErrorIndex = 1;
        return;
    }
    for (TVarBind& vb : pdu.VarBinds) {
        auto raw = RawValues.find(vb.Oid);
        if (raw != RawValues.end()) {
            // Raw content is encoded as an OCTET STRING so the encoder takes it; PatchRawValues
            // swaps the tag afterwards.
            vb.Type = TagOctetString;
            vb.Value = raw->second.second;
            continue;
        }
        auto it = Values.find(vb.Oid);
        if (it != Values.end()) {
            vb.Type = it->second.first;
            vb.Value = it->second.second;
        } else {
            vb.Type = TagNoSuchObject;
            vb.Value.clear();
        }
    }
}

// No reply when decoding fails or the community differs. first and requestId are handed back to
// Handle.
bool TTestAgent::HandleCommunity(const std::string& datagram, std::string& reply,
                                 std::string& first, int32_t& requestId) {
    int32_t version = 0;
    std::string community;
    TPdu pdu;
    if (!DecodeCommunityMessage(datagram, version, community, pdu) || community != Community) {
        return false;
    }
    first = pdu.VarBinds.empty() ? "" : pdu.VarBinds[0].Oid;
    requestId = pdu.RequestId;
    Answer(pdu, version);
    if (first == misbehave::WrongRequestId) {
        // Bumped after Answer, so only the reply carries the wrong id.
        pdu.RequestId += 1;
    }
    if (!EncodeCommunityMessage(version, community, pdu, reply)) {
        return false;
    }
    PatchRawValues(pdu, reply);
    return true;
}

bool TTestAgent::HandleV3(const std::string& datagram, std::string& reply, std::string& first,
                          std::string& early) {
    TV3Message in;
    if (!DecodeV3Message(datagram, in)) {
        return false;
    }
    // An empty engine id is a discovery request. It clears DropUntilDiscovery, so requests
    // carrying an engine id are ignored until the client discovers again.
    if (in.Usm.EngineId.empty()) {
        ++Discoveries;
        DropUntilDiscovery = false;
    } else if (DropUntilDiscovery) {
        return false;
    }
    TV3Message out;
    out.MessageId = in.MessageId;
    out.Usm.EngineId = EngineId;
    out.Usm.Boots = EngineBoots;
    out.Usm.Time = EngineTime();
    out.Usm.UserName = in.Usm.UserName;
    TPdu pdu;
    std::string contextEngine;
    std::string contextName;
    // Builds a Report whose one Counter32 variable, value 1, names a USM statistics counter.
    // Unauthenticated reports may carry ReportBoots and ReportTime when those are not negative.
    // Authenticated ones get the digest written over the field at offset.
    auto report = [&](const char* oid, bool authenticated, std::string& into) {
        TPdu r;
        r.Type = PduReport;
        r.RequestId = pdu.RequestId;
        r.VarBinds.push_back({oid, "1", TagCounter32});
        TV3Message header = out;
        header.Flags = authenticated ? FlagAuth : 0;
        if (!authenticated && ReportBoots >= 0) {
            header.Usm.Boots = ReportBoots;
        }
        if (!authenticated && ReportTime >= 0) {
            header.Usm.Time = ReportTime;
        }
        std::string scoped;
        EncodeScopedPdu(EngineId, "", r, scoped);
        size_t offset = 0;
        EncodeV3Message(header, scoped, into, offset);
        if (authenticated) {
            into.replace(offset, AuthParametersSize, Digest(User.Auth, AuthKey, into));
        }
        return true;
    };
    if (in.Usm.EngineId.empty()) {
        // usmStatsUnknownEngineIDs, which hands the client the engine id, boots and time.
        return report("1.3.6.1.6.3.15.1.1.4.0", false, reply); // discovery
    }
    if (in.Usm.UserName != User.Name) {
        // usmStatsUnknownUserNames.
        return report("1.3.6.1.6.3.15.1.1.3.0", false, reply);
    }
    uint8_t level = in.Flags & (FlagAuth | FlagPriv);
    if (level & FlagAuth) {
        std::string copy = datagram;
        // The digest is checked over the message with its authentication field zeroed, as the
        // sender computed it; a mismatch gets usmStatsWrongDigests.
        copy.replace(in.AuthOffset, AuthParametersSize, AuthParametersSize, '\0');
        if (Digest(User.Auth, AuthKey, copy) != in.Usm.AuthParameters) {
            return report("1.3.6.1.6.3.15.1.1.5.0", false, reply);
        }
        // Kept only for requests that passed authentication.
        LastRequestBoots = in.Usm.Boots;
        LastRequestTime = in.Usm.Time;
    }
    std::string plain;
    std::string_view scoped = in.ScopedPdu;
    if (level & FlagPriv) {
        // Decrypts with the request's own boots, time and salt; failure reports
        // usmStatsDecryptionErrors.
        if (!DecryptScopedPdu(User.Priv, PrivKey, in.Usm.Boots, in.Usm.Time, in.Usm.PrivParameters,
                              in.EncryptedPdu, plain)) {
            return report("1.3.6.1.6.3.15.1.1.6.0", false, reply);
        }
        scoped = plain;
    }
    if (!DecodeScopedPdu(scoped, contextEngine, contextName, pdu)) {
        return false;
    }
    first = pdu.VarBinds.empty() ? "" : pdu.VarBinds[0].Oid;
    if (first == misbehave::UnknownUserReport) {
        return report("1.3.6.1.6.3.15.1.1.3.0", false, reply);
    }
    // Only the first such request gets an authenticated usmStatsNotInTimeWindows; later ones are
    // answered normally.
    if (first == misbehave::ResyncOnce && !ResyncSent) {
        ResyncSent = true;
        return report("1.3.6.1.6.3.15.1.1.2.0", true, reply);
    }
    if (first == misbehave::ReportOnly) {
        return report("1.3.6.1.6.3.15.1.1.2.0", false, reply);
    }
    if (first == misbehave::ReplayPrevious) {
        // Sends the previous reply unchanged; no reply before the first one exists.
        reply = LastV3Reply;
        return !reply.empty();
    }
    if (first == misbehave::ReportThenAnswer) {
        // The early report is sent before the normal reply that follows.
        report("1.3.6.1.6.3.15.1.1.2.0", false, early);
    }
    Answer(pdu, SnmpVersion3);
    if (first == misbehave::WrongRequestId) {
        pdu.RequestId += 1;
    }
    if (first == misbehave::WrongMessageId) {
        out.MessageId += 1;
    }
    if (first == misbehave::WrongEngineTime) {
        out.Usm.Time -= 900; // far outside the 150 s window
    }
    if (first == misbehave::WrongContextEngine) {
        // A normal reply names the agent's own EngineId as context engine.
        contextEngine = EngineId + "x";
    } else {
        contextEngine = EngineId;
    }
    if (first == misbehave::WrongContextName) {
        contextName += "other";
    }
    // The reply uses the request's security level.
    out.Flags = level;
    std::string scopedOut;
    EncodeScopedPdu(contextEngine, contextName, pdu, scopedOut);
    // Patched before encryption and digest, so both cover the final bytes.
    PatchRawValues(pdu, scopedOut);
    std::string data = scopedOut;
    if (level & FlagPriv) {
        // The pre-increment gives each encrypted reply a new salt.
        EncryptScopedPdu(User.Priv, PrivKey, out.Usm.Boots, out.Usm.Time, ++Salt, scopedOut, data,
                         out.Usm.PrivParameters);
    }
    size_t offset = 0;
    EncodeV3Message(out, data, reply, offset);
    if (level & FlagAuth) {
        std::string digest = Digest(User.Auth, AuthKey, reply);
        if (first == misbehave::WrongDigest) {
            // One bit is flipped after the digest is computed, so it cannot match.
            digest[0] = char(digest[0] ^ 1);
        }
        reply.replace(offset, AuthParametersSize, digest);
    }
    // Saved for ReplayPrevious.
    LastV3Reply = reply;
    return true;
}

void TTestAgent::Handle(const std::string& datagram, const void* peer) {
    int32_t version = -1;
    if (!PeekMessageVersion(datagram, version)) {
        return;
    }
    std::string reply;
    std::string early;
    std::string first;
    int32_t requestId = 0;
    bool ok = version == SnmpVersion3 ? HandleV3(datagram, reply, first, early)
                                      : HandleCommunity(datagram, reply, first, requestId);
    // With NoAnswer the request is still processed, and Answer records its size, but nothing is
    // sent.
    if (!ok || first == misbehave::NoAnswer) {
        return;
    }
    if (!early.empty()) {
        ::sendto(Socket, early.data(), early.size(), 0, static_cast<const sockaddr*>(peer),
                 sizeof(sockaddr_in));
    }
    if (first == misbehave::LateAnswer) {
        // Sleeps on the receive thread, so later datagrams wait too.
        std::this_thread::sleep_for(std::chrono::milliseconds(LateMs));
    }
    if (first == misbehave::Truncated) {
        // Halving keeps the start of the message but cuts its length short.
        reply.resize(reply.size() / 2);
    }
    if (first == misbehave::Malformed) {
        // Right length, wrong inside: an indefinite length where the PDU should be.
        std::string bad = reply;
        // Sets the byte after the first PduResponse tag to 0x80, the BER indefinite-length form,
        // without changing the size.
        for (size_t i = 2; i + 1 < bad.size(); ++i) {
            if (uint8_t(bad[i]) == PduResponse) {
                bad[i + 1] = char(0x80);
                break;
            }
        }
        reply = bad;
    }
    // OtherPort sends from the second socket, so the reply comes from a different source port.
    int fd = first == misbehave::OtherPort ? OtherSocket : Socket;
    ::sendto(fd, reply.data(), reply.size(), 0, static_cast<const sockaddr*>(peer),
             sizeof(sockaddr_in));
}

} // namespace snmptest
