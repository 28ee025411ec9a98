// Generates the vehicles' and the rider's meshes as glTF binaries.
//
//   rl_meshgen MESHES.json OUTPUT_DIR     writes OUTPUT_DIR/NAME.glb for every mesh MESHES.json describes
//
// Each file holds two meshes: the detailed one and a coarser copy the renderer draws while the piece is small on
// screen. A mesh is a union of shapes (turned profiles, tyres with tread, bent tubes, rounded blocks, spokes), each
// placed by a position and Euler angles in the mesh's own space (metres), all drawn with one material.
//
// The files are the same bytes on every run and every machine: the trigonometry is our own (only +, −, ×, ÷ and
// the square root, which IEEE 754 rounds the same everywhere; the build turns off fused multiply-add contraction),
// nothing iterates an unordered container, and every byte written is set.
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

constexpr double Pi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------------------------
// Deterministic trigonometry: reduce to [−π/4, π/4] and sum the Taylor series (error below 1e-16 there).

double SinSeries(double r) {
    const double r2 = r * r;
    double term = r, sum = r;
    for (int k = 1; k <= 9; ++k) {
        term = -term * r2 / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}
double CosSeries(double r) {
    const double r2 = r * r;
    double term = 1, sum = 1;
    for (int k = 1; k <= 9; ++k) {
        term = -term * r2 / double((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}
void SinCos(double a, double& s, double& c) {
    const double q = a / (Pi / 2);
    const double k = q >= 0 ? double(int64_t(q + 0.5)) : -double(int64_t(-q + 0.5));
    const double r = a - k * (Pi / 2);
    const double sr = SinSeries(r), cr = CosSeries(r);
    switch (((int64_t(k) % 4) + 4) % 4) {
        case 0: s = sr; c = cr; break;
        case 1: s = cr; c = -sr; break;
        case 2: s = -sr; c = -cr; break;
        default: s = -cr; c = sr; break;
    }
}
double Sin(double a) { double s, c; SinCos(a, s, c); return s; }
double Cos(double a) { double s, c; SinCos(a, s, c); return c; }
double Deg(double d) { return d * Pi / 180; }
// |x|^p with the sign of x, for superellipses; p is a small set of content values, done with exp/log-free steps
// by repeated square roots and products: p is rounded to a multiple of 1/8.
double SignedPow(double x, double p) {
    const double ax = std::fabs(x);
    if (ax == 0) return 0;
    // p = n/8: ax^(n/8) = (ax^(1/8))^n; ax^(1/8) by three square roots.
    const int n = int(p * 8 + 0.5);
    const double eighth = std::sqrt(std::sqrt(std::sqrt(ax)));
    double r = 1;
    for (int i = 0; i < n; ++i) r *= eighth;
    return x < 0 ? -r : r;
}

// ---------------------------------------------------------------------------------------------------------------
// Geometry.

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Normalized(V3 a, V3 fallback = {0, 1, 0}) {
    const double l = Length(a);
    return l > 1e-12 ? a * (1 / l) : fallback;
}

struct Vert {
    V3 p, n;
    double u = 0, v = 0;
};
struct Geo {
    std::vector<Vert> verts;
    std::vector<uint32_t> idx;
};

// Rotation by Euler angles in degrees, the engine's order: z about Z, then x about X, then y about Y.
struct Rot {
    double m[3][3];
    explicit Rot(V3 e) {
        double sx, cx, sy, cy, sz, cz;
        SinCos(Deg(e.x), sx, cx);
        SinCos(Deg(e.y), sy, cy);
        SinCos(Deg(e.z), sz, cz);
        // R = Ry · Rx · Rz
        const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
        const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
        const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
        double t[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] = rx[i][0] * rz[0][j] + rx[i][1] * rz[1][j] + rx[i][2] * rz[2][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = ry[i][0] * t[0][j] + ry[i][1] * t[1][j] + ry[i][2] * t[2][j];
    }
    V3 operator()(V3 v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
};

// A grid of rows × cols points; `wrapCols` joins the last column to the first (a surface of revolution). The
// normals are the area-weighted average of the faces around each point, across the seam too, so round surfaces
// shade smoothly; a grid row whose points all coincide (a pole) gets the average of its ring.
void AddGrid(Geo& g, const std::vector<V3>& pts, int rows, int cols, bool wrapCols, bool flip) {
    const uint32_t base = uint32_t(g.verts.size());
    const int quadCols = wrapCols ? cols : cols - 1;
    std::vector<V3> acc(pts.size());
    auto at = [&](int r, int c) { return size_t(r) * size_t(cols) + size_t(c % cols); };
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c < quadCols; ++c) {
            const size_t a = at(r, c), b = at(r, c + 1), d = at(r + 1, c), e = at(r + 1, c + 1);
            const V3 n1 = Cross(pts[b] - pts[a], pts[e] - pts[a]);
            const V3 n2 = Cross(pts[e] - pts[a], pts[d] - pts[a]);
            for (size_t i : {a, b, e}) acc[i] = acc[i] + n1;
            for (size_t i : {a, e, d}) acc[i] = acc[i] + n2;
        }
    for (int r = 0; r < rows; ++r) {
        bool pole = true;
        for (int c = 1; c < cols && pole; ++c) pole = Length(pts[at(r, c)] - pts[at(r, 0)]) < 1e-9;
        if (!pole) continue;
        V3 sum;
        for (int c = 0; c < cols; ++c) sum = sum + acc[at(r, c)];
        for (int c = 0; c < cols; ++c) acc[at(r, c)] = sum;
    }
    const int outCols = wrapCols ? cols + 1 : cols;  // the seam column is repeated for its texture coordinate
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < outCols; ++c) {
            const size_t i = at(r, c);
            V3 n = Normalized(acc[i]);
            if (flip) n = n * -1;
            g.verts.push_back({pts[i], n, double(c) / double(outCols - 1), double(r) / double(std::max(1, rows - 1))});
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < outCols; ++c) {
            const uint32_t a = base + uint32_t(r * outCols + c), b = a + 1, d = a + uint32_t(outCols), e = d + 1;
            if (flip) g.idx.insert(g.idx.end(), {a, e, b, a, d, e});
            else g.idx.insert(g.idx.end(), {a, b, e, a, e, d});
        }
}

// A flat disc closing a ring of points (a tube's end), facing `normal`.
void AddCap(Geo& g, const std::vector<V3>& ring, V3 centre, V3 normal) {
    const uint32_t c = uint32_t(g.verts.size());
    g.verts.push_back({centre, normal, 0.5, 0.5});
    const uint32_t first = uint32_t(g.verts.size());
    for (const V3& p : ring) g.verts.push_back({p, normal, 0.5, 0.5});
    const uint32_t n = uint32_t(ring.size());
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = first + i, b = first + (i + 1) % n;
        // wind so the face looks along `normal`
        const V3 face = Cross(ring[(i + 1) % n] - ring[i], centre - ring[i]);
        if (Dot(face, normal) >= 0) g.idx.insert(g.idx.end(), {a, b, c});
        else g.idx.insert(g.idx.end(), {b, a, c});
    }
}

int Segments(double wanted, double detail, int least) { return std::max(least, int(wanted * detail + 0.5)); }

V3 ReadV3(const json& j, V3 fallback = {}) {
    if (!j.is_array() || j.size() != 3) return fallback;
    return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>()};
}

// Axis frame for shapes turned about an axis: a = along the axis, the ring in (b, c).
struct AxisFrame {
    V3 a, b, c;
};
AxisFrame FrameFor(const std::string& axis) {
    if (axis == "y") return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    if (axis == "z") return {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// Relief around the circumference: `count` blocks per turn, lowered by `depth` on the rows [from, to) of the
// profile while the block pattern is in a groove; `stagger` shifts every other row group by half a block.
struct Tread {
    int count = 0;
    double depth = 0;
    int from = 0, to = 0;
    double groove = 0.35;  ///< share of each block that is groove
    int stagger = 0;       ///< rows from the centre where the half-block shift begins (0 = none)
    bool Lowered(int row, int col, int cols) const {
        if (count <= 0 || row < from || row >= to) return false;
        const int centre = (from + to) / 2;
        double phase = double(col) * count / cols;
        if (stagger > 0 && std::abs(row - centre) >= stagger) phase += 0.5;
        if (stagger > 0 && row < centre) phase += 0.25;
        phase -= double(int64_t(phase));
        return phase < groove;
    }
};

// A profile of (along, radius) points turned about an axis.
// A repeated profile point makes a crease (the two rows take their normals from their own sides). `sweepFrom` and
// `sweepTo` (degrees about the axis, 0 along the frame's second axis) turn only part of the way round; a full turn
// when they are equal.
void Lathe(Geo& g, std::vector<std::pair<double, double>> profile, const std::string& axis, int segments,
           const Tread& tread, double sweepFrom = 0, double sweepTo = 0) {
    const AxisFrame f = FrameFor(axis);
    const bool full = sweepFrom == sweepTo;
    const int rows = int(profile.size()), cols = full ? segments : segments + 1;
    std::vector<V3> pts;
    pts.reserve(size_t(rows) * size_t(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double s, co;
            SinCos(full ? 2 * Pi * c / cols : Deg(sweepFrom + (sweepTo - sweepFrom) * c / segments), s, co);
            double rad = profile[size_t(r)].second;
            if (tread.Lowered(r, c, cols)) rad -= tread.depth;
            pts.push_back(f.a * profile[size_t(r)].first + f.b * (rad * co) + f.c * (rad * s));
        }
    // Which way the grid faces depends on the profile's direction: outwards is away from the profile's centroid.
    bool flip = false;
    if (rows >= 2) {
        double ca = 0, cr = 0;
        for (const auto& [along, rad] : profile) {
            ca += along / rows;
            cr += rad / rows;
        }
        const int m = std::min(rows / 2, rows - 2);
        const size_t a = size_t(m) * size_t(cols);
        const V3 n = Cross(pts[a + 1] - pts[a], pts[a + size_t(cols)] - pts[a]);
        const V3 out = f.a * (profile[size_t(m)].first - ca) + f.b * (profile[size_t(m)].second - cr);
        flip = Dot(n, out) < 0;
    }
    AddGrid(g, pts, rows, cols, full, flip);
}

// A tyre: a rounded section of `width` whose crown is at `radius` and whose bead sits `height` lower, with tread
// blocks over the crown.
void Tyre(Geo& g, const json& s, double detail, bool coarse) {
    const double R = s.value("radius", 0.3), w = s.value("width", 0.12), h = s.value("height", 0.08);
    const double square = s.value("squareness", 2.5);  // 2 = a round section, larger = flatter crown and sides
    const int around = Segments(s.value("segments", 96), detail, 16);
    const int across = Segments(s.value("sectionSegments", 24), detail, 8);
    std::vector<std::pair<double, double>> profile;
    const double rc = R - h / 2;
    for (int i = 0; i <= across; ++i) {
        const double t = -Pi + 2 * Pi * i / across;  // −π: inner edge (left), 0: crown, π: inner edge (right)
        const double st = Sin(t * 0.97), ct = Cos(t * 0.97);
        const double along = (w / 2) * SignedPow(st, 2 / square);
        const double rad = rc + (h / 2) * SignedPow(ct, 2 / square);
        profile.push_back({along, rad});
    }
    Tread tread;
    if (!coarse && s.contains("tread")) {
        const json& t = s["tread"];
        tread.count = t.value("count", 0);
        tread.depth = t.value("depth", 0.004);
        tread.groove = t.value("groove", 0.35);
        const double share = t.value("crown", 0.5);  // share of the section the tread covers
        const int half = int(across * share / 2 + 0.5);
        tread.from = across / 2 - half;
        tread.to = across / 2 + half + 1;
        tread.stagger = t.value("stagger", 0) ? std::max(1, half / 2) : 0;
    }
    Lathe(g, profile, "x", around, tread);
}

// A tube along a path of points, corners rounded with `bend` metres of radius; `radii` per point or one `radius`.
void Tube(Geo& g, const json& s, double detail) {
    std::vector<V3> path;
    for (const json& p : s.at("path")) path.push_back(ReadV3(p));
    if (path.size() < 2) throw std::runtime_error("a tube needs a path of two points or more");
    std::vector<double> radii;
    if (s.contains("radii")) for (const json& r : s["radii"]) radii.push_back(r.get<double>());
    const double radius = s.value("radius", 0.02), bend = s.value("bend", 0.0);
    while (radii.size() < path.size()) radii.push_back(radii.empty() ? radius : radii.back());
    const int sides = Segments(s.value("sides", 16), detail, 6);
    const int arcSteps = Segments(s.value("bendSegments", 8), detail, 2);
    // Round every interior corner by a quadratic curve between points `bend` before and after it.
    std::vector<V3> pts;
    std::vector<double> rs;
    pts.push_back(path[0]);
    rs.push_back(radii[0]);
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        const V3 in = path[i] - path[i - 1], out = path[i + 1] - path[i];
        const double cut = std::min({bend, Length(in) * 0.45, Length(out) * 0.45});
        if (cut <= 1e-6) {
            pts.push_back(path[i]);
            rs.push_back(radii[i]);
            continue;
        }
        const V3 a = path[i] - Normalized(in) * cut, b = path[i] + Normalized(out) * cut;
        for (int k = 0; k <= arcSteps; ++k) {
            const double t = double(k) / arcSteps;
            pts.push_back(a * ((1 - t) * (1 - t)) + path[i] * (2 * t * (1 - t)) + b * (t * t));
            rs.push_back(radii[i]);
        }
    }
    pts.push_back(path.back());
    rs.push_back(radii.back());
    // Rings follow the path with frames carried along it (no twist), so bends do not pinch.
    V3 t0 = Normalized(pts[1] - pts[0], {0, 0, 1});
    V3 ref = std::fabs(t0.y) < 0.9 ? V3{0, 1, 0} : V3{1, 0, 0};
    V3 nrm = Normalized(Cross(Cross(t0, ref), t0));
    std::vector<V3> grid;
    std::vector<V3> firstRing, lastRing;
    for (size_t i = 0; i < pts.size(); ++i) {
        V3 t;
        if (i == 0) t = pts[1] - pts[0];
        else if (i + 1 == pts.size()) t = pts[i] - pts[i - 1];
        else t = Normalized(pts[i] - pts[i - 1]) + Normalized(pts[i + 1] - pts[i]);
        t = Normalized(t, t0);
        nrm = Normalized(nrm - t * Dot(nrm, t), Normalized(Cross(t, ref)));
        const V3 bin = Cross(t, nrm);
        for (int c = 0; c < sides; ++c) {
            double sn, cs;
            SinCos(2 * Pi * c / sides, sn, cs);
            const V3 p = pts[i] + nrm * (rs[i] * cs) + bin * (rs[i] * sn);
            grid.push_back(p);
            if (i == 0) firstRing.push_back(p);
            if (i + 1 == pts.size()) lastRing.push_back(p);
        }
    }
    AddGrid(g, grid, int(pts.size()), sides, true, true);
    // AddGrid's winding: flip so the normals point out of the tube; check one and correct.
    {
        const size_t k = g.verts.size() - size_t(pts.size()) * size_t(sides + 1);
        const V3 out = g.verts[k].p - pts[0];
        if (Dot(out, g.verts[k].n) < 0) {
            for (size_t i = k; i < g.verts.size(); ++i) g.verts[i].n = g.verts[i].n * -1;
            const size_t firstIdx = g.idx.size() - size_t(pts.size() - 1) * size_t(sides) * 6;
            for (size_t i = firstIdx; i < g.idx.size(); i += 3) std::swap(g.idx[i + 1], g.idx[i + 2]);
        }
    }
    if (s.value("caps", true)) {
        AddCap(g, firstRing, pts[0], Normalized(pts[0] - pts[1]));
        AddCap(g, lastRing, pts.back(), Normalized(pts.back() - pts[pts.size() - 2]));
    }
}

// A rounded block: a superellipsoid of full extents `size`; `round` 2 is an ellipsoid, larger is boxier. `taperTop`
// scales the width and length at the top, `taperFront` the width and height at the front (+Z), `cutBelow` flattens
// everything below that share of the height (a seat's base, a tank's underside).
void Block(Geo& g, const json& s, double detail) {
    const V3 size = ReadV3(s.value("size", json::array({0.2, 0.2, 0.2})));
    const double e = s.value("round", 2.5);
    const double taperTop = s.value("taperTop", 1.0), taperFront = s.value("taperFront", 1.0);
    const double cutBelow = s.value("cutBelow", -1.0);
    const double bulge = s.value("bulge", 0.0);  // raises the middle of the top (a tank's crown), share of height
    const int around = Segments(s.value("segments", 32), detail, 8);
    const int rings = Segments(s.value("rings", 16), detail, 4);
    std::vector<V3> pts;
    for (int r = 0; r <= rings; ++r) {
        const double b = -Pi / 2 + Pi * r / rings;
        const double sb = Sin(b), cb = Cos(b);
        for (int c = 0; c < around; ++c) {
            const double a = 2 * Pi * c / around;
            const double sa = Sin(a), ca = Cos(a);
            double x = SignedPow(cb, 2 / e) * SignedPow(ca, 2 / e);
            double y = SignedPow(sb, 2 / e);
            double z = SignedPow(cb, 2 / e) * SignedPow(sa, 2 / e);
            if (cutBelow > -1 && y < cutBelow) y = cutBelow;
            const double ty = 1 + (taperTop - 1) * (y + 1) / 2;
            const double tz = 1 + (taperFront - 1) * (z + 1) / 2;
            x *= ty * tz;
            z *= ty;
            y *= tz;
            if (bulge != 0 && y > 0) y += bulge * y * (1 - x * x);
            pts.push_back({x * size.x / 2, y * size.y / 2, z * size.z / 2});
        }
    }
    AddGrid(g, pts, rings + 1, around, true, true);
    // Make sure the normals point outwards (the grid's direction depends on the angles' order).
    const size_t k = g.verts.size() - size_t(rings + 1) * size_t(around + 1);
    const size_t mid = k + size_t(rings / 2) * size_t(around + 1);
    if (Dot(g.verts[mid].p, g.verts[mid].n) < 0) {
        for (size_t i = k; i < g.verts.size(); ++i) g.verts[i].n = g.verts[i].n * -1;
        const size_t firstIdx = g.idx.size() - size_t(rings) * size_t(around) * 6;
        for (size_t i = firstIdx; i < g.idx.size(); i += 3) std::swap(g.idx[i + 1], g.idx[i + 2]);
    }
}

void Place(Geo& into, const Geo& part, V3 position, V3 euler) {
    const Rot rot(euler);
    const uint32_t base = uint32_t(into.verts.size());
    for (Vert v : part.verts) {
        v.p = rot(v.p) + position;
        v.n = Normalized(rot(v.n));
        into.verts.push_back(v);
    }
    for (uint32_t i : part.idx) into.idx.push_back(base + i);
}

void BuildShape(Geo& out, const json& s, double detail, bool coarse);

// Spokes from a hub's two flanges to the rim, laced across (`cross` > 0) or straight out.
void Spokes(Geo& g, const json& s, double detail) {
    const int count = s.value("count", 32);
    const double hub = s.value("hubRadius", 0.03), rim = s.value("rimRadius", 0.3), flange = s.value("hubWidth", 0.06);
    const double cross = s.value("cross", 0.0);  // lacing angle offset (rad share of a turn)
    for (int i = 0; i < count; ++i) {
        const double a = 2 * Pi * i / count;
        const double side = (i % 2 == 0) ? 1 : -1;
        const double offset = cross * (((i / 2) % 2 == 0) ? 1 : -1);
        const double sa = Sin(a), ca = Cos(a), sb = Sin(a + offset), cb = Cos(a + offset);
        json tube = {{"kind", "tube"},
                     {"radius", s.value("radius", 0.0025)},
                     {"sides", s.value("sides", 6)},
                     {"caps", false},
                     {"path", json::array({json::array({side * flange / 2, hub * ca, hub * sa}),
                                           json::array({side * flange * 0.1, rim * cb, rim * sb})})}};
        BuildShape(g, tube, detail, false);
    }
}

// Cast spokes: `count` rounded blades from the hub to the rim.
void Blades(Geo& g, const json& s, double detail) {
    const int count = s.value("count", 5);
    const double inner = s.value("inner", 0.05), outer = s.value("outer", 0.28);
    const double width = s.value("width", 0.04), thickness = s.value("thickness", 0.02);
    for (int i = 0; i < count; ++i) {
        const double a = 360.0 * i / count;
        json blade = {{"kind", "block"},
                      {"size", json::array({thickness, outer - inner, width})},
                      {"round", s.value("round", 3.0)},
                      {"taperTop", s.value("taper", 0.7)},
                      {"segments", 12},
                      {"rings", 8}};
        Geo one;
        BuildShape(one, blade, detail, false);
        // the blade stands along +Y from the hub, then turns about the axle (X)
        Geo moved;
        Place(moved, one, {0, (inner + outer) / 2, 0}, {0, 0, 0});
        Place(g, moved, {0, 0, 0}, {a, 0, 0});
    }
}

void BuildShape(Geo& out, const json& s, double detail, bool coarse) {
    const std::string kind = s.value("kind", "");
    Geo g;
    if (kind == "lathe") {
        std::vector<std::pair<double, double>> profile;
        for (const json& p : s.at("profile")) profile.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
        if (profile.size() < 2) throw std::runtime_error("a turned profile needs two points or more");
        Tread tread;
        if (!coarse && s.contains("teeth")) {
            const json& t = s["teeth"];
            tread.count = t.value("count", 0);
            tread.depth = t.value("depth", 0.004);
            tread.groove = t.value("groove", 0.5);
            tread.from = t.value("from", 0);
            tread.to = t.value("to", int(profile.size()));
        }
        double from = 0, to = 0;
        if (s.contains("sweep")) {
            from = s["sweep"].at(0).get<double>();
            to = s["sweep"].at(1).get<double>();
        }
        Lathe(g, profile, s.value("axis", "x"), Segments(s.value("segments", 48), detail, 8), tread, from, to);
    } else if (kind == "tyre") {
        Tyre(g, s, detail, coarse);
    } else if (kind == "tube") {
        Tube(g, s, detail);
    } else if (kind == "block") {
        Block(g, s, detail);
    } else if (kind == "spokes") {
        if (coarse) {  // at a distance a third of the spokes, three-sided, read the same
            json fewer = s;
            fewer["count"] = std::max(3, s.value("count", 32) / 3);
            fewer["sides"] = 3;
            Spokes(g, fewer, 1.0);
        } else {
            Spokes(g, s, detail);
        }
    } else if (kind == "blades") {
        Blades(g, s, detail);
    } else {
        throw std::runtime_error("unknown shape kind \"" + kind + "\"");
    }
    const V3 mirror = ReadV3(s.value("mirror", json::array({1, 1, 1})), {1, 1, 1});
    if (mirror.x < 0 || mirror.y < 0 || mirror.z < 0) {
        // a mirrored copy as well (both exhausts, both fork legs)
        Geo copy = g;
        const double flips = mirror.x * mirror.y * mirror.z;
        for (Vert& v : copy.verts) {
            v.p = {v.p.x * mirror.x, v.p.y * mirror.y, v.p.z * mirror.z};
            v.n = {v.n.x * mirror.x, v.n.y * mirror.y, v.n.z * mirror.z};
        }
        if (flips < 0)
            for (size_t i = 0; i < copy.idx.size(); i += 3) std::swap(copy.idx[i + 1], copy.idx[i + 2]);
        const uint32_t base = uint32_t(g.verts.size());
        g.verts.insert(g.verts.end(), copy.verts.begin(), copy.verts.end());
        for (uint32_t i : copy.idx) g.idx.push_back(base + i);
    }
    Place(out, g, ReadV3(s.value("position", json::array({0, 0, 0}))), ReadV3(s.value("rotation", json::array({0, 0, 0}))));
}

// ---------------------------------------------------------------------------------------------------------------
// glTF output: one buffer, per mesh three vertex attributes and 32-bit indices.

void AppendBytes(std::vector<unsigned char>& buf, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    buf.insert(buf.end(), p, p + n);
    while (buf.size() % 4) buf.push_back(0);
}

int AddView(tinygltf::Model& m, std::vector<unsigned char>& buf, const void* data, size_t n, int target) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buf.size();
    view.byteLength = n;
    view.target = target;
    AppendBytes(buf, data, n);
    m.bufferViews.push_back(view);
    return int(m.bufferViews.size() - 1);
}

void AddMesh(tinygltf::Model& m, std::vector<unsigned char>& buf, const Geo& g, const std::string& name) {
    std::vector<float> pos, nrm, uv;
    std::vector<double> lo = {1e30, 1e30, 1e30}, hi = {-1e30, -1e30, -1e30};
    for (const Vert& v : g.verts) {
        const float p[3] = {float(v.p.x), float(v.p.y), float(v.p.z)};
        for (int i = 0; i < 3; ++i) {
            lo[size_t(i)] = std::min(lo[size_t(i)], double(p[i]));
            hi[size_t(i)] = std::max(hi[size_t(i)], double(p[i]));
        }
        pos.insert(pos.end(), p, p + 3);
        nrm.insert(nrm.end(), {float(v.n.x), float(v.n.y), float(v.n.z)});
        uv.insert(uv.end(), {float(v.u), float(v.v)});
    }
    auto accessor = [&](int view, int type, int component, size_t count) {
        tinygltf::Accessor a;
        a.bufferView = view;
        a.byteOffset = 0;
        a.componentType = component;
        a.type = type;
        a.count = count;
        m.accessors.push_back(a);
        return int(m.accessors.size() - 1);
    };
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    const int p = accessor(AddView(m, buf, pos.data(), pos.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER), TINYGLTF_TYPE_VEC3,
                           TINYGLTF_COMPONENT_TYPE_FLOAT, g.verts.size());
    m.accessors[size_t(p)].minValues = lo;
    m.accessors[size_t(p)].maxValues = hi;
    prim.attributes["POSITION"] = p;
    prim.attributes["NORMAL"] = accessor(AddView(m, buf, nrm.data(), nrm.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                                         TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, g.verts.size());
    prim.attributes["TEXCOORD_0"] = accessor(AddView(m, buf, uv.data(), uv.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                                             TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, g.verts.size());
    prim.indices = accessor(AddView(m, buf, g.idx.data(), g.idx.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                            TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, g.idx.size());
    tinygltf::Mesh mesh;
    mesh.name = name;
    mesh.primitives.push_back(prim);
    m.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = name;
    node.mesh = int(m.meshes.size() - 1);
    m.nodes.push_back(node);
}

bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

int Generate(const std::string& input, const std::string& outputDir) {
    std::ifstream in(input);
    if (!in) {
        std::fprintf(stderr, "rl_meshgen: cannot read %s\n", input.c_str());
        return 1;
    }
    const json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("meshes") || !doc["meshes"].is_object()) {
        std::fprintf(stderr, "rl_meshgen: %s is not a mesh list ({\"meshes\": {NAME: {...}}})\n", input.c_str());
        return 1;
    }
    std::filesystem::create_directories(outputDir);
    const double coarseDetail = doc.value("coarseDetail", 0.35);
    int written = 0;
    for (const auto& [name, desc] : doc["meshes"].items()) {  // nlohmann objects iterate in key order
        if (!ValidName(name)) {
            std::fprintf(stderr, "rl_meshgen: %s: mesh name \"%s\" may hold only a-z, 0-9 and _\n", input.c_str(), name.c_str());
            return 1;
        }
        tinygltf::Model model;
        std::vector<unsigned char> buf;
        try {
            for (int level = 0; level < 2; ++level) {
                const bool coarse = level == 1;
                Geo g;
                for (const json& s : desc.at("shapes")) BuildShape(g, s, coarse ? desc.value("coarseDetail", coarseDetail) : 1.0, coarse);
                if (g.verts.empty()) throw std::runtime_error("no shapes");
                AddMesh(model, buf, g, coarse ? name + ".lod1" : name);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rl_meshgen: %s: mesh \"%s\": %s\n", input.c_str(), name.c_str(), e.what());
            return 1;
        }
        tinygltf::Buffer buffer;
        buffer.data = std::move(buf);
        model.buffers.push_back(std::move(buffer));
        tinygltf::Scene scene;
        scene.name = name;
        for (int i = 0; i < int(model.nodes.size()); ++i) scene.nodes.push_back(i);
        model.scenes.push_back(scene);
        model.defaultScene = 0;
        model.asset.version = "2.0";
        model.asset.generator = "rl_meshgen";
        // Written beside, then renamed, so a reader never sees half a file.
        const std::filesystem::path path = std::filesystem::path(outputDir) / (name + ".glb");
        const std::filesystem::path tmp = std::filesystem::path(outputDir) / (name + ".glb.tmp");
        tinygltf::TinyGLTF writer;
        if (!writer.WriteGltfSceneToFile(&model, tmp.string(), false, true, false, true)) {
            std::fprintf(stderr, "rl_meshgen: cannot write %s\n", tmp.c_str());
            return 1;
        }
        std::filesystem::rename(tmp, path);
        ++written;
    }
    std::printf("rl_meshgen: wrote %d meshes to %s\n", written, outputDir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MESHES.json OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    return Generate(argv[1], argv[2]);
}
