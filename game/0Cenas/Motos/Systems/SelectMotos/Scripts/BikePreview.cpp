/*
 * Builds a display copy of a vehicle once, when the object is created, and turns it a little on
 * each frame. The full template exists only during OnCreate: its renderers are read, each mesh
 * part gets an object of its own under this one, and the template is destroyed with its holder.
 * The copies are children of this object, so turning it turns them all.
 */
#include "BikePreview.h"

#include "engine/core/World.h"
#include "engine/render/MeshRenderer.h"

void BikePreview::OnCreate() {
    // The flag is set before the build is tried, so a template that fails is not tried again.
    if (built_ || !vehicle) return;
    built_ = true;
    engine::World& w = world();
    engine::SceneObject& holder = w.CreateObject("PreviewHolder");
    holder.SetActive(false);
    // The holder takes this object's pose, so the world poses read from the template below already
    // fit the preview.
    holder.transform().SetPositionAndRotation(transform().position(), transform().rotation());
    engine::SceneObject* built = w.Instantiate(vehicle, &holder.transform(), true);
    if (!built) {
        w.log().Error("BikePreview: cannot build template " + vehicle.name);
        w.Destroy(holder);
        return;
    }
    // Each drawn piece becomes a plain renderer at the pose it has on the vehicle (bones included).
    // A rider that never rode stands in its binding pose; such parts are left out by name.
    std::vector<engine::Transform*> skipped;
    for (const std::string& name : leaveOut)
        if (engine::Transform* part = built->transform().Find(name)) skipped.push_back(part);
    for (engine::MeshRenderer* r : built->GetComponentsInChildren<engine::MeshRenderer>(true)) {
        bool skip = false;
        for (engine::Transform* part : skipped) skip = skip || &r->transform() == part || r->transform().IsChildOf(*part);
        if (skip) continue;
        auto* skinned = dynamic_cast<engine::SkinnedMeshRenderer*>(r);
        for (int part = 0; part < r->partCount(); ++part) {
            engine::Transform* at = &r->transform();
            engine::MeshPart piece;
            piece.mesh = r->mesh;
            if (!r->parts.empty()) {
                piece = r->parts[part];
                // A part bound to a valid bone is posed by that bone instead of by the renderer's
                // object. The copy has no bones, so the index is then cleared.
                if (skinned && piece.bone >= 0 && piece.bone < int(skinned->bones.size()) && skinned->bones[piece.bone])
                    at = skinned->bones[piece.bone].get();
                piece.bone = -1;
            }
            engine::SceneObject& copy = w.CreateObject(r->sceneObject().name, &transform());
            copy.transform().SetPositionAndRotation(at->position(), at->rotation());
            // A world scale is set as a local one, which keeps the vehicle's size while this
            // object and its parents have a scale of one.
            copy.transform().SetLocalScale(at->lossyScale());
            auto* out = copy.AddComponent<engine::MeshRenderer>();
            out->parts = {piece};
            // Parts beyond the material list share its last entry: with two materials, parts 0, 1
            // and 2 get materials 0, 1 and 1.
            if (!r->materials.empty()) out->materials = {r->materials[std::min<size_t>(part, r->materials.size() - 1)]};
            out->castShadows = r->castShadows;
            out->receiveShadows = r->receiveShadows;
        }
    }
    w.Destroy(holder);
}

void BikePreview::OnFrame() {
    transform().SetLocalRotation(transform().localRotation() *
                                 engine::Quaternion::Euler(0, degreesPerSecond * world().time().deltaTime, 0));
}

ENGINE_COMPONENT(BikePreview);
