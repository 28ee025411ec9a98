#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small wrappers over OpenSSL used by sign-in tokens, relay keys and sealed datagrams.
namespace services::crypto {

using Bytes = std::vector<uint8_t>;

/// n bytes from the operating system's secure generator; throws std::runtime_error if it fails
Bytes RandomBytes(size_t n);
/// HMAC-SHA256 of data under key (32 bytes)
Bytes HmacSha256(const Bytes& key, std::string_view data);
/// Comparison whose duration does not depend on where the inputs differ
bool ConstantTimeEqual(std::string_view a, std::string_view b);
/// URL-safe base64 without padding
std::string Base64UrlEncode(std::string_view data);
inline std::string Base64UrlEncode(const Bytes& data) {
    return Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
/// Inverse of Base64UrlEncode; nullopt on any character outside the alphabet or a bad length
std::optional<std::string> Base64UrlDecode(std::string_view text);
/// Lower-case hexadecimal text of the bytes
std::string Hex(const Bytes& data);
/// True for 32 lower-case hexadecimal characters: the form of every id the services make (Hex of 16 random bytes)
bool IsHexId(std::string_view text);
/// A random text of `length` characters drawn uniformly from `alphabet` (at most 256 characters)
std::string RandomText(std::string_view alphabet, size_t length);

}  // namespace services::crypto
