// libFuzzer target for the SNMP client's decisions rather than its decoders: the client runs
// whole exchanges over a fake transport whose answers the fuzzer scripts. For every datagram
// the client sends, the script says what comes back: well-formed responses and reports made
// with the user's real keys (so they pass or fail the digest as the script wants) with one
// field or another wrong (message id, request id, engine, context, flags, user, digest, boots
// and time, value type), raw bytes, datagrams from elsewhere, time-outs and port-unreachable
// errors. Retries, rediscovery and forgetting the engine happen as the script drives them.
//
// What must hold whatever the script: every exchange ends; the client never takes a datagram
// that is not the answer to its request (each response carries a serial number, and the
// responder remembers which serials it made wrong); the agent's boots are learned only from
// authentic messages; a refused variable is named.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "snmp/Crypto.h"
#include "snmp/MessageV3.h"
#include "snmp/Pdu.h"
#include "snmp/SnmpClient.h"
#include "snmp/Usm.h"

namespace {

using namespace snmp;

const std::string AgentEngine = std::string("\x80\x00\x1f\x88\x04", 5) + "fuzz-engine";
const std::string UserName = "fuzzuser";
const std::string AuthPassword = "fuzzauthpass";
const std::string PrivPassword = "fuzzprivpass";
const std::string Community = "public";
const std::string SerialOid = "1.3.6.1.4.1.99999.1.1.0";
const std::string ValueOid = "1.3.6.1.4.1.99999.1.2.0";
constexpr TEndpoint Agent{0x7F000001, 161};
// Boots in unauthenticated reports are at least this, authentic ones below it.
constexpr int32_t UnauthenticBoots = 1000000;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The user's keys localised to the agent's engine, made once per protocol pair.
struct TAgentKeys {
    std::string Auth;
    std::string Priv;
};

const TAgentKeys& KeysFor(TAuthProtocol auth, TPrivProtocol priv) {
    static std::unique_ptr<TAgentKeys> cache[6][7];
    std::unique_ptr<TAgentKeys>& slot = cache[size_t(auth)][size_t(priv)];
    if (!slot) {
        slot = std::make_unique<TAgentKeys>();
        crypto::THash hash = AuthHash(auth);
        std::string ku;
        PasswordToKey(hash, AuthPassword, ku);
        LocalizeKey(hash, ku, AgentEngine, slot->Auth);
        PasswordToKey(hash, PrivPassword, ku);
        LocalizePrivacyKey(hash, priv, ku, AgentEngine, slot->Priv);
    }
    return *slot;
}

// What the client sent, as the agent understood it.
struct TSeen {
    bool Decoded = false;
    bool Discovery = false;
    int32_t Version = 0;
    int32_t MessageId = 0;
    int32_t RequestId = 0;
    std::string ContextName;
};

class TScriptedTransport final : public TTransport {
public:
    explicit TScriptedTransport(FuzzedDataProvider& input) : Input(input) {}

    int32_t Send(const TEndpoint& to, const uint8_t* data, size_t size) override {
        Check(to == Agent);
        // What is still queued answers an earlier message: it may come late, but must never
        // be taken for the answer to this one.
        for (const TDatagram& d : Queue) {
            if (d.Serial != 0) {
                Forbidden.insert(d.Serial);
            }
        }
        TSeen seen = Understand(std::string_view(reinterpret_cast<const char*>(data), size));
        const int answers = Input.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < answers && Input.remaining_bytes() > 0; ++i) {
            Script(seen);
        }
        return Input.ConsumeIntegralInRange<int>(0, 31) == 0 ? ErrorNetworkUnreachable : 0;
    }

    int32_t Receive(uint8_t* buffer, size_t capacity, size_t& size, TEndpoint& from,
                    uint32_t timeoutMs) override {
        Check(timeoutMs > 0);
        if (Queue.empty()) {
            return ErrorTimedOut;
        }
        TDatagram d = std::move(Queue.front());
        Queue.pop_front();
        if (d.Error != 0) {
            return d.Error;
        }
        size = d.Bytes.size() < capacity ? d.Bytes.size() : capacity;
        std::copy(d.Bytes.begin(), d.Bytes.begin() + std::ptrdiff_t(size), buffer);
        from = d.From;
        return 0;
    }

    bool Resolve(std::string_view, std::string_view, TEndpoint& endpoint) override {
        endpoint = Agent;
        return true;
    }

    // The client's query, whose security settings the agent shares.
    const TSnmpMessage* Query = nullptr;
    // Serials of responses that must never be taken, and the boots sent authentically.
    std::set<int32_t> Forbidden;
    std::set<int32_t> AuthenticBoots{0};
    int32_t Boots = 1;
    int32_t Time = 1000;

private:
    struct TDatagram {
        std::string Bytes;
        TEndpoint From = Agent;
        int32_t Error = 0;
        int32_t Serial = 0; // of a response
    };

    TSeen Understand(std::string_view datagram) {
        TSeen seen;
        if (!PeekMessageVersion(datagram, seen.Version)) {
            return seen;
        }
        TPdu pdu;
        if (seen.Version != SnmpVersion3) {
            std::string community;
            seen.Decoded = DecodeCommunityMessage(datagram, seen.Version, community, pdu);
            seen.RequestId = pdu.RequestId;
            return seen;
        }
        TV3Message in;
        if (!DecodeV3Message(datagram, in)) {
            return seen;
        }
        seen.MessageId = in.MessageId;
        seen.Discovery = in.Usm.EngineId.empty();
        std::string plain;
        std::string_view scoped = in.ScopedPdu;
        if (in.Flags & FlagPriv) {
            const TAgentKeys& keys = KeysFor(Query->AuthProtocol, Query->PrivProtocol);
            if (!DecryptScopedPdu(Query->PrivProtocol, keys.Priv, in.Usm.Boots, in.Usm.Time,
                                  in.Usm.PrivParameters, in.EncryptedPdu, plain)) {
                return seen;
            }
            scoped = plain;
        }
        std::string contextEngine;
        seen.Decoded = DecodeScopedPdu(scoped, contextEngine, seen.ContextName, pdu);
        seen.RequestId = pdu.RequestId;
        return seen;
    }

    void Script(const TSeen& seen) {
        TDatagram d;
        switch (Input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            d.Bytes = Input.ConsumeRandomLengthString(512);
            break;
        case 1:
            d.Error = Input.ConsumeBool() ? ErrorPortUnreachable : ErrorConnectionReset;
            break;
        case 2:
            d.Bytes = Answer(seen);
            d.From = TEndpoint{Agent.Address, uint16_t(Agent.Port + 1)};
            Forbidden.insert(Serial);
            break;
        case 3:
            if (seen.Version != SnmpVersion3) {
                d.Bytes = Answer(seen);
                d.Serial = Serial;
                break;
            }
            d.Bytes = Report(seen);
            break;
        default:
            d.Bytes = Answer(seen);
            d.Serial = Serial;
            break;
        }
        Queue.push_back(std::move(d));
    }

    // A response to what was seen, right or wrong as the script says.
    std::string Answer(const TSeen& seen) {
        const int32_t serial = ++Serial;
        // Up to two faults per datagram, so that one fault alone is common: the client must
        // refuse a datagram wrong in a single field.
        const int first = Input.ConsumeIntegralInRange<int>(0, 15);
        const int second = Input.ConsumeIntegralInRange<int>(0, 15);
        auto has = [&](int kind) { return first == kind + 1 || second == kind + 1; };
        bool wrong = false;
        auto fault = [&](int kind) {
            const bool on = has(kind);
            wrong = wrong || on;
            return on;
        };
        TPdu pdu;
        pdu.Type = PduResponse;
        if (fault(0)) {
            pdu.Type = Input.ConsumeBool() ? PduReport : PduGetRequest;
        }
        // Ids of the client's later messages follow on: a wrong id is far from them.
        constexpr int32_t Away = 0x10000000;
        pdu.RequestId = seen.RequestId ^ (fault(1) ? Away : 0);
        pdu.VarBinds.push_back({SerialOid, std::to_string(serial), TagInteger});
        // A second value of any type; a number wider than its type is refused by the client.
        const uint8_t types[] = {TagInteger,   TagCounter32,   TagGauge32, TagTimeTicks,
                                 TagCounter64, TagOctetString, TagNull,    TagNoSuchObject};
        const uint8_t type = types[Input.ConsumeIntegralInRange<size_t>(0, 7)];
        std::string value = std::to_string(Input.ConsumeIntegral<uint32_t>());
        if (type == TagInteger) {
            value = std::to_string(Input.ConsumeIntegral<int32_t>());
        } else if (type == TagOctetString) {
            value = Input.ConsumeRandomLengthString(16);
        } else if (type == TagNull || type == TagNoSuchObject) {
            value.clear();
        }
        const bool widen = has(13) && type != TagOctetString && type != TagNull &&
                           type != TagNoSuchObject && type != TagCounter64;
        if (widen) {
            wrong = true;
            // Written as an OCTET STRING of the right size, its tag changed after encoding.
            value = Input.ConsumeBytesAsString(Input.ConsumeIntegralInRange<size_t>(5, 8));
            value.resize(5 + value.size() % 4, '\x01');
            value[0] = char(value[0] | 0x01);
        }
        pdu.VarBinds.push_back({ValueOid, value, widen ? uint8_t(TagOctetString) : type});
        if (!seen.Decoded || seen.Discovery) {
            wrong = true;
        }

        std::string out;
        if (seen.Version != SnmpVersion3) {
            const int32_t version = fault(2) ? (seen.Version ^ 1) : seen.Version;
            const std::string community = fault(3) ? Community + "x" : Community;
            if (!EncodeCommunityMessage(version, community, pdu, out)) {
                return {};
            }
            if (widen) {
                Widen(out, type, value.size());
            }
        } else {
            const bool auth = Query->SecurityLevel != TSecurityLevel::NoAuthNoPriv;
            const bool priv = Query->SecurityLevel == TSecurityLevel::AuthPriv;
            TV3Message header;
            header.MessageId = seen.MessageId ^ (fault(4) ? Away : 0);
            header.Flags = uint8_t((auth ? FlagAuth : 0) | (priv ? FlagPriv : 0));
            if (fault(5)) {
                header.Flags ^= Input.ConsumeBool() ? FlagAuth : FlagPriv;
            }
            header.Usm.EngineId = fault(6) ? AgentEngine + "x" : AgentEngine;
            header.Usm.UserName = fault(7) ? UserName + "x" : UserName;
            header.Usm.Boots = Boots;
            header.Usm.Time = Time;
            if (has(8)) { // the time window decides; not wrong in itself
                header.Usm.Boots = Input.ConsumeIntegralInRange<int32_t>(0, 3);
                header.Usm.Time = Input.ConsumeIntegralInRange<int32_t>(0, 5000);
            }
            if (has(9)) {
                Boots = header.Usm.Boots = Boots + 1; // the agent rebooted
                Time = header.Usm.Time = Input.ConsumeIntegralInRange<int32_t>(0, 100);
            }
            const std::string contextEngine = fault(10) ? AgentEngine + "y" : AgentEngine;
            const std::string contextName = fault(11) ? seen.ContextName + "z" : seen.ContextName;
            std::string scoped;
            if (!EncodeScopedPdu(contextEngine, contextName, pdu, scoped)) {
                return {};
            }
            if (widen) {
                Widen(scoped, type, value.size());
            }
            const bool digestWrong = (header.Flags & FlagAuth) != 0 && fault(12);
            if (!Protect(header, scoped, digestWrong, out)) {
                return {};
            }
            if ((header.Flags & FlagAuth) && !digestWrong && header.Usm.EngineId == AgentEngine &&
                header.Usm.UserName == UserName) {
                AuthenticBoots.insert(header.Usm.Boots);
            }
        }
        if (wrong) {
            Forbidden.insert(serial);
        }
        return out;
    }

    // A report of a usmStats counter (or another one), authentic or not.
    std::string Report(const TSeen& seen) {
        TPdu pdu;
        pdu.Type = PduReport;
        pdu.RequestId = seen.RequestId;
        const int counter = Input.ConsumeIntegralInRange<int>(1, 7);
        pdu.VarBinds.push_back(
            {"1.3.6.1.6.3.15.1.1." + std::to_string(counter) + ".0", "1", TagCounter32});
        TV3Message header;
        header.MessageId =
            seen.MessageId ^ (Input.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0x10000000 : 0);
        header.Usm.EngineId = AgentEngine;
        header.Usm.UserName = seen.Discovery ? std::string() : UserName;
        const bool authentic = !seen.Discovery &&
                               Query->SecurityLevel != TSecurityLevel::NoAuthNoPriv &&
                               Input.ConsumeBool();
        if (authentic) {
            header.Flags = FlagAuth;
            header.Usm.Boots = Boots;
            header.Usm.Time = Time;
            AuthenticBoots.insert(Boots);
        } else {
            // Whatever an unauthenticated report claims must never be learned.
            header.Usm.Boots = UnauthenticBoots + Input.ConsumeIntegralInRange<int32_t>(0, 1000);
            header.Usm.Time = Input.ConsumeIntegral<int32_t>();
        }
        std::string scoped;
        std::string out;
        if (!EncodeScopedPdu(AgentEngine, "", pdu, scoped) ||
            !Protect(header, scoped, false, out)) {
            return {};
        }
        return out;
    }

    // Encrypts (FlagPriv) and signs (FlagAuth) with the agent's keys.
    bool Protect(const TV3Message& header, const std::string& scoped, bool digestWrong,
                 std::string& out) {
        const TAgentKeys& keys = KeysFor(Query->AuthProtocol, Query->PrivProtocol);
        TV3Message h = header;
        std::string data = scoped;
        if (h.Flags & FlagPriv) {
            if (!EncryptScopedPdu(Query->PrivProtocol, keys.Priv, h.Usm.Boots, h.Usm.Time, ++Salt,
                                  scoped, data, h.Usm.PrivParameters)) {
                return false;
            }
        }
        const size_t macSize = AuthParametersSizeOf(Query->AuthProtocol);
        h.AuthSize = macSize;
        size_t offset = 0;
        EncodeV3Message(h, data, out, offset);
        if (h.Flags & FlagAuth) {
            std::string digest;
            if (!crypto::Hmac(AuthHash(Query->AuthProtocol), keys.Auth, out, digest)) {
                return false;
            }
            digest.resize(macSize);
            if (digestWrong) {
                digest[0] = char(digest[0] ^ 1);
            }
            out.replace(offset, macSize, digest);
        }
        return true;
    }

    // The second value is the last TLV of the encoding: with the widening fault it goes out as
    // a number one to four octets wider than its type, which the client must refuse.
    static void Widen(std::string& encoded, uint8_t type, size_t contentSize) {
        encoded[encoded.size() - contentSize - 2] = char(type);
    }

    FuzzedDataProvider& Input;
    std::deque<TDatagram> Queue;
    int32_t Serial = 0;
    uint64_t Salt = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int version = input.ConsumeIntegralInRange<int>(0, 2);
    const auto level = TSecurityLevel(input.ConsumeIntegralInRange<int>(0, 2));
    const auto auth = TAuthProtocol(input.ConsumeIntegralInRange<int>(0, 5));
    const auto priv = TPrivProtocol(input.ConsumeIntegralInRange<int>(0, 6));

    auto owned = std::make_unique<TScriptedTransport>(input);
    TScriptedTransport& transport = *owned;
    TSnmpClient client(std::move(owned));
    transport.Query = &client.Query;
    client.TargetHost = "agent";
    client.TargetPort = "161";
    client.Timeout = 1;

    const int requests = input.ConsumeIntegralInRange<int>(1, 6);
    for (int r = 0; r < requests && input.remaining_bytes() > 0; ++r) {
        client.Query.Clear();
        client.Query.Version = version == 0   ? SnmpVersion1
                               : version == 1 ? SnmpVersion2c
                                              : SnmpVersion3;
        client.Query.Community = Community;
        client.Query.UserName = UserName;
        client.Query.AuthPassword = AuthPassword;
        client.Query.PrivPassword = PrivPassword;
        client.Query.SecurityLevel = level;
        client.Query.AuthProtocol = auth;
        client.Query.PrivProtocol = priv;
        client.Query.AddVariable(SerialOid, "");
        client.Query.AddVariable(ValueOid, "");
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
            client.ForgetEngine();
        }
        const bool ok = client.SendRequest();
        if (ok) {
            const TPdu& reply = client.Reply.Pdu;
            Check(reply.Type == PduResponse);
            Check(reply.RequestId == client.Query.Pdu.RequestId);
            Check(!reply.VarBinds.empty() && reply.VarBinds[0].Oid == SerialOid);
            Check(transport.Forbidden.count(std::stoi(reply.VarBinds[0].Value)) == 0);
            Check(client.RefusedOid().empty());
        } else {
            Check(client.Reply.Pdu.VarBinds.empty());
            Check(client.RefusedOid().empty() || client.ErrorCode() == ErrorNotSentOrUndecodable);
        }
        if (version == 2) {
            Check(transport.AuthenticBoots.count(client.EngineBoots()) == 1);
        }
    }
    return 0;
}
