/*
 * Keeps typed key/value preferences in memory and stores them as one JSON file. Setters change the
 * map and mark it dirty; the end of a frame turns a dirty map into text and hands it to a writer
 * thread, while Save and Close write on the calling thread. Each snapshot gets a rising generation
 * number, so a late older one cannot replace a newer one. queueMutex_ guards the hand-over state
 * and fileMutex_ the file itself. The map has no lock: the writer thread sees finished text, never
 * the map.
 */
#include "engine/prefs/Prefs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace engine {

using nlohmann::json;

namespace {

// Every World gets its stored preferences: in memory, or in the data folder it was given.
[[maybe_unused]] const bool registered = [] {
    World::AddDefaultSystem([](World& w) {
        // An empty folder gives an empty path, which means memory only: loading, frame writes,
        // Save and Close then skip the file.
        const std::string& dir = w.options().dataDir;
        w.AddSystem(std::make_unique<Prefs>(dir.empty() ? std::string() : Prefs::FileIn(dir), &w.log()));
    });
    return true;
}();

// "a/b.json" gives "a", "/b.json" gives "/" and a bare "b.json" gives ".", so the result can
// always be opened as a directory.
std::string DirOf(const std::string& path) {
    size_t s = path.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

// JSON has no number for NaN or the infinities, so they are stored as words that FloatFrom reads
// back. Widening to double is exact, so narrowing on load returns the same float.
json FloatJson(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    return static_cast<double>(f);
}

bool FloatFrom(const json& j, float& out) {
    if (j.is_number()) { out = static_cast<float>(j.get<double>()); return true; }
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "nan") { out = std::nanf(""); return true; }
        if (s == "inf") { out = INFINITY; return true; }
        if (s == "-inf") { out = -INFINITY; return true; }
    }
    return false;
}

}  // namespace

Prefs::Prefs(std::string path, Log* log) : path_(std::move(path)), log_(log) { Load(); }

Prefs::~Prefs() {
    // Close clears world_, so the pointer is kept here to unbind this store after the last write.
    World* world = world_;
    Close();
    if (world) world->BindPrefs(nullptr);
}

bool Prefs::Close() {
    // The first call decides the result; later ones, such as the destructor's after an explicit
    // Close, return it without writing again.
    if (closed_) return *closed_;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
    }
    queueCv_.notify_all();
    // The writer finishes a job already queued before it exits. After the join no other thread
    // uses the queue or the file through this object.
    if (writer_.joinable()) writer_.join();
    world_ = nullptr;  // failures from here on are logged directly
    DrainReports();    // a failure of the writer that the frames did not get to log yet
    bool saved = true;
    if (!path_.empty()) {
        bool pending;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            // retry_ counts as unsaved work because a failed background write leaves dirty_ false:
            // it was cleared when the snapshot was queued.
            pending = dirty_ || retry_ || queued_.has_value();
            queued_.reset();
            retry_ = false;
        }
        if (pending) {
            uint64_t generation;
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                generation = ++generation_;
            }
            saved = WriteSnapshot(Serialize(), generation, false, true);
            dirty_ = !saved;
        }
    }
    closed_ = saved;
    return saved;
}

void Prefs::DrainReports() {
    std::vector<std::pair<bool, std::string>> reports;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Swapping under the lock and logging after it keeps the writer from waiting on log
        // output.
        reports.swap(reports_);
    }
    for (auto& [error, line] : reports) Report(error, line);
}

void Prefs::OnAttach(World& world) {
    world_ = &world;
    world.BindPrefs(this);
}

void Prefs::OnEndOfFrame() {
    DrainReports();
    if (closed_) return;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A failed background write is tried again after more than a second. Setting dirty_ makes
        // the retry serialize the current values instead of resending the old text.
        if (retry_ && std::chrono::steady_clock::now() - lastFailure_ > std::chrono::seconds(1)) {
            retry_ = false;
            dirty_ = true;
        }
    }
    if (!dirty_ || path_.empty()) {
        dirty_ = false;
        return;
    }
    std::string text = Serialize();
    dirty_ = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The queue holds at most one snapshot: a newer one replaces one not yet taken. Three
        // changed frames during one slow write therefore lead to one further write, with the
        // latest values.
        queued_.emplace(std::move(text), ++generation_);
        // The thread starts with the first snapshot, so a store that never changes runs without
        // one.
        if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
    }
    queueCv_.notify_all();
}

void Prefs::WriterLoop() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        queueCv_.wait(lock, [this] { return stopping_ || queued_; });
        // Testing queued_ rather than stopping_ lets a snapshot queued before Close still reach
        // the disk.
        if (!queued_) return;  // stopping with nothing left
        auto job = std::move(*queued_);
        queued_.reset();
        // Covers the time when queued_ is already empty but the file is not yet written;
        // WaitForWrites and Save both check it.
        writing_ = true;
        // The lock is released for the disk write so that a frame can queue its next snapshot
        // without waiting.
        lock.unlock();
        WriteSnapshot(job.first, job.second, true);
        lock.lock();
        writing_ = false;
        queueCv_.notify_all();
    }
}

// Waits for the background writer only. Changes not yet queued by a frame are not covered, and a
// failed write ends the wait too.
void Prefs::WaitForWrites() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueCv_.wait(lock, [this] { return !queued_ && !writing_; });
}

void Prefs::Report(bool error, const std::string& line) const {
    if (log_) {
        if (error) log_->Error(line);
        else log_->Info(line);
    } else if (error) {
        LogError(line);
    } else {
        LogInfo(line);
    }
}

std::string Prefs::DefaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute path is accepted; a relative or empty value falls through to HOME, and
    // without that to the current directory.
    if (xdg && *xdg == '/') return std::string(xdg) + "/rodalivre";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/rodalivre";
}

void Prefs::Load() {
    if (path_.empty()) return;
    // Temporary files of writers that died mid-write are left-overs; the real file is intact.
    std::string dir = DirOf(path_), base = AtomicTempPrefix(path_);
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind(base, 0) != 0) continue;
            long pid = std::strtol(n.c_str() + base.size(), nullptr, 10);
            // Signal 0 sends nothing and only tests whether the process exists. ESRCH alone proves
            // it is gone; a permission error means it is alive, so its file stays. A name without
            // digits after the prefix gives pid 0 and is skipped.
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink((dir + "/" + n).c_str());
        }
        closedir(d);
    }

    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        // A file that exists but cannot be opened is not a first run; it goes on to be reported as
        // a problem.
        if (access(path_.c_str(), F_OK) != 0) return;  // first run: no file yet
    }
    std::string text;
    std::string problem;
    if (in) {
        std::ostringstream ss;
        ss << in.rdbuf();
        if (in.bad()) problem = "it could not be read";
        text = ss.str();
    } else {
        problem = std::string("it could not be opened (") + std::strerror(errno) + ")";
    }
    if (problem.empty()) {
        // Parsing fills a separate map, so entries read before a malformed one never reach
        // values_.
        Values loaded;
        if (Parse(text, loaded, problem)) values_ = std::move(loaded);
    }
    if (problem.empty()) return;

    // Keep the bad file for inspection and start from an empty store.
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string aside = path_ + ".corrupt-" + stamp;
    // A second bad file within the same second gets "-1", then "-2", instead of overwriting the
    // earlier one.
    for (int n = 1; access(aside.c_str(), F_OK) == 0; ++n) aside = path_ + ".corrupt-" + stamp + "-" + std::to_string(n);
    values_.clear();
    if (std::rename(path_.c_str(), aside.c_str()) == 0) {
        movedAside_ = aside;
        Report(true, "Stored preferences " + path_ + " are unusable (" + problem + "); moved to " + aside +
                         " and starting empty");
    } else {
        Report(true, "Stored preferences " + path_ + " are unusable (" + problem + ") and could not be moved aside (" +
                         std::strerror(errno) + "); starting empty");
    }
}

// Expects the form {"values": {"volume": {"f": 0.5}}}, where the single inner key i, f or s gives
// the type. The first bad entry rejects the whole text, and out may then be partly filled.
bool Prefs::Parse(std::string_view text, Values& out, std::string& problem) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        problem = "it is not valid JSON";
        return false;
    }
    if (!j.is_object() || !j.contains("values") || !j["values"].is_object()) {
        problem = "it has no \"values\" object";
        return false;
    }
    for (auto& [key, entry] : j["values"].items()) {
        if (!entry.is_object() || entry.size() != 1) { problem = "entry \"" + key + "\" is malformed"; return false; }
        if (entry.contains("i") && entry["i"].is_number_integer()) {
            // The parser holds non-negative integers as unsigned, so these are compared unsigned:
            // 18446744073709551615 read as signed would become -1 and pass. 3000000000 fails
            // against 2147483647, and -5 takes the signed branch.
            if (entry["i"].is_number_unsigned() ? entry["i"].get<unsigned long long>() > INT32_MAX
                                                : (entry["i"].get<long long>() < INT32_MIN || entry["i"].get<long long>() > INT32_MAX)) {
                problem = "entry \"" + key + "\" is out of range";
                return false;
            }
            out[key] = static_cast<int>(entry["i"].get<long long>());
        } else if (entry.contains("f")) {
            float f;
            if (!FloatFrom(entry["f"], f)) { problem = "entry \"" + key + "\" is malformed"; return false; }
            out[key] = f;
        } else if (entry.contains("s") && entry["s"].is_string()) {
            out[key] = entry["s"].get<std::string>();
        } else {
            problem = "entry \"" + key + "\" is malformed";
            return false;
        }
    }
    return true;
}

bool Prefs::IsValidFile(std::string_view text, std::string* problem) {
    Values v;
    std::string p;
    bool ok = Parse(text, v, p);
    if (problem) *problem = p;
    return ok;
}

namespace {
// The value stored under `key` when it has type T (a value of another type reads as absent).
template <class T, class M>
const T* Stored(const M& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : std::get_if<T>(&it->second);
}

// Returns whether the map changed, which decides if a write is due. The variant comparison
// includes the type, so float 1 over int 1 is a change.
template <class M, class V>
bool Put(M& map, std::string_view key, V&& v) {
    auto it = map.find(key);
    if (it != map.end()) {
        if (it->second == typename M::mapped_type(v)) return false;
        it->second = std::forward<V>(v);
        return true;
    }
    map.emplace(std::string(key), std::forward<V>(v));
    return true;
}
}  // namespace

int Prefs::GetInt(std::string_view key, int def) const {
    const int* v = Stored<int>(values_, key);
    return v ? *v : def;
}

float Prefs::GetFloat(std::string_view key, float def) const {
    const float* v = Stored<float>(values_, key);
    return v ? *v : def;
}

std::string Prefs::GetString(std::string_view key, std::string_view def) const {
    const std::string* v = Stored<std::string>(values_, key);
    return v ? *v : std::string(def);
}

// The |= keeps an earlier unsaved change: storing 5 twice leaves dirty_ true though the second
// call changes nothing.
void Prefs::SetInt(std::string_view key, int value) { dirty_ |= Put(values_, key, value); }
void Prefs::SetFloat(std::string_view key, float value) { dirty_ |= Put(values_, key, value); }
void Prefs::SetString(std::string_view key, std::string_view value) { dirty_ |= Put(values_, key, std::string(value)); }
// True for a value of any type, so GetInt can still return its default for a key found here.
bool Prefs::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Prefs::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    dirty_ = true;
}

void Prefs::DeleteAll() {
    if (values_.empty()) return;
    values_.clear();
    dirty_ = true;
}

std::string Prefs::Serialize() const {
    json values = json::object();
    for (auto& [key, v] : values_) {
        if (auto* i = std::get_if<int>(&v)) values[key] = {{"i", *i}};
        else if (auto* f = std::get_if<float>(&v)) values[key] = {{"f", FloatJson(*f)}};
        else values[key] = {{"s", std::get<std::string>(v)}};
    }
    json doc = {{"format", 1}, {"values", std::move(values)}};
    // Invalid UTF-8 in a key or value is replaced rather than failing the whole write.
    return doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool Prefs::Save() {
    if (path_.empty()) {
        dirty_ = false;
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A write in progress also rules out the early return, since it may still fail; this call
        // then writes its own snapshot after it.
        if (!dirty_ && !retry_ && !queued_ && !writing_) return true;
        queued_.reset();  // this write supersedes anything still queued
        retry_ = false;
    }
    std::string text = Serialize();
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // If the writer took an older job but has not reached the file yet, this higher number
        // makes it skip that job.
        generation = ++generation_;
    }
    dirty_ = false;
    if (WriteSnapshot(text, generation, false)) return true;
    // Restores the mark so that the next end of frame tries again.
    dirty_ = true;
    return false;
}

// Callers must not hold queueMutex_: it is taken in here, after fileMutex_.
bool Prefs::WriteSnapshot(const std::string& text, uint64_t generation, bool fromWorker, bool atQuit) {
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    if (generation <= writtenGeneration_) return true;  // a newer snapshot is already on disk

    std::string failure;
    if (auto written = WriteFileAtomically(path_, text); !written.ok()) failure = written.error;

    bool report = false, recovered = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!failure.empty()) {
            // Only the first failure of a stretch is reported: five in a row give one error, and
            // the next success gives one recovery line.
            report = !failing_;
            failing_ = true;
            // Save and Close set dirty_ again themselves, so only the writer's failures need the
            // timed retry.
            if (fromWorker) {
                retry_ = true;
                lastFailure_ = std::chrono::steady_clock::now();
            }
        } else {
            recovered = failing_;
            failing_ = false;
        }
    }
    if (!failure.empty()) {
        if (atQuit) {
            // The last save: nothing retries it, so it is reported even inside a failing stretch.
            Report(true, "Stored preferences not saved at quit (" + failure + "); the changes since the last save are lost");
        } else if (report) {
            std::string line = "Stored preferences not saved (" + failure + "); will retry";
            // From the writer thread the line waits for the main thread (the end of a frame, or Close).
            if (fromWorker) {
                std::lock_guard<std::mutex> lock(queueMutex_);
                reports_.emplace_back(true, line);
            } else {
                Report(true, line);
            }
        }
        return false;
    }
    // Advances only after a successful write, so a failed snapshot never makes another one look
    // outdated.
    writtenGeneration_ = generation;
    fileWrites_.fetch_add(1);
    if (recovered) {
        std::string line = "Stored preferences saved again to " + path_;
        if (fromWorker) {
            std::lock_guard<std::mutex> lock(queueMutex_);
            reports_.emplace_back(false, line);
        } else {
            Report(false, line);
        }
    }
    return true;
}

}  // namespace engine
