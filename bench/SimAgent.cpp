// The simulated agent's loop: epoll over the endpoints' sockets and an eventfd, woken at the
// latest when the oldest queued reply is due (and at least every 50 ms, for a bounded stop).
#include "bench/SimAgent.h"

#include "snmp/Pdu.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The longest epoll wait: the loop sees FStop within this bound even without the eventfd, and
// Stop's wait is bounded by it.
constexpr int LoopBoundMs = 50;
// Tag of the eventfd's epoll entry; endpoint entries carry their index, which stays far below this
// value.
constexpr uint64_t WakeKey = ~uint64_t(0);

} // namespace

TSimAgent::~TSimAgent() {
    Stop();
}

int64_t TSimAgent::DefaultValue(int32_t endpoint, const std::string& oid) {
    // A number of its own for each OID of an endpoint, the same at every poll.
    return 1000 + int64_t(std::hash<std::string>{}(oid) % 1000) + int64_t(endpoint % 1000) * 1000;
}

bool TSimAgent::Start(const TOptions& options, std::string& error) {
    // Stop first, so a second Start closes the previous thread and sockets before the members are
    // reused.
    Stop();
    FOptions = options;
    FStop = false;
    // A zero or negative count gives no endpoints.
    FEndpoints.assign(size_t(options.Endpoints > 0 ? options.Endpoints : 0), TEndpoint{});
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so Stop's write into it never blocks.
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FEpoll < 0 || FWake < 0) {
        error = std::string("epoll/eventfd: ") + std::strerror(errno);
        Stop();
        return false;
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = WakeKey;
    // The eventfd is never read; epoll is level-triggered, so once Stop writes it every wait
    // returns at once and the loop meets FStop.
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &wake);

    const double share = std::clamp(options.SilentShare, 0.0, 1.0);
    for (size_t i = 0; i < FEndpoints.size(); ++i) {
        TEndpoint& endpoint = FEndpoints[i];
        // Endpoint i is silent when the running count of silent ones steps up at i: 10 % makes
        // every tenth silent.
        endpoint.Silent =
            std::floor(double(i + 1) * share + 1e-9) > std::floor(double(i) * share + 1e-9);
        endpoint.Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (endpoint.Socket < 0) {
            error = "socket " + std::to_string(i) + ": " + std::strerror(errno);
            Stop();
            return false;
        }
        // Asks for a 256 KiB receive buffer, so a burst of requests to one port can wait in the
        // kernel while the loop serves others.
        const int buffer = 1 << 18;
        setsockopt(endpoint.Socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose; getsockname then reads the chosen port back.
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (bind(endpoint.Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(endpoint.Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = "bind " + std::to_string(i) + ": " + std::strerror(errno);
            Stop();
            return false;
        }
        endpoint.Port = ntohs(address.sin_port);
        epoll_event event{};
        event.events = EPOLLIN;
        // The index in the epoll entry is what Loop passes to Receive.
        event.data.u64 = i;
        if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, endpoint.Socket, &event) != 0) {
            error = "epoll_ctl " + std::to_string(i) + ": " + std::strerror(errno);
            Stop();
            return false;
        }
    }
    // Started only after every socket is registered; from here FQueue and the endpoints' Values
    // belong to the loop thread.
    FThread = std::thread([this] { Loop(); });
    return true;
}

void TSimAgent::Stop() {
    // FStop is set before the wake-up, so the loop sees it when the eventfd ends its wait.
    FStop = true;
    if (FWake >= 0) {
        const uint64_t one = 1;
        ssize_t ignored = write(FWake, &one, sizeof one);
        (void)ignored;
    }
    // Sockets are closed only after the join, so the loop never uses a closed descriptor.
    if (FThread.joinable()) {
        FThread.join();
    }
    for (TEndpoint& endpoint : FEndpoints) {
        if (endpoint.Socket >= 0) {
            close(endpoint.Socket);
            endpoint.Socket = -1;
        }
    }
    if (FEpoll >= 0) {
        close(FEpoll);
        FEpoll = -1;
    }
    if (FWake >= 0) {
        close(FWake);
        FWake = -1;
    }
    // Replies not yet due are dropped, unsent.
    FQueue.clear();
}

std::vector<TSimAgent::TClock::time_point> TSimAgent::GetArrivals(int32_t endpoint) const {
    std::lock_guard<std::mutex> lock(FMutex);
    // Copied under FMutex because the loop thread appends concurrently; the index is not checked.
    return FEndpoints[size_t(endpoint)].Arrivals;
}

std::vector<TSimAgent::TSetArrival> TSimAgent::SetArrivals() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSets;
}

void TSimAgent::Loop() {
    std::vector<epoll_event> events(256);
    while (!FStop.load()) {
        int timeoutMs = LoopBoundMs;
        // Every reply has the same delay, so the front is the earliest due.
        if (!FQueue.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
                                  FQueue.front().Due - TClock::now())
                                  .count();
            // Rounded up, so that the loop does not wake just before the reply is due.
            timeoutMs = wait <= 0 ? 0 : int(std::min<int64_t>((wait + 999) / 1000, LoopBoundMs));
        }
        const int ready = epoll_wait(FEpoll, events.data(), int(events.size()), timeoutMs);
        // On EINTR, ready is -1, the event loop does nothing and SendDue still runs.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < ready; ++i) {
            if (events[size_t(i)].data.u64 == WakeKey) {
                continue;
            }
            Receive(int32_t(events[size_t(i)].data.u64));
        }
        // Runs on every turn, whether the wait ended on data, time-out or wake-up.
        SendDue(TClock::now());
    }
}

void TSimAgent::Receive(int32_t index) {
    TEndpoint& endpoint = FEndpoints[size_t(index)];
    char buffer[65536];
    // Bounded: a flood on one socket must not starve the others or the queue.
    for (int round = 0; round < 64; ++round) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t n = recvfrom(endpoint.Socket, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&peer), &length);
        if (n < 0) {
            // Usually EAGAIN: the socket is drained.
            return;
        }
        const TClock::time_point arrival = TClock::now();
        std::string reply;
        // Answer runs for silent endpoints too, so their arrivals are recorded; only their reply
        // is dropped.
        if (!Answer(index, std::string(buffer, size_t(n)), reply, arrival) || endpoint.Silent) {
            continue;
        }
        TReply queued;
        // With a delay of 0 the reply is due at once and goes out in the SendDue of this turn.
        queued.Due = arrival + std::chrono::milliseconds(FOptions.AnswerDelayMs);
        queued.Endpoint = index;
        queued.Peer.assign(reinterpret_cast<const uint8_t*>(&peer),
                           reinterpret_cast<const uint8_t*>(&peer) + sizeof peer);
        queued.Datagram = std::move(reply);
        FQueue.push_back(std::move(queued));
    }
}

bool TSimAgent::Answer(int32_t index, const std::string& request, std::string& reply,
                       TClock::time_point arrival) {
    int32_t version = 0;
    std::string community;
    snmp::TPdu pdu;
    if (!snmp::DecodeCommunityMessage(request, version, community, pdu)) {
        // An undecodable request is counted and leaves no arrival.
        ++FUndecodable;
        return false;
    }
    if (pdu.Type != snmp::PduGetRequest && pdu.Type != snmp::PduSetRequest) {
        // Other PDU types are neither recorded nor answered.
        return false;
    }
    TEndpoint& endpoint = FEndpoints[size_t(index)];
    {
        // The lock covers only the records readers copy; Values is used by the loop thread alone.
        std::lock_guard<std::mutex> lock(FMutex);
        endpoint.Arrivals.push_back(arrival);
        if (pdu.Type == snmp::PduSetRequest) {
            for (const snmp::TVarBind& bind : pdu.VarBinds) {
                // One record per varbind of a SET, all with the same arrival time.
                FSets.push_back(TSetArrival{arrival, index, bind.Oid, bind.Value});
            }
        }
    }
    if (endpoint.Silent) {
        return true;
    }
    snmp::TPdu response;
    response.Type = snmp::PduResponse;
    response.RequestId = pdu.RequestId;
    for (const snmp::TVarBind& bind : pdu.VarBinds) {
        snmp::TVarBind answer;
        answer.Oid = bind.Oid;
        answer.Type = snmp::TagInteger;
        if (pdu.Type == snmp::PduSetRequest) {
            answer.Value = bind.Value;
            answer.Type = bind.Type;
            // The last SET of an OID wins; a later GET returns that value but typed INTEGER.
            endpoint.Values[bind.Oid] = bind.Value;
        } else if (auto set = endpoint.Values.find(bind.Oid); set != endpoint.Values.end()) {
            answer.Value = set->second;
        } else {
            answer.Value = std::to_string(DefaultValue(index, bind.Oid));
        }
        response.VarBinds.push_back(std::move(answer));
    }
    // A reply that cannot be encoded is counted with the undecodable requests.
    if (!snmp::EncodeCommunityMessage(version, community, response, reply)) {
        ++FUndecodable;
        return false;
    }
    return true;
}

void TSimAgent::SendDue(TClock::time_point now) {
    while (!FQueue.empty() && FQueue.front().Due <= now) {
        const TReply& reply = FQueue.front();
        const TEndpoint& endpoint = FEndpoints[size_t(reply.Endpoint)];
        const ssize_t sent = sendto(endpoint.Socket, reply.Datagram.data(), reply.Datagram.size(),
                                    0, reinterpret_cast<const sockaddr*>(reply.Peer.data()),
                                    socklen_t(reply.Peer.size()));
        // A failed send still leaves the queue; only sent replies count as answered.
        if (sent >= 0) {
            ++FAnswered;
        }
        FQueue.pop_front();
    }
}
