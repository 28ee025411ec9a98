/*
 * Takes an exclusive flock in the constructor and keeps the descriptor open, since closing it
 * gives the lock up. Every early return leaves fd_ at -1, so the destructor closes only a
 * descriptor whose lock is held.
 */
#include "engine/core/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace engine {

DataFolderLock::DataFolderLock(const std::string& folder) : path_(folder + "/in-use.lock") {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        problem_ = "cannot make " + folder + ": " + ec.message();
        return;
    }
    // No O_TRUNC, so a process that loses the lock can still read the holder's id; O_CLOEXEC keeps
    // exec'd children from prolonging the lock.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        problem_ = "cannot open " + path_ + ": " + std::strerror(errno);
        return;
    }
    int r;
    do r = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Saved before later calls can overwrite errno.
        const int why = errno;
        if (why == EWOULDBLOCK) {
            state_ = State::InUse;
            // The last byte stays zero and ends the text for strtol.
            char text[32] = {};
            const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
            if (n > 0) holderPid_ = std::strtol(text, nullptr, 10);
        } else {
            problem_ = "cannot lock " + path_ + ": " + std::strerror(why);
        }
        ::close(fd_);
        fd_ = -1;
        return;
    }
    state_ = State::Held;
    // Our id, for the message a second window shows; the lock itself is the flock, not this text.
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.data(), pid.size(), 0);
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace engine
