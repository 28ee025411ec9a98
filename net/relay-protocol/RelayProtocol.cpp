/*
 * Builds and parses the relay's binary frames, which start with magic, version and type bytes and
 * carry their integers in big-endian order. A bind frame also ends with an HMAC under a key that
 * ConnectionKey derives from the allocation key, so the receiver can recompute the key from the
 * ids in the frame. PeekType checks the common header; the decoders then take the fields at fixed
 * offsets.
 */
#include "net/relay-protocol/RelayProtocol.h"

#include <charconv>
#include <functional>

namespace services::relay {

void PutU32(std::string& out, uint32_t v) {
    // Highest byte first: 0x01020304 is written as 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}
static void PutU64(std::string& out, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}
uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    // The cast stops a byte such as 0xFF from being sign-extended over the other bits. The caller
    // must have checked that four bytes are there.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}
static uint64_t GetU64(const char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

static std::string Header(FrameType type) {
    std::string out;
    out += static_cast<char>(kMagic);
    out += static_cast<char>(kVersion);
    out += static_cast<char>(type);
    return out;
}

crypto::Bytes ConnectionKey(const crypto::Bytes& allocationKey, const std::string& allocationId, uint32_t connectionId) {
    // The id and number are part of the input, so each connection gets its own key, and holding
    // one does not reveal the allocation key.
    return crypto::HmacSha256(allocationKey, "connection:" + allocationId + ":" + std::to_string(connectionId));
}

std::string PskIdentity(const std::string& allocationId, uint32_t connectionId) {
    return allocationId + ":" + std::to_string(connectionId);
}

bool ParsePskIdentity(std::string_view identity, std::string& allocationId, uint32_t& connectionId) {
    size_t colon = identity.find(':');
    // Also covers a missing colon, since npos is not the id size.
    if (colon != kAllocationIdSize) return false;
    allocationId = std::string(identity.substr(0, colon));
    const char* first = identity.data() + colon + 1;
    const char* last = identity.data() + identity.size();
    auto [end, ec] = std::from_chars(first, last, connectionId);
    // The whole rest must be a decimal number that fits 32 bits: "7" passes, while "7x", "-7" and
    // nothing at all fail. The outputs may already have changed when this returns false.
    return ec == std::errc() && end == last && first != last;
}

std::string EncodeBind(const BindFrame& bind, const crypto::Bytes& connectionKey) {
    std::string out = Header(FrameType::Bind);
    std::string id = bind.allocationId;
    // Pads or cuts the id to its fixed width, because DecodeBind finds the later fields by offset.
    id.resize(kAllocationIdSize, '\0');
    out += id;
    PutU32(out, bind.connectionId);
    PutU64(out, bind.timestampMs);
    PutU64(out, bind.nonce);
    // Covers everything written so far, header included, so it must come after the last field.
    crypto::Bytes mac = crypto::HmacSha256(connectionKey, out);
    out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return out;
}

BindCheck DecodeBind(std::string_view frame,
                     const std::function<std::optional<crypto::Bytes>(const std::string&, uint32_t)>& keyFor) {
    BindCheck check;
    constexpr size_t kBody = kHeader + kAllocationIdSize + 4 + 8 + 8;
    if (frame.size() != kBody + kMacSize || PeekType(frame) != FrameType::Bind) return check;
    const char* p = frame.data() + kHeader;
    check.bind.allocationId.assign(p, kAllocationIdSize);
    check.bind.connectionId = GetU32(p + kAllocationIdSize);
    check.bind.timestampMs = GetU64(p + kAllocationIdSize + 4);
    check.bind.nonce = GetU64(p + kAllocationIdSize + 12);
    // The ids are read before they are authenticated because they select the key. Callers must not
    // act on the bind fields unless the result is Ok.
    auto key = keyFor(check.bind.allocationId, check.bind.connectionId);
    if (!key) {
        check.result = BindCheck::Result::Unknown;
        return check;
    }
    crypto::Bytes mac = crypto::HmacSha256(*key, frame.substr(0, kBody));
    std::string_view expected(reinterpret_cast<const char*>(mac.data()), mac.size());
    check.result = crypto::ConstantTimeEqual(frame.substr(kBody), expected) ? BindCheck::Result::Ok
                                                                            : BindCheck::Result::BadMac;
    return check;
}

std::string EncodeBindOk(uint32_t connectionId) {
    std::string out = Header(FrameType::BindOk);
    PutU32(out, connectionId);
    return out;
}

std::string EncodeBindRefused(BindRefusal why) {
    std::string out = Header(FrameType::BindRefused);
    out += static_cast<char>(why);
    return out;
}

// The payload may be at most kMaxPayload bytes, or DecodeAddressed refuses the frame.
std::string EncodeAddressed(FrameType type, uint32_t connectionId, std::string_view payload) {
    std::string out = Header(type);
    out.reserve(kHeader + 4 + payload.size());
    PutU32(out, connectionId);
    out.append(payload);
    return out;
}

std::string EncodeSimple(FrameType type) { return Header(type); }

std::optional<FrameType> PeekType(std::string_view frame) {
    if (frame.size() < kHeader || static_cast<uint8_t>(frame[0]) != kMagic || static_cast<uint8_t>(frame[1]) != kVersion)
        return std::nullopt;
    uint8_t t = static_cast<uint8_t>(frame[2]);
    if (t < 1 || t > 7) return std::nullopt;
    return static_cast<FrameType>(t);
}

bool DecodeAddressed(std::string_view frame, uint32_t& connectionId, std::string_view& payload) {
    // Only the size is checked here, so the type has to come from PeekType. An empty payload is
    // valid.
    if (frame.size() < kHeader + 4 || frame.size() > kHeader + 4 + kMaxPayload) return false;
    connectionId = GetU32(frame.data() + kHeader);
    // A view into the frame, usable only while the frame's buffer lives.
    payload = frame.substr(kHeader + 4);
    return true;
}

}  // namespace services::relay
