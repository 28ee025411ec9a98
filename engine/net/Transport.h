#pragma once
// The one interface every way of moving bytes between peers implements (in-process memory, UDP, relay).
// A transport knows nothing about objects or variables: it opens connections, carries opaque messages on
// two channels and reports what happened. The networking layer runs its own handshake over it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

/// Delivery class of a message.
enum class Channel : uint8_t {
    Reliable = 0,    ///< delivered once, in send order (host requests, variable changes, spawns)
    Unreliable = 1,  ///< may be lost, arrive twice or overtake others (poses; each carries its own time)
};

/// Transport-level handle of one open connection (not the networking layer's client id).
using ConnectionId = uint32_t;

/// What a transport reports from Poll().
struct TransportEvent {
    enum class Type : uint8_t {
        Connected,     ///< a connection opened (host: a new peer; client: the host answered)
        Disconnected,  ///< a connection closed or timed out; `reason` says why when known
        Data,          ///< one whole message arrived in `data` on `channel`
    };
    Type type = Type::Data;
    ConnectionId connection = 0;
    Channel channel = Channel::Reliable;
    std::vector<uint8_t> data;
    std::string reason;
    std::string remote;  ///< Connected (host): the other side's address; connections from one address share a bound
};

/// Outcome of starting a transport: empty `error` means it worked.
struct TransportStatus {
    std::string error;  ///< why it failed, for the log and the player
    bool ok() const { return error.empty(); }
    static TransportStatus Ok() { return {}; }
    static TransportStatus Fail(std::string why) { return TransportStatus{std::move(why)}; }
};

/// A way to reach other peers. All calls come from the owning World's main thread.
class Transport {
public:
    virtual ~Transport() = default;

    /// Starts accepting connections (the host side).
    virtual TransportStatus StartHost() = 0;
    /// Opens the connection to the host; a Connected event follows once it answers.
    virtual TransportStatus StartClient() = 0;
    /// Sends one message; ignored for a connection that is not open. Messages larger than
    /// MaxMessageSize() are refused by returning false.
    virtual bool Send(ConnectionId connection, Channel channel, std::span<const uint8_t> data) = 0;
    /// Closes one connection after the reliable messages already sent; both sides then get a Disconnected event.
    virtual void Disconnect(ConnectionId connection) = 0;
    /// Takes the next pending event; false when there is none right now.
    virtual bool Poll(TransportEvent& event) = 0;
    /// Pushes queued outgoing messages to the wire (called once per frame after sending).
    virtual void Flush() = 0;
    /// Closes everything at once; the peers get Disconnected events, this side gets none. Safe to call twice.
    virtual void Shutdown() = 0;
    /// Largest message Send() accepts, in bytes.
    virtual size_t MaxMessageSize() const { return 64 * 1024; }
};

}  // namespace engine
