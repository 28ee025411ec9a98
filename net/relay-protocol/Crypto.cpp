/*
 * Supplies random bytes, HMAC-SHA256, constant-time comparison and text forms for binary data.
 * RandomText draws on RandomBytes, so a generator failure throws out of both. The base64 encoder
 * and decoder share one alphabet, and the decoder accepts only text the encoder would write.
 */
#include "net/relay-protocol/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace services::crypto {

Bytes RandomBytes(size_t n) {
    Bytes out(n);
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("secure random generator failed");
    return out;
}

Bytes HmacSha256(const Bytes& key, std::string_view data) {
    Bytes out(32);
    unsigned int len = 32;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out.data(), &len);
    out.resize(len);
    return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    // Only the contents are compared in constant time; a difference in length returns at once.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::array<int8_t, 256> DecodeTable() {
    std::array<int8_t, 256> t{};
    // -1 marks bytes outside the alphabet, which the decoder refuses.
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}
}  // namespace

std::string Base64UrlEncode(std::string_view data) {
    std::string out;
    // Exact unpadded length: 1 byte needs 2 characters, 2 need 3 and 3 need 4.
    out.reserve((data.size() * 4 + 2) / 3);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = data.size() - i;
    if (rest == 1) {
        uint32_t v = uint8_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
    static const std::array<int8_t, 256> table = DecodeTable();
    // A single character left after the groups of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = table[static_cast<uint8_t>(c)];
        if (v < 0) return std::nullopt;
        // Old bits fall off the top of the unsigned accumulator; at most the low 12 are still
        // needed here.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, so each byte string has exactly one encoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string Hex(const Bytes& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        // High half first, so 0xA5 becomes "a5".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string RandomText(std::string_view alphabet, size_t length) {
    std::string out;
    out.reserve(length);
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - (256 % alphabet.size());
    // With 62 characters the limit is 248: bytes 248 to 255 are dropped, as they would favour the
    // first 8 characters. For 1 to 256 characters the limit stays above 128, so over half the byte
    // values are usable and twice the length usually suffices in one round.
    while (out.size() < length) {
        Bytes chunk = RandomBytes(length * 2);
        for (uint8_t b : chunk) {
            if (b >= limit) continue;
            out += alphabet[b % alphabet.size()];
            if (out.size() == length) break;
        }
    }
    return out;
}

bool IsHexId(std::string_view text) {
    // Upper case is refused too, so an id has a single accepted spelling.
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace services::crypto
