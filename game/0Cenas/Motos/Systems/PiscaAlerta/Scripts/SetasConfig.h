#pragma once
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"

// A mesh carrying a pair of turn-signal lamps: switches each lamp by the emission of its own material.
class SetasConfig : public engine::Component {
public:
    int32_t setaDireitaIndex = 0;                 ///< material index of the right lamp
    int32_t setaEsquerdaIndex = 1;                ///< material index of the left lamp
    engine::Material* setaDireita = nullptr;      ///< the right lamp's material instance; set at start
    engine::Material* setaEsquerda = nullptr;     ///< the left lamp's material instance; set at start
    engine::Ref<engine::MeshRenderer> mr;         ///< the mesh's renderer; set at start

    bool Left() const { return left; }
    void Left(bool on) { SetaEsquerda(on); left = on; }
    bool Right() const { return right; }
    void Right(bool on) { SetaDireita(on); right = on; }

    /// Switches the left lamp's emission.
    void SetaEsquerda(bool value);
    /// Switches the right lamp's emission.
    void SetaDireita(bool value);

    void OnStart() override;

    static void Fields(engine::FieldList<SetasConfig>& f);

private:
    // The lamps may be switched before this component's own start (the vehicle's system starts first).
    void TakeMaterials();
    bool left = false, right = false;
};
