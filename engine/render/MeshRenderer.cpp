/*
 * Answers, for each piece of a renderer, which mesh to draw and where it sits relative to the
 * object. A mesh set in code comes before the one named in parts or mesh, and looked-up meshes and
 * local matrices are cached until the name, pose or number of pieces changes. Enabled renderers
 * are kept in the world's component list.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/core/World.h"
#include "engine/core/ComponentList.h"

namespace engine {

ENGINE_COMPONENT(MeshRenderer);
ENGINE_COMPONENT(SkinnedMeshRenderer);

Material* MeshRenderer::material(int index) {
    if (index < 0 || index >= int(materials.size())) return nullptr;
    return &materials[size_t(index)];
}

void MeshRenderer::SetMesh(std::shared_ptr<const Mesh> m, int part) {
    if (part < 0) return;
    // Pieces skipped over get null entries, and null, here or passed as m, makes meshOf go back to
    // the named mesh.
    if (custom_.size() <= size_t(part)) custom_.resize(size_t(part) + 1);
    custom_[size_t(part)] = std::move(m);
}

const Mesh* MeshRenderer::meshOf(int part) const {
    if (part < 0 || part >= partCount()) return nullptr;
    if (size_t(part) < custom_.size() && custom_[size_t(part)]) return custom_[size_t(part)].get();
    const std::string& name = parts.empty() ? mesh : parts[size_t(part)].mesh;
    if (resolved_.size() != size_t(partCount())) {
        resolved_.assign(size_t(partCount()), nullptr);
        resolvedNames_.assign(size_t(partCount()), std::string());
    }
    if (!resolved_[size_t(part)] || resolvedNames_[size_t(part)] != name) {
        auto found = Meshes::Find(name);
        resolved_[size_t(part)] = found ? found.value() : nullptr;
        resolvedNames_[size_t(part)] = name;
        // A piece without a mesh asks Find again on each call; warned_ keeps that from logging
        // each time.
        if (!found && !warned_) {
            warned_ = true;
            world().log().Error("renderer on \"" + sceneObject().name + "\" names a mesh it cannot have (" + found.error +
                                "); that piece is not drawn");
        }
    }
    return resolved_[size_t(part)].get();
}

const Matrix4& MeshRenderer::localMatrixOf(int part) const {
    static const Matrix4 identity;
    if (parts.empty() || part < 0 || size_t(part) >= parts.size()) return identity;
    // A changed number of parts throws all cached poses away and may move the matrices, so callers
    // should not keep the returned reference across such a change.
    if (local_.size() != parts.size()) local_.assign(parts.size(), LocalPose{});
    LocalPose& l = local_[size_t(part)];
    const MeshPart& p = parts[size_t(part)];
    if (!l.valid || !(l.position == p.position) || !(l.rotation == p.rotation) || !(l.scale == p.scale)) {
        l.position = p.position;
        l.rotation = p.rotation;
        l.scale = p.scale;
        l.matrix = Matrix4::TRS(p.position, Quaternion::Euler(p.rotation), p.scale);
        l.valid = true;
    }
    return l.matrix;
}

void MeshRenderer::OnCreate() {
    for (int i = 0; i < partCount(); ++i) meshOf(i);  // reports an unknown mesh name as soon as the object wakes
}

void MeshRenderer::OnEnable() { ComponentList<MeshRenderer>::Add(world(), this); }
void MeshRenderer::OnDisable() { ComponentList<MeshRenderer>::Remove(world(), this); }
void MeshRenderer::OnDestroy() { ComponentList<MeshRenderer>::Remove(world(), this); }

}  // namespace engine
