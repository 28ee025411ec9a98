/*
 * Shows the badge and tints the name label independently, so a plate lacking one of the two
 * references still gets the other.
 */
#include "Verified.h"

void Verified::Fields(engine::FieldList<Verified>& f) {
    f("playerText", &Verified::playerText);
    f("image", &Verified::image);
}

void Verified::SetVerified() {
    if (engine::SceneObject* badge = image.get()) badge->SetActive(true);
    // Gold: red 1, green 193/256, blue 43/256.
    if (engine::Text* text = playerText.get()) text->color = engine::Color{1.0f, 0.75390625f, 0.16796875f, 1.0f};
}

ENGINE_COMPONENT(Verified);
