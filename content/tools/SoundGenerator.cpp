// Generates the game's sound clips as 16-bit mono WAV files from the parameters in content/sounds/sounds.json.
// Usage: rl_soundgen PARAMS.json OUTPUT_DIR
// Every looping clip is built from a whole number of periods (or crossfaded onto itself), so it loops without a click.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

struct Params {
    const nlohmann::json& j;
    double num(const char* key, double fallback) const { return j.contains(key) ? j[key].get<double>() : fallback; }
};

// Deterministic value in [-1, 1] for an integer index, so per-cycle variation repeats with the loop.
double Hash(uint32_t i, uint32_t salt) {
    uint32_t x = i * 2654435761u ^ (salt * 40503u + 0x9e3779b9u);
    x ^= x >> 15; x *= 2246822519u; x ^= x >> 13; x *= 3266489917u; x ^= x >> 16;
    return (x / 4294967295.0) * 2.0 - 1.0;
}

// A piston engine at constant speed: harmonics of the firing frequency, each firing slightly different.
std::vector<double> Engine(const Params& p, int rate, double seconds) {
    const size_t n = size_t(seconds * rate);
    const double firing = p.num("rpm", 3000) / 60.0 * p.num("cylinders", 2) / 2.0;
    const double cycles = std::max(1.0, std::round(firing * seconds));
    const double f0 = cycles / seconds;
    const int harmonics = int(p.num("harmonics", 10));
    const double brightness = p.num("brightness", 1.0), roughness = p.num("roughness", 0.2);
    const double crackle = p.num("crackle", 0.0);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double phase = t * f0;
        const uint32_t cycle = uint32_t(phase) % uint32_t(cycles);
        const double within = phase - std::floor(phase);
        double s = 0;
        for (int h = 1; h <= harmonics; ++h) {
            const double amp = 1.0 / std::pow(h, 1.0 / std::max(0.1, brightness));
            s += amp * std::sin(2 * Pi * h * phase + Hash(h, 7) * Pi);
        }
        // Each combustion pulse: louder or softer at random, with a burst of noise at its start.
        const double pulse = 1.0 + roughness * Hash(cycle, 1);
        const double burst = std::exp(-within * 6.0) * roughness * Hash(uint32_t(i), 3);
        s = s * pulse + burst * 2.0;
        // Exhaust pops while closing the throttle.
        if (crackle > 0 && Hash(cycle, 11) > 1.0 - crackle)
            s += std::exp(-within * 25.0) * Hash(uint32_t(i), 13) * 3.0;
        out[i] = s;
    }
    return out;
}

// A rev limiter: the engine tone switched on and off.
std::vector<double> Cutoff(const Params& p, int rate, double seconds) {
    std::vector<double> out = Engine(p, rate, seconds);
    const double gates = std::max(1.0, std::round(p.num("gateHz", 12) * seconds)) / seconds;
    const double duty = p.num("gateDuty", 0.5);
    for (size_t i = 0; i < out.size(); ++i) {
        const double g = std::fmod(double(i) / rate * gates, 1.0);
        const double edge = 0.08;
        double gain = g < duty ? 1.0 : 0.0;
        if (g < edge) gain = g / edge;
        else if (g > duty - edge && g < duty) gain = (duty - g) / edge;
        out[i] *= gain;
    }
    return out;
}

// The freewheel's pawls clicking over the ratchet.
std::vector<double> Ticks(const Params& p, int rate, double seconds) {
    const size_t n = size_t(seconds * rate);
    const double ticks = std::max(1.0, std::round(p.num("ticksPerSecond", 20) * seconds)) / seconds;
    const double tone = p.num("toneHz", 3000);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double since = std::fmod(t * ticks, 1.0) / ticks;
        out[i] = std::exp(-since * 900.0) * (std::sin(2 * Pi * tone * since) + 0.3 * Hash(uint32_t(i), 5));
    }
    return out;
}

// A wailing siren: a pitch sweeping up and down, phase-continuous over the loop.
std::vector<double> Siren(const Params& p, int rate, double seconds) {
    const size_t n = size_t(seconds * rate);
    const double lo = p.num("lowHz", 600), hi = p.num("highHz", 1400);
    const double sweeps = std::max(1.0, std::round(seconds / p.num("sweepSeconds", 2.0)));
    // Mean frequency over a whole sweep is the midpoint, so the total phase is mid × seconds; round it to whole cycles.
    const double scale = std::round((lo + hi) / 2 * seconds) / ((lo + hi) / 2 * seconds);
    std::vector<double> out(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double shape = 0.5 - 0.5 * std::cos(2 * Pi * t * sweeps / seconds);
        const double f = (lo + (hi - lo) * shape) * scale;
        out[i] = std::sin(2 * Pi * phase) + 0.25 * std::sin(6 * Pi * phase);
        phase += f / rate;
    }
    return out;
}

// Metal on asphalt: band-passed noise with gritty impulses, crossfaded onto itself so it loops.
std::vector<double> Scrape(const Params& p, int rate, double seconds) {
    const size_t n = size_t(seconds * rate), fade = size_t(0.15 * rate);
    const double lo = p.num("lowHz", 800), hi = p.num("highHz", 4000), grit = p.num("grit", 0.5);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> raw(n + fade);
    double bp1 = 0, bp2 = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const double t = double(i) / rate;
        const double f = lo + (hi - lo) * (0.5 + 0.5 * std::sin(2 * Pi * 0.7 * t + std::sin(2 * Pi * 2.3 * t)));
        // State-variable band-pass filter on white noise.
        const double k = 2 * std::sin(Pi * f / rate), q = 0.35;
        const double in = u(rng) + (u(rng) > 1.0 - 0.02 * grit ? u(rng) * 8.0 : 0.0);
        const double hp = in - bp2 - q * bp1;
        bp1 += k * hp;
        bp2 += k * bp1;
        raw[i] = bp1;
    }
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = raw[i];
        if (i < fade) {
            const double w = double(i) / fade;
            out[i] = raw[i] * w + raw[n + i] * (1 - w);
        }
    }
    return out;
}

bool WriteWav(const std::filesystem::path& path, const std::vector<double>& samples, int rate, double volume) {
    double peak = 1e-9;
    for (double s : samples) peak = std::max(peak, std::abs(s));
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(samples[i] / peak * volume, -1.0, 1.0) * 32767.0));
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    f.write("RIFF", 4); u32(36 + dataBytes); f.write("WAVE", 4);
    f.write("fmt ", 4); u32(16); u16(1); u16(1); u32(uint32_t(rate)); u32(uint32_t(rate * 2)); u16(2); u16(16);
    f.write("data", 4); u32(dataBytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), dataBytes);
    return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PARAMS.json OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("clips")) {
        std::fprintf(stderr, "%s: not a sound parameter file (needs \"clips\")\n", argv[1]);
        return 1;
    }
    const int rate = doc.value("sampleRate", 22050);
    std::filesystem::create_directories(argv[2]);
    for (const auto& clip : doc["clips"]) {
        const std::string name = clip.value("name", "");
        const std::string kind = clip.value("kind", "");
        const Params p{clip};
        const double seconds = p.num("seconds", 1.0);
        std::vector<double> samples;
        if (kind == "engine") samples = Engine(p, rate, seconds);
        else if (kind == "cutoff") samples = Cutoff(p, rate, seconds);
        else if (kind == "ticks") samples = Ticks(p, rate, seconds);
        else if (kind == "siren") samples = Siren(p, rate, seconds);
        else if (kind == "scrape") samples = Scrape(p, rate, seconds);
        else {
            std::fprintf(stderr, "%s: clip \"%s\" has unknown kind \"%s\"\n", argv[1], name.c_str(), kind.c_str());
            return 1;
        }
        const auto path = std::filesystem::path(argv[2]) / (name + ".wav");
        if (name.empty() || !WriteWav(path, samples, rate, p.num("volume", 0.7))) {
            std::fprintf(stderr, "cannot write clip \"%s\" to %s\n", name.c_str(), path.c_str());
            return 1;
        }
    }
    return 0;
}
