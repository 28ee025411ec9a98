/*
 * Turns a player id into signed, dot-separated text and back, keeping no record of what was
 * issued. Both verifiers strip the prefix, recompute the MAC over the readable part with the same
 * secret_ and compare it with the last part, so a changed secret makes every earlier credential
 * and token fail. The prefix itself is not under the MAC; the domain word passed to Mac keeps the
 * two kinds of signature apart.
 */
#include "services/TokenSigner.h"

#include <charconv>

namespace services {

namespace {
constexpr char kCredentialPrefix[] = "rlc1.";
constexpr char kTokenPrefix[] = "rlt1.";
}  // namespace

TokenSigner::TokenSigner(crypto::Bytes secret) : secret_(std::move(secret)) {}

std::string TokenSigner::NewPlayerId() { return crypto::Hex(crypto::RandomBytes(16)); }

std::string TokenSigner::Mac(const std::string& domain, const std::string& text) const {
    return crypto::Base64UrlEncode(crypto::HmacSha256(secret_, domain + ":" + text));
}

std::string TokenSigner::Credential(const std::string& playerId) const {
    return kCredentialPrefix + playerId + "." + Mac("credential", playerId);
}

std::optional<std::string> TokenSigner::VerifyCredential(const std::string& credential) const {
    std::string_view c(credential);
    if (!c.starts_with(kCredentialPrefix)) return std::nullopt;
    // sizeof counts the terminating zero, so one less strips the five visible characters.
    c.remove_prefix(sizeof(kCredentialPrefix) - 1);
    size_t dot = c.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string id(c.substr(0, dot));
    if (!crypto::IsHexId(id)) return std::nullopt;
    if (!crypto::ConstantTimeEqual(c.substr(dot + 1), Mac("credential", id))) return std::nullopt;
    return id;
}

std::string TokenSigner::IssueToken(const std::string& playerId, int64_t nowSeconds, int64_t ttlSeconds) const {
    std::string body = playerId + "." + std::to_string(nowSeconds + ttlSeconds);
    return kTokenPrefix + body + "." + Mac("token", body);
}

std::optional<TokenClaims> TokenSigner::VerifyToken(const std::string& token, int64_t nowSeconds) const {
    std::string_view t(token);
    if (!t.starts_with(kTokenPrefix)) return std::nullopt;
    t.remove_prefix(sizeof(kTokenPrefix) - 1);
    // Searches from the end because the body has a dot of its own: "id.1060.mac" must split into
    // "id.1060" and "mac".
    size_t macDot = t.rfind('.');
    if (macDot == std::string_view::npos) return std::nullopt;
    std::string body(t.substr(0, macDot));
    if (!crypto::ConstantTimeEqual(t.substr(macDot + 1), Mac("token", body))) return std::nullopt;
    size_t dot = body.find('.');
    if (dot == std::string::npos) return std::nullopt;
    TokenClaims claims;
    claims.playerId = body.substr(0, dot);
    const char* first = body.data() + dot + 1;
    const char* last = body.data() + body.size();
    auto [end, ec] = std::from_chars(first, last, claims.expiresAt);
    // Requiring end == last refuses an expiry with trailing characters, such as "1060x", and
    // from_chars reports an empty or overflowing one through ec.
    if (ec != std::errc() || end != last || !crypto::IsHexId(claims.playerId)) return std::nullopt;
    // The expiry second itself is already too late: issued at 1000 with a ttl of 60, a token
    // passes at 1059 and fails at 1060.
    if (nowSeconds >= claims.expiresAt) return std::nullopt;
    return claims;
}

}  // namespace services
