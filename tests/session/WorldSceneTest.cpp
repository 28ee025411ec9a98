/*
 * Plays the real world scene with a host and a client in one process, joined by an in-memory
 * network. The host world starts hosting by itself from its stored mode, while the client is
 * started by the test. Both are stepped in lockstep from one clock, which the network reads too.
 * The test follows one session from the host's spawn through the client's join to a ridden turn,
 * and compares the client's copy of the rider with the host's original.
 */
#include "tests/support/SessionKit.h"
#include "tests/support/Scenario.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanel.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerSpawner.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoProceduralIKHandler.h"

using namespace sessiontest;

namespace {

std::shared_ptr<const Content> GameContent() {
    // A load failure is recorded here but the null pointer is still returned, so a test has to
    // assert on it before building a ScenePeer, which dereferences it.
    EXPECT_NE(support::GameContent(), nullptr) << support::GameContentError();
    return support::GameContent();
}

// A peer running the real world scene, talking over the in-process network instead of UDP.
struct ScenePeer {
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
    ScenePeer(MemoryNetwork& memory, const std::string& name, int mode, int idBike, const char* playerName,
              uint64_t seed = 11) {
        WorldOptions o;
        o.name = name;
        o.logEcho = false;
        o.seed = seed;
        world = std::make_unique<World>(o);
        // Preferences go in before the scene is loaded, so its components find them from their
        // first frame. A null playerName leaves the key unset, and that player shows up as
        // "Guest".
        world->prefs().SetInt("Mode", mode);
        world->prefs().SetInt("IdBike", idBike);
        if (playerName) world->prefs().SetString("playername", playerName);
        world->prefs().SetInt("jm", 0);   // button mode: the arrow keys steer
        Content::Install(*world, GameContent());
        auto r = GameContent()->LoadScene(*world, 2);
        EXPECT_TRUE(r.ok()) << r.error;
        net = &NetworkManager::Of(*world);
        // Has to happen before the first frame: a world in mode 2 becomes host during its frames,
        // without a call from the test.
        net->SetTransport(memory.CreateTransport());
    }
    // Gives nullptr until the peer's own vehicle has spawned.
    MotoController* Own() {
        for (MotoController* m : world->FindObjectsOfType<MotoController>())
            if (m->IsOwner()) return m;
        return nullptr;
    }
};

}  // namespace

TEST(WorldScene, LocalHostRidesAtASpawnPointAndAClientJoins) {
    ASSERT_TRUE(GameContent());
    MemoryNetwork memory;
    double now = 0;
    memory.SetClock([&] { return now; });
    ScenePeer host(memory, "host", 2, 0, "Ana");
    auto run = [&](double seconds, std::vector<ScenePeer*> peers) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            // The clock moves once per step and then each listed peer runs one frame, so the peers
            // share the same time. A peer left out of the list stands still.
            now += 1.0 / 60;
            for (ScenePeer* p : peers) p->world->RunFrame(1.0 / 60);
        }
    };
    run(1, {&host});
    ASSERT_TRUE(host.net->IsHost());
    EXPECT_GE(host.world->FindObjectsWithTag("Spawner").size(), 4u);
    SessionRelay* session = host.world->FindObjectOfType<SessionRelay>();
    ASSERT_TRUE(session && session->PlayerListBtn);
    EXPECT_EQ(session->mode, 2);
    EXPECT_FALSE(session->PlayerListBtn->activeSelf()) << "no player list button in local mode";

    MotoController* mine = host.Own();
    ASSERT_NE(mine, nullptr) << "the host rides its own vehicle";
    EXPECT_EQ(MotoController::Owner.get(*host.world).get(), mine);
    EXPECT_EQ(host.world->FindObjectOfType<MotoCamera>()->target.get(), &mine->sceneObject());
    bool atSpawn = false;
    // The vehicle has already been simulated for a while, so it needs to be near a spawn point,
    // not exactly on it.
    for (SceneObject* s : host.world->FindObjectsWithTag("Spawner"))
        atSpawn |= (s->transform().position() - mine->transform().position()).Magnitude() < 1.5f;
    EXPECT_TRUE(atSpawn);

    // A second player joins the room. Its own seed picks another spawn point than the host's: on the same one the
    // two vehicles would spawn inside each other.
    ScenePeer client(memory, "client", 4, 0, nullptr, 12);
    ASSERT_TRUE(client.net->StartClient());
    run(2, {&host, &client});
    ASSERT_TRUE(client.net->IsConnectedClient());
    EXPECT_EQ(host.world->FindObjectsOfType<MotoController>().size(), 2u);
    EXPECT_EQ(client.world->FindObjectsOfType<MotoController>().size(), 2u);
    ASSERT_NE(client.Own(), nullptr);
    EXPECT_GT(Vector3::Distance(client.Own()->transform().position(), mine->transform().position()), 3.0f)
        << "the two vehicles spawned on one point";
    // A multiset, so that two panels showing the same name would not merge into one and hide the
    // error.
    std::multiset<std::string> names;
    for (PlayerPanel* e : client.world->FindObjectsOfType<PlayerPanel>(true)) names.insert(e->nameText->text);
    EXPECT_EQ(names, (std::multiset<std::string>{"Ana", "Guest"}));

    // The host rides a right-hand turn; the client's copy of its rider leans the same way from the replicated
    // angles.
    for (double t = 0; t < 4; t += 1.0 / 60) {
        // The keys are set before each step so that the host's next frame sees them held; the
        // client gets no input and learns of the turn through the network alone.
        Input::Of(*host.world).SetKey(KeyCode::UpArrow, true);
        Input::Of(*host.world).SetKey(KeyCode::RightArrow, true);
        run(1.0 / 60, {&host, &client});
    }
    MotoProceduralIKHandler* own = mine->dsMPIKH.get();
    ASSERT_NE(own, nullptr);
    EXPECT_GT(mine->rb->velocity().Magnitude(), 3.0f) << "the host is riding";
    // This lower bound gives the comparison below its force. With the host leaning 3.1 degrees, a
    // copy that stayed upright at 0 would be 3.1 off and miss the tolerance of 2.
    EXPECT_GT(std::abs(own->leanSidewaysAngle.Value()), 3.0f) << "and leaning into the turn";
    MotoProceduralIKHandler* copy = nullptr;
    // Client id 0 is the host, so this picks the host's vehicle among the two in the client's
    // world.
    for (MotoController* m : client.world->FindObjectsOfType<MotoController>())
        if (m->OwnerClientId() == 0) copy = m->GetComponentInChildren<MotoProceduralIKHandler>();
    ASSERT_NE(copy, nullptr);
    EXPECT_NEAR(copy->leanSidewaysAngle.Value(), own->leanSidewaysAngle.Value(), 2.0f);
    EXPECT_LT(Quaternion::Angle(copy->transform().localRotation(), own->transform().localRotation()), 2.0f);
    EXPECT_LT(Quaternion::Angle(copy->chestIKTarget->transform().localRotation(),
                                own->chestIKTarget->transform().localRotation()), 3.0f);
}
