// The town of the world scene as a rider meets it: a boundary that holds, spawn points on open streets and
// delivery spots and the workshop that a rider reaches by road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/WorldKit.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/MeshRenderer.h"
#include "game/0Cenas/Delivery/DeliverySystem.h"

using namespace worldtest;

namespace {

// A drivable rectangle of road: a flat surface of the town, possibly turned about Y.
struct RoadRect {
    std::string name;
    Vector3 centre;
    Quaternion rotation;
    float halfX, halfZ;
    Vector3 Local(Vector3 p) const { return Quaternion::Inverse(rotation) * (p - centre); }
    bool Contains(Vector3 p, float margin = 0) const {
        const Vector3 l = Local(p);
        return std::fabs(l.x) <= halfX + margin && std::fabs(l.z) <= halfZ + margin;
    }
    // The rectangle's long direction in the world.
    Vector3 Along() const { return rotation * (halfZ >= halfX ? Vector3{0, 0, 1} : Vector3{1, 0, 0}); }
};

// Every road surface of the town: streets, crossings, the ring road, the stunt park and the workshop lot floors.
std::vector<RoadRect> Roads(World& w) {
    std::vector<RoadRect> roads;
    for (const char* group : {"Town/Streets", "Town/Ring", "Town/Park", "Town/Lot"}) {
        SceneObject* g = w.Find(group);
        EXPECT_NE(g, nullptr) << group;
        if (!g) continue;
        for (Transform* t : g->transform().children()) {
            const std::string& n = t->sceneObject().name;
            const bool surface = std::string(group) == "Town/Streets" || std::string(group) == "Town/Ring" ? n.find("Line") == std::string::npos && n.find("Zebra") == std::string::npos
                                                                                                               : n == "Floor";
            if (!surface) continue;
            const Vector3 s = t->localScale();
            roads.push_back({n, t->position(), t->rotation(), s.x / 2, s.z / 2});
        }
    }
    return roads;
}

const RoadRect* RoadAt(const std::vector<RoadRect>& roads, Vector3 p) {
    for (const RoadRect& r : roads)
        if (r.Contains(p)) return &r;
    return nullptr;
}

// The nearest hit of the town along a ray, ignoring the local vehicle and its rider.
bool TownHit(World& w, MotoController* own, Vector3 from, Vector3 dir, float length, RaycastHit& out) {
    for (const RaycastHit& h : PhysicsSystem::Of(w).RaycastAll(from, dir, length, Physics::AllLayers, QueryTriggerInteraction::Ignore)) {
        if (own && &h.collider->transform().root() == &own->transform().root()) continue;
        out = h;
        return true;
    }
    return false;
}

// Ground level straight below p: the first surface under it, which must be the ground or a road at height 0.
bool StreetLevelBelow(World& w, MotoController* own, Vector3 p, std::string& what) {
    RaycastHit hit;
    if (!TownHit(w, own, {p.x, 60, p.z}, {0, -1, 0}, 80, hit)) {
        what = "nothing below";
        return false;
    }
    what = hit.collider->sceneObject().name + " at height " + std::to_string(hit.point.y);
    return std::fabs(hit.point.y) < 0.05f && hit.collider->sceneObject().CompareTag("Ground");
}

}  // namespace

TEST(Town, TheBoundaryHoldsAVehicleAtTopSpeedFromEveryDirection) {
    // Faster than any of the vehicles rides, flat on the road or flying at the wall; the wall, 6 m thick, stands
    // 500 m from the middle of town.
    struct Case { const char* what; Vector3 at; float yaw; float height; };
    const Case cases[] = {
        {"east", {455, 0, 40}, 90, 0.6f},     {"west", {-455, 0, -60}, 270, 0.6f},
        {"north", {-30, 0, -455}, 180, 0.6f}, {"south", {80, 0, 455}, 0, 0.6f},
        {"north-east corner", {440, 0, -440}, 135, 0.6f},
        {"flying at the east wall", {450, 0, -150}, 90, 3.5f},
    };
    const float topSpeed = 45;  // m/s
    for (const Case& c : cases) {
        WorldRide ride;
        MotoController* m = ride.Own();
        ASSERT_NE(m, nullptr);
        const Vector3 forward = Quaternion::Euler(0, c.yaw, 0) * Vector3{0, 0, 1};
        ride.Place({c.at.x, c.height, c.at.z}, c.yaw, forward * topSpeed);
        ride.Run(2);  // at the wall within a second; what bounces off has come to rest or lies on the ground
        // Nothing gets through: a wheel may dig into the wall's inner face, none reaches the middle of the wall
        // (beyond that the wall would push it out on the far side).
        for (Rigidbody* b : m->GetComponentsInChildren<Rigidbody>(true)) {
            const Vector3 p = b->position();
            EXPECT_LT(std::max(std::fabs(p.x), std::fabs(p.z)), 503.0f) << c.what << ": " << b->sceneObject().name;
        }
        // Held by the wall, not caught outside and brought back to a spawn point in the middle of town.
        const Vector3 p = m->transform().position();
        EXPECT_GT(std::max(std::fabs(p.x), std::fabs(p.z)), 400.0f) << c.what;
        EXPECT_GT(p.y, -1.0f) << c.what;
    }
}

TEST(Town, EverySpawnPointStandsOnAStreetFacingAlongItWithRoomAhead) {
    WorldRide ride;
    World& w = ride.w();
    const std::vector<RoadRect> roads = Roads(w);
    const std::vector<SceneObject*> spawns = w.FindObjectsWithTag("Spawner");
    EXPECT_GE(spawns.size(), 6u);
    for (SceneObject* s : spawns) {
        const Vector3 p = s->transform().position();
        const Vector3 forward = s->transform().forward();
        std::string below;
        EXPECT_TRUE(StreetLevelBelow(w, ride.Own(), p, below)) << s->name << ": " << below;
        const RoadRect* road = RoadAt(roads, p);
        ASSERT_NE(road, nullptr) << s->name << " is not on a street";
        EXPECT_GT(std::fabs(Vector3::Dot(forward, road->Along())), 0.99f) << s->name << " faces across " << road->name;
        // Room to ride off: nothing within 30 m ahead at wheel and rider height, nor a metre to either side.
        const Vector3 right = s->transform().right();
        for (float height : {0.3f, 1.2f})
            for (float side : {-1.0f, 0.0f, 1.0f}) {
                const Vector3 from{p.x + right.x * side, height, p.z + right.z * side};
                RaycastHit hit;
                EXPECT_FALSE(TownHit(w, ride.Own(), from, forward, 30, hit))
                    << s->name << " is blocked " << hit.distance << " m ahead by " << hit.collider->sceneObject().name;
            }
    }
}

TEST(Town, DeliverySpotsAndTheWorkshopAreReachableByRoad) {
    WorldRide ride;
    World& w = ride.w();
    const std::vector<RoadRect> roads = Roads(w);
    auto* delivery = w.FindObjectOfType<DeliverySystem>();
    ASSERT_NE(delivery, nullptr);
    // The job picks among all points but the last one.
    EXPECT_GE(delivery->getPoints.size(), 9u);
    EXPECT_GE(delivery->deliverPoints.size(), 9u);

    // Roads that touch or overlap join; everything reachable from the first spawn point's street is in reach.
    const RoadRect* start = RoadAt(roads, w.FindObjectsWithTag("Spawner").at(0)->transform().position());
    ASSERT_NE(start, nullptr);
    std::vector<bool> reached(roads.size(), false);
    std::vector<size_t> open{size_t(start - roads.data())};
    reached[open.back()] = true;
    auto touch = [](const RoadRect& a, const RoadRect& b) {
        // Corners of each inside the other (slightly grown) or the centre of the smaller within the larger.
        for (const RoadRect* r : {&a, &b}) {
            const RoadRect& o = r == &a ? b : a;
            for (float sx : {-1.0f, 0.0f, 1.0f})
                for (float sz : {-1.0f, 0.0f, 1.0f})
                    if (o.Contains(r->centre + r->rotation * Vector3{sx * r->halfX, 0, sz * r->halfZ}, 0.6f)) return true;
        }
        return false;
    };
    while (!open.empty()) {
        const size_t i = open.back();
        open.pop_back();
        for (size_t j = 0; j < roads.size(); ++j)
            if (!reached[j] && touch(roads[i], roads[j])) {
                reached[j] = true;
                open.push_back(j);
            }
    }

    struct Place { std::string name; Vector3 at; };
    std::vector<Place> places;
    for (const auto& p : delivery->getPoints) places.push_back({p->name, p->transform().position()});
    for (const auto& p : delivery->deliverPoints) places.push_back({p->name, p->transform().position()});
    SceneObject* workshop = w.Find("Oficina/Lugar");
    ASSERT_NE(workshop, nullptr);
    places.push_back({"the workshop", workshop->transform().position()});
    for (const Place& p : places) {
        const RoadRect* road = RoadAt(roads, p.at);
        ASSERT_NE(road, nullptr) << p.name << " is not on a road";
        EXPECT_TRUE(reached[size_t(road - roads.data())]) << p.name << " is on " << road->name << ", cut off from the streets";
        std::string below;
        EXPECT_TRUE(StreetLevelBelow(w, ride.Own(), p.at, below)) << p.name << ": " << below;
    }
    // The workshop opens onto the avenue beside it: a rider rides straight in.
    const Vector3 lugar = workshop->transform().position();
    RaycastHit hit;
    const Vector3 avenue{0, 0.5f, lugar.z};
    EXPECT_FALSE(TownHit(w, ride.Own(), avenue, Vector3{lugar.x, 0.5f, lugar.z} - avenue, std::fabs(lugar.x), hit))
        << "the way in is blocked by " << hit.collider->sceneObject().name;
}

// The quarter-pipes are ridden on their box segments and seen as one smooth generated sheet: from the curve's axis
// outwards, the segments are met where the sheet is drawn, never more than their sag (a few centimetres) short.
bool IsSegment(const std::string& name) {  // "Quarter 12", not the deck behind the lip (drawn as the box it is)
    return name.starts_with("Quarter ") && name.size() > 8 && std::isdigit(static_cast<unsigned char>(name[8]));
}

TEST(Town, QuarterPipesAreSmoothSheetsLyingOnTheirSegments) {
    WorldRide ride;
    int surfaces = 0;
    for (MeshRenderer* r : ride.w().FindObjectsOfType<MeshRenderer>()) {
        if (!r->sceneObject().name.starts_with("Quarter Surface")) continue;
        ++surfaces;
        const Mesh* m = r->meshOf(0);
        ASSERT_NE(m, nullptr) << r->sceneObject().name;
        ASSERT_NE(m->lod, nullptr);
        // The sheet's riding radius is its vertices' least distance from the axis (the object's X axis).
        float radius = 1e9f;
        for (const Vertex& v : m->vertices) radius = std::min(radius, std::hypot(v.position.y, v.position.z));
        const Transform& t = r->transform();
        int rays = 0;
        for (float a = 8; a < 70; a += 7.5f) {
            // Straight down is the ground end of the curve; `a` degrees up the curve towards its lip.
            const Vector3 dir = t.rotation() * Vector3{0, -std::cos(a * math::Deg2Rad), std::sin(a * math::Deg2Rad)};
            for (float side : {-2.0f, 0.0f, 2.0f}) {
                const Vector3 from = t.position() + t.right() * side;
                RaycastHit hit;
                bool found = false;
                for (const RaycastHit& h : PhysicsSystem::Of(ride.w()).RaycastAll(from, dir, radius + 1, Physics::AllLayers,
                                                                                    QueryTriggerInteraction::Ignore))
                    if (h.collider && IsSegment(h.collider->sceneObject().name) && (!found || h.distance < hit.distance)) {
                        hit = h;
                        found = true;
                    }
                ASSERT_TRUE(found) << r->sceneObject().name << " at " << a << "°";
                EXPECT_LE(hit.distance, radius + 0.005f) << r->sceneObject().name << " at " << a << "°";
                EXPECT_GE(hit.distance, radius - 0.03f) << r->sceneObject().name << " at " << a << "°";
                ++rays;
            }
        }
        EXPECT_GT(rays, 10);
    }
    EXPECT_EQ(surfaces, 2);
}
