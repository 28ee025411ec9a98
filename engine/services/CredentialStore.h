#pragma once
#include <string>

#include "engine/core/Result.h"

namespace engine::services {

// The file in the data folder that maps a services address to this installation's credential there (owner-only).
// Game windows on one machine share the folder: each store rereads the file under a lock and replaces it whole,
// so no window loses another's entry and a reader never sees half a file.
class CredentialStore {
public:
    /// No file (and nothing stored) when dataDir is empty
    explicit CredentialStore(std::string dataDir);

    /// The credential stored for url; empty when there is none or the file is unreadable
    std::string Load(const std::string& url) const;
    /// Stores credential for url, keeping the other addresses' entries; an error says why it could not be stored
    Result<void> Store(const std::string& url, const std::string& credential) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace engine::services
