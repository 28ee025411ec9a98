// Generates the town of the world scene and the textures its surfaces wear.
//
//   rl_towngen textures OUTPUT_DIR        writes the PNG textures (asphalt, paving, brick, facades, glass, grass,
//                                         roof, kerb, barrier, lane dashes, crossings, tyre tread)
//   rl_towngen town LAYOUT.json OUTPUT    writes the town template (content/templates/Town.json) from the layout
//
// The town is a street grid inside a ring road and a walled boundary. Every visual piece that can be touched has a
// box collider of the same size, so what a rider sees is what the rider hits. All randomness comes from the layout's
// seed through our own generator, so the same layout gives the same town on every machine.
#include <nlohmann/json.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

constexpr double Pi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------------------------
// Deterministic randomness (the standard distributions differ between libraries).

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
    double Range(double a, double b) { return a + (b - a) * Unit(); }
    int Int(int n) { return int(Next() % uint64_t(std::max(1, n))); }
};

uint32_t Hash2(int x, int y, uint32_t salt = 0) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
double HashUnit(int x, int y, uint32_t salt = 0) { return (Hash2(x, y, salt) & 0xFFFF) / 65535.0; }

// ---------------------------------------------------------------------------------------------------------------
// Textures. Row 0 is the bottom of a surface (v = 0), so a facade's ground floor is at the start of the image.

struct Image {
    int w, h;
    std::vector<uint8_t> px;
    Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 255) {}
    void Set(int x, int y, double r, double g, double b) {
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        p[0] = uint8_t(std::clamp(r, 0.0, 1.0) * 255 + 0.5);
        p[1] = uint8_t(std::clamp(g, 0.0, 1.0) * 255 + 0.5);
        p[2] = uint8_t(std::clamp(b, 0.0, 1.0) * 255 + 0.5);
        p[3] = 255;
    }
};

// Smooth value noise that tiles with the given period (in cells).
double TileNoise(double x, double y, int period, uint32_t salt) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](int i, int j) {
        return HashUnit(((i % period) + period) % period, ((j % period) + period) % period, salt);
    };
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}
// A few octaves of tiling noise over an image of size n, in 0..1.
double Fbm(int x, int y, int n, int baseCells, uint32_t salt) {
    double sum = 0, amp = 0.5, total = 0;
    for (int o = 0, cells = baseCells; o < 4; ++o, cells *= 2, amp *= 0.5) {
        sum += amp * TileNoise(double(x) * cells / n, double(y) * cells / n, cells, salt + o);
        total += amp;
    }
    return sum / total;
}

Image Asphalt(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double grain = HashUnit(x, y, 1);
            const double blot = Fbm(x, y, n, 4, 10);
            const double stone = HashUnit(x / 2, y / 2, 2) > 0.93 ? 0.08 : 0.0;
            const double v = 0.26 + 0.07 * grain + 0.08 * (blot - 0.5) + stone;
            im.Set(x, y, v, v, v * 1.04);
        }
    return im;
}

// Square paving slabs with dark joints: pavements and the plaza.
Image Paving(int n, int slabs) {
    Image im(n, n);
    const int cell = n / slabs;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool joint = x % cell < 2 || y % cell < 2;
            const double tone = 0.08 * (HashUnit(x / cell, y / cell, 3) - 0.5);
            const double v = joint ? 0.42 : 0.70 + tone + 0.05 * (HashUnit(x, y, 4) - 0.5);
            im.Set(x, y, v, v * 0.98, v * 0.95);
        }
    return im;
}

// Poured concrete in square pads: mottled, with a dark joint along two edges of every image (so every tile).
Image Concrete(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool joint = x < 2 || y < 2;
            const double v = joint ? 0.38
                                   : 0.64 + 0.22 * (Fbm(x, y, n, 4, 20) - 0.5) + 0.10 * (HashUnit(x, y, 5) - 0.5);
            im.Set(x, y, v, v, v * 0.98);
        }
    return im;
}

Image Grass(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double patch = Fbm(x, y, n, 4, 30);
            const double blade = HashUnit(x, y, 6);
            const double g = 0.45 + 0.25 * patch + 0.15 * blade;
            im.Set(x, y, g * 0.55, g, g * 0.38);
        }
    return im;
}

// Running-bond brick: rows of bricks with mortar lines, each brick its own shade.
void BrickAt(int x, int y, int bw, int bh, double& r, double& g, double& b) {
    const int row = y / bh;
    const int xs = x + (row % 2) * (bw / 2);
    const bool mortar = y % bh < 2 || xs % bw < 2;
    if (mortar) {
        r = g = b = 0.78;
        return;
    }
    const double t = HashUnit(xs / bw, row, 7);
    r = 0.62 + 0.18 * t;
    g = 0.30 + 0.08 * t;
    b = 0.22 + 0.05 * t;
}

Image Brick(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double r, g, b;
            BrickAt(x, y, n / 8, n / 24, r, g, b);
            im.Set(x, y, r, g, b);
        }
    return im;
}

// One storey of a facade per image height and one bay per image width: wall, a window with frame and sill, and
// glass that reflects a bright sky at its top. `style` 0 plaster, 1 brick, 2 glass office (full-height panes).
Image Facade(int n, int style) {
    Image im(n, n);
    // Window rectangle in the bay (fractions of the tile).
    const double wx0 = style == 2 ? 0.06 : 0.22, wx1 = style == 2 ? 0.94 : 0.78;
    const double wy0 = style == 2 ? 0.10 : 0.30, wy1 = style == 2 ? 0.96 : 0.82;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double u = (x + 0.5) / n, v = (y + 0.5) / n;
            double r, g, b;
            if (style == 1) BrickAt(x, y, n / 4, n / 12, r, g, b);
            else if (style == 2) r = g = b = 0.55 + 0.05 * (HashUnit(x, y, 8) - 0.5);  // mullions, spandrels
            else {
                const double p = 0.86 + 0.06 * (Fbm(x, y, n, 4, 40) - 0.5);
                r = p; g = p * 0.98; b = p * 0.94;
            }
            const double frame = 0.025;
            const bool inWindow = u > wx0 && u < wx1 && v > wy0 && v < wy1;
            const bool inFrame = u > wx0 - frame && u < wx1 + frame && v > wy0 - frame && v < wy1 + frame;
            if (inWindow) {
                // Glass: dark blue-grey with a sky reflection growing towards the top and a diagonal sheen.
                const double t = (v - wy0) / (wy1 - wy0);
                const double sheen = std::fabs(std::fmod(u * 1.7 + v * 0.9, 1.0) - 0.5) < 0.06 ? 0.10 : 0.0;
                const bool mullion = style != 2 && std::fabs(u - 0.5) < 0.012;
                r = 0.16 + 0.22 * t + sheen;
                g = 0.22 + 0.26 * t + sheen;
                b = 0.30 + 0.34 * t + sheen;
                if (mullion) r = g = b = 0.85;
            } else if (inFrame) {
                r = g = b = style == 2 ? 0.40 : 0.92;
            } else if (style != 2 && v > wy0 - 0.07 && v < wy0 - 0.02 && u > wx0 - 0.05 && u < wx1 + 0.05) {
                r = g = b = 0.95;  // sill
            }
            im.Set(x, y, r, g, b);
        }
    return im;
}

// Planks across the image (one plank per eighth of its height) with grain along them: ramps, decks and crates.
Image Wood(int n) {
    Image im(n, n);
    const int plank = n / 8;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int row = y / plank;
            const bool seam = y % plank < 2 || (x + row * 37) % n < 2;
            const double tone = 0.10 * (HashUnit(row, 0, 12) - 0.5);
            const double grainLine = 0.08 * std::sin((x * 0.09 + TileNoise(x * 8.0 / n, y * 32.0 / n, 8, 13) * 6) * Pi);
            const double v = seam ? 0.45 : 0.86 + tone + grainLine + 0.04 * (HashUnit(x, y, 14) - 0.5);
            im.Set(x, y, v, v * 0.92, v * 0.84);
        }
    return im;
}

Image Roof(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double v = 0.40 + 0.10 * (Fbm(x, y, n, 8, 50) - 0.5) + 0.12 * (HashUnit(x, y, 9) - 0.5);
            im.Set(x, y, v, v * 0.97, v * 0.94);
        }
    return im;
}

// Kerb stones: light granite blocks with joints every image width.
Image Kerb(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool joint = x % (n / 2) < 2;
            const double v = joint ? 0.45 : 0.78 + 0.08 * (HashUnit(x, y, 10) - 0.5);
            im.Set(x, y, v, v, v);
        }
    return im;
}

// The boundary barrier: concrete with red and white chevrons along its top half.
Image Barrier(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double c = 0.62 + 0.10 * (Fbm(x, y, n, 8, 60) - 0.5);
            double r = c, g = c, b = c * 0.98;
            if (y > n * 0.62 && y < n * 0.86) {
                const bool red = ((x + y) / (n / 4)) % 2 == 0;
                r = red ? 0.78 : 0.95; g = red ? 0.12 : 0.95; b = red ? 0.10 : 0.95;
            }
            im.Set(x, y, r, g, b);
        }
    return im;
}

// A lane line: a dash over the first half of the image height, road between (the strip lies on the road).
Image Dash(int n) {
    Image asphalt = Asphalt(n);
    for (int y = 0; y < n / 2; ++y)
        for (int x = 0; x < n; ++x) asphalt.Set(x, y, 0.95, 0.95, 0.92);
    return asphalt;
}

// A pedestrian crossing: broad white bars across the road.
Image Zebra(int n) {
    Image asphalt = Asphalt(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (x % (n / 4) < n / 8) asphalt.Set(x, y, 0.93, 0.93, 0.90);
    return asphalt;
}

// Tyre tread: dark rubber with a chevron block pattern along v (around the tyre) and a smooth shoulder.
Image Tread(int n) {
    Image im(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double u = (x + 0.5) / n, v = (y + 0.5) / n;
            const double across = std::fabs(u - 0.5);
            const double phase = std::fmod(v * 8 + across * 1.6, 1.0);
            const bool groove = across < 0.40 && (phase < 0.18 || std::fabs(u - 0.5) < 0.02);
            const double rubber = 0.12 + 0.03 * HashUnit(x, y, 11);
            const double v2 = groove ? 0.04 : rubber + (across > 0.4 ? 0.03 : 0.0);
            im.Set(x, y, v2, v2, v2);
        }
    return im;
}

bool WritePng(const std::filesystem::path& dir, const std::string& name, const Image& im) {
    // Written next to the target and renamed, so a reader never sees half a file.
    const auto path = dir / name;
    const auto tmp = dir / (name + ".tmp");
    // stb writes rows from the top; our row 0 is the bottom of the surface, which the renderer uploads first.
    if (!stbi_write_png(tmp.c_str(), im.w, im.h, 4, im.px.data(), im.w * 4)) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

int WriteTextures(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<std::string, std::function<Image()>>> textures = {
        {"asphalt.png", [] { return Asphalt(256); }},
        {"paving.png", [] { return Paving(256, 4); }},
        {"concrete.png", [] { return Concrete(256); }},
        {"grass.png", [] { return Grass(256); }},
        {"brick.png", [] { return Brick(256); }},
        {"facade_plaster.png", [] { return Facade(128, 0); }},
        {"facade_brick.png", [] { return Facade(128, 1); }},
        {"facade_glass.png", [] { return Facade(128, 2); }},
        {"roof.png", [] { return Roof(128); }},
        {"wood.png", [] { return Wood(128); }},
        {"kerb.png", [] { return Kerb(64); }},
        {"barrier.png", [] { return Barrier(128); }},
        {"dash.png", [] { return Dash(64); }},
        {"zebra.png", [] { return Zebra(128); }},
        {"tread.png", [] { return Tread(128); }},
    };
    for (const auto& [name, make] : textures)
        if (!WritePng(dir, name, make())) {
            std::fprintf(stderr, "cannot write texture %s to %s\n", name.c_str(), dir.c_str());
            return 1;
        }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The town.

double R3(double v) { return std::round(v * 1000.0) / 1000.0; }
json V3(double x, double y, double z) { return json::array({R3(x), R3(y), R3(z)}); }

struct Rect {
    double x0, z0, x1, z1;
    double cx() const { return (x0 + x1) / 2; }
    double cz() const { return (z0 + z1) / 2; }
    double w() const { return x1 - x0; }
    double d() const { return z1 - z0; }
    bool Contains(double x, double z, double margin = 0) const {
        return x >= x0 - margin && x <= x1 + margin && z >= z0 - margin && z <= z1 + margin;
    }
};

json Material(const json& color, const std::string& texture = "", double tu = 1, double tv = 1) {
    json m = {{"color", color}};
    if (!texture.empty()) {
        m["mainTexture"] = texture;
        if (tu != 1 || tv != 1) m["textureTiling"] = json::array({R3(tu), R3(tv)});
    }
    return m;
}

json Renderer(json parts, json materials, bool castShadows = true) {
    json f = {{"parts", std::move(parts)}, {"materials", std::move(materials)}};
    if (!castShadows) f["castShadows"] = false;
    return {{"type", "MeshRenderer"}, {"fields", std::move(f)}};
}
json SimpleRenderer(const std::string& mesh, json material, bool castShadows = true) {
    json f = {{"mesh", mesh}, {"materials", json::array({std::move(material)})}};
    if (!castShadows) f["castShadows"] = false;
    return {{"type", "MeshRenderer"}, {"fields", std::move(f)}};
}
json Part(const std::string& mesh, json position, json scale, json rotation = nullptr) {
    json p = {{"mesh", mesh}, {"position", std::move(position)}, {"scale", std::move(scale)}};
    if (!rotation.is_null()) p["rotation"] = std::move(rotation);
    return p;
}
json Box(json size, json center = nullptr) {
    json f = {{"size", std::move(size)}};
    if (!center.is_null()) f["center"] = std::move(center);
    return {{"type", "BoxCollider"}, {"fields", std::move(f)}};
}

// A flat surface (a plane) on the ground: visual only, the ground or a slab below carries the wheels.
json Surface(const std::string& name, double cx, double y, double cz, double sx, double sz, double yaw, json material) {
    json o = {{"name", name}, {"position", V3(cx, y, cz)}, {"scale", V3(sx, 1, sz)}};
    if (yaw != 0) o["rotation"] = V3(0, yaw, 0);
    o["components"] = json::array({SimpleRenderer("plane", std::move(material), false)});
    return o;
}

// A solid box seen as it collides: collider on the object, the visual the same size.
json SolidBox(const std::string& name, double x, double y, double z, double sx, double sy, double sz, json material,
              json rotation = nullptr, const std::string& tag = "") {
    json o = {{"name", name}, {"position", V3(x, y, z)}};
    if (!rotation.is_null()) o["rotation"] = std::move(rotation);
    if (!tag.empty()) o["tag"] = tag;
    o["components"] = json::array({Box(V3(sx, sy, sz)),
                                   Renderer(json::array({Part("box", V3(0, 0, 0), V3(sx, sy, sz))}),
                                            json::array({std::move(material)}))});
    return o;
}

class Town {
public:
    explicit Town(const json& layout) : L(layout), rng(layout.at("seed").get<uint64_t>()) {}

    json Build() {
        Read();
        json root = {{"name", "Town"}};
        json children = json::array();
        children.push_back(Group("Ground", Ground()));
        children.push_back(Group("Boundary", Boundary()));
        children.push_back(Group("Ring", RingRoad()));
        children.push_back(Group("Streets", Streets()));
        children.push_back(Group("Blocks", Blocks()));
        children.push_back(Group("Buildings", std::move(buildings_)));
        children.push_back(Group("Trees", std::move(trees_)));
        children.push_back(Group("Lamps", Lamps()));
        children.push_back(Group("Park", StuntPark()));
        children.push_back(Group("Lot", Lot()));
        children.push_back(Group("Spawns", Spawns()));
        children.push_back(Group("Spots", Spots()));
        root["children"] = std::move(children);
        return root;
    }

    std::vector<std::string> errors;

private:
    const json& L;
    Rng rng;
    double half_ = 500, ring_ = 460, ringW_ = 16, chamfer_ = 40;
    std::vector<double> lines_;   // street centre lines (the same in x and z)
    std::vector<double> widths_;  // their widths
    double pavement_ = 4, kerb_ = 0.12;
    std::vector<Rect> roads_;     // every drivable road rectangle, for the checks below
    json buildings_ = json::array(), trees_ = json::array();
    int treeCount_ = 0;

    static json Group(const std::string& name, json children) {
        return {{"name", name}, {"children", std::move(children)}};
    }
    const json& C(const char* key) const { return L.at("colors").at(key); }

    void Read() {
        half_ = L.at("half").get<double>();
        ring_ = L.at("ring").at("centre").get<double>();
        ringW_ = L.at("ring").at("width").get<double>();
        chamfer_ = L.at("ring").at("chamfer").get<double>();
        lines_ = L.at("streets").at("lines").get<std::vector<double>>();
        const double w = L.at("streets").at("width").get<double>();
        const double aw = L.at("streets").at("avenueWidth").get<double>();
        const auto avenues = L.at("streets").at("avenues").get<std::vector<double>>();
        for (double c : lines_)
            widths_.push_back(std::find(avenues.begin(), avenues.end(), c) != avenues.end() ? aw : w);
        pavement_ = L.at("pavement").at("width").get<double>();
        kerb_ = L.at("pavement").at("kerbHeight").get<double>();
    }

    // Cell lines: the ring on both sides and the street lines between; cells lie between neighbours.
    std::vector<std::pair<double, double>> CellLines() const {
        std::vector<std::pair<double, double>> c = {{-ring_, ringW_}};
        for (size_t i = 0; i < lines_.size(); ++i) c.push_back({lines_[i], widths_[i]});
        c.push_back({ring_, ringW_});
        return c;
    }
    std::string CellKind(int i, int j) const {
        for (auto& [kind, cells] : L.at("cells").items())
            for (const auto& c : cells)
                if (c.at(0).get<int>() == i && c.at(1).get<int>() == j) return kind;
        const int n = int(lines_.size());
        if (i == 0 || j == 0 || i == n || j == n) return "green";
        return "town";
    }
    Rect CellRect(int i, int j) const {
        const auto c = CellLines();
        return {c[i].first + c[i].second / 2, c[j].first + c[j].second / 2, c[i + 1].first - c[i + 1].second / 2,
                c[j + 1].first - c[j + 1].second / 2};
    }
    // Streets that lie between two cells of the stunt park are part of the park.
    bool Open(const std::string& a, const std::string& b) const { return !(a == "park" && b == "park"); }

    json Ground() {
        const double g = L.at("groundExtent").get<double>();
        json ground = {{"name", "Ground"}, {"tag", "Ground"}, {"position", V3(0, -1, 0)},
                       {"components", json::array({Box(V3(half_ * 2 + 40, 2, half_ * 2 + 40))})}};
        ground["children"] = json::array(
            {Surface("Grass", 0, 1, 0, g, g, 0, Material(C("grass"), "grass.png", g / 12, g / 12))});
        json out = json::array({std::move(ground)});
        // Hills beyond the wall close the view; they are out of reach, so they have no collider.
        Rng hills(L.at("seed").get<uint64_t>() + 7);
        const int n = L.at("hills").at("count").get<int>();
        const double r0 = L.at("hills").at("radius").get<double>();
        for (int i = 0; i < n; ++i) {
            const double a = 2 * Pi * (i + hills.Range(-0.3, 0.3)) / n;
            const double r = r0 + hills.Range(0, 120);
            const double sx = hills.Range(180, 320), sy = hills.Range(50, 110), sz = hills.Range(180, 320);
            json hill = {{"name", "Hill " + std::to_string(i)}, {"position", V3(std::cos(a) * r, 0, std::sin(a) * r)},
                         {"rotation", V3(0, hills.Range(0, 180), 0)}};
            hill["components"] = json::array({Renderer(json::array({Part("sphere", V3(0, 0, 0), V3(sx, sy * 2, sz))}),
                                                       json::array({Material(C("hill"), "grass.png", 10, 6)}), false)});
            out.push_back(std::move(hill));
        }
        return out;
    }

    json Boundary() {
        const double t = L.at("wall").at("thickness").get<double>(), h = L.at("wall").at("height").get<double>();
        const double c = half_ + t / 2, len = half_ * 2 + t * 2;
        json out = json::array();
        const json m = Material(C("wall"), "barrier.png", len / 8, 1);
        out.push_back(SolidBox("Wall North", 0, h / 2, -c, len, h, t, m));
        out.push_back(SolidBox("Wall South", 0, h / 2, c, len, h, t, m));
        out.push_back(SolidBox("Wall East", c, h / 2, 0, t, h, len, m, V3(0, 0, 0)));
        out.push_back(SolidBox("Wall West", -c, h / 2, 0, t, h, len, m));
        // The east and west walls run along z: their long faces are the x faces, tiled the same way.
        return out;
    }

    json RingRoad() {
        json out = json::array();
        const double s = ring_ - chamfer_;  // where a straight meets a chamfer
        const double over = ringW_ / 2 * std::tan(Pi / 8) + 0.5;
        const json road = C("road");
        // Straights along x (north and south) and along z (east and west).
        for (int side : {-1, 1}) {
            const double len = 2 * (s + over);
            out.push_back(Surface(side < 0 ? "North" : "South", 0, 0.011, side * ring_, len, ringW_, 0,
                                  Material(road, "asphalt.png", len / 8, ringW_ / 8)));
            out.push_back(Surface(side < 0 ? "West" : "East", side * ring_, 0.011, 0, ringW_, len, 0,
                                  Material(road, "asphalt.png", ringW_ / 8, len / 8)));
            out.push_back(Surface(side < 0 ? "North Line" : "South Line", 0, 0.02, side * ring_, 0.2, len, 90,
                                  Material(C("line"), "dash.png", 1, len / 9)));
            out.push_back(Surface(side < 0 ? "West Line" : "East Line", side * ring_, 0.02, 0, 0.2, len, 0,
                                  Material(C("line"), "dash.png", 1, len / 9)));
            roads_.push_back({-s - over, side * ring_ - ringW_ / 2, s + over, side * ring_ + ringW_ / 2});
            roads_.push_back({side * ring_ - ringW_ / 2, -s - over, side * ring_ + ringW_ / 2, s + over});
        }
        // Chamfered corners, so the ring can be ridden flat out.
        const double clen = chamfer_ * std::sqrt(2.0) + 2 * over;
        int k = 0;
        for (int sx : {-1, 1})
            for (int sz : {-1, 1}) {
                const double cx = sx * (ring_ - chamfer_ / 2), cz = sz * (ring_ - chamfer_ / 2);
                const double yaw = sx * sz > 0 ? -45 : 45;
                out.push_back(Surface("Corner " + std::to_string(k), cx, 0.013, cz, ringW_, clen, yaw,
                                      Material(road, "asphalt.png", ringW_ / 8, clen / 8)));
                out.push_back(Surface("Corner Line " + std::to_string(k), cx, 0.021, cz, 0.2, clen, yaw,
                                      Material(C("line"), "dash.png", 1, clen / 9)));
                // The corner's drivable area, roughly: the square around its middle.
                roads_.push_back({cx - chamfer_ / 2 - ringW_ / 2, cz - chamfer_ / 2 - ringW_ / 2,
                                  cx + chamfer_ / 2 + ringW_ / 2, cz + chamfer_ / 2 + ringW_ / 2});
                ++k;
            }
        return out;
    }

    // One street segment between two crossings: asphalt, centre line(s) and, at avenue crossings, zebras.
    void Segment(json& out, const std::string& name, bool alongZ, double line, double width, double a, double b) {
        const double len = b - a, mid = (a + b) / 2;
        if (len <= 0.5) return;
        const double cx = alongZ ? line : mid, cz = alongZ ? mid : line;
        const double sx = alongZ ? width : len, sz = alongZ ? len : width;
        out.push_back(Surface(name, cx, 0.01, cz, sx, sz, 0,
                              Material(C("road"), "asphalt.png", sx / 8, sz / 8)));
        roads_.push_back({cx - sx / 2, cz - sz / 2, cx + sx / 2, cz + sz / 2});
        const bool avenue = width > L.at("streets").at("width").get<double>();
        if (avenue) {
            for (int s : {-1, 1}) {
                const double o = s * 0.18;
                out.push_back(Surface(name + " Line " + std::to_string(s > 0), cx + (alongZ ? o : 0), 0.02,
                                      cz + (alongZ ? 0 : o), alongZ ? 0.14 : len, alongZ ? len : 0.14, 0,
                                      Material(C("avenueLine"))));
            }
        } else {
            out.push_back(Surface(name + " Line", cx, 0.02, cz, 0.16, len, alongZ ? 0 : 90,
                                  Material(C("line"), "dash.png", 1, len / 6)));
        }
        // Crossings for people at both ends of every segment longer than a crossing.
        if (len > 30)
            for (int end : {-1, 1}) {
                const double at = end < 0 ? a + 2.5 : b - 2.5;
                const double zx = alongZ ? line : at, zz = alongZ ? at : line;
                // Bars run with the traffic, side by side across the road (turned with the road).
                out.push_back(Surface(name + " Zebra " + std::to_string(end > 0), zx, 0.019, zz, width - 1, 3,
                                      alongZ ? 0 : 90, Material(C("line"), "zebra.png", (width - 1) / 4, 1)));
            }
    }

    json Streets() {
        json out = json::array();
        const auto cl = CellLines();
        const int n = int(lines_.size());
        for (int axis = 0; axis < 2; ++axis) {
            const bool alongZ = axis == 0;  // N-S streets: constant x, run along z
            for (int i = 0; i < n; ++i) {
                // Crossings along this street are cl[0..n+1]; the segment between k and k+1 borders cells
                // (i, k) and (i+1, k) (in cell indices the street i sits between cells i and i+1).
                for (int k = 0; k <= n; ++k) {
                    const std::string a = alongZ ? CellKind(i, k) : CellKind(k, i);
                    const std::string b = alongZ ? CellKind(i + 1, k) : CellKind(k, i + 1);
                    if (!Open(a, b)) continue;
                    const double from = cl[k].first + cl[k].second / 2, to = cl[k + 1].first - cl[k + 1].second / 2;
                    Segment(out, std::string(alongZ ? "NS " : "EW ") + std::to_string(i) + "-" + std::to_string(k),
                            alongZ, lines_[i], widths_[i], from, to);
                }
            }
        }
        // Crossings of two streets, and the street mouths on the ring road.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const bool closed = CellKind(i, j) == "park" && CellKind(i + 1, j) == "park" &&
                                    CellKind(i, j + 1) == "park" && CellKind(i + 1, j + 1) == "park";
                if (closed) continue;
                out.push_back(Surface("Crossing " + std::to_string(i) + "-" + std::to_string(j), lines_[i], 0.012,
                                      lines_[j], widths_[i], widths_[j], 0,
                                      Material(C("road"), "asphalt.png", widths_[i] / 8, widths_[j] / 8)));
                roads_.push_back({lines_[i] - widths_[i] / 2, lines_[j] - widths_[j] / 2, lines_[i] + widths_[i] / 2,
                                  lines_[j] + widths_[j] / 2});
            }
        return out;
    }

    // A raised block: kerb stones around a slab whose top is the pavement; what is inside depends on the block.
    json Blocks() {
        json out = json::array();
        const int n = int(lines_.size());
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const std::string kind = CellKind(i, j);
                Rect r = CellRect(i, j);
                const std::string id = std::to_string(i) + "-" + std::to_string(j);
                if (kind == "park" || kind == "lot") continue;  // ground level, built on their own
                json slab = {{"name", "Block " + id}, {"tag", "Ground"},
                             {"position", V3(r.cx(), kerb_ / 2, r.cz())},
                             {"components", json::array({Box(V3(r.w(), kerb_, r.d()))})}};
                json parts = json::array({Part("box", V3(0, 0, 0), V3(r.w(), kerb_, r.d()))});
                json mats = json::array({Material(C("kerb"), "kerb.png", (r.w() + r.d()) / 4, 1)});
                const double in = 0.3;  // kerb stone width
                const double top = kerb_ / 2 + 0.004;
                parts.push_back(Part("plane", V3(0, top, 0), V3(r.w() - 2 * in, 1, r.d() - 2 * in)));
                mats.push_back(Material(C("paving"), "paving.png", (r.w() - 2 * in) / 3, (r.d() - 2 * in) / 3));
                const double p = pavement_;
                Rect inner{r.x0 + p, r.z0 + p, r.x1 - p, r.z1 - p};
                if (kind == "plaza") {
                    // Paving all over; a fountain and rows of trees.
                    Fountain(out, r.cx(), r.cz(), id);
                    for (double x = inner.x0 + 6; x < inner.x1 - 4; x += 14)
                        for (double z = inner.z0 + 6; z < inner.z1 - 4; z += 14)
                            if (std::hypot(x - r.cx(), z - r.cz()) > 16) Tree(x, kerb_, z);
                } else {
                    parts.push_back(Part("plane", V3(0, top + 0.002, 0), V3(inner.w(), 1, inner.d())));
                    mats.push_back(Material(C("grass"), "grass.png", inner.w() / 10, inner.d() / 10));
                    if (kind == "town") Buildings(inner, id);
                    else Scatter(inner, kind == "green" ? L.at("trees").at("greenDensity").get<double>()
                                                        : L.at("trees").at("parkDensity").get<double>());
                }
                slab["children"] = json::array({{{"name", "Surface"},
                                                 {"components", json::array({Renderer(parts, mats, false)})}}});
                out.push_back(std::move(slab));
            }
        return out;
    }

    void Fountain(json& out, double x, double z, const std::string& id) {
        json f = {{"name", "Fountain " + id}, {"position", V3(x, kerb_, z)},
                  {"components", json::array({Box(V3(9, 0.8, 9), V3(0, 0.4, 0)),
                                               Renderer(json::array({Part("cylinder", V3(0, 0.4, 0), V3(10, 0.8, 10)),
                                                                     Part("cylinder", V3(0, 0.78, 0), V3(9, 0.05, 9)),
                                                                     Part("cylinder", V3(0, 1.6, 0), V3(1.2, 2.4, 1.2)),
                                                                     Part("sphere", V3(0, 3.0, 0), V3(2.2, 1.0, 2.2))}),
                                                        json::array({Material(C("stone"), "concrete.png", 4, 1),
                                                                     Material(C("water")), Material(C("stone"), "concrete.png"),
                                                                     Material(C("water"))}))})}};
        out.push_back(std::move(f));
    }

    void Tree(double x, double y, double z) {
        const json& t = L.at("trees");
        const double h = rng.Range(t.at("height").at(0).get<double>(), t.at("height").at(1).get<double>());
        const double crown = h * rng.Range(0.45, 0.6);
        const auto& greens = t.at("greens");
        const json green = greens.at(rng.Int(int(greens.size())));
        const double trunk = h * 0.55;
        // One crown per tree: a town's worth of round crowns is most of the triangles drawn.
        json parts = json::array({Part("cylinder", V3(0, trunk / 2, 0), V3(0.3, trunk, 0.3)),
                                  Part("sphere", V3(0, trunk + crown * 0.45, 0), V3(crown * 1.1, crown * 1.25, crown * 1.1))});
        json o = {{"name", "Tree " + std::to_string(treeCount_++)}, {"position", V3(x, y, z)},
                  {"rotation", V3(0, rng.Range(0, 360), 0)},
                  {"components", json::array({Box(V3(0.35, trunk, 0.35), V3(0, trunk / 2, 0)),
                                               Renderer(parts, json::array({Material(C("trunk")), Material(green)}))})}};
        trees_.push_back(std::move(o));
    }

    void Scatter(const Rect& r, double density) {
        const int count = int(r.w() * r.d() * density);
        for (int k = 0; k < count; ++k) {
            // One draw per statement: the order of a call's arguments is up to the compiler (x86-64 and arm64
            // differ), so two draws in one call would place the tree differently per machine. z first, as the
            // kept town was made.
            const double z = rng.Range(r.z0 + 3, r.z1 - 3);
            const double x = rng.Range(r.x0 + 3, r.x1 - 3);
            Tree(x, kerb_, z);
        }
    }

    // Buildings around the edge of a block, facing its streets, with a green courtyard in the middle.
    void Buildings(const Rect& r, const std::string& id) {
        const json& b = L.at("buildings");
        const double dmin = b.at("depth").at(0), dmax = b.at("depth").at(1);
        const double wmin = b.at("width").at(0), wmax = b.at("width").at(1);
        const double gap = b.at("gap").get<double>();
        // Taller towards the middle of town.
        const double centre = std::max(std::fabs(r.cx()), std::fabs(r.cz())) / ring_;
        const double hLow = b.at("heightEdge").at(0), hHigh = b.at("heightEdge").at(1);
        const double cLow = b.at("heightCentre").at(0), cHigh = b.at("heightCentre").at(1);
        const double hmin = cLow + (hLow - cLow) * centre, hmax = cHigh + (hHigh - cHigh) * centre;
        const double depth = rng.Range(dmin, dmax);
        int k = 0;
        auto place = [&](double x0, double z0, double x1, double z1) {
            if (x1 - x0 < 6 || z1 - z0 < 6) return;
            Building(id + "-" + std::to_string(k++), Rect{x0, z0, x1, z1}, rng.Range(hmin, hmax));
        };
        // North and south rows span the whole block; west and east rows fill between them.
        for (int side : {0, 1}) {
            double x = r.x0;
            while (x < r.x1 - 6) {
                double w = std::min(rng.Range(wmin, wmax), r.x1 - x);
                if (r.x1 - (x + w) < wmin * 0.6) w = r.x1 - x;
                const double g = rng.Unit() < 0.4 ? gap : 0;
                if (side == 0) place(x, r.z0, x + w - g, r.z0 + depth);
                else place(x, r.z1 - depth, x + w - g, r.z1);
                x += w;
            }
        }
        for (int side : {0, 1}) {
            double z = r.z0 + depth + gap;
            const double end = r.z1 - depth - gap;
            while (z < end - 6) {
                double w = std::min(rng.Range(wmin, wmax), end - z);
                if (end - (z + w) < wmin * 0.6) w = end - z;
                const double g = rng.Unit() < 0.4 ? gap : 0;
                if (side == 0) place(r.x0, z, r.x0 + depth, z + w - g);
                else place(r.x1 - depth, z, r.x1, z + w - g);
                z += w;
            }
        }
        // A few trees in the courtyard.
        Rect yard{r.x0 + depth + 5, r.z0 + depth + 5, r.x1 - depth - 5, r.z1 - depth - 5};
        if (yard.w() > 8 && yard.d() > 8) Scatter(yard, L.at("trees").at("yardDensity").get<double>());
    }

    void Building(const std::string& id, const Rect& r, double height) {
        const json& b = L.at("buildings");
        const double storey = b.at("storey").get<double>(), bay = b.at("bay").get<double>();
        const int floors = std::max(2, int(std::round(height / storey)));
        const double h = floors * storey;
        const auto& styles = b.at("styles");
        const json& style = styles.at(rng.Int(int(styles.size())));
        const auto& palette = style.at("colors");
        const json color = palette.at(rng.Int(int(palette.size())));
        const std::string tex = style.at("texture");
        const auto& roofs = b.at("roofColors");
        const double w = r.w(), d = r.d();
        const double bu = std::max(1.0, std::round(w / bay)), du = std::max(1.0, std::round(d / bay));
        // Two overlapping boxes: the first shows its x faces (tiled along the depth), the second its z faces
        // (tiled along the width), so windows keep their size on a building that is not square.
        json parts = json::array({Part("box", V3(0, h / 2, 0), V3(w, h, d - 0.04)),
                                  Part("box", V3(0, h / 2, 0), V3(w - 0.04, h, d)),
                                  Part("box", V3(0, h + 0.15, 0), V3(w + 0.3, 0.3, d + 0.3))});
        json mats = json::array({Material(color, tex, du, floors), Material(color, tex, bu, floors),
                                 Material(roofs.at(rng.Int(int(roofs.size()))), "roof.png", std::round(w / 6) + 1, 1)});
        // Something on most roofs: a plant room or a water tank.
        if (rng.Unit() < 0.6) {
            const double rw = std::min(w * 0.4, 6.0), rd = std::min(d * 0.4, 5.0);
            const double z = rng.Range(-d / 4, d / 4);  // one draw per statement, z first (see Scatter)
            const double x = rng.Range(-w / 4, w / 4);
            parts.push_back(Part("box", V3(x, h + 0.3 + 1.2, z), V3(rw, 2.4, rd)));
            mats.push_back(Material(C("roof"), "concrete.png"));
        }
        json o = {{"name", "Building " + id}, {"position", V3(r.cx(), kerb_, r.cz())},
                  {"components", json::array({Box(V3(w, h, d), V3(0, h / 2, 0)), Renderer(parts, mats)})}};
        buildings_.push_back(std::move(o));
    }

    json Lamps() {
        json out = json::array();
        const json& l = L.at("lamps");
        const double spacing = l.at("spacing").get<double>(), height = l.at("height").get<double>();
        int k = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (widths_[i] <= L.at("streets").at("width").get<double>()) continue;  // avenues only
            for (int axis = 0; axis < 2; ++axis)
                for (double a = -ring_ + 20; a < ring_ - 20; a += spacing) {
                    bool nearCrossing = false;
                    for (size_t j = 0; j < lines_.size(); ++j) nearCrossing |= std::fabs(a - lines_[j]) < widths_[j] / 2 + 4;
                    if (nearCrossing) continue;
                    for (int side : {-1, 1}) {
                        const double off = lines_[i] + side * (widths_[i] / 2 + 0.8);
                        const double x = axis == 0 ? off : a, z = axis == 0 ? a : off;
                        // The arm reaches over the road.
                        const double ax = axis == 0 ? -side * 1.2 : 0, az = axis == 0 ? 0 : -side * 1.2;
                        json parts = json::array({Part("cylinder", V3(0, height / 2, 0), V3(0.18, height, 0.18)),
                                                  Part("box", V3(ax / 2, height - 0.1, az / 2),
                                                       V3(axis == 0 ? 2.6 : 0.12, 0.12, axis == 0 ? 0.12 : 2.6)),
                                                  Part("box", V3(ax, height - 0.25, az), V3(0.5, 0.16, 0.5))});
                        json lamp = Material(C("lampGlass"));
                        lamp["emissionColor"] = C("lampGlow");
                        lamp["keywords"] = json::array({"_EMISSION"});
                        json o = {{"name", "Lamp " + std::to_string(k++)}, {"position", V3(x, OnSlab(x, z) ? kerb_ : 0, z)},
                                  {"components", json::array({Box(V3(0.2, height, 0.2), V3(0, height / 2, 0)),
                                                               Renderer(parts, json::array({Material(C("pole")), Material(C("pole")), lamp}))})}};
                        out.push_back(std::move(o));
                    }
                }
        }
        return out;
    }

    // Stunt elements, all boxes so that the visual and the collider are one and the same shape.
    json StuntPark() {
        json out = json::array();
        // The park's floor: the cells marked "park" joined into one concrete pad at ground level.
        double x0 = 1e9, z0 = 1e9, x1 = -1e9, z1 = -1e9;
        const int n = int(lines_.size());
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                if (CellKind(i, j) == "park") {
                    const Rect r = CellRect(i, j);
                    x0 = std::min(x0, r.x0); z0 = std::min(z0, r.z0); x1 = std::max(x1, r.x1); z1 = std::max(z1, r.z1);
                }
        if (x0 > x1) return out;
        const Rect park{x0, z0, x1, z1};
        out.push_back(Surface("Floor", park.cx(), 0.008, park.cz(), park.w(), park.d(), 0,
                              Material(C("parkFloor"), "concrete.png", park.w() / 5, park.d() / 5)));
        roads_.push_back(park);
        const json wood = Material(C("ramp"), "wood.png", 1, 2), steel = Material(C("steel"), "concrete.png", 2, 2);
        int k = 0;
        auto name = [&](const std::string& what) { return what + " " + std::to_string(k++); };
        for (const auto& e : L.at("park").at("elements")) {
            const std::string kind = e.at("kind");
            const double px = park.cx() + e.at("at").at(0).get<double>(), pz = park.cz() + e.at("at").at(1).get<double>();
            const double yaw = e.value("yaw", 0.0);
            const double width = e.value("width", 4.0);
            const double cy = std::cos(yaw * Pi / 180), sy = std::sin(yaw * Pi / 180);
            // Local (along, up) → world: forward of yaw is (sin, 0, cos).
            auto at = [&](double along, double up, double side, double sx, double sy2, double sz, double pitch, const json& m,
                          const std::string& what) {
                const double wx = px + sy * along + cy * side, wz = pz + cy * along - sy * side;
                json o = SolidBox(name(what), wx, up, wz, sx, sy2, sz, m, V3(pitch, yaw, 0), "Ground");
                out.push_back(std::move(o));
            };
            // A ramp whose top face rises from the ground at `start` to `height` over `length` (falls when < 0).
            auto ramp = [&](double start, double length, double height, double thickness, const std::string& what) {
                const double slope = std::atan2(std::fabs(height), std::fabs(length));
                const double lb = std::hypot(length, height);
                const double dir = length > 0 ? 1 : -1;
                // Midpoint of the top face, then down along the face normal by half the thickness.
                const double mAlong = start + length / 2, mUp = (height > 0 ? height : -height) / 2;
                const double rise = height * dir > 0 ? 1 : -1;  // +1: rising along +along
                const double pitch = -rise * slope * 180 / Pi;
                const double nAlong = -rise * std::sin(slope), nUp = std::cos(slope);
                at(mAlong - nAlong * thickness / 2, mUp - nUp * thickness / 2, 0, width, thickness, lb, pitch, wood, what);
            };
            if (kind == "kicker") {
                const double h = e.at("height"), len = e.at("length");
                ramp(0, len, h, 0.6, "Kicker");
                if (e.value("table", 0.0) > 0) at(len + e.at("table").get<double>() / 2, h / 2, 0, width, h, e.at("table"), 0, wood, "Table");
            } else if (kind == "longjump") {
                const double h = e.at("height"), len = e.at("length"), gap = e.at("gap"), land = e.at("landing");
                ramp(0, len, h, 0.6, "Jump Up");
                const double deck = e.value("deck", 4.0);
                at(len + gap + deck / 2, h / 2, 0, width, h, deck, 0, wood, "Jump Deck");
                // The landing falls from the deck's far end back to the ground.
                ramp(len + gap + deck + land, -land, h, 0.6, "Jump Down");
            } else if (kind == "quarterpipe") {
                const double radius = e.at("radius"), t = 0.4;
                const int segs = e.at("segments");
                const double top = e.at("topAngle").get<double>() * Pi / 180;
                for (int s = 0; s < segs; ++s) {
                    const double a0 = top * s / segs, a1 = top * (s + 1) / segs;
                    const double z0q = radius * std::sin(a0), y0q = radius - radius * std::cos(a0);
                    const double z1q = radius * std::sin(a1), y1q = radius - radius * std::cos(a1);
                    const double len = std::hypot(z1q - z0q, y1q - y0q) + 0.05;
                    const double am = (a0 + a1) / 2;
                    // Inward normal of the curve at the middle of the segment points at the centre (0, radius).
                    const double nz = -std::sin(am), ny = std::cos(am);
                    at((z0q + z1q) / 2 - nz * t / 2, (y0q + y1q) / 2 - ny * t / 2, 0, width, t, len, -am * 180 / Pi, steel,
                       "Quarter");
                }
                // The segments are what the wheels meet; what a rider sees is one smooth curved sheet over them
                // (a generated mesh, content/models/meshes.json), never more than the segments' sag (~1.5 cm) away.
                for (int s = 0; s < segs; ++s) {
                    json& seg = out[out.size() - 1 - size_t(s)];
                    seg["components"] = json::array({seg["components"][0]});
                }
                char mesh[96];
                std::snprintf(mesh, sizeof mesh, "model:quarterpipe_r%d_w%d_a%d", int(std::lround(radius * 100)),
                              int(std::lround(width * 100)), int(std::lround(e.at("topAngle").get<double>())));
                json surface = {{"name", name("Quarter Surface")},
                                {"position", V3(px, radius, pz)},
                                {"rotation", V3(0, yaw, 0)},
                                {"components", json::array({SimpleRenderer(mesh, steel)})}};
                out.push_back(std::move(surface));
                // Deck and back wall behind the lip.
                const double lipZ = radius * std::sin(top), lipY = radius - radius * std::cos(top);
                at(lipZ + 1.0, lipY / 2, 0, width, lipY, 2.4, 0, wood, "Quarter Deck");
            } else if (kind == "wallride") {
                const double len = e.at("length"), h = e.at("height"), lean = e.at("lean");
                // Leaning away from the approach: the rider comes in along +along with the wall on the right.
                const double t = 0.5;
                const double side = h / 2 * std::sin(lean * Pi / 180) + t / 2;
                const double wx = px + cy * side, wz = pz - sy * side;
                json o = {{"name", name("Wall Ride")}, {"tag", "Ground"}, {"position", V3(wx, h / 2 * std::cos(lean * Pi / 180), wz)},
                          {"rotation", V3(0, yaw, -lean)},
                          {"components", json::array({Box(V3(t, h, len)),
                                                       Renderer(json::array({Part("box", V3(0, 0, 0), V3(t, h, len))}),
                                                                json::array({Material(C("ramp"), "wood.png", len / 4, 1)}))})}};
                out.push_back(std::move(o));
            } else if (kind == "box") {
                const double h = e.at("height"), len = e.at("length");
                at(len / 2, h / 2, 0, width, h, len, 0, steel, "Box");
            } else {
                errors.push_back("park element of unknown kind \"" + kind + "\"");
            }
        }
        return out;
    }

    json Lot() {
        json out = json::array();
        const int n = int(lines_.size());
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                if (CellKind(i, j) == "lot") {
                    const Rect r = CellRect(i, j);
                    out.push_back(Surface("Floor", r.cx(), 0.008, r.cz(), r.w(), r.d(), 0,
                                          Material(C("lotFloor"), "asphalt.png", r.w() / 8, r.d() / 8)));
                    roads_.push_back(r);
                    // Parking bays painted along the far side.
                    for (double z = r.z0 + 4; z < r.z1 - 4; z += 3)
                        out.push_back(Surface("Bay", r.x0 + 6, 0.015, z, 10, 0.12, 0, Material(C("line"))));
                }
        int k = 0;
        for (const auto& p : L.at("lot").at("props")) {
            const std::string kind = p.at("kind");
            const double x = p.at("at").at(0), z = p.at("at").at(1);
            if (kind == "crate") out.push_back(SolidBox("Crate " + std::to_string(k++), x, 0.5, z, 1, 1, 1, Material(C("crate"), "wood.png")));
            else if (kind == "barrel") {
                json o = {{"name", "Barrel " + std::to_string(k++)}, {"position", V3(x, 0.6, z)},
                          {"components", json::array({Box(V3(0.7, 1.2, 0.7)),
                                                       Renderer(json::array({Part("cylinder", V3(0, 0, 0), V3(0.7, 1.2, 0.7))}),
                                                                json::array({Material(C("barrel"))}))})}};
                out.push_back(std::move(o));
            } else if (kind == "cone") {
                json o = {{"name", "Cone " + std::to_string(k++)}, {"position", V3(x, 0.35, z)},
                          {"components", json::array({Box(V3(0.4, 0.7, 0.4)),
                                                       Renderer(json::array({Part("cylinder", V3(0, -0.3, 0), V3(0.45, 0.1, 0.45)),
                                                                             Part("capsule", V3(0, 0.02, 0), V3(0.28, 0.33, 0.28))}),
                                                                json::array({Material(C("cone"))}))})}};
                out.push_back(std::move(o));
            } else errors.push_back("lot prop of unknown kind \"" + kind + "\"");
        }
        return out;
    }

    // True where a raised block (kerb and pavement) lies.
    bool OnSlab(double x, double z) const {
        const int n = int(lines_.size());
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const std::string kind = CellKind(i, j);
                if (kind != "park" && kind != "lot" && CellRect(i, j).Contains(x, z)) return true;
            }
        return false;
    }

    bool OnRoad(double x, double z) const {
        for (const Rect& r : roads_)
            if (r.Contains(x, z)) return true;
        return false;
    }

    json Spawns() {
        json out = json::array();
        for (const auto& s : L.at("spawns")) {
            const std::string name = s.at("name");
            const auto p = s.at("position");
            if (!OnRoad(p.at(0), p.at(2))) errors.push_back("spawn point \"" + name + "\" is not on a road");
            out.push_back({{"name", name}, {"tag", "Spawner"}, {"position", p}, {"rotation", V3(0, s.at("yaw"), 0)}});
        }
        return out;
    }

    json Spots() {
        json out = json::array();
        for (const char* list : {"pickup", "deliver"}) {
            const std::string prefix = std::string(list) == "pickup" ? "Coleta " : "Entrega ";
            int k = 0;
            for (const auto& p : L.at("spots").at(list)) {
                const std::string name = prefix + std::to_string(k++);
                if (!OnRoad(p.at(0), p.at(1))) errors.push_back("spot \"" + name + "\" is not on a road");
                out.push_back({{"name", name}, {"position", V3(p.at(0), 0, p.at(1))}});
            }
        }
        return out;
    }
};

// One line per leaf object, so a change to the layout shows as a readable diff.
void WriteNode(std::ostream& out, const json& node, int depth) {
    const std::string pad(size_t(depth) * 2, ' ');
    const bool group = node.contains("children") && !node.contains("components") && !node.contains("position");
    if (!group) {
        out << pad << node.dump();
        return;
    }
    out << pad << "{\"name\": " << json(node.at("name")).dump() << ", \"children\": [";
    const auto& children = node.at("children");
    for (size_t i = 0; i < children.size(); ++i) {
        out << (i ? ",\n" : "\n");
        WriteNode(out, children[i], depth + 1);
    }
    out << "\n" << pad << "]}";
}

int WriteTown(const char* layoutPath, const char* outPath) {
    std::ifstream in(layoutPath);
    json layout = json::parse(in, nullptr, false);
    if (layout.is_discarded() || !layout.is_object()) {
        std::fprintf(stderr, "%s: not a town layout (bad JSON)\n", layoutPath);
        return 1;
    }
    json town;
    Town t(layout);
    try {
        town = t.Build();
    } catch (const json::exception& e) {
        std::fprintf(stderr, "%s: %s\n", layoutPath, e.what());
        return 1;
    }
    for (const std::string& e : t.errors) std::fprintf(stderr, "%s: %s\n", layoutPath, e.c_str());
    if (!t.errors.empty()) return 1;
    std::ostringstream text;
    text << "{\"name\": \"Town\", \"children\": [";
    const auto& children = town.at("children");
    for (size_t i = 0; i < children.size(); ++i) {
        text << (i ? ",\n" : "\n");
        WriteNode(text, children[i], 1);
    }
    text << "\n]}\n";
    const std::string tmp = std::string(outPath) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text.str();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, outPath, ec);
    if (ec) {
        std::fprintf(stderr, "cannot write %s: %s\n", outPath, ec.message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "textures" && argc == 3) return WriteTextures(argv[2]);
    if (mode == "town" && argc == 4) return WriteTown(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s textures OUTPUT_DIR\n       %s town LAYOUT.json OUTPUT.json\n", argv[0], argv[0]);
    return 2;
}
