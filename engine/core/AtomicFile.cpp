/*
 * Writes the whole text to a fresh temporary file in the target's folder, then renames it over the
 * target. Sharing the folder matters because rename cannot cross file systems. The helpers leave
 * their reason in errno and Because turns it into text, so it has to run before another system
 * call changes errno.
 */
#include "engine/core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {

namespace {

std::atomic<uint64_t> nextTemp{0};

std::string DirOf(const std::string& path) {
    size_t s = path.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

// "/a//b" makes "/a" and then "/a/b": empty parts are skipped, and a name that already exists
// counts as made.
bool MakeDirs(const std::string& dir) {
    std::string cur;
    size_t start = 0;
    if (!dir.empty() && dir[0] == '/') {
        cur = "/";
        start = 1;
    }
    while (start <= dir.size()) {
        size_t slash = dir.find('/', start);
        std::string part = dir.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? dir.size() + 1 : slash + 1;
        if (part.empty()) continue;
        cur += part;
        if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        cur += "/";
    }
    return true;
}

bool WriteAll(int fd, std::string_view data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A zero return sets no errno, so one is supplied for Because to print.
            errno = EIO;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string Because(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
std::string AtomicTempPrefix(const std::string& path) { return path.substr(path.rfind('/') + 1) + ".tmp."; }

Result<void> WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode) {
    const std::string dir = DirOf(path);
    if (!MakeDirs(dir)) return Error(Because("cannot create " + dir));
    const std::string tmp = dir + "/" + AtomicTempPrefix(path) + std::to_string(::getpid()) + "." +
                            std::to_string(nextTemp.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return Error(Because("cannot create " + tmp));
    std::string failure;
    // The umask can reduce the mode given to open, so fchmod sets it exactly. The sync must
    // precede the rename, or a crash could leave path naming a file whose data never reached the
    // disk.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || !WriteAll(fd, text) || ::fsync(fd) != 0)
        failure = Because("cannot write " + tmp);
    if (::close(fd) != 0 && failure.empty()) failure = Because("cannot write " + tmp);
    if (failure.empty() && std::rename(tmp.c_str(), path.c_str()) != 0) failure = Because("cannot replace " + path);
    if (!failure.empty()) {
        ::unlink(tmp.c_str());
        return Error(failure);
    }
    // The rename itself lasts once the folder is synced.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new text is already visible under path here; an error from now on means the rename may
    // not outlast a crash.
    if (dfd < 0) return Error(Because("cannot sync " + dir));
    const bool synced = ::fsync(dfd) == 0;
    // Built before close, which may overwrite errno.
    const std::string syncFailure = synced ? "" : Because("cannot sync " + dir);
    ::close(dfd);
    if (!synced) return Error(syncFailure);
    return Ok();
}

}  // namespace engine
