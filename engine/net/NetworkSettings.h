#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/TemplateRef.h"

namespace engine {

class Transport;
class UdpTransport;

// The scene object that configures its World's networking layer: the spawnable templates, the player
// template, the tick rate and the direct (UDP) connection data. On creation it registers the templates
// and, unless another transport is already set (the relay), installs a UdpTransport with these data;
// its destruction shuts the networking layer down.
class NetworkSettings : public Component {
public:
    std::string address = "127.0.0.1";   ///< host address a client connects to (and the host listens on without listenAddress)
    int port = 27015;                    ///< UDP port
    std::string listenAddress;           ///< host only: interface to listen on ("" = address)
    int tickRate = 30;                   ///< network ticks per second
    int capacity = 5;                    ///< host: players the room holds, the host included (a relay room sets its own)
    double requestsPerSecond = 10;       ///< host: requests of one kind a client may send per second, sustained
    double requestBurst = 20;            ///< host: and at once
    // ENet sends a lost reliable message again after about three round trips, then twice as long each time (0.5,
    // 1.5, 3.5, 7.5 s after the first try on a 100 ms link): the host's wait holds four tries of a connection
    // request, the client's the relay's handshake, ENet's own connection and that request.
    double connectTimeout = 20;          ///< client: seconds to wait for the host to accept
    double handshakeTimeout = 10;        ///< host: seconds a connection may take to be accepted
    TemplateRef playerPrefab;            ///< spawned for every client that connects (empty: none)
    std::vector<TemplateRef> networkPrefabs;  ///< templates the host may spawn

    void OnCreate() override;
    /// Destroying the manager object (leaving the room, unloading its scene) shuts the networking layer down.
    void OnDestroy() override;
    /// Direct mode: where to connect or listen; replaces a non-UDP transport with a UdpTransport.
    void SetConnectionData(const std::string& address, int port, const std::string& listenAddress = "");
    /// Uses another transport (the relay) from now on.
    void SetTransport(std::unique_ptr<Transport> transport);
    /// The UDP transport in use (nullptr when another transport is set).
    UdpTransport* udp() const;

    static void Fields(FieldList<NetworkSettings>& f);
};

}  // namespace engine
