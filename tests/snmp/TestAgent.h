// A small SNMP agent of our own on 127.0.0.1 for tests: answers GETs (v1, v2c, v3 with one USM
// user) from a table, and misbehaves on purpose when the first variable asks for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snmp/SnmpClient.h"

namespace snmptest {

// OIDs that make the agent misbehave when they are the first variable of a request.
namespace misbehave {
inline constexpr const char* NoAnswer = "1.3.6.1.4.1.99999.9.1.0";
inline constexpr const char* LateAnswer = "1.3.6.1.4.1.99999.9.2.0"; // after LateMs
inline constexpr const char* WrongRequestId = "1.3.6.1.4.1.99999.9.3.0";
inline constexpr const char* OtherPort = "1.3.6.1.4.1.99999.9.4.0"; // reply from another socket
inline constexpr const char* Truncated = "1.3.6.1.4.1.99999.9.5.0";
inline constexpr const char* Malformed = "1.3.6.1.4.1.99999.9.6.0";
inline constexpr const char* WrongEngineTime = "1.3.6.1.4.1.99999.9.7.0";   // v3: time far behind
inline constexpr const char* UnknownUserReport = "1.3.6.1.4.1.99999.9.8.0"; // v3
inline constexpr const char* ResyncOnce = "1.3.6.1.4.1.99999.9.9.0";   // v3: notInTimeWindow first
inline constexpr const char* WrongDigest = "1.3.6.1.4.1.99999.9.10.0"; // v3: response, bad digest
// v3: the response carries another message id (the request id is right).
inline constexpr const char* WrongMessageId = "1.3.6.1.4.1.99999.9.11.0";
// v3: the agent sends again the last reply it sent (an authentic answer to an earlier request).
inline constexpr const char* ReplayPrevious = "1.3.6.1.4.1.99999.9.12.0";
// v3: the response's scoped PDU names another context engine id, or another context name.
inline constexpr const char* WrongContextEngine = "1.3.6.1.4.1.99999.9.13.0";
inline constexpr const char* WrongContextName = "1.3.6.1.4.1.99999.9.14.0";
// v3: an unauthenticated notInTimeWindow report first, then the authentic response.
inline constexpr const char* ReportThenAnswer = "1.3.6.1.4.1.99999.9.15.0";
// v3: only an unauthenticated notInTimeWindow report.
inline constexpr const char* ReportOnly = "1.3.6.1.4.1.99999.9.16.0";
} // namespace misbehave

struct TTestAgentUser {
    std::string Name = "agentuser";
    snmp::TSecurityLevel Level = snmp::TSecurityLevel::AuthPriv;
    snmp::TAuthProtocol Auth = snmp::TAuthProtocol::Sha1;
    std::string AuthPassword = "agentauthpass";
    snmp::TPrivProtocol Priv = snmp::TPrivProtocol::Aes128;
    std::string PrivPassword = "agentprivpass";
};

class TTestAgent {
public:
    TTestAgent();
    ~TTestAgent();
    TTestAgent(const TTestAgent&) = delete;
    TTestAgent& operator=(const TTestAgent&) = delete;

    // Binds 127.0.0.1 on a free port and starts answering on a thread of its own.
    bool Start(const TTestAgentUser& user = TTestAgentUser());
    void Stop();

    uint16_t Port() const { return PortNumber; }
    std::string PortText() const { return std::to_string(PortNumber); }

    // Value returned for an OID (any other OID gets noSuchObject, or noSuchName in v1).
    void SetValue(const std::string& oid, uint8_t type, const std::string& value);
    // A value sent with exactly these content octets under this type (numbers too wide for it).
    void SetRawValue(const std::string& oid, uint8_t type, const std::string& content);

    std::string Community = "public";
    std::string EngineId = std::string("\x80\x00\x1f\x88\x04", 5) + "plinvar-agent";
    std::atomic<int32_t> EngineBoots{1};
    std::atomic<int32_t> TimeOffset{1000}; // engine time = seconds since start + this
    // Boots and time put in unauthenticated reports (discovery included) when not negative:
    // an agent, or anyone on the path, that lies where nothing is checked.
    std::atomic<int32_t> ReportBoots{-1};
    std::atomic<int32_t> ReportTime{-1};
    // Drops every SNMPv3 message until the next discovery (an agent that lost its boots).
    std::atomic<bool> DropUntilDiscovery{false};
    uint32_t LateMs = 400;
    std::atomic<int> Requests{0};
    // A GET of more variables than this (when positive) is answered tooBig with error index 0:
    // an SNMPv1 response carries the variables as asked, later versions carry none.
    std::atomic<int32_t> MaxVariables{0};
    // When not 0: every GET is answered with this error-status, error index 1 and the variables
    // as asked (after the tooBig rule above).
    std::atomic<int32_t> ForceErrorStatus{0};
    // How many variables each GET asked for, in arrival order (discoveries not counted).
    std::vector<size_t> RequestSizes();
    void ClearRequestSizes();
    std::atomic<int> Discoveries{0};
    // Boots and time of the latest authenticated request received.
    std::atomic<int32_t> LastRequestBoots{-1};
    std::atomic<int32_t> LastRequestTime{-1};

private:
    void Run();
    void Handle(const std::string& datagram, const void* peer);
    bool HandleCommunity(const std::string& datagram, std::string& reply, std::string& first,
                         int32_t& requestId);
    // early: a datagram sent before the reply (empty for none).
    bool HandleV3(const std::string& datagram, std::string& reply, std::string& first,
                  std::string& early);
    void Answer(snmp::TPdu& pdu, int32_t version);
    // Puts the raw values of the pdu's variables into an encoding made from Answer's output.
    void PatchRawValues(const snmp::TPdu& pdu, std::string& encoded);
    int32_t EngineTime() const;

    int Socket = -1;
    int OtherSocket = -1;
    uint16_t PortNumber = 0;
    std::thread Thread;
    std::atomic<bool> Stopping{false};
    std::mutex Lock;
    std::map<std::string, std::pair<uint8_t, std::string>> Values;
    std::map<std::string, std::pair<uint8_t, std::string>> RawValues;
    std::vector<size_t> Sizes;
    std::string LastV3Reply;
    TTestAgentUser User;
    std::string AuthKey;
    std::string PrivKey;
    uint64_t Salt = 1;
    std::chrono::steady_clock::time_point Started;
    bool ResyncSent = false;
};

} // namespace snmptest
