#pragma once
#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/Matrix4.h"
#include "engine/render/Mesh.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

/// One piece of a renderer's shape: a procedural mesh placed in the renderer's space (or on a bone).
struct MeshPart {
    std::string mesh = "box";       ///< procedural mesh name, see Meshes::ByName
    Vector3 position{0, 0, 0};      ///< offset (m)
    Vector3 rotation{0, 0, 0};      ///< Euler angles (deg)
    Vector3 scale{1, 1, 1};
    int bone = -1;                  ///< SkinnedMeshRenderer: index into its bones (−1 = the renderer's own transform)

    static void Fields(FieldList<MeshPart>& f) {
        f("mesh", &MeshPart::mesh);
        f("position", &MeshPart::position);
        f("rotation", &MeshPart::rotation);
        f("scale", &MeshPart::scale);
        f("bone", &MeshPart::bone);
    }
};

// Draws a mesh (or several parts) with the renderer's own materials: part i uses materials[i] (the last
// material when there are fewer). The materials belong to this renderer alone, so a lamp switched on one
// vehicle stays off on the others.
class MeshRenderer : public Component {
public:
    std::string mesh = "box";           ///< the shape when `parts` is empty
    std::vector<MeshPart> parts;        ///< several pieces, each with the material at its index
    std::vector<Material> materials;    ///< this renderer's own material instances
    bool castShadows = true;            ///< drawn into the shadow map
    bool receiveShadows = true;         ///< darkened by shadows

    /// This renderer's material instance at index, or null when out of range. The pointer stays valid until
    /// `materials` is resized or replaced.
    Material* material(int index = 0);
    /// Number of drawn pieces (1 when `parts` is empty).
    int partCount() const { return parts.empty() ? 1 : int(parts.size()); }
    /// Replaces the shape of piece `part` by a mesh built in code (kept alive by the renderer).
    void SetMesh(std::shared_ptr<const Mesh> mesh, int part = 0);
    /// The mesh drawn for piece `part`; null when its name is unknown.
    const Mesh* meshOf(int part) const;
    /// Piece `part`'s placement in the renderer's (or its bone's) space, kept until the part's pose changes.
    const Matrix4& localMatrixOf(int part) const;
    /// Whether this is a SkinnedMeshRenderer (its parts may ride on bones).
    bool skinned() const { return skinned_; }

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<MeshRenderer>& f) {
        f("mesh", &MeshRenderer::mesh);
        f("parts", &MeshRenderer::parts);
        f("materials", &MeshRenderer::materials);
        f("castShadows", &MeshRenderer::castShadows);
        f("receiveShadows", &MeshRenderer::receiveShadows);
    }

protected:
    mutable std::vector<std::shared_ptr<const Mesh>> resolved_;  // per part; rebuilt when names change
    mutable std::vector<std::string> resolvedNames_;
    std::vector<std::shared_ptr<const Mesh>> custom_;            // meshes set in code, per part
    mutable bool warned_ = false;
    bool skinned_ = false;
    struct LocalPose {
        Vector3 position, rotation, scale;
        Matrix4 matrix;
        bool valid = false;
    };
    mutable std::vector<LocalPose> local_;  // per part; the Euler angles and TRS are worked out again only on change
};

// A renderer whose parts ride on bones (a rider's limbs): part.bone picks the transform each part follows.
class SkinnedMeshRenderer : public MeshRenderer {
public:
    SkinnedMeshRenderer() { skinned_ = true; }
    std::vector<Ref<Transform>> bones;   ///< transforms the parts are attached to
    Ref<Transform> rootBone;             ///< the skeleton's root (informational; bounds follow it)

    static void Fields(FieldList<SkinnedMeshRenderer>& f) {
        f.Base<MeshRenderer>();
        f("bones", &SkinnedMeshRenderer::bones);
        f("rootBone", &SkinnedMeshRenderer::rootBone);
    }
};

}  // namespace engine
