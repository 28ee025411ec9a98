/*
 * Lists a limb's configurable fields; the rest parent, position and rotation are left out because
 * Trick::Setup records them.
 */
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/Limb.h"

#include "game/0Cenas/Motos/Systems/Manobras/Scripts/HandController.h"

void Limb::Fields(engine::FieldList<Limb>& f) {
    f("limbToMove", &Limb::limbToMove);
    f("moveTo", &Limb::moveTo);
    f("parent", &Limb::parent);
    f("hand", &Limb::hand);
    f("tIk", &Limb::tIk);
    f("mIk", &Limb::mIk);
    f("willTouchGround", &Limb::willTouchGround);
}
