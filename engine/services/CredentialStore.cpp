/*
 * Keeps one credential per services address in a JSON object on disk. Load reads without the lock,
 * while Store holds an exclusive lock on a separate file across its whole read, change and
 * replace. An empty path turns both into successful no-ops.
 */
#include "engine/services/CredentialStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/AtomicFile.h"

namespace engine::services {

using nlohmann::json;

namespace {

json ReadEntries(const std::string& path) {
    std::ifstream in(path);
    if (!in) return json::object();
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions turns malformed text into a discarded value, which counts as no
    // entries just like a missing file.
    json j = json::parse(text.str(), nullptr, false);
    return j.is_object() ? j : json::object();
}

}  // namespace

CredentialStore::CredentialStore(std::string dataDir)
    : path_(dataDir.empty() ? std::string() : dataDir + "/services-credential.json") {}

std::string CredentialStore::Load(const std::string& url) const {
    if (path_.empty()) return {};
    json j = ReadEntries(path_);
    return j.contains(url) && j[url].is_string() ? j[url].get<std::string>() : std::string();
}

Result<void> CredentialStore::Store(const std::string& url, const std::string& credential) const {
    if (path_.empty()) return Ok();
    // Writing an empty text creates the folder; the lock file beside the credential orders the stores of several
    // windows, so each one's read-modify-write sees the others' entries.
    const std::string lockPath = path_ + ".lock";
    if (::access(lockPath.c_str(), F_OK) != 0) {
        if (auto made = WriteFileAtomically(lockPath, ""); !made.ok()) return Error("credential not stored: " + made.error);
    }
    // Close-on-exec keeps a child process from inheriting the descriptor and holding the lock
    // after this process closes it.
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (lock < 0) return Error("credential not stored: cannot open " + lockPath + ": " + std::strerror(errno));
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first, because close may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(lock);
        return Error("credential not stored: cannot lock " + lockPath + ": " + why);
    }
    // Read only once the lock is held; an earlier copy could miss an entry another window has just
    // written.
    json j = ReadEntries(path_);
    j[url] = credential;
    Result<void> written = WriteFileAtomically(path_, j.dump(2) + "\n", 0600);
    ::close(lock);  // releases the lock
    if (!written.ok()) return Error("credential not stored: " + written.error);
    return Ok();
}

}  // namespace engine::services
