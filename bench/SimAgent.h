// A simulated SNMP agent for the benchmarks: one thread answering many endpoints (one UDP port
// each on 127.0.0.1) from one epoll loop. SNMPv1/v2c GET is answered with an INTEGER for every
// OID, SET with the values it carried (kept for later GETs); each reply waits in a queue until
// its answer delay has passed. A share of the endpoints never answers. The arrival time of every
// request is recorded per endpoint (steady clock), SETs also on their own with their value.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TSimAgent {
public:
    using TClock = std::chrono::steady_clock;

    struct TOptions {
        int32_t Endpoints = 1;
        uint32_t AnswerDelayMs = 0;
        double SilentShare = 0.0; // 0..1, spread evenly over the endpoints
    };

    struct TSetArrival {
        TClock::time_point Time;
        int32_t Endpoint = -1;
        std::string Oid;
        std::string Value;
    };

    TSimAgent() = default;
    ~TSimAgent();
    TSimAgent(const TSimAgent&) = delete;
    TSimAgent& operator=(const TSimAgent&) = delete;

    // Binds the endpoints on ports the system chooses and starts the loop; false with a reason
    // when a socket cannot be made (raise RLIMIT_NOFILE for a thousand endpoints).
    bool Start(const TOptions& options, std::string& error);
    // Ends the loop (within its 50 ms bound) and closes the sockets.
    void Stop();

    int32_t Count() const { return int32_t(FEndpoints.size()); }
    uint16_t Port(int32_t endpoint) const { return FEndpoints[size_t(endpoint)].Port; }
    bool Silent(int32_t endpoint) const { return FEndpoints[size_t(endpoint)].Silent; }

    // Copies of what arrived so far.
    std::vector<TClock::time_point> GetArrivals(int32_t endpoint) const;
    std::vector<TSetArrival> SetArrivals() const;
    uint64_t Answered() const { return FAnswered.load(); }
    uint64_t Undecodable() const { return FUndecodable.load(); }

    // The INTEGER a GET gets for an OID nobody set: a fixed number per endpoint and OID.
    static int64_t DefaultValue(int32_t endpoint, const std::string& oid);

private:
    struct TEndpoint {
        int Socket = -1;
        uint16_t Port = 0;
        bool Silent = false;
        std::vector<TClock::time_point> Arrivals;  // GET and SET, under FMutex
        std::map<std::string, std::string> Values; // set by SETs; loop thread only
    };
    struct TReply {
        TClock::time_point Due;
        int32_t Endpoint = -1;
        std::vector<uint8_t> Peer; // sockaddr_in
        std::string Datagram;
    };

    void Loop();
    void Receive(int32_t endpoint);
    // Builds the reply for a request, or nothing for what is not a GET or SET.
    bool Answer(int32_t endpoint, const std::string& request, std::string& reply,
                TClock::time_point arrival);
    void SendDue(TClock::time_point now);

    TOptions FOptions;
    std::vector<TEndpoint> FEndpoints;
    int FEpoll = -1;
    int FWake = -1; // eventfd that ends the loop
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::deque<TReply> FQueue; // in due order: the delay is the same for all
    mutable std::mutex FMutex;
    std::vector<TSetArrival> FSets;
    std::atomic<uint64_t> FAnswered{0};
    std::atomic<uint64_t> FUndecodable{0};
};
