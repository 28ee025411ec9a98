/*
 * Turns WAV data into 16-bit samples and shares the loaded clips by name. Load looks in a
 * process-wide cache first, and on a miss builds a path from Directory and passes it to ReadWav,
 * which reads the whole file and leaves the parsing to FromWav. Failures come back as error
 * results with a reason.
 */
#include "engine/audio/AudioClip.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace engine {

namespace {
// Reads little-endian bytes whatever the host's byte order: 44 AC 00 00 in hex gives 44100. The
// caller must ensure four readable bytes.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

Result<AudioClip> AudioClip::FromWav(std::span<const uint8_t> b, std::string name) {
    auto fail = [&](const std::string& why) { return Error("WAV " + (name.empty() ? std::string("data") : "\"" + name + "\"") + ": " + why); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return fail("not a RIFF/WAVE file");
    int format = 0, channels = 0, rate = 0, bits = 0;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
    // Chunks may come in any order and unknown ones are skipped; if one repeats, the last wins.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = U32(b.data() + at + 4);
        const size_t body = at + 8;
        // The loop condition guarantees body <= b.size(), so the subtraction cannot wrap.
        if (size > b.size() - body) return fail("chunk runs past the end of the file");
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            if (size < 16) return fail("format chunk too short");
            format = U16(b.data() + body);
            channels = U16(b.data() + body + 2);
            rate = int(U32(b.data() + body + 4));
            bits = U16(b.data() + body + 14);
            // The extensible format keeps its real code in the first two bytes of the subformat at
            // offset 24, hence the need for 26 bytes.
            if (format == 0xFFFE && size >= 26) format = U16(b.data() + body + 24);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            data = b.data() + body;
            dataBytes = size;
        }
        // Chunks are padded to even length: a size of 5 advances by 6.
        at = body + size + (size & 1);
    }
    if (!format) return fail("no format chunk");
    if (!data) return fail("no data chunk");
    if (channels < 1 || channels > 2) return fail("only mono or stereo is supported");
    if (rate < 1000 || rate > 192000) return fail("sample rate " + std::to_string(rate) + " is out of range");
    AudioClip clip;
    clip.name = std::move(name);
    clip.sampleRate = rate;
    clip.channels = channels;
    if (format == 1 && bits == 16) {
        clip.samples.resize(dataBytes / 2);
        for (size_t i = 0; i < clip.samples.size(); ++i) clip.samples[i] = int16_t(U16(data + i * 2));
    } else if (format == 1 && bits == 8) {
        clip.samples.resize(dataBytes);
        // 8-bit samples are unsigned around 128: 0 becomes -32768 and 255 becomes 32512.
        for (size_t i = 0; i < dataBytes; ++i) clip.samples[i] = int16_t((int(data[i]) - 128) * 256);
    } else if (format == 3 && bits == 32) {
        clip.samples.resize(dataBytes / 4);
        for (size_t i = 0; i < clip.samples.size(); ++i) {
            const uint32_t u = U32(data + i * 4);
            float f;
            std::memcpy(&f, &u, 4);
            // Clamped before scaling, since a value beyond 1 would not fit in int16_t.
            clip.samples[i] = int16_t(std::max(-1.0f, std::min(1.0f, f)) * 32767.0f);
        }
    } else {
        return fail("unsupported encoding (format " + std::to_string(format) + ", " + std::to_string(bits) + " bits)");
    }
    // Drops an incomplete last frame: 7 stereo samples become 6.
    clip.samples.resize(clip.samples.size() - clip.samples.size() % size_t(channels));
    return clip;
}

Result<AudioClip> AudioClip::ReadWav(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return Error("cannot open sound " + path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return FromWav(bytes, path.stem().string());
}

// A non-empty environment variable wins over the build directory; the last fallback is relative to
// the working directory.
std::filesystem::path AudioClip::Directory() {
    if (const char* dir = std::getenv("RL_SOUND_DIR"); dir && *dir) return dir;
#ifdef RL_CONTENT_BUILD_DIR
    return std::filesystem::path(RL_CONTENT_BUILD_DIR) / "audio";
#else
    return "content/audio";
#endif
}

// The lock is held while the file is read, so two threads asking for the same new name load it
// once. Clips stay cached until the program ends; failures are not cached, so a later call tries
// again.
Result<std::shared_ptr<const AudioClip>> AudioClip::Load(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const AudioClip>, std::less<>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    // A name is a bare file stem, so "sub/x" and "../x" are refused.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos || name.starts_with("."))
        return Error("\"" + std::string(name) + "\" is not a sound clip name");
    auto clip = ReadWav(Directory() / (std::string(name) + ".wav"));
    if (!clip.ok()) return Error(clip.error);
    auto shared = std::make_shared<const AudioClip>(std::move(clip.value()));
    cache.emplace(std::string(name), shared);
    return std::shared_ptr<const AudioClip>(shared);
}

}  // namespace engine
