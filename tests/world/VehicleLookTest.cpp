// What every vehicle and the rider are drawn with: generated meshes for the round and shaped pieces (each with a
// coarse level for the distance), every piece resolving to a mesh, and every swappable cloth piece of the rider drawn
// from a generated mesh while keeping its own materials for colours and textures.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/render/MeshRenderer.h"
#include "tests/support/SignalsKit.h"

using namespace engine;

namespace {

struct Looks {
    int pieces = 0;     // drawn pieces
    int generated = 0;  // of them, generated meshes
    std::set<std::string> missing;
};

Looks LooksOf(SceneObject& root) {
    Looks l;
    for (MeshRenderer* r : root.GetComponentsInChildren<MeshRenderer>(true))
        for (int i = 0; i < r->partCount(); ++i) {
            ++l.pieces;
            const Mesh* m = r->meshOf(i);
            if (!m) {
                l.missing.insert(r->sceneObject().name + "#" + std::to_string(i));
                continue;
            }
            if (m->name.starts_with("model:")) {
                ++l.generated;
                if (!m->lod) l.missing.insert(r->sceneObject().name + "#" + std::to_string(i) + " (no coarse level)");
            }
        }
    return l;
}

}  // namespace

TEST(VehicleLooks, EveryVehicleAndFigureDrawsEveryPieceWithGeneratedTyresAndBodywork) {
    ASSERT_NE(ridekit::GameContent(), nullptr);
    std::vector<std::string> names(std::begin(signalskit::kVehicles), std::end(signalskit::kVehicles));
    names.push_back("Rider");
    names.push_back("CrashFigure");
    for (const std::string& name : names) {
        World w;
        SceneObject* v = signalskit::Build(w, name.c_str());
        ASSERT_NE(v, nullptr) << name;
        const Looks l = LooksOf(*v);
        EXPECT_TRUE(l.missing.empty()) << name << ": " << *l.missing.begin();
        // a good share of what is drawn is generated: tyres, rims, tanks, seats, frames, helmets, boots
        EXPECT_GE(l.generated * 5, l.pieces) << name << ": " << l.generated << " of " << l.pieces;
        for (const char* wheel : {"FrontVisualWheel/Spin", "RearVisualWheel/Spin"}) {
            if (name == "Rider" || name == "CrashFigure") break;
            MeshRenderer* spin = nullptr;
            for (MeshRenderer* r : v->GetComponentsInChildren<MeshRenderer>(true))
                if (r->sceneObject().name == "Spin" && r->transform().parent() &&
                    std::string(wheel).starts_with(r->transform().parent()->sceneObject().name))
                    spin = r;
            ASSERT_NE(spin, nullptr) << name << " " << wheel;
            EXPECT_TRUE(spin->meshOf(0) && std::string(spin->meshOf(0)->name).starts_with("model:tyre_")) << name << " " << wheel;
        }
    }
}

TEST(VehicleLooks, EverySwappableClothPieceIsGeneratedAndKeepsItsMaterials) {
    // The skin editor's table names every cloth piece a player can choose.
    std::ifstream f(std::string(RL_SOURCE_CONTENT_DIR) + "/scenes/1.json");
    const nlohmann::json scene = nlohmann::json::parse(f, nullptr, false);
    ASSERT_FALSE(scene.is_discarded());
    std::vector<std::pair<std::string, int>> cloths;  // object name, material the texture goes to
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
        for (const auto& c : o.value("components", nlohmann::json::array()))
            if (c.value("type", "") == "SkinSelector")
                for (const auto& custom : c["fields"]["customizations"])
                    for (const auto& piece : custom["pieces"]) {
                        const std::string path = piece["cloth"];
                        cloths.push_back({path.substr(path.rfind('/') + 1), piece.value("indexOfMaterialToChange", 0)});
                    }
        for (const auto& ch : o.value("children", nlohmann::json::array())) walk(ch);
    };
    for (const auto& o : scene["objects"]) walk(o);
    ASSERT_GE(cloths.size(), 8u);

    World w;
    SceneObject* rider = signalskit::Build(w, "Rider");
    ASSERT_NE(rider, nullptr);
    for (const auto& [cloth, material] : cloths) {
        MeshRenderer* r = nullptr;
        for (MeshRenderer* c : rider->GetComponentsInChildren<MeshRenderer>(true))
            if (c->sceneObject().name == cloth) r = c;
        ASSERT_NE(r, nullptr) << cloth << " is not on the rider";
        for (int i = 0; i < r->partCount(); ++i)
            EXPECT_TRUE(r->meshOf(i) && r->meshOf(i)->name.starts_with("model:")) << cloth << " piece " << i;
        EXPECT_NE(r->material(material), nullptr) << cloth << ": the skin's texture needs material " << material;
    }
}
