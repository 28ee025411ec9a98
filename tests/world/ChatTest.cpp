/*
 * Tests the chat console in a running world: typing must not drive the vehicle, and lines must
 * stack, wrap and stay in view. The first test goes through mouse, key and text input as a player
 * would, while the second appends lines directly and checks their rectangles. Input and new lines
 * are set first and a frame is run after, before any result is read.
 */
#include <gtest/gtest.h>

#include "tests/support/WorldKit.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"

using namespace worldtest;

namespace {

void Click(WorldRide& ride, Vector2 at) {
    InputState& in = Input::Of(ride.w());
    in.MoveMouse(at);
    // Press and release each get a frame of their own; set back to back, the press would be gone
    // before any frame saw it.
    in.SetMouseButton(0, true);
    ride.Run(1.0 / 60);
    in.SetMouseButton(0, false);
    ride.Run(1.0 / 60);
}

// The console's lines, oldest first.
std::vector<Text*> Lines(Console& console) {
    std::vector<Text*> out;
    // The scroll object's first child holds the lines, one child per line; children without a Text
    // are skipped.
    Transform* content = console.scroll->transform().GetChild(0);
    for (int i = 0; i < content->childCount(); ++i)
        if (auto* t = content->GetChild(i)->sceneObject().GetComponent<Text>()) out.push_back(t);
    return out;
}

}  // namespace

TEST(Chat, TypingWithWHeldFillsTheFieldAndLeavesTheVehicleStill) {
    WorldRide ride;
    MotoController* m = ride.Own();
    ASSERT_NE(m, nullptr);
    Console* console = ride.w().FindObjectOfType<Console>();
    ASSERT_TRUE(console && console->message);
    InputField* field = console->message.get();
    Click(ride, field->rect().center());
    ASSERT_TRUE(field->isFocused());
    const Vector3 start = m->transform().position();
    InputState& in = Input::Of(ride.w());
    for (int i = 0; i < 60; ++i) {
        // The held key and the typed character are separate inputs: the key could drive the
        // throttle, the character fills the field. One character per frame for 60 frames gives the
        // 60 letters checked below.
        in.SetKey(KeyCode::W, true);
        in.AddText("w");
        ride.Run(1.0 / 60);
    }
    EXPECT_EQ(field->text, std::string(60, 'w'));
    EXPECT_LT((m->transform().position() - start).Magnitude(), 0.3f) << "typing w does not ride";
    EXPECT_LT(m->rb->velocity().Magnitude(), 0.3f);

    // Return sends the line as the send button does; then the held w rides.
    in.SetKey(KeyCode::Return, true);
    ride.Run(1.0 / 60);
    in.SetKey(KeyCode::Return, false);
    ride.Run(0.2);
    EXPECT_EQ(field->text, "");
    ASSERT_FALSE(Lines(*console).empty());
    // Searches within the line, so anything the console puts around the message does not matter.
    EXPECT_NE(Lines(*console).back()->text.find(std::string(60, 'w')), std::string::npos);
    // W was never released after the typing loop, so it is still down here and needs no new press.
    ride.Run(1.5);
    EXPECT_GT(m->rb->velocity().Magnitude(), 1.0f) << "out of the chat, w is the throttle again";
}

TEST(Chat, ConsoleLinesStackNewestAtTheBottomAndLongOnesWrap) {
    WorldRide ride;
    Console* console = ride.w().FindObjectOfType<Console>();
    ASSERT_TRUE(console && console->scroll);
    for (const char* line : {"Ana: oi", "Bia: olá", "Ana: bora?"}) console->MessageAppend(line);
    console->MessageAppend("Bia: " + std::string(40, 'x') + " uma linha comprida que não cabe numa linha só do painel");
    // The rectangles are read only after a frame has run with the new lines in place.
    ride.Run(1.0 / 60);
    std::vector<Text*> lines = Lines(*console);
    ASSERT_EQ(lines.size(), 4u);
    ScrollView* view = console->scroll->GetComponent<ScrollView>();
    // Here y grows upwards: the top of each newer line must lie at or below the bottom of the one
    // before it, give or take rounding.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE(lines[i]->rect().yMax(), lines[i - 1]->rect().y + 0.01f) << "line " << i << " below line " << i - 1;
    // Two rows would be about twice the height of one, so 1.5 tells them apart without depending
    // on exact spacing.
    EXPECT_GT(lines[3]->rect().height, 1.5f * lines[0]->rect().height) << "the long line wraps";
    EXPECT_LE(lines[3]->rect().xMax(), view->rect().xMax() + 0.01f) << "inside the panel";
    // Enough lines to overflow: the newest stays in view.
    for (int i = 0; i < 12; ++i) console->MessageAppend("linha " + std::to_string(i));
    ride.Run(1.0 / 60);
    const Rect newest = Lines(*console).back()->rect();
    EXPECT_GE(newest.y, view->rect().y - 0.5f);
    EXPECT_LE(newest.yMax(), view->rect().yMax() + 0.5f);
}
