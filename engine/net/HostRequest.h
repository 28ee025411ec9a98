#pragma once
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/net/NetCodec.h"

namespace engine {

class NetworkedComponent;

// The untyped side of HostRequest<Args...>.
class HostRequestBase {
public:
    HostRequestBase(NetworkedComponent* owner, std::string name, uint32_t id, bool requireOwnership);
    virtual ~HostRequestBase() = default;
    HostRequestBase(const HostRequestBase&) = delete;
    HostRequestBase& operator=(const HostRequestBase&) = delete;

    const std::string& name() const { return name_; }
    uint32_t id() const { return id_; }
    bool requireOwnership() const { return requireOwnership_; }
    /// Decodes checked arguments and runs the handler (host side).
    virtual void Dispatch(WireReader& args) = 0;
    virtual std::vector<ValueShape> argShapes() const = 0;
    /// True when checked arguments hold no NaN or infinity.
    virtual bool ArgsAreFinite(WireReader& args) const = 0;

protected:
    /// Sends the encoded arguments, after the ownership and listening checks.
    void SendPayload(const std::vector<uint8_t>& payload);
    void LogNotFinite() const;

private:
    NetworkedComponent* owner_;
    std::string name_;
    uint32_t id_;
    bool requireOwnership_;
};

// A message from a peer to the host, run on the host with the decoded arguments:
//   engine::HostRequest<uint64_t, int, int> SpawnPlayerServerRpc{this, "SpawnPlayerServerRpc", 3411413528u,
//       [this](uint64_t playerId, int motoID, int spawner) { ... }};
//   SpawnPlayerServerRpc(playerId, motoID, spawner);   // from the owner; sent reliably
// By default only the object's owner may send it; the host checks that again on arrival.
// NetworkManager::RequestSender() names the sender while the handler runs.
template <class... Args>
class HostRequest : public HostRequestBase {
public:
    using Handler = std::function<void(Args...)>;

    HostRequest(NetworkedComponent* owner, std::string name, uint32_t id, Handler handler, bool requireOwnership = true)
        : HostRequestBase(owner, std::move(name), id, requireOwnership), handler_(std::move(handler)) {}

    void operator()(const Args&... args) { Send(args...); }
    void Send(const Args&... args) {
        if (!(NetFinite(args) && ...)) {
            LogNotFinite();  // the host would refuse it
            return;
        }
        std::vector<uint8_t> payload;
        WireWriter w(payload);
        (NetCodec<Args>::Write(w, args), ...);
        SendPayload(payload);
    }
    /// The arguments' wire bytes, as Send writes them.
    static std::vector<uint8_t> Encode(const Args&... args) {
        std::vector<uint8_t> payload;
        WireWriter w(payload);
        (NetCodec<Args>::Write(w, args), ...);
        return payload;
    }

    void Dispatch(WireReader& r) override {
        std::tuple<std::decay_t<Args>...> values;
        const bool ok = std::apply([&r](auto&... v) { return (NetCodec<std::decay_t<decltype(v)>>::Read(r, v) && ...); }, values);
        if (ok && handler_) std::apply(handler_, values);
    }
    std::vector<ValueShape> argShapes() const override { return {NetCodec<std::decay_t<Args>>::shape...}; }
    bool ArgsAreFinite(WireReader& r) const override {
        std::tuple<std::decay_t<Args>...> values;
        return std::apply([&r](auto&... v) { return ((NetCodec<std::decay_t<decltype(v)>>::Read(r, v) && NetFinite(v)) && ...); },
                          values);
    }

private:
    Handler handler_;
};

}  // namespace engine
