#include "services/SigningSecret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace services {

namespace {
constexpr size_t kSecretSize = 32;
constexpr const char* kFileName = "signing-secret";

Error Fail(const std::string& what, const std::string& path, int error) {
    return Internal(what + " " + path + ": " + std::strerror(error));
}

void Warn(std::string* warnings, const std::string& text) {
    if (warnings) *warnings += (warnings->empty() ? "" : "; ") + text;
}

// Makes the folder owner-only, whether it was just made or was already there with wider rights.
Result<void> OwnerOnlyFolder(const std::string& dataDir, std::string* warning) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(dataDir, ec);
    std::filesystem::create_directories(dataDir, ec);
    if (ec) return Internal("cannot create data folder " + dataDir + ": " + ec.message());
    struct stat st {};
    if (::lstat(dataDir.c_str(), &st) != 0) return Fail("cannot read", dataDir, errno);
    if (!S_ISDIR(st.st_mode)) return Internal("data folder " + dataDir + " is not a folder");
    if ((st.st_mode & 077) != 0) {
        if (st.st_uid != ::geteuid() || ::chmod(dataDir.c_str(), 0700) != 0)
            return Internal("data folder " + dataDir + " is open to others and cannot be made owner-only; fix its rights");
        if (existed) Warn(warning, "data folder was open to others; made owner-only");  // a new one just gets its rights
    }
    return Ok();
}

// The secret as stored: base64url, with or without padding; the standard alphabet is read too.
std::optional<crypto::Bytes> Decode(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    auto decoded = crypto::Base64UrlDecode(text);
    if (!decoded || decoded->size() != kSecretSize) return std::nullopt;
    return crypto::Bytes(decoded->begin(), decoded->end());
}

// Writes a new secret to a private temporary file, makes it durable, then links it into place: the name appears
// complete or not at all, so a crash never leaves an empty secret behind, and a second process starting at the same
// moment cannot overwrite the first one's (link refuses an existing name).
Result<bool> CreateSecret(const std::string& dataDir, const std::string& path) {
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + crypto::Hex(crypto::RandomBytes(4));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Fail("cannot create", tmp, errno);
    const std::string text = crypto::Base64UrlEncode(crypto::RandomBytes(kSecretSize)) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int error = errno;
    if (ok && ::fsync(fd) != 0) ok = false, error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        return Fail("cannot write", tmp, error);
    }
    const bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
    error = errno;
    ::unlink(tmp.c_str());
    if (!linked && error != EEXIST) return Fail("cannot store", path, error);
    // The folder's entry must reach the disk too, or a power cut could still lose the name.
    if (int dir = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return linked;
}

}  // namespace

Result<crypto::Bytes> SigningSecret::LoadOrCreate(const std::string& dataDir, std::string* warning) {
    if (auto folder = OwnerOnlyFolder(dataDir, warning); !folder.ok()) return Error(folder.error, folder.reason);
    const std::string path = (std::filesystem::path(dataDir) / kFileName).string();

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        auto created = CreateSecret(dataDir, path);
        if (!created.ok()) return Error(created.error, created.reason);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return Fail("cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        if (::fchmod(fd, 0600) == 0) Warn(warning, "signing secret file was readable by others; made owner-only");
    }
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 4096) text.append(buf, static_cast<size_t>(n));
    const int error = errno;
    ::close(fd);
    if (n < 0) return Fail("cannot read", path, error);
    if (text.empty())
        return Internal("signing secret file " + path + " is empty (left by an interrupted start?); remove it to make a new one");
    auto secret = Decode(text);
    if (!secret) return Internal("signing secret file " + path + " is damaged; move it away to make a new one");
    return *secret;
}

}  // namespace services
