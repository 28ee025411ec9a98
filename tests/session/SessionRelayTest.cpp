/*
 * Runs the session script in worlds joined by an in-process network, with the stored "Mode"
 * preference choosing what it does. Each test stores preferences while adding a peer, then builds
 * a WorldScene in that peer's world, then runs frames so the script can act on them. Outcomes are
 * read back from the peer's network manager, log and preferences, and from the scene loads that
 * WorldScene records.
 */
#include "tests/support/SessionKit.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"

using namespace sessiontest;

namespace {

// The world scene's session objects: the networking manager object, the player list button and SessionRelay.
struct WorldScene {
    SessionRelay* relay = nullptr;
    SceneObject* listButton = nullptr;
    SceneObject* manager = nullptr;
    std::vector<int> loads;   // scenes asked for

    // The loader captures this object's address, so a WorldScene must not be copied or moved while
    // its world can still ask for scenes.
    explicit WorldScene(World& w) {
        // Reports success but only notes the index, so a test can see a return to the menu as a
        // recorded 1.
        w.scenes().SetLoader([this](World&, int index) -> Result<void> {
            loads.push_back(index);
            return {};
        });
        manager = &w.CreateObject("NetworkManager");
        manager->tag = "MultiplayerObj";
        listButton = &w.CreateObject("PlayerListBtn");
        SceneObject& o = w.CreateObject("SessionRelay");
        o.AddComponent<NetworkedObject>();
        relay = o.AddComponent<SessionRelay>();
        relay->PlayerListBtn = listButton;
    }
};

}  // namespace

TEST(SessionRelay, LocalModeHostsWithoutTheListButtonAndOtherModesStartNothing) {
    // Modes 0, 1 and 3 go through the room services (RoomSessionTest.cpp).
    struct Case { int mode; bool hosting; };
    const Case cases[] = {{2, true}, {4, false}, {-1, false}};
    for (const Case& k : cases) {
        // A fresh cluster per row keeps the host started for mode 2 from occupying the network in
        // later rows.
        Cluster c;
        Peer& p = c.Add("host", [&](World& w) {
            w.prefs().SetInt("Mode", k.mode);
            w.prefs().SetString("ID", "ABC123");
        });
        WorldScene scene(p.w());
        c.Run(0.2);
        EXPECT_EQ(scene.relay->mode, k.mode);
        EXPECT_EQ(scene.relay->ID, "ABC123");
        EXPECT_EQ(p.net->IsHost(), k.hosting) << "mode " << k.mode;
        EXPECT_EQ(p.net->IsClient(), k.hosting) << "mode " << k.mode;
        EXPECT_EQ(scene.listButton->activeSelf(), !k.hosting) << "the list button hides in local mode";
        EXPECT_EQ(p.w().log().Count(LogLevel::Error), 0u) << "mode " << k.mode;
        EXPECT_TRUE(scene.loads.empty());
    }
}

TEST(SessionRelay, ASecondLocalGameWhosePortIsTakenTellsThePlayerAndReturnsToTheMenu) {
    Cluster c;
    Peer& first = c.Add("first", [](World& w) { w.prefs().SetInt("Mode", 2); });
    WorldScene firstScene(first.w());
    c.Run(0.1);
    ASSERT_TRUE(first.net->IsHost());
    // The in-process network has room for one host, as the loopback port has.
    Peer& second = c.Add("second", [](World& w) { w.prefs().SetInt("Mode", 2); });
    WorldScene secondScene(second.w());
    c.Run(0.1);
    EXPECT_FALSE(second.net->IsClient());
    EXPECT_EQ(secondScene.loads, std::vector<int>{1});
    // A match at position 0 is a prefix test, so further detail may follow the fixed text.
    EXPECT_EQ(second.w().prefs().GetString("error", "").rfind(SessionRelay::kStartFailedText, 0), 0u);
    EXPECT_TRUE(first.net->IsHost()) << "the first game plays on";
    EXPECT_TRUE(firstScene.loads.empty());
}

TEST(SessionRelay, LocalHostReturnsToTheMenuWhenItStops) {
    Cluster c;
    Peer& p = c.Add("host", [](World& w) { w.prefs().SetInt("Mode", 2); });
    WorldScene scene(p.w());
    c.Run(0.1);
    ASSERT_TRUE(p.net->IsHost());
    // Stops the network directly, not through the script's DestroyThis, so the script has to react
    // to the stop itself.
    p.net->Shutdown();
    c.Run(0.1);
    EXPECT_FALSE(scene.loads.empty());
    // Repeated requests are accepted as long as each one is for scene 1.
    for (int index : scene.loads) EXPECT_EQ(index, 1);
    EXPECT_FALSE(p.w().prefs().HasKey("error")) << "local mode stores no error text";
}

TEST(SessionRelay, LeavingEndsTheSessionAndOpensTheMenu) {
    Cluster c;
    Peer& host = c.Add("host", [](World& w) { w.prefs().SetInt("Mode", 2); });
    WorldScene scene(host.w());
    // This peer gets no WorldScene, so no script starts it and the test calls StartClient by hand.
    Peer& client = c.Add("client 1");
    c.Run(0.1);
    ASSERT_TRUE(host.net->IsHost());
    ASSERT_TRUE(client.net->StartClient());
    ASSERT_TRUE(c.RunUntil([&] { return client.net->IsConnectedClient(); }));

    // Taken before leaving, because the Ref turns false once its object is destroyed, while the
    // raw pointer would dangle.
    Ref<SceneObject> manager = scene.manager;
    scene.relay->DestroyThis();
    c.Run(0.2);
    EXPECT_FALSE(host.net->IsClient());
    EXPECT_FALSE(manager) << "the networking manager object goes with the session";
    ASSERT_FALSE(scene.loads.empty());
    EXPECT_EQ(scene.loads.front(), 1);
    EXPECT_TRUE(c.RunUntil([&] { return !client.net->IsClient(); })) << "the client learns the host left";
}

TEST(SessionRelay, FocusChangesAreLoggedAndMarkTheBackground) {
    Cluster c;
    // Mode 4 starts no session, which leaves focus handling on its own.
    Peer& p = c.Add("host", [](World& w) { w.prefs().SetInt("Mode", 4); });
    WorldScene scene(p.w());
    c.Run(0.1);
    p.w().SetFocus(false);
    // No frame runs after SetFocus, so the flag and the log line must change within that call.
    EXPECT_TRUE(scene.relay->isInBackground);
    EXPECT_TRUE(p.w().log().Contains("Focus: False"));
    p.w().SetFocus(true);
    EXPECT_FALSE(scene.relay->isInBackground);
    EXPECT_TRUE(p.w().log().Contains("Focus: True"));
}
