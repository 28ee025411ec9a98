/*
 * Gives the token signer a 32-byte secret that survives restarts. It tries to create the file
 * first and, if one already exists, reads and checks that instead. Failures come back as errors,
 * and a damaged file is never overwritten.
 */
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

ApiError Fail(const std::string& what, const std::string& path) {
    return {500, kReasonInternal, what + " " + path + ": " + std::strerror(errno)};
}
}  // namespace

Outcome<crypto::Bytes> SigningSecret::LoadOrCreate(const std::string& dataDir, std::string* warning) {
    std::error_code ec;
    // Noted before creation so that only a folder made here has its mode changed.
    bool existed = std::filesystem::exists(dataDir, ec);
    std::filesystem::create_directories(dataDir, ec);
    if (!ec && !existed) ::chmod(dataDir.c_str(), 0700);
    if (ec) return ApiError{500, kReasonInternal, "cannot create data folder " + dataDir + ": " + ec.message()};
    const std::string path = (std::filesystem::path(dataDir) / "signing-secret").string();

    // O_EXCL makes creation fail when the file exists, so an existing secret is not truncated.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        crypto::Bytes secret = crypto::RandomBytes(kSecretSize);
        std::string text = crypto::Base64UrlEncode(secret) + "\n";
        // A short write or failed fsync removes the file, so the next start does not find a
        // partial secret.
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            ::unlink(path.c_str());
            return Fail("cannot write", path);
        }
        return secret;
    }
    if (errno != EEXIST) return Fail("cannot create", path);

    // O_NOFOLLOW refuses a symbolic link in the file's place.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Fail("cannot open", path);
    struct stat st {};
    // 077 covers the group and other bits: mode 0644 leaves 044, so the file is set to 0600.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        if (::fchmod(fd, 0600) == 0 && warning) *warning = "signing secret file was readable by others; made owner-only";
    }
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return Fail("cannot read", path);
    std::string text(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    auto decoded = crypto::Base64UrlDecode(text);
    if (!decoded || decoded->size() != kSecretSize)
        return ApiError{500, kReasonInternal, "signing secret file " + path + " is damaged; move it away to make a new one"};
    return crypto::Bytes(decoded->begin(), decoded->end());
}

}  // namespace services
