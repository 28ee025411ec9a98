/*
 * Copies a scene component's settings into its World's NetworkManager when the component is
 * created, and shuts that manager down when it is destroyed. Creation registers the templates and
 * then supplies connection data if no transport is set yet. The transport itself belongs to the
 * manager, so udp() looks it up there on each call.
 */
#include "engine/net/NetworkSettings.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/UdpTransport.h"

namespace engine {

void NetworkSettings::Fields(FieldList<NetworkSettings>& f) {
    f("address", &NetworkSettings::address)("port", &NetworkSettings::port)("listenAddress", &NetworkSettings::listenAddress)(
        "tickRate", &NetworkSettings::tickRate)("capacity", &NetworkSettings::capacity)(
        "requestsPerSecond", &NetworkSettings::requestsPerSecond)("requestBurst", &NetworkSettings::requestBurst)(
        "connectTimeout", &NetworkSettings::connectTimeout)("handshakeTimeout", &NetworkSettings::handshakeTimeout)("playerPrefab", &NetworkSettings::playerPrefab)(
        "networkPrefabs", &NetworkSettings::networkPrefabs);
}

// The values are copied once: changing these fields afterwards does not reach the manager.
void NetworkSettings::OnCreate() {
    NetworkManager& net = NetworkManager::Of(world());
    net.tickRate = tickRate;
    net.capacity = capacity;
    net.requestsPerSecond = requestsPerSecond;
    net.requestBurst = requestBurst;
    net.connectTimeout = connectTimeout;
    net.handshakeTimeout = handshakeTimeout;
    for (const TemplateRef& t : networkPrefabs)
        if (t) net.RegisterTemplate(t);
    // The manager keeps only the name, so the template is registered under it too; an empty
    // reference leaves playerTemplate unchanged.
    if (playerPrefab) {
        net.RegisterTemplate(playerPrefab);
        net.playerTemplate = playerPrefab.name;
    }
    // The check matters because SetConnectionData replaces a transport of another kind.
    if (!net.transport()) SetConnectionData(address, port, listenAddress);
}

void NetworkSettings::OnDestroy() {
    NetworkManager& net = NetworkManager::Of(world());
    // IsClient also holds for a host, so both roles stop here.
    if (net.IsClient()) net.Shutdown();
}

UdpTransport* NetworkSettings::udp() const { return dynamic_cast<UdpTransport*>(NetworkManager::Of(world()).transport()); }

void NetworkSettings::SetConnectionData(const std::string& addr, int p, const std::string& listen) {
    // Checked before anything is stored, so a refused call changes nothing; 70000 would otherwise
    // wrap to 4464 in the uint16_t cast below.
    if (p < 0 || p > 65535) {
        world().log().Error("Network port " + std::to_string(p) + " is out of range; the connection data stay as they were");
        return;
    }
    address = addr;
    port = p;
    listenAddress = listen;
    NetworkManager& net = NetworkManager::Of(world());
    UdpTransport* t = udp();
    if (!t) {
        auto fresh = std::make_unique<UdpTransport>();
        // Taken before the move, which leaves fresh empty.
        t = fresh.get();
        net.SetTransport(std::move(fresh));
    }
    t->SetConnectionData(addr, static_cast<uint16_t>(p), listen);
}

void NetworkSettings::SetTransport(std::unique_ptr<Transport> transport) { NetworkManager::Of(world()).SetTransport(std::move(transport)); }

}  // namespace engine

ENGINE_COMPONENT(engine::NetworkSettings);
