#pragma once
#include <string>

#include "services/ApiError.h"
#include "net/relay-protocol/Crypto.h"

namespace services {

// The server's signing secret: 32 random bytes made on first start and kept in <dataDir>/signing-secret, readable
// by the owner only. It is never printed; a file left readable by others is tightened back to owner-only.
class SigningSecret {
public:
    /// Reads the secret from dataDir, creating the folder (0700) and the file (0600) when missing
    static Outcome<crypto::Bytes> LoadOrCreate(const std::string& dataDir, std::string* warning);
};

}  // namespace services
