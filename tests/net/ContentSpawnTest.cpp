#include <gtest/gtest.h>

#include "tests/support/NetTestKit.h"
#include "engine/content/Content.h"
#include "engine/net/NetworkSettings.h"
#include "engine/net/UdpTransport.h"

using namespace nettest;

ENGINE_COMPONENT(nettest::TestRider);

namespace {

// The template is registered as "Moto" while its root object is called "Moto Root", so a test can
// tell which name a copy took. The rider sits on a child, so lookups have to go through the
// children. Errors are reported with EXPECT, which lets the function still return the content.
std::shared_ptr<Content> GameContent() {
    auto content = std::make_shared<Content>();
    auto moto = content->AddTemplateFromString("Moto", R"({
        "name": "Moto Root",
        "components": [{"type": "NetworkedObject"}, {"type": "NetworkedTransform"}],
        "children": [{"name": "Rider", "components": [{"type": "TestRider"}]}]
    })");
    EXPECT_TRUE(moto.ok()) << moto.error;
    auto scene = content->AddSceneFromString(2, R"({"objects": [
        {"name": "NetworkManager", "tag": "MultiplayerObj",
         "components": [{"type": "NetworkSettings", "fields": {"port": 27015, "networkPrefabs": ["@Moto"]}}]}
    ]})");
    EXPECT_TRUE(scene.ok()) << scene.error;
    return content;
}

// Every peer of the cluster installs the content and loads the scene with the network manager object.
void LoadGameScene(Cluster& c, const std::shared_ptr<Content>& content) {
    for (auto& p : c.peers) {
        // The content has to be installed first, because scene 2 exists only in it.
        Content::Install(p->w(), content);
        p->w().scenes().LoadScene(2);
    }
    // A short run lets the load take effect before the tests look up the manager object.
    c.Run(0.05);
}

}  // namespace

TEST(ContentSpawn, CopiesOfContentTemplatesSpawnedByGameCodeReachTheClients) {
    Cluster c;
    std::shared_ptr<Content> content = GameContent();
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    LoadGameScene(c, content);
    ASSERT_NE(host.w().FindWithTag("MultiplayerObj"), nullptr);
    EXPECT_EQ(host.w().FindWithTag("MultiplayerObj")->GetComponent<NetworkSettings>()->udp(), nullptr)
        << "a transport set before keeps its place";
    ASSERT_TRUE(c.Connect());

    // What the game's spawner does on the host: build the chosen template, hand it to the client.
    TemplateRef moto(content->FindTemplate("Moto"), "Moto");
    SceneObject* made = host.w().Instantiate(moto, {5, 0, 0}, Quaternion::Identity());
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->GetComponent<NetworkedObject>()->SpawnAsPlayerObject(1, false));
    const uint64_t id = made->GetComponent<NetworkedObject>()->NetworkObjectId();
    // The object id is the same on every peer, so the host's id finds the client's copy.
    ASSERT_TRUE(c.RunUntil([&] { return one.net->FindObject(id) != nullptr; }));
    NetworkedObject* copy = one.net->FindObject(id);
    EXPECT_EQ(copy->sceneObject().name, "Moto Root");
    EXPECT_TRUE(copy->IsLocalPlayer());
    TestRider* rider = copy->GetComponentInChildren<TestRider>();
    ASSERT_NE(rider, nullptr);
    // Client 1 owns the vehicle, so the write is allowed here and travels from client to host,
    // although the host built the object.
    rider->playerName = "Caio";
    TestRider* onHost = made->GetComponentInChildren<TestRider>();
    ASSERT_TRUE(c.RunUntil([&] { return onHost->playerName.Value().str() == "Caio"; }));
    EXPECT_TRUE(copy->sceneObject().boundToScene() == false) << "a player's vehicle outlives scene loads";
}

TEST(ContentSpawn, DestroyingTheManagerObjectShutsNetworkingDown) {
    Cluster c;
    std::shared_ptr<Content> content = GameContent();
    Peer& host = c.Add("host");
    Peer& one = c.Add("client 1");
    LoadGameScene(c, content);
    ASSERT_TRUE(c.Connect());
    host.w().Destroy(*host.w().FindWithTag("MultiplayerObj"));
    c.Run(0.05);
    EXPECT_FALSE(host.net->IsListening());
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "server stopped (host)"), host.events.end());
    // The client notices the stop only through the network, so this needs a wait while the host is
    // checked directly.
    ASSERT_TRUE(c.RunUntil([&] { return !one.net->IsClient(); }));
}

TEST(ContentSpawn, SettingsInstallADirectUdpTransportWithTheSceneValues) {
    Cluster c;
    Peer& solo = c.Add("solo");
    // The transport must be gone before the scene loads, otherwise the settings component keeps
    // the existing one and udp() stays null.
    solo.net->SetTransport(nullptr);
    LoadGameScene(c, GameContent());
    NetworkSettings* s = solo.w().FindWithTag("MultiplayerObj")->GetComponent<NetworkSettings>();
    ASSERT_NE(s->udp(), nullptr);
    EXPECT_EQ(s->udp()->address, "127.0.0.1");
    // The port comes from the scene text. The address is not given there, so the one above is the
    // component's own default.
    EXPECT_EQ(s->udp()->port, 27015);
    EXPECT_TRUE(solo.net->HasTemplate("Moto"));
    // Port 0 asks the system for a free port, so the test can't collide with one in use; the port
    // really taken is read back from boundPort.
    s->SetConnectionData("127.0.0.1", 0, "127.0.0.1");
    ASSERT_TRUE(solo.net->StartHost());
    EXPECT_NE(s->udp()->boundPort(), 0);
    // 70000 does not fit the 16 bits of a UDP port, whose highest value is 65535.
    s->SetConnectionData("127.0.0.1", 70000);
    EXPECT_TRUE(solo.w().log().Contains(LogLevel::Error, "out of range"));
}
