/*
 * Switches two lists of objects off and on when a button is clicked.
 */
#include "ActivateOnClick.h"

#include "game/Outros Scripts/OnClick.h"

void ActivateOnClick::Fields(engine::FieldList<ActivateOnClick>& f) {
    f("button", &ActivateOnClick::button);
    f("show", &ActivateOnClick::show);
    f("hide", &ActivateOnClick::hide);
}

void ActivateOnClick::OnStart() {
    OnClick(*this, button, [this] { Apply(); });
}

void ActivateOnClick::Apply() {
    // Hiding goes first, so an object in both lists ends up shown.
    for (auto& o : hide)
        if (o) o->SetActive(false);
    for (auto& o : show)
        if (o) o->SetActive(true);
}

ENGINE_COMPONENT(ActivateOnClick);
