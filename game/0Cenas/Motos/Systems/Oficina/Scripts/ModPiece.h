#pragma once
#include <string>

#include "engine/core/Color.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "engine/render/MeshRenderer.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/MaterialWithName.h"

// One alternative of a workshop category: a mesh with up to two colourable material slots. The owner edits the
// slot materials locally and publishes them with ColorsUpdate; every other copy paints from the replicated colours.
class ModPiece : public engine::NetworkedComponent {
public:
    std::string pieceName;                                                   ///< label of the piece button
    std::string pieceImg;                                                    ///< picture on the piece button
    engine::Replicated<engine::Color> primary{this, "primary", engine::Color(1, 1, 1, 1)};
    engine::Replicated<engine::Color> secondary{this, "secondary", engine::Color(1, 1, 1, 1)};
    MaterialWithName PrimaryColor;                                           ///< the primary colour slot
    MaterialWithName SecondaryColor;                                         ///< the secondary colour slot

    /// Looks the slot materials up now (for a piece that has not started because it was hidden).
    void GetMaterials();
    /// Publishes the slot materials' colours to the replicated colours (owner).
    void ColorsUpdate();
    /// Paint one slot locally, without replicating.
    void SetColorPrimary(engine::Color c);
    void SetColorSecondary(engine::Color c);

    const char* TypeName() const override { return "ModPiece"; }
    void OnStart() override { GetMaterials(); }
    void OnDestroy() override;

    static void Fields(engine::FieldList<ModPiece>& f);
    /// "#RRGGBB" of a colour, as the log writes it.
    static std::string Hex(engine::Color c);

private:
    void OnChangedPrimary(const engine::Color& last, const engine::Color& curr);
    void OnChangedSecondary(const engine::Color& last, const engine::Color& curr);
    /// Sets an enabled, looked-up slot's material colour; a remote copy logs a colour that changes what it draws.
    void Paint(MaterialWithName& slot, engine::Color c);
    engine::Ref<engine::MeshRenderer> thisMr;
    int primaryId_ = -1, secondaryId_ = -1;  // attached callbacks, once per piece
};
