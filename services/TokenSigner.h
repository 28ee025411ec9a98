#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "net/relay-protocol/Crypto.h"

namespace services {

/// What a valid sign-in token says.
struct TokenClaims {
    std::string playerId;   ///< the signed-in player
    int64_t expiresAt = 0;  ///< Unix seconds
};

// Issues and checks the two signed texts of anonymous sign-in: the long-lived credential an installation keeps
// (it names its player id) and the short-lived bearer token sent with every call. Both are HMAC-SHA256 under the
// server's secret, with a distinct prefix so one can never pass for the other.
class TokenSigner {
public:
    explicit TokenSigner(crypto::Bytes secret);

    /// A fresh random player id (32 hex characters)
    static std::string NewPlayerId();
    /// The credential that proves ownership of playerId on later sign-ins
    std::string Credential(const std::string& playerId) const;
    /// The player id a credential names, or nullopt when it is malformed or not signed by this server
    std::optional<std::string> VerifyCredential(const std::string& credential) const;
    /// A bearer token for playerId valid until nowSeconds + ttlSeconds
    std::string IssueToken(const std::string& playerId, int64_t nowSeconds, int64_t ttlSeconds) const;
    /// The claims of a token that is well formed, signed by this server and not expired at nowSeconds
    std::optional<TokenClaims> VerifyToken(const std::string& token, int64_t nowSeconds) const;

private:
    std::string Mac(const std::string& domain, const std::string& text) const;
    crypto::Bytes secret_;
};

}  // namespace services
