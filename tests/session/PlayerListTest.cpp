/*
 * Checks the player-list entry, the kick, copying the room code and the verified badge on objects
 * built by hand instead of from templates. The kick tests connect a cluster first, then place
 * entries for chosen client ids in a peer's world, so that what an entry does depends on whose
 * world it is in and which rider it names. The last two tests need no session and use a single
 * world.
 */
#include "tests/support/SessionKit.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanel.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanelManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/Verified.h"

using namespace sessiontest;

namespace {

// One player-list entry with its name label and kick button, as the entry template builds it.
PlayerPanel* MakeEntry(World& w, uint64_t clientId) {
    SceneObject& o = w.CreateObject("Entry " + std::to_string(clientId));
    SceneObject& label = w.CreateObject("Name", &o.transform());
    SceneObject& kick = w.CreateObject("Kick", &o.transform());
    // The kick test presses this button through onClick, so the object needs a real Button
    // component.
    kick.AddComponent<Button>();
    auto* panel = o.AddComponent<PlayerPanel>();
    panel->nameText = label.AddComponent<Text>();
    panel->kickButton = &kick;
    // Filled in before the caller runs a frame, so the entry's first update already sees its
    // rider.
    panel->clientID = clientId;
    return panel;
}

// A session object so the kick knows the mode; mode 0 (relay room) unless told.
void MakeSession(World& w, int mode) {
    SceneObject& o = w.CreateObject("SessionRelay");
    auto* relay = o.AddComponent<SessionRelay>();
    relay->mode = mode;
    relay->SetEnabled(false);   // keep it from starting a session of its own
}

}  // namespace

// Of the four pairings of peer and entry only the host's entry for client 1 may show the button;
// the host's own entry and both on the client must hide it.
TEST(PlayerList, KickButtonShowsOnlyOnTheHostAndNotForItsOwnRider) {
    Cluster c;
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    ASSERT_TRUE(c.Connect());
    PlayerPanel* hostOwn = MakeEntry(host.w(), 0);
    PlayerPanel* hostOther = MakeEntry(host.w(), 1);
    PlayerPanel* clientOwn = MakeEntry(one.w(), 1);
    PlayerPanel* clientOther = MakeEntry(one.w(), 0);
    c.Run(0.1);
    EXPECT_FALSE(hostOwn->kickButton->activeSelf());
    EXPECT_TRUE(hostOther->kickButton->activeSelf());
    EXPECT_FALSE(clientOwn->kickButton->activeSelf());
    EXPECT_FALSE(clientOther->kickButton->activeSelf());

    hostOther->name = "Zé Ninguém";
    // Setting name alone is not what puts it on the label; the test calls SetName before reading
    // the text.
    hostOther->SetName();
    EXPECT_EQ(hostOther->nameText->text, "Zé Ninguém");
}

TEST(PlayerList, KickUsesTheLobbyIdTheRiderGaveAtConnectionAndOnlyTheHostMayKick) {
    // removesFromRoom tells whether the kick should also remove the rider from the lobby: expected
    // in mode 0, not in mode 2. The disconnection is expected in both.
    struct Case { int mode; bool removesFromRoom; };
    for (Case k : {Case{0, true}, Case{2, false}}) {
        Cluster c;
        Peer& host = c.Add("host");
        Peer& one = c.Add("client 1");
        Peer& two = c.Add("client 2");
        // Set before Connect, because the host learns each rider's lobby id during the connection.
        host.net->lobbyPlayerId = "lobby-host";
        one.net->lobbyPlayerId = "lobby-one";
        two.net->lobbyPlayerId = "lobby-two";
        ASSERT_TRUE(c.Connect());
        MakeSession(host.w(), k.mode);
        MakeSession(one.w(), k.mode);

        // A client's own press does nothing to anybody.
        PlayerPanel* onClient = MakeEntry(one.w(), 2);
        onClient->playerID = "lobby-one";   // what every entry holds on that peer
        onClient->KickPlayer();
        EXPECT_TRUE(one.w().log().Contains(LogLevel::Error, "Only the host can kick"));
        // Time for a wrongly sent kick to take effect, so that client 2 still being connected
        // means something.
        c.Run(0.3);
        EXPECT_TRUE(two.net->IsConnectedClient());

        // The host kicks client 2 with client 2's lobby id, not the one its entry was filled with.
        PlayerPanel* entry = MakeEntry(host.w(), 2);
        entry->playerID = "lobby-host";
        c.Run(0.05);
        // Pressed through the button and not by calling KickPlayer, so the test also covers the
        // link between them, which must exist after the short run above.
        entry->kickButton->GetComponent<Button>()->onClick.Invoke();
        EXPECT_EQ(host.w().log().Contains("removing lobby player lobby-two"), k.removesFromRoom) << "mode " << k.mode;
        // The id held by the entry must not turn up anywhere in the log, in either mode.
        EXPECT_FALSE(host.w().log().Contains("lobby-host"));
        EXPECT_TRUE(c.RunUntil([&] { return !two.net->IsClient(); })) << "mode " << k.mode;
        EXPECT_TRUE(one.net->IsConnectedClient());
        EXPECT_EQ(host.net->ConnectedClientsIds(), (std::vector<uint64_t>{0, 1}));

        // The host cannot kick itself.
        PlayerPanel* self = MakeEntry(host.w(), 0);
        // Called directly, since the host's own entry does not show its button.
        self->KickPlayer();
        EXPECT_TRUE(host.w().log().Contains(LogLevel::Error, "cannot kick itself"));
        EXPECT_TRUE(host.net->IsHost());
    }
}

TEST(PlayerList, PanelRegistersItselfAndCopiesExactlyTheRoomCode) {
    WorldOptions o;
    o.logEcho = false;
    World w(o);
    std::string clipboard;
    // Replaces the clipboard with a local string, so the test neither reads nor changes that of
    // the machine.
    w.app().SetClipboardBackend([&] { return clipboard; }, [&](const std::string& s) { clipboard = s; });
    SceneObject& panel = w.CreateObject("PlayerList");
    SceneObject& code = w.CreateObject("Code", &panel.transform());
    auto* manager = panel.AddComponent<PlayerPanelManager>();
    manager->Code = code.AddComponent<Text>();
    manager->Code->text = "K7Q2ZX";
    // Instance is looked up per world and must be set as soon as the component is added, as no
    // frame has run here.
    EXPECT_EQ(PlayerPanelManager::Instance.get(w).get(), manager);
    manager->CopyToClipboard();
    EXPECT_EQ(clipboard, "K7Q2ZX");
}

TEST(NamePlate, VerifiedBadgeShowsAndTurnsTheNameGold) {
    WorldOptions o;
    o.logEcho = false;
    World w(o);
    SceneObject& plate = w.CreateObject("NamePlate");
    SceneObject& badge = w.CreateObject("Badge", &plate.transform());
    badge.SetActive(false);
    SceneObject& label = w.CreateObject("Name", &plate.transform());
    auto* v = plate.AddComponent<Verified>();
    v->image = &badge;
    v->playerText = label.AddComponent<Text>();
    v->SetVerified();
    EXPECT_TRUE(badge.activeSelf());
    // Dividing by 256, a power of two, is exact in floating point: 193/256 is 0.75390625 and
    // 43/256 is 0.16796875.
    EXPECT_EQ(v->playerText->color, (Color{1.0f, 193.0f / 256, 43.0f / 256, 1.0f}));
}
