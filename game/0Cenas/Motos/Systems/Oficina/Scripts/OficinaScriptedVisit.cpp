/*
 * Plays a workshop visit as a numbered sequence of steps driven by OnFrame. A call completes at
 * most one step, so the effects of a press have until the next frame to appear. A step waits by
 * returning without advancing, and next() clears the shared frame counter for the following one.
 * Failures go through Fail, which logs and destroys the object, while the last step compares the
 * vehicle's flag with stay before it reports success.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaScriptedVisit.h"

#include <cstdlib>

#include "engine/core/World.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Button.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaDropdownController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaMenu.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaSystem.h"
#include "game/Física/Scripts/MotoController.h"

ENGINE_COMPONENT(OficinaScriptedVisit);

using namespace engine;

namespace {
// A step that waits (for the button to show, for the menu) gives up after this many frames.
constexpr int kPatienceFrames = 600;
}  // namespace

std::string OficinaScriptedVisit::Parse(const std::string& text, Choice& out) {
    const size_t slash = text.find('/');
    // The search starts at the slash, so a colon in the category name belongs to the name: "A:1/B"
    // gives category "A:1", piece "B" and no colour.
    const size_t colon = text.find(':', slash == std::string::npos ? 0 : slash);
    Choice c;
    if (slash != std::string::npos) {
        c.category = text.substr(0, slash);
        // With no colon the length is npos, which takes the rest of the text. In "A/B:FF8000" the
        // slash is at 1 and the colon at 3, so one character is taken from index 2.
        c.piece = text.substr(slash + 1, colon == std::string::npos ? colon : colon - slash - 1);
    }
    if (c.category.empty() || c.piece.empty())
        return "a workshop choice is CATEGORY/PIECE or CATEGORY/PIECE:RRGGBB, got \"" + text + "\"";
    if (colon != std::string::npos) {
        const std::string hex = text.substr(colon + 1);
        // Checked before strtol, which by itself would accept a sign or a 0x prefix and would stop
        // quietly at a bad digit.
        if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return "a workshop colour is six hexadecimal digits such as E01A1A, got \"" + hex + "\"";
        const long v = std::strtol(hex.c_str(), nullptr, 16);
        // FF8000 splits into 255, 128 and 0, which gives about (1, 0.5, 0) with full alpha.
        c.colour = Color(float((v >> 16) & 255) / 255, float((v >> 8) & 255) / 255, float(v & 255) / 255, 1);
    }
    // Written only on success, so a caller that gets an error text keeps its previous choice.
    out = c;
    return {};
}

void OficinaScriptedVisit::Fail(const std::string& why) {
    world().log().Error(std::string(kFailedLog) + why);
    world().Destroy(sceneObject());
}

// False means that no such button is there at the moment; the steps take it as a reason to wait,
// not as a failure.
bool OficinaScriptedVisit::Press(const std::string& label) {
    OficinaMenu* menu = world().FindObjectOfType<OficinaMenu>(true);
    if (!menu) return false;
    for (auto& b : menu->contents()) {
        if (!b || b->destroyPending()) continue;
        auto* text = b->GetComponentInChildren<Text>(true);
        auto* button = b->GetComponent<Button>();
        if (text && button && text->text == label) {
            button->onClick.Invoke();
            return true;
        }
    }
    return false;
}

void OficinaScriptedVisit::OnFrame() {
    World& w = world();
    const std::string& category = choice.category;
    const std::string& piece = choice.piece;
    const std::optional<Color>& colour = choice.colour;
    OficinaSystem* shop = OficinaSystem::Instance.get(w).get();
    OficinaController* own = OficinaController::Owner.get(w).get();
    // Frames spent here are not counted, so the wait for the local vehicle has no limit, and
    // neither has the wait for the other riders in step 0.
    if (!shop || !own || !own->IsSpawned()) return;
    auto next = [&] {
        ++step_;
        waited_ = 0;
    };
    // Counts the current frame too, so a step gives up on its 601st unsuccessful try.
    auto waitedTooLong = [&] { return ++waited_ > kPatienceFrames; };
    switch (step_) {
    case 0: {  // the others first, then onto the mark
        if (int(w.FindObjectsOfType<MotoController>().size()) < riders) return;
        if (!shop->oficinaPlace) return Fail("the world has no workshop spot");
        Vector3 spot = shop->oficinaPlace->transform().position();
        // Keeps the vehicle's own height, so that only x and z move onto the mark. The velocity is
        // cleared below so that it does not carry on past it.
        spot.y = own->transform().position().y;
        own->transform().SetPosition(spot);
        if (auto* rb = own->GetComponent<Rigidbody>()) rb->SetVelocity({0, 0, 0});
        w.log().Info("Workshop visit: on the garage's mark");
        return next();
    }
    case 1: {  // the enter button shows within the enter distance
        auto* enter = shop->enterOficinaBtn ? shop->enterOficinaBtn->GetComponent<Button>() : nullptr;
        // OficinaSystem switches this button in its own OnFrame from the distance to the spot, so
        // it can appear a frame or more after the move.
        if (!enter || !shop->enterOficinaBtn->activeInHierarchy()) {
            if (waitedTooLong()) Fail("the enter button did not show on the mark");
            return;
        }
        enter->onClick.Invoke();
        return next();
    }
    case 2:
        if (!Press(category)) {
            if (waitedTooLong()) Fail("no category \"" + category + "\" in the workshop menu");
            return;
        }
        return next();
    case 3:
        if (!Press(piece)) {
            if (waitedTooLong()) Fail("no piece \"" + piece + "\" in the category \"" + category + "\"");
            return;
        }
        return next();
    case 4: {
        if (colour) {
            OficinaDropdownController* slots = OficinaDropdownController::Find(w);
            OficinaMenu* menu = w.FindObjectOfType<OficinaMenu>(true);
            SceneObject* selector = menu ? menu->ColorSelector.get() : nullptr;
            auto* picker = selector && selector->activeInHierarchy() ? selector->GetComponentInChildren<ColorPicker>(true) : nullptr;
            if (!slots || !picker) return Fail("the piece \"" + piece + "\" has no colour slot");
            // The colour is set on the picker and not on the piece, so that it takes the same path
            // through ChangeColorFalse as a player's choice.
            picker->SetColor(*colour);
            w.log().Info("Workshop visit: " + piece + " " + slots->GetValue() + " painted " + ModPiece::Hex(*colour));
        }
        // next() adds one more, so step_ becomes 7 and the default branch runs next, skipping both
        // presses of back.
        if (stay) step_ = 6;  // straight to the end
        return next();
    }
    // The same press does both jobs: in step 5 onPieces is still set, so EnterOficina returns to
    // the categories, and in step 6 it is clear, so the vehicle leaves.
    case 5:
    case 6:  // back to the categories (the colours go out), then out of the workshop
        if (shop->backBtn) shop->backBtn->onClick.Invoke();
        else shop->EnterOficina(false);
        return next();
    default:
        if (own->isOnShop.Value() != stay) return Fail(stay ? "not inside" : "still inside after leaving");
        w.log().Info(std::string(kDoneLog) + category + "/" + piece + (colour ? " " + ModPiece::Hex(*colour) : ""));
        w.Destroy(sceneObject());
    }
}
