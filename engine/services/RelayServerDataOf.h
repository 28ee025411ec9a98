#pragma once
#include <string>

#include "engine/net/RelayTransport.h"
#include "engine/services/ServicesTypes.h"

namespace engine::services {

/// The relay transport's server data from a relay allocation (host) or a joined allocation (client)
inline RelayServerData RelayServerDataOf(const Allocation& a, std::string connectionType = "dtls") {
    RelayServerData d;
    d.host = a.Relay.Host;
    d.port = a.Relay.Port;
    d.allocationId = a.AllocationId;
    d.connectionId = a.ConnectionId;
    d.hostConnectionId = a.HostConnectionId;
    d.key = a.Key;
    d.isHost = a.IsHost;
    d.connectionType = std::move(connectionType);
    return d;
}

}  // namespace engine::services
