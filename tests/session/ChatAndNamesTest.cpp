/*
 * Runs several game worlds in one process, joins them as one session and compares what each peer's
 * scene shows for rider names, name plates and chat lines. The scene comes from JSON templates
 * registered once in the cluster's content, so the peers agree on it. Room sets up three riders
 * and returns after all lists agree; the tests then type through the console or write to a
 * vehicle's networked values, and read back the resulting label texts. Changes reach other peers
 * in later frames, so expected results are polled with RunUntil, while a fixed Run gives unwanted
 * changes time to show.
 */
#include <algorithm>
#include <set>

#include "tests/support/SessionKit.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/TextBox.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanel.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerPanelManager.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoController.h"

using namespace sessiontest;

namespace {

// A bare vehicle with the real controller, the player-list entry, the name plate, a chat line and the scene's
// panels; every peer builds the same scene.
void AddContent(Cluster& c) {
    // A field that holds a component gives path and type, while one that holds an object, such as
    // kickButton, gives only the path. EntryNames reads nameText, so this link must resolve for
    // the lists to compare.
    c.Template("Entry", R"({"name": "Entry", "components": [{"type": "PlayerPanel", "fields": {"nameText": {"path": "Name", "type": "Text"}, "kickButton": "Kick"}}],
        "children": [{"name": "Name", "components": [{"type": "Text"}]}, {"name": "Kick", "components": [{"type": "Button"}]}]})");
    // Label carries both Text and TextMesh because the tests read each of them. They reach it by
    // index, as child 0 of child 0, so Billboard and Label must stay first among their siblings.
    c.Template("Plate", R"({"name": "Plate", "components": [{"type": "Verified", "fields": {"playerText": {"path": "Billboard/Label", "type": "Text"}, "image": "Billboard/Badge"}}],
        "children": [{"name": "Billboard", "children": [{"name": "Label", "components": [{"type": "Text"}, {"type": "TextMesh"}]}, {"name": "Badge", "active": false}]}]})");
    c.Template("Line", R"({"name": "Line", "components": [{"type": "Text"}, {"type": "TextBox"}]})");
    // "@Plate" refers to another template by its registered name. The body is kinematic, so
    // gravity does not pull the vehicle down in a scene that has no ground.
    c.Template("Moto", R"({"name": "Moto", "components": [{"type": "NetworkedObject"}, {"type": "NetworkedTransform"},
        {"type": "Rigidbody", "fields": {"isKinematic": true}}, {"type": "BoxCollider", "fields": {"size": [0.5, 0.8, 1.8]}},
        {"type": "MotoController", "fields": {"NamePlatePrefab": "@Plate"}}]})");
    c.Template("Spawner", R"({"name": "Spawner", "components": [{"type": "NetworkedObject"},
        {"type": "PlayerSpawner", "fields": {"prefabs": ["@Moto"]}}]})");
    // Paths start at the template's root, not at the component's own object: PlayerPanelManager
    // sits on PlayerList and still writes "PlayerList/Content".
    c.Template("Hud", R"({"name": "Hud", "children": [
        {"name": "PlayerList", "components": [{"type": "PlayerPanelManager", "fields": {"PlayerPanelPrefab": "@Entry", "ScrollContent": "PlayerList/Content",
            "ServerName": {"path": "PlayerList/ServerName", "type": "Text"}, "Code": {"path": "PlayerList/Code", "type": "Text"}}}],
         "children": [{"name": "Content"}, {"name": "ServerName", "components": [{"type": "Text"}]}, {"name": "Code", "components": [{"type": "Text"}]}]},
        {"name": "Console", "components": [{"type": "Console", "fields": {"TextBoxPrefab": "@Line"}}],
         "children": [{"name": "Scroll", "children": [{"name": "Content"}]}, {"name": "Send", "components": [{"type": "Button"}]},
                      {"name": "Input", "components": [{"type": "InputField"}]}]},
        {"name": "Names", "components": [{"type": "ShowNames"}]},
        {"name": "Camera", "position": [0, 5, -20], "components": [{"type": "MotoCamera"}]}]})");
}

// Adds one peer with the shared Hud and the Spawner as its player object. A null storedName leaves
// the preference unset, and that rider is then listed as "Guest".
Peer& AddRider(Cluster& c, const std::string& name, const char* storedName) {
    Peer& p = c.Add(name, [&](World& w) {
        // Written before the Hud is created, so the stored name is already there for whatever
        // reads it as the scene comes up.
        if (storedName) w.prefs().SetString("playername", storedName);
        w.Instantiate(*c.content->FindTemplate("Hud"));
    });
    // The player template is chosen by name, so this string must equal the name registered on the
    // next line.
    p.net->playerTemplate = "Spawner";
    p.net->RegisterTemplate(TemplateRef(c.content->FindTemplate("Spawner"), "Spawner"));
    return p;
}

// A multiset ignores the order of the entries but keeps duplicates, so a rider listed twice makes
// a comparison fail.
std::multiset<std::string> EntryNames(Peer& p) {
    std::multiset<std::string> names;
    for (PlayerPanel* e : p.w().FindObjectsOfType<PlayerPanel>()) names.insert(e->nameText->text);
    return names;
}

// Returns the texts in child order, which the tests expect to be oldest first.
std::vector<std::string> ChatLines(Peer& p) {
    std::vector<std::string> lines;
    Console* console = p.w().FindObjectOfType<Console>();
    Transform* content = console->scroll->transform().GetChild(0);
    for (Transform* line : content->children()) lines.push_back(line->sceneObject().GetComponent<Text>()->text);
    return lines;
}

// Sends through the peer's own console, so the rules of MessageSend apply; a test that wants to
// bypass them writes to the vehicle's message instead.
void Say(Peer& p, const std::string& text) {
    Console* console = p.w().FindObjectOfType<Console>();
    console->message->SetText(text);
    console->MessageSend();
}

// Three connected riders. The order of the AddRider calls matters: the tests take the host as
// client 0, Bruno as client 1 and the unnamed rider as client 2.
struct Room {
    Cluster c;
    Peer* host;
    Peer* one;
    Peer* two;
    // Fatal assertions cannot be used in a constructor, so a failed setup is recorded by EXPECT
    // and the test body still runs.
    Room() {
        AddContent(c);
        host = &AddRider(c, "host", "Ana");
        one = &AddRider(c, "client 1", "Bruno");
        two = &AddRider(c, "client 2", nullptr);
        EXPECT_TRUE(c.Connect());
        // Being connected is not enough: names arrive later, so this waits until each of the three
        // peers lists all three riders.
        EXPECT_TRUE(c.RunUntil([&] {
            for (auto& p : c.peers)
                if (EntryNames(*p) != std::multiset<std::string>{"Ana", "Bruno", "Guest"}) return false;
            return true;
        })) << "entries: " << EntryNames(*two).size();
    }
};

}  // namespace

TEST(PlayerListEntries, EveryPeerListsEveryRiderByNameAndGuestWithoutAStoredName) {
    Room room;
    for (Peer* p : {room.host, room.one, room.two}) {
        // A set would hide a duplicate id, but Room has already required exactly three entries on
        // each peer.
        std::set<uint64_t> ids;
        for (PlayerPanel* e : p->w().FindObjectsOfType<PlayerPanel>()) ids.insert(e->clientID);
        EXPECT_EQ(ids, (std::set<uint64_t>{0, 1, 2}));
    }
    // Name plates: one above each remote vehicle, none above one's own; the text shows in the world too.
    for (Peer* p : {room.host, room.one, room.two}) p->w().FindObjectOfType<MotoCamera>()->SetEnabled(false);  // hold still
    // Gives the plates time to turn towards the cameras that have just been stopped; the angle
    // check below needs both at rest.
    room.c.Run(0.2);
    for (Peer* p : {room.host, room.one, room.two}) {
        int plates = 0;
        for (MotoController* m : p->w().FindObjectsOfType<MotoController>()) {
            if (m->IsOwner()) {
                EXPECT_FALSE(m->NamePlate);
                continue;
            }
            ASSERT_TRUE(m->NamePlate);
            ++plates;
            Transform* billboard = m->NamePlate->transform().GetChild(0);
            EXPECT_LT((billboard->position() - (m->transform().position() + Vector3{0, 2.5f, 0})).Magnitude(), 1e-3f);
            // Facing away from the follow camera, so the text reads the right way round.
            Vector3 camera = p->w().Find("Hud/Camera")->transform().position();
            EXPECT_LT(Vector3::Angle(billboard->forward(), billboard->position() - camera), 0.5f);
            SceneObject& label = billboard->GetChild(0)->sceneObject();
            EXPECT_EQ(label.GetComponent<TextMesh>()->text, m->playerName.Value().str());
        }
        // Three vehicles less one's own.
        EXPECT_EQ(plates, 2);
    }
}

TEST(PlayerListEntries, EntriesAndPlatesLeaveWithTheirVehicle) {
    Room room;
    // Client 2 is the rider listed as "Guest".
    room.host->net->DisconnectClient(2);
    ASSERT_TRUE(room.c.RunUntil([&] {
        return EntryNames(*room.host) == std::multiset<std::string>{"Ana", "Bruno"} &&
               EntryNames(*room.one) == std::multiset<std::string>{"Ana", "Bruno"};
    }));
    // The entries being gone does not prove that the plates are, so these get some more time.
    room.c.Run(0.2);
    for (Peer* p : {room.host, room.one}) {
        EXPECT_EQ(p->w().FindObjectsOfType<MotoController>().size(), 2u);
        int plates = 0;
        // Counts the two places where a plate could remain: the scene root, by name, and the
        // vehicles still present. Of the two remaining vehicles one's own has no plate, so the sum
        // must be 0 + 1.
        for (SceneObject* root : p->w().roots()) plates += root->name == "Plate" ? 1 : 0;
        for (MotoController* m : p->w().FindObjectsOfType<MotoController>()) plates += m->NamePlate ? 1 : 0;
        EXPECT_EQ(plates, 1) << "only the other remaining rider's plate is left";
    }
}

TEST(Chat, LinesReachEveryPeerWithTheSendersNameAndShortTextsShowNothing) {
    Room room;
    Say(*room.one, "oi");
    // No frame has run since Say, so the field must be cleared within MessageSend itself.
    EXPECT_EQ(room.one->w().FindObjectOfType<Console>()->message->text, "") << "the field is cleared";
    EXPECT_TRUE(room.one->w().log().Contains("Sending Message..."));
    ASSERT_TRUE(room.c.RunUntil([&] {
        for (auto& p : room.c.peers)
            if (ChatLines(*p) != std::vector<std::string>{"Bruno: oi"}) return false;
        return true;
    }));
    EXPECT_EQ(ChatLines(*room.one), std::vector<std::string>{"Bruno: oi"}) << "the sender sees its own line";

    Say(*room.two, "k");              // one byte: shown nowhere
    Say(*room.one, "oi");             // the same text again changes nothing, so nothing is sent
    Say(*room.host, "é");             // two bytes of UTF-8 are enough
    // Lines that must not appear cannot be waited for, so a fixed time passes before the exact
    // lists are compared.
    room.c.Run(0.5);
    for (auto& p : room.c.peers)
        EXPECT_EQ(ChatLines(*p), (std::vector<std::string>{"Bruno: oi", "Ana: é"})) << p->w().options().name;
}

// The limit of 509 bytes is odd and each character here takes two, so a plain cut at the limit
// would split the 255th character. At most 508 bytes, or 254 characters, can pass both size
// checks.
TEST(Chat, TextLongerThanTheLineHoldsIsCutAtACharacterBoundary) {
    Room room;
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "ã";   // 600 bytes
    Say(*room.host, longText);
    ASSERT_TRUE(room.c.RunUntil([&] { return ChatLines(*room.two).size() == 1; }));
    std::string line = ChatLines(*room.two)[0];
    ASSERT_EQ(line.rfind("Ana: ", 0), 0u);
    std::string body = line.substr(5);
    EXPECT_LE(body.size(), 509u);
    EXPECT_EQ(body.size() % 2, 0u) << "no half character";
    EXPECT_EQ(body, longText.substr(0, body.size()));
}

// The cluster only supplies the templates and is never connected, so this world has a console but
// no vehicle to carry the message.
TEST(Chat, SendingWithoutALocalVehicleKeepsTheText) {
    WorldOptions o;
    o.logEcho = false;
    World w(o);
    Cluster c;
    AddContent(c);
    Content::Install(w, c.content);
    w.Instantiate(*c.content->FindTemplate("Hud"));
    w.RunFrame(1.0 / 60);
    Console* console = w.FindObjectOfType<Console>();
    console->message->SetText("alguém aí?");
    console->MessageSend();
    EXPECT_EQ(console->message->text, "alguém aí?");
    EXPECT_TRUE(w.log().Contains(LogLevel::Error, "no local vehicle"));
}

TEST(Chat, ControlCharactersInANameOrALineShowAsSpacesSoNoLineReadsAsAnothersRider) {
    Room room;
    // Found on Bruno's own peer, because the values below are written on the owner's copy and
    // spread from there.
    MotoController* bruno = nullptr;
    for (MotoController* m : room.one->w().FindObjectsOfType<MotoController>())
        if (m->IsOwner()) bruno = m;
    ASSERT_NE(bruno, nullptr);
    // What a hostile client can publish: a name and a line with line breaks, a tab, a bell and a C1 control.
    bruno->playerName = FixedText32("Bruno\nAna");
    bruno->message = FixedText512("oi\r\nAna: sou o dono\t\x07\xC2\x85!");
    // Each control character becomes one space: the line break in the name gives one, \r\n gives
    // two, and tab, bell and C1 control give three. The C1 control takes two bytes (C2 85) but is
    // one character, hence one space.
    const std::string line = "Bruno Ana: oi  Ana: sou o dono   !";
    ASSERT_TRUE(room.c.RunUntil([&] { return ChatLines(*room.host) == std::vector<std::string>{line}; }))
        << (ChatLines(*room.host).empty() ? "" : ChatLines(*room.host)[0]);
    room.c.Run(0.2);
    for (Peer* p : {room.host, room.two}) {
        EXPECT_EQ(ChatLines(*p), std::vector<std::string>{line});
        EXPECT_EQ(EntryNames(*p), (std::multiset<std::string>{"Ana", "Bruno Ana", "Guest"}));
        for (MotoController* m : p->w().FindObjectsOfType<MotoController>())
            if (m->OwnerClientId() == 1) {
                ASSERT_TRUE(m->NamePlate);
                EXPECT_EQ(m->NamePlate->transform().GetChild(0)->GetChild(0)->sceneObject().GetComponent<Text>()->text, "Bruno Ana");
            }
    }
}

// Twelve lines, 0 to 11, against a limit of five leave 7 to 11. The number also makes each text
// differ from the last, without which it would not be sent.
TEST(Chat, AFloodOfLinesKeepsOnlyTheNewestOnEveryConsole) {
    Room room;
    for (auto& p : room.c.peers) p->w().FindObjectOfType<Console>()->maxLines = 5;
    for (int i = 0; i < 12; ++i) {
        Say(*room.one, "linha " + std::to_string(i));
        // A vehicle holds one message at a time, so each line gets time to reach the others before
        // the next replaces it.
        room.c.Run(0.1);
    }
    std::vector<std::string> newest;
    for (int i = 7; i < 12; ++i) newest.push_back("Bruno: linha " + std::to_string(i));
    ASSERT_TRUE(room.c.RunUntil([&] { return ChatLines(*room.two) == newest; }));
    for (auto& p : room.c.peers) EXPECT_EQ(ChatLines(*p), newest) << p->w().options().name;
}
