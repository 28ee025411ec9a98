#pragma once
#include <deque>
#include <map>
#include <string>

#include "engine/net/MemoryNetwork.h"
#include "engine/net/Transport.h"

namespace engine {

// A transport between Worlds in one process, through a MemoryNetwork (which sets the link conditions).
// The host's connections are numbered from 1; a client's only connection (to the host) is 1.
class MemoryTransport : public Transport {
public:
    explicit MemoryTransport(MemoryNetwork& network);
    ~MemoryTransport() override;

    TransportStatus StartHost() override;
    TransportStatus StartClient() override;
    bool Send(ConnectionId connection, Channel channel, std::span<const uint8_t> data) override;
    void Disconnect(ConnectionId connection) override;
    bool Poll(TransportEvent& event) override;
    void Flush() override {}
    void Shutdown() override;

    /// The address the host sees this endpoint's connections come from ("" = "memory <endpoint>").
    std::string address;
    /// Bytes handed to Send() so far, per channel (for measurements).
    uint64_t bytesSent[2] = {0, 0};

private:
    friend class MemoryNetwork;
    MemoryNetwork& net_;
    int id_ = 0;
    bool host_ = false, started_ = false;
    std::map<ConnectionId, MemoryNetwork::Link> links_;
    ConnectionId nextConn_ = 1;
    std::deque<TransportEvent> events_;
};

}  // namespace engine
