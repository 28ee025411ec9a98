// The menu's own screens without any service: name, news, consent, vehicle selection and unlock, the room
// failure notice, and the world scene's room buttons.
#include <gtest/gtest.h>

#include "tests/support/MenuKit.h"
#include "engine/core/Application.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "game/0Cenas/Motos/Systems/GDPR/Scripts/Loading.h"
#include "game/0Cenas/Motos/Systems/GDPR/Scripts/UIManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/ErrorMessage.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/NameSelect.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanelManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/TextController.h"
#include "game/0Cenas/Motos/Systems/NewsSystem/Scripts/WhatsNewConfig.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerSpawner.h"
#include "game/0Cenas/Motos/Systems/SelectMotos/Scripts/BikePreview.h"
#include "game/0Cenas/Motos/Systems/SelectMotos/Scripts/SelectMoto.h"
#include "game/0Cenas/Motos/Systems/UnlockSystem/Scripts/Link.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Outros Scripts/PrefsKeys.h"
#include "game/Outros Scripts/ToggleObject.h"

using namespace menutest;

namespace {

// Reports a missing object or button as a failure and returns null instead of stopping, because an
// ASSERT needs a function that returns void. The click event is raised directly, whatever the
// state of the button.
Button* Click(World& w, const std::string& path) {
    SceneObject* o = Obj(w, path);
    EXPECT_NE(o, nullptr) << path;
    Button* b = o ? o->GetComponent<Button>() : nullptr;
    EXPECT_NE(b, nullptr) << path;
    if (b) b->onClick.Invoke();
    return b;
}

// Counts copies and not bytes: 16 copies of a four-byte character make a string of 64 bytes.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// The length is counted in UTF-16 units, with both limits included. The bicycle rows tell this
// apart from other ways of counting: 16 of them are 64 bytes but 32 units and must pass, while 17
// are just 17 code points but 34 units and must fail.
TEST(NameScreen, StoresNamesOfTwoToThirtyTwoUnits) {
    struct Case { std::string name; bool stored; };
    const Case cases[] = {
        {"", false}, {"a", false}, {"ab", true}, {"a b", true}, {Repeat("x", 32), true}, {Repeat("x", 33), false},
        {"\xC3\xA7\xC3\xA3", true},                  // "çã": two units
        {Repeat("\xF0\x9F\x9A\xB2", 16), true},      // 16 bicycles outside the basic plane: 32 units
        {Repeat("\xF0\x9F\x9A\xB2", 17), false},     // 34 units
    };
    for (const Case& c : cases) {
        MenuWorld m;
        SceneObject& o = m.w().CreateObject("Name");
        auto* input = o.AddComponent<InputField>();
        SceneObject& warning = m.w().CreateObject("Warning");
        // Hidden to begin with, so a visible warning can only come from the save.
        warning.SetActive(false);
        auto* screen = o.AddComponent<NameSelect>();
        screen->name = input;
        screen->warning = &warning;
        m.Run(1.0 / 60);
        EXPECT_EQ(input->text, "Guest");  // shown while nothing is stored
        // Must follow the first frame, in which the screen writes its own start text into the
        // field.
        input->SetText(c.name);
        screen->SaveName();
        // The fallback "(none)" shows that nothing was written: a refused name must leave the
        // store untouched, and the "Guest" placeholder must not end up there either.
        EXPECT_EQ(m.prefs().GetString(PrefsKeys::playername, "(none)"), c.stored ? c.name : "(none)") << c.name;
        EXPECT_EQ(warning.activeSelf(), !c.stored) << c.name;
    }
}

TEST(NameScreen, ShowsTheStoredName) {
    // The callback fills the preferences before the screen is created, as if the name came from an
    // earlier run.
    MenuWorld m(true, [](World& w) { w.prefs().SetString(PrefsKeys::playername, "Zeca"); });
    auto* input = m.w().CreateObject("Name").AddComponent<InputField>();
    input->sceneObject().AddComponent<NameSelect>()->name = input;
    m.Run(1.0 / 60);
    EXPECT_EQ(input->text, "Zeca");
}

TEST(NewsPanels, ShowOnceAfterEachNewVersion) {
    const std::string version = engine::Application::version();
    struct Case { const char* stored; bool shown; };
    // Three situations: nothing stored, another version stored and the current one stored.
    // `version` is a local that outlives the table, so its `c_str()` stays valid.
    const Case cases[] = {{nullptr, true}, {"0.0.0-older", true}, {version.c_str(), false}};
    for (const Case& c : cases) {
        MenuWorld m(true, [&](World& w) {
            // A null entry leaves the key absent, which is the state of a first run.
            if (c.stored) w.prefs().SetString(PrefsKeys::LastVersion, c.stored);
        });
        SceneObject& panel = m.w().CreateObject("News");
        panel.SetActive(false);
        m.w().CreateObject("Config").AddComponent<WhatsNewConfig>()->NovidadesBackgrounds = {&panel};
        m.Run(1.0 / 60);
        EXPECT_EQ(panel.activeSelf(), c.shown) << (c.stored ? c.stored : "(first run)");
        // The current version is stored in all three cases, and that is what keeps the panel
        // closed at the next start.
        EXPECT_EQ(m.prefs().GetString(PrefsKeys::LastVersion), version);
    }
}

// Whole values get no decimal part, and the separator is a point, unlike the comma of the money
// label.
TEST(CapacityLabel, ShowsTheSliderValueAsTheShortestDecimal) {
    EXPECT_EQ(TextController::Format(5), "5");
    EXPECT_EQ(TextController::Format(10), "10");
    EXPECT_EQ(TextController::Format(0.25f), "0.25");
}

// The real start-up scene: the consent popup, the delayed menu load, and the ad-settings button asking again.
class StartUp : public ::testing::Test {
protected:
    // Runs before each test body, so the services are already off when a test builds its world.
    void SetUp() override { NoServices(); }
};

TEST_F(StartUp, FirstLaunchAsksAndHoldsTheMenuUntilAnswered) {
    // Each answer gets a fresh world. Both let the menu load; they differ in the stored value, 0
    // for accepting and 1 for cancelling.
    for (const char* answer : {"UI/ConsentPopup/Window/Accept", "UI/ConsentPopup/Window/Cancel"}) {
        MenuWorld m;
        m.LoadRealScene(0);
        SceneObject* popup = Obj(m.w(), "UI/ConsentPopup");
        ASSERT_NE(popup, nullptr);
        // The checks at 0.9 s and 1.1 s bracket the moment when the popup opens.
        m.Run(0.9);
        EXPECT_FALSE(popup->activeSelf());
        m.Run(0.2);
        EXPECT_TRUE(popup->activeSelf());
        EXPECT_EQ(m.w().time().timeScale, 0);
        m.Run(10);  // far past the loading delay: time stands still, so the menu waits
        EXPECT_TRUE(m.loads.empty());
        Click(m.w(), answer);
        EXPECT_FALSE(popup->activeSelf());
        EXPECT_EQ(m.w().time().timeScale, 1);
        // The fallback -5 is neither of the two answers, so a key that was not written fails for
        // both.
        EXPECT_EQ(m.prefs().GetInt(PrefsKeys::npa, -5), std::string(answer).ends_with("Accept") ? 0 : 1);
        // Stops as soon as a load is recorded. The menu can load now because the answer has set
        // the time scale back to 1.
        ASSERT_TRUE(m.RunUntil([&] { return !m.loads.empty(); }, 5));
        EXPECT_EQ(m.loads, std::vector<int>{1});
    }
}

TEST_F(StartUp, AnAnsweredQuestionIsNotAskedAgain) {
    // Refusing counts as an answer just as accepting does, so neither value may bring the popup
    // back.
    for (int npa : {0, 1}) {
        MenuWorld m(true, [&](World& w) { w.prefs().SetInt(PrefsKeys::npa, npa); });
        m.LoadRealScene(0);
        // Past the moment at which the popup opens on a first launch, which lies between 0.9 s and
        // 1.1 s. The second wait then covers the loading delay.
        m.Run(1.5);
        EXPECT_FALSE(Obj(m.w(), "UI/ConsentPopup")->activeSelf()) << npa;
        EXPECT_EQ(m.w().time().timeScale, 1);
        m.Run(1.5);
        EXPECT_EQ(m.loads, std::vector<int>{1}) << npa;
    }
}

TEST_F(StartUp, ThePrivacyPolicyOpensItsAddress) {
    MenuWorld m;
    std::vector<std::string> opened;
    // Replaces the opener with one that records the address, so no browser is started.
    m.w().app().SetUrlOpener([&](const std::string& url) { opened.push_back(url); return Ok(); });
    m.LoadRealScene(0);
    // The popup has to be open before its link is used, and it appears about a second after the
    // scene starts.
    m.Run(1.1);
    Click(m.w(), "UI/ConsentPopup/Window/PrivacyPolicy");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(Application::IsOpenableUrl(opened[0])) << opened[0];
    // Compares with the address held by the scene's own component, so the test need not repeat it.
    EXPECT_EQ(m.w().FindObjectOfType<Loading>()->privacyPolicyUrl, opened[0]);
}

TEST_F(StartUp, TheAdSettingsButtonForgetsTheAnswerAndAsksAgain) {
    // Made with false, this world really changes scene, so the result is read from the active
    // scene index and not from `loads`.
    MenuWorld m(false, [](World& w) { w.prefs().SetInt(PrefsKeys::npa, 0); });
    m.LoadRealScene(1);
    m.Run(1.0 / 60);
    Click(m.w(), "UI/MainMenu/AdsSettings");
    // -1 marks the question as unanswered. The fallback 5 tells that apart from a key that was
    // removed.
    EXPECT_EQ(m.prefs().GetInt(PrefsKeys::npa, 5), -1);
    // Long enough both for the start-up scene to load and for its popup to open.
    m.Run(1.2);
    EXPECT_EQ(m.w().scenes().activeSceneIndex(), 0);
    EXPECT_TRUE(Obj(m.w(), "UI/ConsentPopup")->activeSelf());
    EXPECT_EQ(m.w().time().timeScale, 0);
}

// A selector of three vehicles as the menu has them: the middle one needs an unlock and has panel 1.
struct Selector {
    // Declared first and so destroyed last: the pointers below refer to objects in its world. The
    // address opener captures `this`, so a Selector must stay where it was built.
    MenuWorld m;
    SelectMoto* select = nullptr;
    std::vector<SceneObject*> previews, panels;
    Button* selectButton = nullptr;
    std::vector<std::string> opened;

    // `before` is handed on to the world, so a stored choice is already there when the selector
    // reads it. The vehicles and panels are filled in before the single frame at the end, in which
    // the selector starts.
    explicit Selector(const std::function<void(World&)>& before = nullptr) : m(true, before) {
        World& w = m.w();
        w.app().SetUrlOpener([this](const std::string& url) { opened.push_back(url); return Ok(); });
        SceneObject& root = w.CreateObject("Vehicles");
        select = root.AddComponent<SelectMoto>();
        for (int i = 0; i < 3; ++i) {
            SceneObject& p = w.CreateObject("Preview " + std::to_string(i), &root.transform());
            p.SetActive(false);
            previews.push_back(&p);
            Bike b;
            b.bikeObj = &p;
            b.needToUnlock = i == 1;
            // All three name panel 1 but only the middle one is locked, so panel 1 may open for
            // that vehicle alone and panel 0 for none.
            b.PanelSelected = 1;
            select->bikes.push_back(b);
        }
        for (int i = 0; i < 2; ++i) {
            // The panels are created visible, so it is the selector that has to hide them at its
            // start.
            SceneObject& panel = w.CreateObject("Unlock " + std::to_string(i));
            panels.push_back(&panel);
            select->SubscribePanels.push_back(&panel);
        }
        SceneObject& sb = w.CreateObject("Select");
        selectButton = sb.AddComponent<Button>();
        select->SelectBtn = &sb;
        m.Run(1.0 / 60);
    }
    // Checks two rules on the way: exactly one preview is visible, and the selector's index agrees
    // with it. With no preview visible the result is -1.
    int Shown() {
        int shown = -1, count = 0;
        for (size_t i = 0; i < previews.size(); ++i)
            if (previews[i]->activeSelf()) shown = int(i), ++count;
        EXPECT_EQ(count, 1);
        EXPECT_EQ(select->SelectedIndexBike, shown);
        return shown;
    }
};

TEST(VehicleSelector, WrapsAroundAtBothEnds) {
    struct Case { int stored; std::vector<int> moves; int shown; };
    // Moves are applied one by one on three vehicles: from 1, two steps back go to 0 and then wrap
    // to 2, while three steps forward from 0 make a full round. The last row makes no move and
    // checks the stored choice alone.
    const Case cases[] = {{0, {-1}, 2}, {2, {1}, 0}, {0, {1, 1, 1}, 0}, {1, {-1, -1}, 2}, {2, {}, 2}};
    for (const Case& c : cases) {
        Selector s([&](World& w) { w.prefs().SetInt(PrefsKeys::IdBike, c.stored); });
        for (int move : c.moves) s.select->MoveIndex(move);
        EXPECT_EQ(s.Shown(), c.shown) << "from " << c.stored;
        // `Selected` follows the vehicle on show, even when no move was made.
        EXPECT_EQ(s.m.prefs().GetInt(PrefsKeys::Selected, -1), c.shown);
        EXPECT_EQ(s.m.prefs().GetInt(PrefsKeys::IdBike, -1), c.stored);  // paging alone does not choose
    }
}

TEST(VehicleSelector, AStoredChoiceOutOfRangeIsResetToTheFirst) {
    struct Case { int stored; int shown; };
    // With three vehicles the last valid index is 2, so 3 is the first value past the end.
    const Case cases[] = {{7, 0}, {3, 0}, {-3, 2}};  // a negative one wraps to the last, as paging back does
    for (const Case& c : cases) {
        Selector s([&](World& w) { w.prefs().SetInt(PrefsKeys::IdBike, c.stored); });
        // The stored value is corrected as the selector starts, before the player has chosen
        // anything.
        EXPECT_EQ(s.m.prefs().GetInt(PrefsKeys::IdBike, -1), 0) << c.stored;
        EXPECT_EQ(s.Shown(), c.shown) << c.stored;
    }
}

TEST(VehicleSelector, ALockedVehicleOffersItsPanelAndUnlocksForGood) {
    {
        Selector s;
        EXPECT_FALSE(s.panels[1]->activeSelf());
        EXPECT_TRUE(s.selectButton->interactable);
        // Goes from vehicle 0 to the locked vehicle 1, which opens the panel and switches the
        // select button off in the same call.
        s.select->MoveIndex(1);
        EXPECT_TRUE(s.panels[1]->activeSelf());
        EXPECT_FALSE(s.panels[0]->activeSelf());
        EXPECT_FALSE(s.selectButton->interactable);
        s.select->MotoSelect();  // the select button is off; a call anyway does not make it selectable
        // The link is given no reference to the selector, so it has to find the one in its world
        // by itself.
        Link& link = *s.m.w().CreateObject("UnlockBtn").AddComponent<Link>();
        link.LinkToOpen = "https://rodalivre.example/seguir";
        link.UnlockMoto();
        EXPECT_FALSE(s.panels[1]->activeSelf());
        EXPECT_TRUE(s.selectButton->interactable);
        EXPECT_EQ(s.m.prefs().GetInt(PrefsKeys::bikeUnlocked(1)), 1);
        EXPECT_EQ(s.opened, std::vector<std::string>{"https://rodalivre.example/seguir"});
        // Pages away to vehicle 2 and back to 1, which evaluates the lock anew; the panel must
        // stay closed.
        s.select->MoveIndex(1);
        s.select->MoveIndex(-1);
        EXPECT_FALSE(s.panels[1]->activeSelf());
        // Only web addresses reach the browser; the unlock still counts.
        for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://a.example/x y", "-h", ""}) {
            s.select->UnlockMoto(bad);
            EXPECT_EQ(s.opened.size(), 1u) << bad;
        }
    }
}

TEST(VehicleSelector, TheUnlockIsKeptInLaterRuns) {
    Selector first;
    first.select->MoveIndex(1);
    first.select->UnlockMoto("https://rodalivre.example/seguir");
    // The two selectors live in separate worlds, so the unlock is carried over by hand, in place
    // of a store kept between runs.
    Selector later([&](World& w) { w.prefs().SetInt(PrefsKeys::bikeUnlocked(1), first.m.prefs().GetInt(PrefsKeys::bikeUnlocked(1))); });
    later.select->MoveIndex(1);
    EXPECT_FALSE(later.panels[1]->activeSelf());
    EXPECT_TRUE(later.selectButton->interactable);
}

TEST(VehicleSelector, SelectStoresTheChoiceAndPlayStartsALocalHost) {
    Selector s;
    s.select->MoveIndex(2);
    s.select->MotoSelect();
    EXPECT_EQ(s.m.prefs().GetInt(PrefsKeys::IdBike, -1), 2);
    s.select->MoveIndex(1);  // shown, not chosen
    // Starts with the stored choice and not with the vehicle on show: 1 is visible here, but
    // `IdBike` must still be 2 afterwards. Scene 2 is the world scene.
    s.select->PlayGame();
    s.m.Run(1.0 / 60);
    EXPECT_EQ(s.m.prefs().GetInt(PrefsKeys::Mode, -1), PrefsKeys::ModeLocalHost);
    EXPECT_EQ(s.m.prefs().GetInt(PrefsKeys::IdBike, -1), 2);
    EXPECT_EQ(s.m.loads, std::vector<int>{2});
}

TEST(RoomFailureNotice, ShowsTheStoredTextUntilThePlayerClosesIt) {
    MenuWorld m(true, [](World& w) { w.prefs().SetString(PrefsKeys::error, "O Dono fechou a Sala."); });
    SceneObject& panel = m.w().CreateObject("Notice");
    // Hidden to begin with, so the notice itself has to open it when it finds a stored text.
    panel.SetActive(false);
    Text* text = m.Label("Text", "");
    auto* notice = m.w().CreateObject("Error").AddComponent<ErrorMessage>();
    notice->panel = &panel;
    notice->text = text;
    m.Run(1.0 / 60);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(text->text, "O Dono fechou a Sala.");
    EXPECT_EQ(m.prefs().GetString(PrefsKeys::error), "O Dono fechou a Sala.");  // kept until read
    notice->Dismiss();
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_EQ(m.prefs().GetString(PrefsKeys::error, "(none)"), "");
    // The notice keeps watching the store after its start, so these frames check that a dismissed
    // text does not open the panel again.
    m.Run(0.5);
    EXPECT_FALSE(panel.activeSelf());
    // A failure stored while the menu is open is told too.
    m.prefs().SetString(PrefsKeys::error, "Não foi possivel se conectar, Talvez a Sala foi fechada ou não existe.");
    // One frame is enough for the new text to be noticed, without creating the component again.
    m.Run(1.0 / 60);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(text->text, "Não foi possivel se conectar, Talvez a Sala foi fechada ou não existe.");
}

TEST(ToggleButton, AppliesItsStartStateAndFlips) {
    for (bool startActive : {false, true}) {
        MenuWorld m;
        SceneObject& target = m.w().CreateObject("List");
        SceneObject& b = m.w().CreateObject("Button");
        b.AddComponent<Button>();
        auto* t = b.AddComponent<ToggleObject>();
        t->Object2Toggle = &target;
        t->StartActive = startActive;
        // The start state is applied in the first frame. The test adds no click listener, so the
        // toggle also has to connect itself to the button on its own object.
        m.Run(1.0 / 60);
        EXPECT_EQ(target.activeSelf(), startActive);
        b.GetComponent<Button>()->onClick.Invoke();
        EXPECT_EQ(target.activeSelf(), !startActive);
        EXPECT_EQ(t->toggle, !startActive);
        // A direct call flips just as a click does, so two flips end at the start state.
        t->Toggle();
        EXPECT_EQ(target.activeSelf(), startActive);
    }
}

// The real world scene with a mode that starts no session: its room buttons work on their own.
TEST(WorldSceneRoomButtons, PlayerListCopyCodeAndLeave) {
    // Called by hand, because this test does not use the fixture that switches the services off.
    NoServices();
    MenuWorld m(false, [](World& w) { w.prefs().SetInt(PrefsKeys::Mode, 4); });
    m.LoadRealScene(2);
    m.Run(0.1);
    SceneObject* list = Obj(m.w(), "UI/PlayerList/Window");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->activeSelf());
    Click(m.w(), "UI/PlayerListBtn");
    EXPECT_TRUE(list->activeSelf());
    // With no session there is no room code, so the test writes one into the label that the copy
    // button reads.
    PlayerPanelManager::Instance.get(m.w())->Code->text = "K7QZ2M";
    Click(m.w(), "UI/PlayerList/Window/CopyCode");
    EXPECT_EQ(m.w().app().clipboard(), "K7QZ2M");
    Click(m.w(), "UI/PlayerListBtn");
    EXPECT_FALSE(list->activeSelf());
    SceneObject* overlay = Obj(m.w(), "UI/LoadingScreen");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->tag, "LoadingScreen");
    // Leaving replaces the scene, so the pointers found in it must not be used after this click.
    Click(m.w(), "UI/Leave");
    m.Run(0.2);
    EXPECT_EQ(m.w().scenes().activeSceneIndex(), 1);
}

// The selector offers the spawner's vehicles in the spawner's order (the index it stores is the one spawned), each
// previewed from its own template, and every one of them carries a name plate for the other riders.
TEST(VehicleTemplates, TheSelectorOffersEverySpawnableVehicleWithItsNamePlate) {
    NoServices();
    MenuWorld m;
    m.LoadRealScene(1);
    m.Run(1.0 / 60);
    SceneObject& holder = m.w().CreateObject("Holder");
    // An inactive parent keeps the spawner and the vehicles made below it inactive; the test needs
    // only the references they hold.
    holder.SetActive(false);
    SceneObject* spawner = m.w().Instantiate("PlayerSpawner", &holder.transform());
    ASSERT_NE(spawner, nullptr);
    const std::vector<TemplateRef>& vehicles = spawner->GetComponent<PlayerSpawner>()->prefabs;
    const SelectMoto* select = m.w().FindObjectOfType<SelectMoto>(true);
    ASSERT_NE(select, nullptr);
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(select->bikes.size(), vehicles.size());
    for (size_t i = 0; i < vehicles.size(); ++i) {
        const BikePreview* preview = select->bikes[i].bikeObj->GetComponent<BikePreview>();
        ASSERT_NE(preview, nullptr) << i;
        // Comparing by position checks the order too: the same vehicles in another order would
        // make the stored index spawn the wrong one.
        EXPECT_EQ(preview->vehicle.name, vehicles[i].name) << i;
        SceneObject* v = m.w().Instantiate(vehicles[i], &holder.transform());
        ASSERT_NE(v, nullptr) << vehicles[i].name;
        EXPECT_TRUE(v->GetComponent<MotoController>()->NamePlatePrefab) << vehicles[i].name;
    }
}
