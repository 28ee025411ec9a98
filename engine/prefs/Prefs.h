#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/WorldSystem.h"

namespace engine {

class Log;

/// The stored preferences: integer, float and string values under case-sensitive keys, kept in one file per
/// installation (<data folder>/prefs.json). A read names its default, returned when the key is absent or holds
/// another type. Writes are coalesced and made durable at the end of the frame (and on quit) by writing a
/// temporary file, syncing it and renaming it over the old one: a crash leaves the old or the new file.
/// The end-of-frame write runs on a background thread so the frame does not wait for the disk; Save() and
/// shutdown write synchronously.
/// An unreadable or corrupt file is moved aside (kept, with the time in its name) and the store starts empty.
class Prefs : public WorldSystem {
public:
    /// A store kept in the file at path ("" = in memory only). Problems are logged to log (may be null).
    explicit Prefs(std::string path = {}, Log* log = nullptr);
    ~Prefs() override;  // flushes

    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    /// Writes pending changes now and waits for the disk (normally the end of the frame does it in the
    /// background). Returns false when the write failed; the changes stay pending and are retried.
    bool Save();
    bool dirty() const { return dirty_; }
    /// Waits until background writes handed over so far are on disk.
    void WaitForWrites();
    /// The save at quit: stops the background writer, reports what it had not reported yet, and writes the
    /// pending changes now. A failure here is always reported (the changes are lost). False when the last save
    /// failed; later calls return the same. The destructor calls it when nobody did.
    bool Close();
    /// Number of times the file was written (replaced) so far.
    uint64_t fileWrites() const { return fileWrites_.load(); }
    const std::string& path() const { return path_; }
    /// Set when the file found at start was unreadable or corrupt: where it was moved.
    const std::string& movedAside() const { return movedAside_; }

    /// Default file of an installation: <dataDir>/prefs.json, dataDir defaulting to $XDG_DATA_HOME/rodalivre
    /// (or ~/.local/share/rodalivre).
    static std::string DefaultDataDir();
    static std::string FileIn(const std::string& dataDir) { return dataDir + "/prefs.json"; }
    /// Whether text is a usable preferences file; problem says why not.
    static bool IsValidFile(std::string_view text, std::string* problem = nullptr);

    // WorldSystem
    int order() const override { return 1000; }
    void OnAttach(World& world) override;
    void OnEndOfFrame() override;

private:
    using Value = std::variant<int, float, std::string>;
    using Values = std::map<std::string, Value, std::less<>>;
    static bool Parse(std::string_view text, Values& out, std::string& problem);
    void Load();
    void Report(bool error, const std::string& line) const;
    /// Logs on the calling (main) thread what the writer thread reported since the last call.
    void DrainReports();
    std::string Serialize() const;
    /// The durable write of one snapshot (any thread); skips snapshots older than one already written.
    bool WriteSnapshot(const std::string& text, uint64_t generation, bool fromWorker, bool atQuit = false);
    void WriterLoop();

    std::string path_;
    Log* log_;
    World* world_ = nullptr;
    Values values_;
    bool dirty_ = false;
    uint64_t generation_ = 0;                // of the latest snapshot handed to a writer
    std::atomic<uint64_t> fileWrites_{0};
    std::string movedAside_;

    // Background writer.
    std::mutex fileMutex_;                   // one writer of the file at a time
    uint64_t writtenGeneration_ = 0;         // guarded by fileMutex_
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::optional<std::pair<std::string, uint64_t>> queued_;
    bool writing_ = false, stopping_ = false;
    bool failing_ = false;                   // guarded by queueMutex_
    bool retry_ = false;                     // a background write failed: write again
    std::chrono::steady_clock::time_point lastFailure_;
    std::vector<std::pair<bool, std::string>> reports_;   // from the writer, for the main thread; queueMutex_
    std::optional<bool> closed_;             // result of Close()
    std::thread writer_;
};

}  // namespace engine
