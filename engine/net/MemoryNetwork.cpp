/*
 * Holds the packets in flight between in-process endpoints and hands each over once the clock
 * reaches its delivery time. Post fixes that time when a packet is sent, from the link conditions
 * and the sender's link, and TakeDue later removes what is due for one endpoint. Delay, loss and
 * duplication are thus settled at sending, and packets already queued keep their times when the
 * conditions change. Id 0 stands for no endpoint, both in host_ and in a transport whose network
 * is gone.
 */
#include "engine/net/MemoryNetwork.h"

#include <algorithm>
#include <chrono>

#include "engine/net/MemoryTransport.h"

namespace engine {

MemoryNetwork::MemoryNetwork() {
    const auto start = std::chrono::steady_clock::now();
    clock_ = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
}

MemoryNetwork::~MemoryNetwork() {
    for (auto& [id, t] : endpoints_) t->id_ = 0;  // transports outliving the network stop quietly
}

std::unique_ptr<MemoryTransport> MemoryNetwork::CreateTransport() { return std::make_unique<MemoryTransport>(*this); }

int MemoryNetwork::Register(MemoryTransport* t) {
    const int id = nextEndpoint_++;
    endpoints_[id] = t;
    return id;
}

void MemoryNetwork::Unregister(int id) {
    endpoints_.erase(id);
    if (host_ == id) host_ = 0;
    // Only packets addressed to the endpoint go; those it sent stay queued, so a Close posted just
    // before it unregisters still arrives.
    std::erase_if(queue_, [id](const Packet& p) { return p.to == id; });
}

void MemoryNetwork::Post(int from, ConnectionId conn, PacketType type, Channel channel, std::vector<uint8_t> data,
                         std::string reason) {
    auto sender = endpoints_.find(from);
    if (sender == endpoints_.end()) return;
    MemoryTransport& t = *sender->second;
    Packet p;
    p.from = from;
    p.type = type;
    p.channel = channel;
    p.data = std::move(data);
    p.reason = std::move(reason);
    const double now = Now();
    const double delay = conditions.latency + conditions.jitter * Uniform();
    if (type == PacketType::Connect) {
        // No link is looked up here: the host has not numbered this connection yet, so p.conn
        // stays 0.
        p.to = host_;
        p.deliverAt = now + delay;
        p.order = order_++;
        queue_.push_back(std::move(p));
        return;
    }
    auto link = t.links_.find(conn);
    if (link == t.links_.end()) return;
    MemoryNetwork::Link& l = link->second;
    p.to = l.peer;
    p.conn = l.peerConn;
    if (type == PacketType::Accept || type == PacketType::Refuse) p.seq = conn;  // tells the client our id
    const bool reliable = type != PacketType::Data || channel == Channel::Reliable;
    double at = now + delay;
    if (Uniform() < conditions.reorder) at += conditions.latency + conditions.jitter;
    if (reliable) {
        // A lost reliable message is resent after a round trip; it and everything after it wait.
        while (type == PacketType::Data && conditions.loss > 0 && Uniform() < conditions.loss)
            at += 2 * conditions.latency + 0.01;
        if (now < conditions.outageUntil) at = std::max(at, conditions.outageUntil + delay);
        // A reliable packet is never due before the previous one on its link: drawn for 1.10 after
        // one due at 1.30, it moves to 1.30, and order settles the tie.
        at = std::max(at, l.lastReliableAt);
        l.lastReliableAt = at;
        p.deliverAt = at;
        p.order = order_++;
        queue_.push_back(std::move(p));
        return;
    }
    // Counted before the loss test, so a lost packet leaves a gap in the sequence.
    p.seq = l.nextSeq++;
    if (Uniform() < conditions.loss || now < conditions.outageUntil) return;
    p.deliverAt = at;
    p.order = order_++;
    if (Uniform() < conditions.duplicate) {
        Packet copy = p;
        copy.deliverAt += conditions.jitter * Uniform() + 0.001;
        copy.order = order_++;
        queue_.push_back(std::move(copy));
    }
    queue_.push_back(std::move(p));
}

std::vector<MemoryNetwork::Packet> MemoryNetwork::TakeDue(int endpoint) {
    const double now = Now();
    std::vector<Packet> due;
    auto keep = std::partition(queue_.begin(), queue_.end(),
                               [&](const Packet& p) { return !(p.to == endpoint && p.deliverAt <= now); });
    std::move(keep, queue_.end(), std::back_inserter(due));
    queue_.erase(keep, queue_.end());
    // std::partition does not preserve order, so sending order among equal times has to come from
    // the order field.
    std::sort(due.begin(), due.end(),
              [](const Packet& a, const Packet& b) { return a.deliverAt != b.deliverAt ? a.deliverAt < b.deliverAt : a.order < b.order; });
    return due;
}

}  // namespace engine
