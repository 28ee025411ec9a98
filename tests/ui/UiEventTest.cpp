// The UI's own event system, driven by injected pointers and keys without a window.
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Presentation.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextMetrics.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/VerticalLayout.h"

#include <gtest/gtest.h>

#include <memory>

using namespace engine;

namespace {

// A component written the way game code receives presses: a pointer handler beside the widget.
class PressCounter : public Component, public PointerHandler {
public:
    // Counts what reaches a handler on the same object as the widget, independently of the
    // widget's own onPress and onRelease.
    int downs = 0, ups = 0;
    void OnPointerDown(const PointerEvent&) override { ++downs; }
    void OnPointerUp(const PointerEvent&) override { ++ups; }
};

// A World with the UI installed and one canvas, but no window. Tests build widgets with Make,
// queue input through `in`, and call Frame to have it handled; checks come after that frame. `in`
// and `canvas` point into the World and are valid only while it lives.
class Ui : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<World>();
        ASSERT_TRUE(InstallPresentation(*world, PresentationOptions{}).ok());
        in = &Input::Of(*world);
        // Fixes the screen size so that the coordinates in the tests are the same on every
        // machine.
        in->SetScreenSize(1280, 720);
        canvas = &world->CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
    }
    // An object centred at screen point (x, y) (canvas and screen are both 1280 × 720 here).
    template <class T>
    T* Make(const char* name, float x, float y, float w, float h, Transform* parent = nullptr) {
        SceneObject& o = world->CreateObject(name, parent ? parent : &canvas->transform());
        auto* rt = o.AddComponent<RectTransform>();
        // Both anchors at the parent's bottom-left corner make (x, y) an offset from there. With a
        // parent given, x and y are therefore relative to that parent and not to the screen.
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->anchoredPosition = {x, y};
        rt->sizeDelta = {w, h};
        return o.AddComponent<T>();
    }
    void Frame() { world->RunFrame(1.0 / 60); }

    std::unique_ptr<World> world;
    InputState* in = nullptr;
    SceneObject* canvas = nullptr;
};

TEST_F(Ui, TwoFingersHoldTwoButtonsAndReleaseThemSeparately) {
    auto* throttle = Make<Button>("Throttle", 1100, 150, 160, 160);
    auto* steer = Make<Button>("Steer", 200, 150, 160, 160);
    // Sits beside the Button on one object, so a press has to reach both the button's listeners
    // and this handler.
    auto* counter = throttle->sceneObject().AddComponent<PressCounter>();
    int presses = 0, releases = 0;
    throttle->onPress.AddListener([&] { ++presses; });
    throttle->onRelease.AddListener([&] { ++releases; });
    Frame();

    in->TouchDown(0, {1100, 150});
    // A little off centre but still inside the button, which spans 120..280 by 70..230.
    in->TouchDown(1, {210, 140});
    Frame();
    EXPECT_TRUE(throttle->isPressed());
    EXPECT_TRUE(steer->isPressed());
    EXPECT_EQ(counter->downs, 1);

    in->TouchMove(0, {1110, 160});   // holding and sliding a little keeps it pressed
    Frame();
    EXPECT_TRUE(throttle->isPressed());

    in->TouchUp(1, {210, 140});
    Frame();
    EXPECT_TRUE(throttle->isPressed()) << "releasing steering leaves the throttle held";
    EXPECT_FALSE(steer->isPressed());

    in->TouchUp(0, {1110, 160});
    Frame();
    EXPECT_FALSE(throttle->isPressed());
    // One press and one release in all: neither the slide nor the other finger's release caused
    // another.
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(counter->ups, 1);
}

TEST_F(Ui, HidingAHeldButtonReleasesIt) {
    auto* wheelie = Make<Button>("Wheelie", 1100, 400, 120, 120);
    auto* counter = wheelie->sceneObject().AddComponent<PressCounter>();
    Frame();
    in->TouchDown(0, {1100, 400});
    Frame();
    ASSERT_TRUE(wheelie->isPressed());
    // The finger is still down here, so the release that follows comes from the hiding and not
    // from the input.
    wheelie->sceneObject().SetActive(false);   // e.g. switching the controls to joystick mode
    Frame();
    EXPECT_EQ(counter->ups, 1);
    EXPECT_FALSE(wheelie->isPressed());
    // The real release arrives late, when the hidden button has already been told.
    in->TouchUp(0, {1100, 400});
    Frame();
    EXPECT_EQ(counter->ups, 1) << "no second release";
}

TEST_F(Ui, MouseAndFingerAreSeparatePointers) {
    auto* a = Make<Button>("A", 300, 300, 100, 100);
    auto* b = Make<Button>("B", 900, 300, 100, 100);
    Frame();
    in->MoveMouse({300, 300});
    in->SetMouseButton(0, true);
    // Finger 0 and mouse button 0 share a number, yet each must keep its own pressed button.
    in->TouchDown(0, {900, 300});
    Frame();
    EXPECT_TRUE(a->isPressed());
    EXPECT_TRUE(b->isPressed());
    in->SetMouseButton(0, false);
    Frame();
    EXPECT_FALSE(a->isPressed());
    EXPECT_TRUE(b->isPressed());
}

TEST_F(Ui, ClickNeedsTheReleaseOverTheButtonEvenWithinOneFrame) {
    auto* button = Make<Button>("Button", 640, 360, 200, 80);
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    Frame();
    in->TouchDown(3, {640, 360});
    // Down and up are both queued before the frame runs. The end point is still inside the button
    // (540..740 by 320..400), so it counts as a click.
    in->TouchUp(3, {650, 365});        // a tap shorter than a frame
    Frame();
    EXPECT_EQ(clicks, 1);
    in->TouchDown(3, {640, 360});
    Frame();
    // y = 100 is far below the button's lower edge at 320; the press ends without a click.
    in->TouchMove(3, {640, 100});      // slides off before letting go
    in->TouchUp(3, {640, 100});
    Frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(Ui, KeyMirrorsButtonExceptWhileTyping) {
    auto* button = Make<Button>("Throttle", 1100, 150, 160, 160);
    // The binding lets the key act on the button as a pointer would, including the click when it
    // is let go.
    button->keyCode = KeyCode::W;
    int presses = 0, clicks = 0;
    button->onPress.AddListener([&] { ++presses; });
    button->onClick.AddListener([&] { ++clicks; });
    Frame();
    in->SetKey(KeyCode::W, true);
    Frame();
    EXPECT_TRUE(button->isPressed());
    in->SetKey(KeyCode::W, false);
    Frame();
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(clicks, 1);
    // A tap that goes down and up between two frames still counts.
    in->SetKey(KeyCode::W, true);
    in->SetKey(KeyCode::W, false);
    Frame();
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(clicks, 2);

    auto* field = Make<InputField>("Name", 640, 600, 300, 50);
    // A tap inside the field gives it the focus.
    in->TouchDown(0, {640, 600});
    in->TouchUp(0, {640, 600});
    Frame();
    ASSERT_TRUE(field->isFocused());
    // A keyboard delivers both a key press and a character, so both are injected: the field must
    // take the character and the binding must ignore the key.
    in->SetKey(KeyCode::W, true);
    in->AddText("w");
    Frame();
    EXPECT_FALSE(button->isPressed()) << "typing a w into a field does not open the throttle";
    EXPECT_EQ(field->text, "w");
}

TEST_F(Ui, AFocusedFieldTakesEveryKeyFromTheKeyBindingsThatFrame) {
    auto* field = Make<InputField>("Chat", 640, 600, 300, 50);
    std::string submitted;
    field->onSubmit.AddListener([&](std::string s) { submitted = s; });
    Frame();
    in->TouchDown(0, {640, 600});
    in->TouchUp(0, {640, 600});
    Frame();
    ASSERT_TRUE(field->isFocused());
    // Holding keys while typing: the field gets the text, the bindings see nothing.
    for (int key : {int(KeyCode::W), int(KeyCode::A), int(KeyCode::Space), int(KeyCode::C), int(KeyCode::UpArrow)}) {
        in->SetKey(key, true);
        Frame();
        // GetKey hides the key while a field has the focus; GetKeyRaw still reports it.
        EXPECT_FALSE(in->GetKey(key)) << key;
        EXPECT_TRUE(in->GetKeyRaw(key)) << key;
        // No frame follows here; the release is handled together with the next key's press.
        in->SetKey(key, false);
    }
    // W stays down to the end of the test, so that the last checks can see it come back.
    in->SetKey(KeyCode::W, true);
    in->AddText("oi");
    Frame();
    EXPECT_EQ(in->GetAxisRaw("Vertical"), 0) << "W typed into the chat is no throttle";
    EXPECT_FALSE(in->GetKeyDown(KeyCode::W));
    // Return submits and ends the edit; that frame's keys still belong to the field.
    in->SetKey(KeyCode::Return, true);
    Frame();
    EXPECT_EQ(submitted, "oi");
    EXPECT_FALSE(field->isFocused());
    // The focus is already gone at this point, but the keys stay hidden for the whole frame in
    // which the edit ended. Otherwise the Return that sends a line could also trigger whatever is
    // bound to it.
    EXPECT_FALSE(in->GetKey(KeyCode::Return)) << "the Return that sent the line presses nothing else";
    in->SetKey(KeyCode::Return, false);
    // The first full frame without focus: W is seen as held although it was never pressed again.
    Frame();
    EXPECT_TRUE(in->GetKey(KeyCode::W)) << "once the field lets go, held keys drive again";
    EXPECT_EQ(in->GetAxisRaw("Vertical"), 1);
}

TEST_F(Ui, InputFieldEditsAtTheCaret) {
    auto* field = Make<InputField>("Chat", 640, 600, 300, 50);
    Frame();
    in->TouchDown(0, {640, 600});
    in->TouchUp(0, {640, 600});
    Frame();
    ASSERT_TRUE(field->isFocused());
    // Gives press and release a frame each, so every call counts as one separate key stroke.
    auto press = [&](int key) {
        in->SetKey(key, true);
        Frame();
        in->SetKey(key, false);
        Frame();
    };
    auto type = [&](const char* t) {
        in->AddText(t);
        Frame();
    };
    // Four characters but six bytes in UTF-8. Two steps left put the caret between ç and ã, where
    // a caret that counted bytes would land elsewhere.
    type("ação");
    press(KeyCode::LeftArrow);
    press(KeyCode::LeftArrow);
    type("X");
    EXPECT_EQ(field->text, "açXão") << "Left steps over whole characters";
    press(KeyCode::Backspace);
    EXPECT_EQ(field->text, "ação");
    // Backspace took the X before the caret; Delete takes the ã after it, and the caret stays put.
    press(KeyCode::Delete);
    EXPECT_EQ(field->text, "aço");
    press(KeyCode::Home);
    type(">");
    press(KeyCode::End);
    type("!");
    press(KeyCode::RightArrow);   // already at the end
    type("?");
    EXPECT_EQ(field->text, ">aço!?");
    // The text has six characters, so of "123" only the 1 fits; the other two are dropped and
    // nothing is pushed off the end.
    field->characterLimit = 7;
    press(KeyCode::Home);
    type("123");
    EXPECT_EQ(field->text, "1>aço!?") << "a full field keeps what was there";
    // Zero means no limit: the underscore typed below makes the text eight characters long.
    field->characterLimit = 0;
    press(KeyCode::End);
    for (int i = 0; i < 2; ++i) {   // two quick presses inside one frame step twice
        in->SetKey(KeyCode::LeftArrow, true);
        in->SetKey(KeyCode::LeftArrow, false);
    }
    // Both steps are applied in this one frame, from the end to just before the exclamation mark.
    Frame();
    type("_");
    EXPECT_EQ(field->text, "1>aço_!?");

    // A slow frame holds a fast typist's letters and keys together: they apply in the order they were typed.
    field->SetText("");
    // Worked through in order: "ab", Backspace leaves "a", "c" makes "ac", Home moves the caret to
    // the front, and "<" gives "<ac". Handling all text first and the keys after it would give
    // another result.
    in->AddText("ab");
    in->SetKey(KeyCode::Backspace, true);
    in->SetKey(KeyCode::Backspace, false);
    in->AddText("c");
    in->SetKey(KeyCode::Home, true);
    in->SetKey(KeyCode::Home, false);
    in->AddText("<");
    Frame();
    EXPECT_EQ(field->text, "<ac");
    std::string submitted;
    field->onSubmit.AddListener([&](std::string s) { submitted = s; });
    // The caret is still behind the "<", so End is needed for the x to land at the end of the
    // line.
    in->SetKey(KeyCode::End, true);
    in->SetKey(KeyCode::End, false);
    in->AddText("x");
    in->SetKey(KeyCode::Return, true);
    in->AddText("y");   // typed after Return: not part of the line sent
    Frame();
    in->SetKey(KeyCode::Return, false);
    EXPECT_EQ(submitted, "<acx");
}

// A label keeps its wrapped lines between frames; a new text, size or width wraps again.
TEST(TextWrap, AWrappedLabelFollowsItsTextSizeAndWidth) {
    Text label;
    label.wrap = true;
    label.fontSize = 20;
    label.text = "oi";
    // A single line is exactly as high as the font size.
    EXPECT_EQ(label.WrappedHeight(200), 20);
    label.text = std::string(60, 'W');   // one long word, broken inside
    const float tall = label.WrappedHeight(200);
    // More than three lines of 20: the word has no spaces, so it can only wrap by being broken.
    EXPECT_GT(tall, 60);
    EXPECT_EQ(label.WrappedHeight(200), tall) << "asked again, the same";
    EXPECT_LT(label.WrappedHeight(400), tall) << "wider, fewer lines";
    label.fontSize = 40;
    EXPECT_GT(label.WrappedHeight(400), tall) << "bigger letters, more and taller lines";
    label.text = "oi";
    // Back to one line, now at size 40; lines kept from the long text would make it taller.
    EXPECT_EQ(label.WrappedHeight(400), 40);
}

TEST_F(Ui, InputFieldScrollsToKeepTheCaretInView) {
    auto* field = Make<InputField>("Chat", 640, 600, 120, 40);
    // SetText leaves the caret at the end, which is what makes the field scroll.
    field->SetText("uma mensagem bem comprida que não cabe");
    const float size = 18, width = 100;
    // ScrollFor returns how far the text is shifted left for a view of this width and font size.
    // It is called directly, so no frame is needed.
    const float end = field->ScrollFor(width, size);
    EXPECT_GT(end, 0) << "the caret at the end of a long line pulls the text left";
    // Where the caret appears inside the view: its place in the text less the shift. It has to
    // fall in the last 10 units of the 100.
    const float caretX = TextMetrics::Width(field->text, size) - end;
    EXPECT_LE(caretX, width);
    EXPECT_GT(caretX, width - 10) << "and no further than needed";
    // With false the caret goes to the start of the text, and the shift returns to zero.
    field->MoveCaretToEnd(false);
    EXPECT_EQ(field->ScrollFor(width, size), 0);
    field->MoveCaret(3);
    EXPECT_EQ(field->ScrollFor(width, size), 0) << "a caret already in view does not scroll";
    // This text fits the view, so there is no shift even with the caret at its end.
    field->SetText("curta");
    EXPECT_EQ(field->ScrollFor(width, size), 0);
}

TEST_F(Ui, WrappedRowsStackAndAFollowingScrollViewShowsTheNewest) {
    auto* view = Make<ScrollView>("Scroll", 640, 360, 300, 100);
    SceneObject& contentObj = world->CreateObject("Content", &view->transform());
    auto* content = contentObj.AddComponent<RectTransform>();
    // Stretches the content across the view's width and hangs it from the top edge, so it grows
    // downwards as lines are added.
    content->anchorMin = {0, 1};
    content->anchorMax = {1, 1};
    content->pivot = {0.5f, 1};
    content->sizeDelta = {0, 0};
    auto* layout = contentObj.AddComponent<VerticalLayout>();
    layout->spacing = 2;
    layout->padding = 0;
    view->content = content;
    view->followEnd = true;
    auto add = [&](const std::string& line) {
        SceneObject& row = world->CreateObject("Line", &contentObj.transform());
        row.AddComponent<RectTransform>()->sizeDelta = {0, 20};
        auto* t = row.AddComponent<engine::Text>();
        t->fontSize = 20;
        // fitHeight lets a wrapped label set its row's height, replacing the 20 given above when
        // the text needs more lines.
        t->wrap = t->fitHeight = true;
        t->text = line;
        // Runs the wrapping, stacking and following before the caller looks at the new row.
        Frame();
        return row.GetComponent<RectTransform>();
    };
    RectTransform* a = add("um");
    RectTransform* b = add("dois");
    RectTransform* c = add("três");
    RectTransform* d = add(std::string(60, 'x') + " fim");
    EXPECT_EQ(a->rect().height, 20);
    // Rectangles grow upwards from y, so the next row's top is this row's bottom less the spacing
    // of 2.
    EXPECT_EQ(b->rect().yMax(), a->rect().y - 2) << "each line right below the one before";
    EXPECT_EQ(c->rect().yMax(), b->rect().y - 2);
    EXPECT_EQ(d->rect().yMax(), c->rect().y - 2);
    EXPECT_GE(d->rect().height, 60) << "a long line wraps onto several rows";
    // Compares left edges: rows start where the view starts, whatever the length of their text.
    for (float y : {a->rect().x, b->rect().x, d->rect().x}) EXPECT_EQ(y, view->rect().x);
    EXPECT_LE(d->rect().width, view->rect().width);
    // The newest row's bottom edge rests on the view's bottom edge.
    EXPECT_NEAR(d->rect().y, view->rect().y, 0.5f) << "the view follows the newest line";

    // 1 is the top and 0 the bottom. Following applies only while the view is at the bottom, so a
    // reader further up is not pulled away.
    view->SetVerticalNormalizedPosition(1);   // the player scrolls up to the top
    Frame();
    const float aTop = a->rect().yMax();
    // The content grows below the view here, and the first row must not move on the screen.
    add("cinco");
    EXPECT_NEAR(a->rect().yMax(), aTop, 0.5f) << "scrolled up, new lines do not move the view";
    view->SetVerticalNormalizedPosition(0);
    Frame();
    RectTransform* f = add("seis");
    EXPECT_NEAR(f->rect().y, view->rect().y, 0.5f) << "back at the bottom it follows again";
}

TEST_F(Ui, JoystickReadsTheRimAsOneAndTheDeadZoneAsZero) {
    auto* stick = Make<Joystick>("Stick", 1000, 200, 200, 200);  // radius 100
    // Halfway still reads 0.5, so values outside the dead zone are not rescaled: the dead zone
    // only cuts off offsets shorter than 0.2 of the radius. (10, 5) is about 11 long, or 0.11, and
    // reads as zero.
    stick->deadZone = 0.2f;
    stick->handleRange = 1;
    Frame();
    struct Case { Vector2 offset; float h, v; };
    const Case cases[] = {
        {{100, 0}, 1, 0},       // at the rim
        {{400, 0}, 1, 0},       // dragged far beyond the rim: still 1
        {{0, -100}, 0, -1},     // pulled down
        {{50, 0}, 0.5f, 0},     // halfway
        {{10, 5}, 0, 0},        // inside the dead zone
        {{-60, 80}, -0.6f, 0.8f},
    };
    // The finger goes down at the centre and stays down for all the cases; each one only moves it.
    in->TouchDown(0, {1000, 200});
    Frame();
    for (const Case& c : cases) {
        // Offsets are measured from the centre and divided by the radius of 100: (-60, 80) is
        // exactly 100 long and reads (-0.6, 0.8).
        in->TouchMove(0, Vector2{1000, 200} + c.offset);
        Frame();
        EXPECT_NEAR(stick->Horizontal(), c.h, 1e-4f) << c.offset.x << "," << c.offset.y;
        EXPECT_NEAR(stick->Vertical(), c.v, 1e-4f) << c.offset.x << "," << c.offset.y;
    }
    in->TouchUp(0, {1060, 280});
    Frame();
    // Letting go resets both axes to zero, although the finger was far from the centre.
    EXPECT_EQ(stick->Horizontal(), 0);
    EXPECT_EQ(stick->Vertical(), 0);
}

TEST_F(Ui, InputFieldLabelIsTheTypedTextPlusTheEndMark) {
    auto* field = Make<InputField>("Name", 640, 360, 300, 50);
    SceneObject& labelObj = world->CreateObject("Label", &field->transform());
    labelObj.AddComponent<RectTransform>();
    auto* label = labelObj.AddComponent<engine::Text>();
    field->textComponent = label;
    field->characterLimit = 5;
    std::string ended;
    field->onEndEdit.AddListener([&](std::string s) { ended = s; });
    Frame();
    // Even an empty field puts the end mark in its label. Code that needs the typed text must read
    // field->text, which does not contain the mark.
    EXPECT_EQ(label->text, "\xE2\x80\x8B");

    in->TouchDown(0, {640, 360});
    in->TouchUp(0, {640, 360});
    Frame();
    in->AddText("João");
    Frame();
    EXPECT_EQ(field->text, "João");
    EXPECT_EQ(label->text, "João\xE2\x80\x8B");

    // "João" has four characters, so only the ç fits; the rest is dropped. The newline is dropped
    // too and does not submit.
    in->AddText("ção\n");                  // limit 5 characters (not bytes); control characters dropped
    Frame();
    EXPECT_EQ(field->text, "Joãoç");
    in->SetKey(KeyCode::Backspace, true);
    Frame();
    EXPECT_EQ(field->text, "João") << "backspace removes a whole character";
    in->SetKey(KeyCode::Backspace, false);
    in->SetKey(KeyCode::Return, true);
    // Return ends the edit: onEndEdit gets the text without the end mark, while the label keeps
    // it.
    Frame();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ended, "João");
    EXPECT_EQ(label->text, "João\xE2\x80\x8B");
}

TEST_F(Ui, DropdownOpensChoosesAndClosesOnAClickElsewhere) {
    auto* dd = Make<Dropdown>("Slot", 640, 500, 300, 40);
    dd->AddOptions({"Primary", "Secondary"});
    std::vector<int> changes;
    dd->onValueChanged.AddListener([&](int v) { changes.push_back(v); });
    // A full tap within one frame, enough to open the list or choose a row.
    auto tap = [&](Vector2 p) {
        in->TouchDown(0, p);
        in->TouchUp(0, p);
        Frame();
    };
    Frame();
    tap({640, 500});
    ASSERT_TRUE(dd->isExpanded());
    // From the box's centre: 20 down to its lower edge, 36 past the first row, 18 to the middle of
    // the second, so y = 426.
    tap({640, 500 - 20 - 36 - 18});        // the second row of the list below the box
    EXPECT_FALSE(dd->isExpanded());
    EXPECT_EQ(dd->value, 1);
    EXPECT_EQ(dd->captionTextValue(), "Secondary");
    tap({640, 500});
    tap({100, 100});                        // elsewhere: closes, chooses nothing
    EXPECT_FALSE(dd->isExpanded());
    // Only the choice was reported; opening the list and closing it by a tap elsewhere were not.
    EXPECT_EQ(changes, std::vector<int>{1});
    // Clearing also resets the value, so it cannot point at an option that is gone.
    dd->ClearOptions();
    EXPECT_EQ(dd->value, 0);
    EXPECT_EQ(dd->captionTextValue(), "");
}

TEST_F(Ui, ScrollViewRunsFromOneAtTheTopToZeroAtTheBottom) {
    auto* view = Make<ScrollView>("List", 640, 360, 400, 200);
    SceneObject& content = world->CreateObject("Content", &view->transform());
    auto* crt = content.AddComponent<RectTransform>();
    crt->anchorMin = {0, 1};
    crt->anchorMax = {1, 1};
    crt->pivot = {0.5f, 1};
    crt->sizeDelta = {0, 600};                   // 400 px more than the view
    view->content = crt;
    // Placed from the content's bottom-left corner. The content reaches from -140 to 460 on the
    // screen, so the item's centre is at (640, 410), inside the view.
    auto* item = Make<Button>("Item", 200, 550, 300, 40, &content.transform());
    item->sceneObject().GetComponent<RectTransform>()->anchorMin = {0, 0};
    int clicks = 0;
    item->onClick.AddListener([&] { ++clicks; });
    std::vector<float> values;
    view->onValueChanged.AddListener([&](Vector2 v) { values.push_back(v.y); });
    Frame();
    EXPECT_FLOAT_EQ(view->scrollRange(), 400);
    // The view is centred at 360 and 200 high, so it spans 260 to 460.
    EXPECT_FLOAT_EQ(crt->rect().yMax(), 460);     // content top at the view's top

    // Dragging up from a button scrolls (towards the bottom) and does not click it.
    const Vector2 onItem = item->sceneObject().GetComponent<RectTransform>()->rect().center();
    in->TouchDown(0, onItem);
    Frame();
    in->TouchMove(0, onItem + Vector2{0, 100});
    Frame();
    // The content moved 100 with the finger, so the finger is still over the item. It is the drag
    // that cancels the click, not a release outside the button.
    in->TouchUp(0, onItem + Vector2{0, 100});
    Frame();
    // 100 of the 400 px range were scrolled from the top: 1 - 0.25 = 0.75.
    EXPECT_NEAR(view->verticalNormalizedPosition, 0.75f, 1e-4f);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(item->isPressed());
    ASSERT_FALSE(values.empty());

    view->SetVerticalNormalizedPosition(-3);
    Frame();
    // Values outside 0..1 are clamped, so -3 ends at the bottom.
    EXPECT_EQ(view->verticalNormalizedPosition, 0);
    EXPECT_FLOAT_EQ(crt->rect().y, 260);          // content bottom at the view's bottom

    // The mouse wheel scrolls the list under the pointer by its sensitivity, and nothing elsewhere.
    in->MoveMouse({1200, 40});
    // The pointer is outside the view. The list is at the bottom, where a step up would show, so
    // an unchanged 0 proves the wheel was ignored.
    in->Scroll(1);
    Frame();
    EXPECT_EQ(view->verticalNormalizedPosition, 0);
    in->MoveMouse(view->sceneObject().GetComponent<RectTransform>()->rect().center());
    in->Scroll(1);
    Frame();
    // One wheel step moves 40 px: 40 / 400 = 0.1.
    EXPECT_NEAR(view->verticalNormalizedPosition, 0.1f, 1e-4f);
}

TEST_F(Ui, VerticalLayoutStacksEntriesAndGrowsTheScrolledContent) {
    auto* view = Make<ScrollView>("Players", 640, 360, 400, 200);
    SceneObject& content = world->CreateObject("Content", &view->transform());
    auto* crt = content.AddComponent<RectTransform>();
    crt->anchorMin = {0, 1};
    crt->anchorMax = {1, 1};
    crt->sizeDelta = {0, 0};
    view->content = crt;
    auto* layout = content.AddComponent<VerticalLayout>();
    layout->spacing = 10;
    layout->padding = 5;
    std::vector<RectTransform*> rows;
    for (int i = 0; i < 4; ++i) {
        SceneObject& row = world->CreateObject("Row", &content.transform());
        rows.push_back(row.AddComponent<RectTransform>());
        rows.back()->sizeDelta = {0, 80};
    }
    rows[2]->sceneObject().SetActive(false);   // a hidden entry takes no room
    Frame();
    // Three visible rows of 80, two gaps of 10 and padding of 5 at both ends make 270. The hidden
    // row adds neither height nor a gap.
    EXPECT_FLOAT_EQ(crt->sizeDelta.y, 5 + 80 + 10 + 80 + 10 + 80 + 5);
    EXPECT_FLOAT_EQ(view->scrollRange(), 270 - 200);
    EXPECT_FLOAT_EQ(rows[0]->rect().yMax(), 460 - 5);
    EXPECT_FLOAT_EQ(rows[1]->rect().yMax(), 460 - 5 - 80 - 10);
    // The fourth row moves up into the third place, directly under rows[1].
    EXPECT_FLOAT_EQ(rows[3]->rect().yMax(), 460 - 5 - 2 * (80 + 10));
    // The padding is taken off on the left and on the right.
    EXPECT_FLOAT_EQ(rows[0]->rect().width, 400 - 10);
}

TEST_F(Ui, SliderToggleAndColourPickerReportChanges) {
    auto* slider = Make<Slider>("Volume", 640, 100, 400, 30);
    slider->minValue = -80;
    slider->maxValue = 0;
    slider->SetValueWithoutNotify(0);
    auto* toggle = Make<Toggle>("Shadows", 640, 300, 200, 30);
    auto* picker = Make<ColorPicker>("Colour", 640, 500, 200, 200);
    picker->startingColor = Color{1, 0, 0, 1};
    // Starts outside the slider's range of -80 to 0, so it can only end at -80 if the listener was
    // called.
    float volume = 1;
    bool shadows = false;
    int colourChanges = 0;
    slider->onValueChanged.AddListener([&](float v) { volume = v; });
    toggle->onValueChanged.AddListener([&](bool on) { shadows = on; });
    picker->onColorChanged.AddListener([&](Color) { ++colourChanges; });
    Frame();
    EXPECT_EQ(picker->color(), (Color{1, 0, 0, 1})) << "shows the starting colour";

    // The slider is 400 wide and centred at 640, so its left end is x = 440 and stands for
    // minValue.
    in->TouchDown(0, {640 - 200, 100});              // left end
    in->TouchUp(0, {640 - 200, 100});
    // Five px inside the toggle's left edge at 540. A second finger is used because both taps
    // happen in the same frame.
    in->TouchDown(1, {640 - 100 + 5, 300});           // on the box
    in->TouchUp(1, {640 - 100 + 5, 300});
    Frame();
    EXPECT_FLOAT_EQ(volume, -80);
    EXPECT_TRUE(shadows);

    picker->SetColor(Color{0, 0, 1, 1});
    // Setting the same colour again is no change and reports nothing. The first call reports at
    // once, without a frame.
    picker->SetColor(Color{0, 0, 1, 1});
    EXPECT_EQ(colourChanges, 1);
    // The picker spans 540..740 by 400..600, so this point is 5 px in from its top-left corner.
    in->TouchDown(0, {640 - 95, 500 + 95});           // top-left of the field: white
    in->TouchUp(0, {640 - 95, 500 + 95});
    Frame();
    EXPECT_EQ(colourChanges, 2);
    // Blue was already full, so the move to white shows only in red and green, which rise from 0.
    EXPECT_GT(picker->color().r, 0.9f);
    EXPECT_GT(picker->color().g, 0.9f);
}

}  // namespace
