#pragma once
#include <string>

#include "services/ApiError.h"
#include "net/relay-protocol/Crypto.h"

namespace services {

// The server's signing secret: 32 random bytes made on first start and kept in <dataDir>/signing-secret, readable
// by the owner only. It is never printed; a file or folder left open to others is tightened back to owner-only.
// The file is written whole under a temporary name and linked into place, so an interrupted first start leaves
// either no secret or a complete one.
class SigningSecret {
public:
    /// Reads the secret from dataDir, creating the folder (0700) and the file (0600) when missing; warnings (rights
    /// tightened) are added to *warning
    static Result<crypto::Bytes> LoadOrCreate(const std::string& dataDir, std::string* warning);
};

}  // namespace services
