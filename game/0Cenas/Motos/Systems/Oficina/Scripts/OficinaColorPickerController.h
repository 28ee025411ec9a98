#pragma once
#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/WorldLocal.h"
#include "engine/ui/ColorPicker.h"

class ModPiece;

// On the workshop's colour picker: paints the selected slot of the chosen piece on this screen only; the colour
// is replicated when the workshop publishes the piece.
class OficinaColorPickerController : public engine::Component {
public:
    /// First one that wakes keeps it.
    static inline engine::WorldLocal<engine::Ref<OficinaColorPickerController>> Instance;

    /// The picker's colour change.
    void ChangeColorFalse(engine::Color c);
    /// Puts the scene's picker on the colour of p's secondary slot (index 1) or primary slot (otherwise).
    static void UpdateController(engine::World& w, int index, ModPiece* p);

    void OnCreate() override;
    static void Fields(engine::FieldList<OficinaColorPickerController>&) {}

private:
    engine::Ref<engine::ColorPicker> picker_;
};
