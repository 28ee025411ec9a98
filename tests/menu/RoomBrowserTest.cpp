// The room browser against the real rodalivre-services on loopback: names, search, paging, versions, the
// clean-up of old memberships, and each way into a room storing its mode.
#include <gtest/gtest.h>

#include "tests/support/MenuKit.h"
#include "engine/core/Application.h"
#include "engine/services/ServicesClient.h"
#include "engine/ui/Image.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/JoinBtn.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/MultiplayerManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/ServerPanelManager.h"
#include "game/Outros Scripts/PrefsKeys.h"
#include "tests/services/AwaitTask.h"
#include "tests/services/ServerProcess.h"

using namespace menutest;
using engine::services::CreateLobbyOptions;
using engine::services::DataObject;
using engine::services::DataVisibility;
using engine::services::ServicesClient;
using engine::services::ServicesOptions;
using servicestest::Await;
using servicestest::ServerProcess;
using servicestest::TempDir;

namespace {

// The menu's own World: a MultiplayerManager wired as in the menu scene, with the real room entry template.
struct Browser {
    // Declared first, so it is built before the pointers below and destroyed after them. They
    // point at objects created in its world and own nothing.
    MenuWorld menu;
    MultiplayerManager* manager = nullptr;
    SceneObject* list = nullptr;
    Text *serverName, *playerAmount, *lobbyCode, *searchBar, *status;
    Toggle* isPrivate = nullptr;
    SceneObject* warning = nullptr;
    SceneObject* outdated = nullptr;
    JoinBtn* join = nullptr;

    // Wires a MultiplayerManager by hand. The body runs no frame itself, so the references set
    // here are in place when a test next advances the menu.
    explicit Browser(const std::function<void(World&)>& before = nullptr) : menu(true, before) {
        World& w = menu.w();
        list = &w.CreateObject("List");
        // The name, code and search labels go through Shown(), which gives the text as a label
        // holds it, end mark included. The player amount is a plain number without the mark.
        serverName = menu.Label("ServerName", Shown(""));
        playerAmount = menu.Label("PlayerAmount", "5");
        lobbyCode = menu.Label("LobbyCode", Shown(""));
        searchBar = menu.Label("SearchBar", Shown(""));
        status = menu.Label("Status", "");
        isPrivate = w.CreateObject("Private").AddComponent<Toggle>();
        warning = &w.CreateObject("Warning");
        // The warning, the outdated notice and the join confirmation start hidden, so a test that
        // finds one active knows the code under test raised it.
        warning->SetActive(false);
        outdated = &w.CreateObject("Outdated");
        outdated->SetActive(false);
        SceneObject& confirm = w.CreateObject("JoinConfirm");
        join = confirm.AddComponent<JoinBtn>();
        confirm.SetActive(false);
        SceneObject& o = w.CreateObject("Multiplayer");
        manager = o.AddComponent<MultiplayerManager>();
        manager->ContentParent = list;
        // The real template brings the entry's own ServerPanelManager, Image and labels, which the
        // entry tests read.
        manager->ServerPanelPrefab = TemplateRef(GameContent()->FindTemplate("ServerPanel"), "ServerPanel");
        manager->ServerName = serverName;
        manager->PlayerAmount = playerAmount;
        manager->LobbyCode = lobbyCode;
        manager->SearchBar = searchBar;
        manager->isPrivate = isPrivate;
        manager->warning = warning;
        manager->DesatualizadoMessage = outdated;
        manager->joinBtn = join;
        manager->StatusText = status;
    }
    // Collects the entries in child order, which the tests compare with the listing order. Objects
    // waiting to be destroyed are skipped: after a refresh they can still be children, and
    // counting them would mix the old list with the new one.
    std::vector<ServerPanelManager*> Entries() {
        std::vector<ServerPanelManager*> out;
        for (Transform* c : list->transform().children())
            if (!c->sceneObject().destroyPending())
                if (auto* p = c->sceneObject().GetComponent<ServerPanelManager>()) out.push_back(p);
        return out;
    }
    // Reads the name in each entry's lobby data, not its label, so an end mark stored by the host
    // is still there and expected names need Shown() too.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (auto* e : Entries()) out.push_back(e->lobby.Name);
        return out;
    }
};

// Another player on the same services who opens rooms.
struct OtherHost {
    // The client is constructed on this world, so the world has to stay the first member: members
    // are built in declaration order and destroyed in reverse.
    engine::World world;
    ServicesClient client;
    // The data directory differs from the menu's, so host and menu sign in as two separate
    // players.
    OtherHost(const ServerProcess& server)
        : client(world, [&] {
              ServicesOptions o;
              o.url = server.url();
              o.dataDir = TempDir("host");
              return o;
          }()) {
        // Throws because a gtest ASSERT cannot be used in a constructor, nor in a function that
        // returns a value such as Open(). gtest reports the exception as a failure of the running
        // test.
        auto r = Await(world, client.SignInAnonymously());
        if (!r.ok()) throw std::runtime_error(r.error);
    }
    // Creates a room and returns its lobby, whose Id later calls need. VERSION is public because
    // the browser shows it for rooms the player has not joined; START_KEY is for members.
    engine::services::Lobby Open(const std::string& name, int capacity = 5,
                                 std::string version = engine::Application::version()) {
        CreateLobbyOptions options;
        options.Data["START_KEY"] = DataObject(DataVisibility::Member, "join-code");
        options.Data["VERSION"] = DataObject(DataVisibility::Public, std::move(version));
        auto r = Await(world, client.CreateLobby(name, capacity, options));
        if (!r.ok()) throw std::runtime_error(r.error);
        return r.value();
    }
};

class RoomBrowser : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so each starts with its own server and can
    // compare the complete room list.
    ServerProcess server{{"--max-rooms-per-host", "100"}};  // one other host opens every room of a test
    // The defaults have to be set before a Browser is built, since its menu signs in with them.
    // OpeningTheMenuLeavesTheRoomsJoinedBefore reads them back to sign in as the same player.
    void SetUp() override {
        ServicesOptions o;
        o.url = server.url();
        o.dataDir = TempDir("menu");
        o.requestTimeoutSeconds = 3;
        ServicesClient::SetDefaultOptions(o);
    }
    /// Waits for the menu's start step: signed in, memberships cleaned, first list received.
    static void Open(Browser& b) {
        // The leading space leaves the count out of the match, so the wait ends whatever number of
        // rooms is listed.
        ASSERT_TRUE(b.menu.RunUntil([&] { return b.menu.w().log().Contains(" rooms listed"); }))
            << "the room list did not open";
    }
};

}  // namespace

TEST(RoomName, TypedCharactersAndSigns) {
    struct Case { const char* typed; bool accepted; };
    // The literals holding \xA7 and \x8B are split before the "b" because a hex escape takes in
    // every hex digit that follows, and b is one. The end mark is U+200B and ċ is U+010B: both end
    // in 0B, so a check of the low byte alone would confuse them.
    const Case cases[] = {
        {"", false},             {"a", true},           {"Abcdefghijk", true},  // 11 typed characters
        {"Abcdefghijkl", false},                                                // 12
        {"A_b", true},           {"Zz9", true},         {"a b", false},         {"a\xC3\xA7" "b", false},  // ç
        {"a\xC4\x8B" "b", false},  // ċ shares the end mark's low byte: refused, not taken for the end
        {"sala{1}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultiplayerManager::IsValidRoomName(Shown(c.typed)), c.accepted) << '"' << c.typed << '"';
}

TEST_F(RoomBrowser, HostingStoresTheFormAndLoadsTheWorld) {
    Browser b;
    b.serverName->text = Shown("Zz9");
    b.playerAmount->text = "7";
    b.isPrivate->isOn = true;
    b.manager->Host();
    // The default of -1 makes a key that was never stored fail the comparison instead of passing
    // as a mode.
    EXPECT_EQ(b.menu.prefs().GetInt(PrefsKeys::Mode, -1), PrefsKeys::ModeHostRelay);
    EXPECT_EQ(b.menu.prefs().GetString(PrefsKeys::LobbyName), Shown("Zz9"));
    EXPECT_EQ(b.menu.prefs().GetInt(PrefsKeys::LobbyMaxPlayers), 7);
    EXPECT_EQ(b.menu.prefs().GetInt(PrefsKeys::IsPrivate), 1);
    EXPECT_FALSE(b.warning->activeSelf());  // read before the frame that leaves the menu takes it away
    b.menu.Run(1.0 / 60);
    // Comparing the whole vector checks both the scene and the count: scene 2, requested exactly
    // once.
    EXPECT_EQ(b.menu.loads, std::vector<int>{2});
}

TEST_F(RoomBrowser, ARefusedNameShowsTheWarningAndStoresNothing) {
    for (const char* typed : {"a b", "Abcdefghijkl", ""}) {
        // A new Browser for each name, so nothing shown or stored for one name can affect the
        // checks for the next.
        Browser b;
        b.serverName->text = Shown(typed);
        b.manager->Host();
        // The frame gives a wrongly requested load the chance to appear in loads before it is
        // checked to be empty.
        b.menu.Run(1.0 / 60);
        EXPECT_TRUE(b.warning->activeSelf()) << typed;
        EXPECT_FALSE(b.menu.prefs().HasKey(PrefsKeys::Mode)) << typed;
        EXPECT_FALSE(b.menu.prefs().HasKey(PrefsKeys::LobbyName)) << typed;
        EXPECT_TRUE(b.menu.loads.empty()) << typed;
    }
}

TEST_F(RoomBrowser, ACodeTypedInLowerCaseIsStoredInUpperCaseWithoutTheEndMark) {
    Browser b;
    b.lobbyCode->text = Shown("ab12cd");
    b.manager->JoinWithCode();
    b.menu.Run(1.0 / 60);
    EXPECT_EQ(b.menu.prefs().GetInt(PrefsKeys::Mode, -1), PrefsKeys::ModeJoinByCode);
    // ID holds the typed code here and the lobby's id when a listed room is joined; the stored
    // Mode tells the two apart.
    EXPECT_EQ(b.menu.prefs().GetString(PrefsKeys::ID), "AB12CD");
    EXPECT_EQ(b.menu.loads, std::vector<int>{2});
}

TEST_F(RoomBrowser, ListsNewestFirstAndSearchesWhatTheNameContains) {
    OtherHost other(server);
    // The host stores the name with the end mark, as the hosting form reads it.
    other.Open(Shown("Praia"));
    other.Open(Shown("Serra"));
    other.Open(Shown("Centro"));
    Browser b;
    Open(b);
    // The rooms were opened in the order Praia, Serra, Centro, so newest first is the reverse.
    EXPECT_EQ(b.Names(), (std::vector<std::string>{Shown("Centro"), Shown("Serra"), Shown("Praia")}));

    struct Case { const char* typed; std::vector<std::string> found; };
    // "r" occurs in all three names. "er" occurs in Serra but not in Centro, where the r follows a
    // t.
    const Case cases[] = {
        {"r", {Shown("Centro"), Shown("Serra"), Shown("Praia")}},   // one typed character is applied
        {"er", {Shown("Serra")}},                                    // inside the name, not only at its end
        {"Pr", {Shown("Praia")}},
        {"x", {}},
        {"", {Shown("Centro"), Shown("Serra"), Shown("Praia")}},     // an empty box adds no filter
    };
    for (const Case& c : cases) {
        b.searchBar->text = Shown(c.typed);
        // Without this, an "Added Filter" line from an earlier case would still be in the log and
        // fail the last case, which expects none.
        b.menu.w().log().Clear();
        b.manager->Refresh();
        // The names alone do not prove that the answer came: for "x" the list can be empty while
        // the search is still running. The status text must have moved on as well.
        ASSERT_TRUE(b.menu.RunUntil([&] { return b.Names() == c.found && b.status->text != "Procurando salas..."; }))
            << c.typed;
        EXPECT_EQ(b.status->text, c.found.empty() ? "Nenhuma sala encontrada." : "") << c.typed;
        EXPECT_EQ(b.menu.w().log().Contains("Added Filter"), *c.typed != '\0') << c.typed;
    }
}

TEST_F(RoomBrowser, PagingAppendsOnceAndStopsAfterAnEmptyPage) {
    OtherHost other(server);
    std::vector<engine::services::Lobby> rooms;
    // A page holds 10 rooms, newest first: the first page is Sala11 down to Sala2, and the second
    // has just Sala1 and Sala0.
    for (int i = 0; i < 12; ++i) rooms.push_back(other.Open("Sala" + std::to_string(i)));
    Browser b;
    Open(b);
    ASSERT_EQ(b.Entries().size(), 10u);

    // Scrolled away from the end: nothing.
    b.manager->Continue(0.5f);
    EXPECT_FALSE(b.manager->refreshing);
    // At the end, twice while the page is loading: one page load only.
    b.manager->Continue(0.05f);
    // Continue() sets the flag before it returns, so it can be read without running a frame. A
    // position of 0.05 already counts as the end of the list, while 0.5 did not.
    EXPECT_TRUE(b.manager->refreshing);
    b.manager->Continue(0.0f);
    b.menu.Run(1.0);  // the load waits 1.2 s of real time first
    EXPECT_EQ(b.Entries().size(), 10u);
    ASSERT_TRUE(b.menu.RunUntil([&] { return !b.manager->refreshing; }));
    // Had the second call started a load of its own, the same two rooms would be added again,
    // giving 14.
    EXPECT_EQ(b.Names().size(), 12u);
    EXPECT_EQ(b.Names()[10], "Sala1");
    EXPECT_EQ(b.Names()[11], "Sala0");
    // That was the last page: scrolling further loads nothing.
    b.manager->Continue(0.0f);
    EXPECT_FALSE(b.manager->refreshing);

    // A page that comes back empty (its rooms closed meanwhile) stops paging until the next refresh.
    b.manager->Refresh();
    // The list held 12 entries before the refresh, so exactly 10 means the first page has replaced
    // them.
    ASSERT_TRUE(b.menu.RunUntil([&] { return b.Entries().size() == 10u; }));
    // rooms[0] and rooms[1] are Sala0 and Sala1, the entire second page. They go after the first
    // page was received, so the menu still expects more and its next request comes back empty.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Await(other.world, other.client.DeleteLobby(rooms[i].Id)).ok());
    b.manager->Continue(0.0f);
    ASSERT_TRUE(b.menu.RunUntil([&] { return !b.manager->refreshing; }));
    EXPECT_EQ(b.Entries().size(), 10u);
    // lobbies is empty while ten entries stay on screen, so it does not mirror the visible list.
    EXPECT_TRUE(b.manager->lobbies.empty());
    b.manager->Continue(0.0f);
    EXPECT_FALSE(b.manager->refreshing);
}

TEST_F(RoomBrowser, EntriesShowCountsVersionsAndOnlySameVersionRoomsCanBeJoined) {
    OtherHost other(server);
    other.Open("Mesma", 5);
    other.Open("Outra", 4, "0.0.1");
    Browser b;
    Open(b);
    // The labels and colours are read next, so the wait also covers the start of the last entry.
    // The size is tested first, which keeps index 1 from being read too early.
    ASSERT_TRUE(b.menu.RunUntil([&] { return b.Entries().size() == 2u && b.Entries()[1]->started(); }));
    // Outra was opened last and is therefore listed first.
    ServerPanelManager* other4 = b.Entries()[0];
    ServerPanelManager* same = b.Entries()[1];
    auto label = [](const Ref<SceneObject>& o) { return o->GetComponent<Text>()->text; };
    EXPECT_EQ(label(same->ServerName), "Mesma");
    // The host counts as a player: one of five here, one of four in the other room.
    EXPECT_EQ(label(same->PlayerCount), "1/5");
    EXPECT_EQ(label(other4->PlayerCount), "1/4");
    EXPECT_EQ(same->Version->text, std::string("v") + engine::Application::version());
    EXPECT_EQ(other4->Version->text, "v0.0.1");
    const Color red{1, 0, 0, 1};
    EXPECT_EQ(other4->GetComponent<Image>()->color, red);
    EXPECT_NE(same->GetComponent<Image>()->color, red);

    // The refused entry is tried first, while the confirmation is still hidden; after the accepted
    // one it would be open anyway.
    other4->Join();
    EXPECT_FALSE(b.join->sceneObject().activeSelf());
    same->Join();
    EXPECT_TRUE(b.join->sceneObject().activeSelf());
    // Copied while the entry exists, because the frame run below leaves the menu.
    const std::string id = same->lobby.Id;
    EXPECT_EQ(b.join->lobbyId, id);
    b.join->Join();
    b.menu.Run(1.0 / 60);
    EXPECT_EQ(b.menu.prefs().GetInt(PrefsKeys::Mode, -1), PrefsKeys::ModeJoinListed);
    EXPECT_EQ(b.menu.prefs().GetString(PrefsKeys::ID), id);
    EXPECT_EQ(b.menu.loads, std::vector<int>{2});
}

TEST_F(RoomBrowser, ANewerRoomRaisesTheOutdatedNoticeOnce) {
    OtherHost other(server);
    // Without its dot 999.0 compares as 9990, which has to stay above the number of the game's own
    // version.
    other.Open("Nova", 5, "999.0");
    Browser b;
    Open(b);
    ASSERT_TRUE(b.menu.RunUntil([&] { return b.outdated->activeSelf(); }));
    EXPECT_EQ(b.menu.prefs().GetInt(PrefsKeys::message, -1), 0);
    // Closes the notice as the player would, then runs on for a while: the newer room is still
    // listed but must not raise it again.
    b.outdated->SetActive(false);
    b.menu.Run(0.2);
    EXPECT_FALSE(b.outdated->activeSelf());
}

// The digits are joined into one number, so 1.10 gives 110 and ranks above 1.9, which gives 19.
// Text with anything but digits and dots, or with nothing in it, is reported as no number.
TEST(RoomVersion, DotsAreRemovedBeforeComparing) {
    struct Case { const char* version; bool number; long long value; };
    const Case cases[] = {{"1.10", true, 110}, {"1.9", true, 19}, {"1.2.10", true, 1210}, {"1.3", true, 13},
                          {"dev", false, 0}, {"", false, 0}, {"1.0-beta", false, 0}};
    for (const Case& c : cases) {
        // No case expects -1, so an accepted version must really have written its value. After a
        // refusal the value is not checked.
        long long v = -1;
        EXPECT_EQ(ServerPanelManager::VersionNumber(c.version, v), c.number) << c.version;
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.version;
        }
    }
}

TEST_F(RoomBrowser, OpeningTheMenuLeavesTheRoomsJoinedBefore) {
    OtherHost other(server);
    auto a = other.Open("Antiga");
    auto c = other.Open("Velha");
    {
        // An earlier visit to the world joined both rooms as a client and never left them.
        engine::World earlier;
        // The fixture's default options carry the menu's data directory, which makes this client
        // the same player as the Browser opened below.
        ServicesClient client(earlier, ServicesClient::DefaultOptions());
        ASSERT_TRUE(Await(earlier, client.SignInAnonymously()).ok());
        ASSERT_TRUE(Await(earlier, client.JoinLobbyById(a.Id)).ok());
        ASSERT_TRUE(Await(earlier, client.JoinLobbyById(c.Id)).ok());
        auto joined = Await(earlier, client.GetJoinedLobbies());
        ASSERT_TRUE(joined.ok());
        // Confirms the starting state: without two memberships here, the empty result at the end
        // would prove nothing.
        ASSERT_EQ(joined.value().size(), 2u);
    }
    Browser b;
    Open(b);
    auto joined = Await(b.menu.w(), ServicesClient::For(b.menu.w()).GetJoinedLobbies());
    ASSERT_TRUE(joined.ok()) << joined.error;
    EXPECT_TRUE(joined.value().empty());
    // The rooms themselves stay, with their host alone again.
    for (auto* e : b.Entries()) EXPECT_EQ(e->lobby.Players.size(), 1u) << e->lobby.Name;
}

// The real menu scene: what the player types in the forms reaches the stored preferences through the labels.
TEST_F(RoomBrowser, TheMenuSceneFormsStoreWhatThePlayerTyped) {
    MenuWorld m;
    m.LoadRealScene(1);
    m.Run(0.1);
    auto input = [&](const char* path) { return Obj(m.w(), path)->GetComponent<InputField>(); };
    // Invokes the handler directly, without a frame, so what it stores or shows can be checked at
    // once. Opening a panel is followed by a short Run() before its controls are used.
    auto click = [&](const char* path) { Obj(m.w(), path)->GetComponent<Button>()->onClick.Invoke(); };
    click("UI/MainMenu/Online");
    m.Run(0.05);
    click("UI/RoomBrowser/HostOpen");
    m.Run(0.1);
    // The space makes the name invalid, so Create must raise the warning and store no mode.
    input("UI/HostForm/Window/Name")->Type("Sala 1");
    click("UI/HostForm/Window/Create");
    EXPECT_TRUE(Obj(m.w(), "UI/HostForm/Window/Warning")->activeSelf());
    EXPECT_FALSE(m.prefs().HasKey(PrefsKeys::Mode));
    // Replaces the refused text as a whole; the stored name checked below has nothing left of it.
    input("UI/HostForm/Window/Name")->SetText("Sala1");
    Obj(m.w(), "UI/HostForm/Window/Capacity")->GetComponent<Slider>()->SetValue(8);
    Obj(m.w(), "UI/HostForm/Window/Private")->GetComponent<Toggle>()->SetIsOn(true);
    // Hosting takes the capacity from a label's text, not from the slider, so frames must pass for
    // the label to show 8 before Create is pressed.
    m.Run(0.05);
    EXPECT_EQ(Obj(m.w(), "UI/HostForm/Window/CapacityValue")->GetComponent<Text>()->text, "8");
    EXPECT_EQ(Obj(m.w(), "UI/HostForm/Window/Capacity")->GetComponent<Slider>()->value, 8);
    click("UI/HostForm/Window/Create");
    EXPECT_EQ(m.prefs().GetInt(PrefsKeys::Mode, -1), PrefsKeys::ModeHostRelay);
    EXPECT_EQ(m.prefs().GetString(PrefsKeys::LobbyName), Shown("Sala1"));
    EXPECT_EQ(m.prefs().GetInt(PrefsKeys::LobbyMaxPlayers), 8);
    EXPECT_EQ(m.prefs().GetInt(PrefsKeys::IsPrivate), 1);
    m.Run(0.05);
    EXPECT_EQ(m.loads, std::vector<int>{2});

    // The first menu has already left for scene 2, so the code form gets a menu of its own, with
    // no mode stored by the hosting form.
    MenuWorld code;
    code.LoadRealScene(1);
    code.Run(0.1);
    Obj(code.w(), "UI/MainMenu/Online")->GetComponent<Button>()->onClick.Invoke();
    code.Run(0.05);
    Obj(code.w(), "UI/RoomBrowser/CodeOpen")->GetComponent<Button>()->onClick.Invoke();
    code.Run(0.05);
    EXPECT_TRUE(Obj(code.w(), "UI/CodeForm")->activeSelf());
    Obj(code.w(), "UI/CodeForm/Window/Code")->GetComponent<InputField>()->Type("q7x2kd");
    Obj(code.w(), "UI/CodeForm/Window/Join")->GetComponent<Button>()->onClick.Invoke();
    EXPECT_EQ(code.prefs().GetInt(PrefsKeys::Mode, -1), PrefsKeys::ModeJoinByCode);
    EXPECT_EQ(code.prefs().GetString(PrefsKeys::ID), "Q7X2KD");
}

// A plain TEST, because the fixture would start a server and point the default options at it.
// NoServices() comes before the Browser for the same reason SetUp() sets its options first.
TEST(RoomListStatus, SaysSoWhenTheServicesCannotBeReached) {
    NoServices();
    Browser b;
    b.menu.Run(1.0 / 60);
    EXPECT_EQ(b.status->text, "Procurando salas...");
    // Allows up to 15 seconds, since the failed connection has to be reported back before the
    // status changes.
    ASSERT_TRUE(b.menu.RunUntil([&] { return b.status->text != "Procurando salas..."; }, 15));
    // An empty list alone would look like a search without results, so the failure has its own
    // text, different from "Nenhuma sala encontrada."
    EXPECT_EQ(b.status->text, "Não foi possível carregar as salas. Confira a sua conexão e toque em Atualizar.");
    EXPECT_TRUE(b.Entries().empty());
}
