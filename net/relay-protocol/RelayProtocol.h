#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/relay-protocol/Crypto.h"

// The relay's datagram frames. In "udp" mode they travel as they are; in "dtls" mode each is the payload of one
// DTLS record. Every frame starts with 'R', version 1 and a type byte; integers are big-endian.
namespace services::relay {

constexpr uint8_t kMagic = 'R';
constexpr uint8_t kVersion = 1;
constexpr size_t kHeader = 3;
constexpr size_t kAllocationIdSize = 32;  // hex text
constexpr size_t kMacSize = 32;
constexpr size_t kMaxPayload = 1400;      // largest forwarded payload (an ENet datagram fits)

enum class FrameType : uint8_t {
    Bind = 1,         ///< client → relay: allocation id, connection id, timestamp, nonce, MAC
    BindOk = 2,       ///< relay → client: connection id
    BindRefused = 3,  ///< relay → client: BindRefusal
    Send = 4,         ///< client → relay: destination connection id, payload
    Deliver = 5,      ///< relay → client: source connection id, payload
    Ping = 6,         ///< client → relay keep-alive
    Pong = 7,         ///< relay → client answer
};

enum class BindRefusal : uint8_t { Unknown = 1, BadMac = 2, Full = 3, Stale = 4 };

struct BindFrame {
    std::string allocationId;
    uint32_t connectionId = 0;
    uint64_t timestampMs = 0;  ///< Unix milliseconds; a bind must be newer than the last one accepted
    uint64_t nonce = 0;
};

/// The key one connection uses for its bind MAC and its DTLS pre-shared key, derived from the allocation key
crypto::Bytes ConnectionKey(const crypto::Bytes& allocationKey, const std::string& allocationId, uint32_t connectionId);
/// The DTLS pre-shared-key identity of a connection
std::string PskIdentity(const std::string& allocationId, uint32_t connectionId);
/// Reads a PSK identity back; false when malformed
bool ParsePskIdentity(std::string_view identity, std::string& allocationId, uint32_t& connectionId);

std::string EncodeBind(const BindFrame& bind, const crypto::Bytes& connectionKey);
/// Parses a bind frame and checks its MAC with the key keyFor(allocationId, connectionId) returns (nullopt: unknown)
struct BindCheck {
    enum class Result { Ok, Malformed, Unknown, BadMac } result = Result::Malformed;
    BindFrame bind;
};
BindCheck DecodeBind(std::string_view frame,
                     const std::function<std::optional<crypto::Bytes>(const std::string&, uint32_t)>& keyFor);

std::string EncodeBindOk(uint32_t connectionId);
std::string EncodeBindRefused(BindRefusal why);
/// Send (client → relay) or Deliver (relay → client): a connection id and a payload
std::string EncodeAddressed(FrameType type, uint32_t connectionId, std::string_view payload);
std::string EncodeSimple(FrameType type);

/// The type of a well-formed frame header, nullopt otherwise
std::optional<FrameType> PeekType(std::string_view frame);
/// Connection id and payload of a Send / Deliver / BindOk frame; false when too short or too long
bool DecodeAddressed(std::string_view frame, uint32_t& connectionId, std::string_view& payload);

void PutU32(std::string& out, uint32_t v);
uint32_t GetU32(const char* p);

}  // namespace services::relay
