#pragma once
#include <string>

namespace engine {

/// Holds a data folder for this process alone. Two games on one folder would be one player twice over: each
/// window's menu would drop the other's room memberships and their saves would overwrite each other. The lock is
/// an flock on <folder>/in-use.lock, released by the kernel when the process ends (a crash leaves no stale lock).
class DataFolderLock {
public:
    enum class State {
        Held,         ///< this process holds the folder
        InUse,        ///< another process holds it; holderPid() says which when it wrote its id
        Unavailable,  ///< no lock could be made (the folder cannot be created); problem() says why
    };

    /// Takes the folder's lock, making the folder when it is missing. Never waits.
    explicit DataFolderLock(const std::string& folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    State state() const { return state_; }
    /// Process id of the holder written in the lock file, 0 when not known.
    long holderPid() const { return holderPid_; }
    const std::string& problem() const { return problem_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string problem_;
    State state_ = State::Unavailable;
    long holderPid_ = 0;
    int fd_ = -1;
};

}  // namespace engine
