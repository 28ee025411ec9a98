// Delivery jobs: the markers and their 4-unit buttons, payments within [min, max] kept in "Money", the money
// label, the bag every player sees, and a new run that keeps the money but starts a new job.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>
#include <unistd.h>

#include "engine/prefs/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Delivery/DeliveryController.h"
#include "game/0Cenas/Delivery/DeliveryDistance.h"
#include "game/0Cenas/Delivery/DeliverySystem.h"
#include "tests/support/SignalsKit.h"

using namespace ridekit;

TEST(Money, ShownWithADecimalCommaAndNoGrouping) {
    // The halves 37.125 and 37.375 are exact in binary, so these rows are true ties: 3712.5 cents
    // goes to 3712 and 3737.5 goes to 3738. Zeros at the end of the decimals are dropped, so
    // 20.004 rounds to 20 and shows no comma, and -0.001 must not leave a minus sign before its
    // zero.
    const struct { float amount; const char* text; } cases[] = {
        {0, "R$ 0"},          {20.5f, "R$ 20,5"},      {37.125f, "R$ 37,12"},  // halves go to the even cent
        {37.375f, "R$ 37,38"}, {0.125f, "R$ 0,12"},    {1000, "R$ 1000"},
        {1234.5f, "R$ 1234,5"}, {12345.67f, "R$ 12345,67"}, {20.004f, "R$ 20"},
        {49.999f, "R$ 50"},    {-0.001f, "R$ 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeliverySystem::MoneyText(c.amount), c.text) << c.amount;
}

namespace {

// One run of the world scene's delivery part on a local host: a vehicle, the delivery system with its points,
// the two buttons and the money label.
struct Job {
    // Declared before `world` and so destroyed after it: the network manager in the world holds a
    // transport made by this object.
    MemoryNetwork memory;
    double now = 0;
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
    MotoController* moto = nullptr;
    DeliverySystem* system = nullptr;
    SceneObject* getBtn = nullptr;
    SceneObject* giveBtn = nullptr;
    Text* money = nullptr;

    // Builds the scene, runs it briefly, starts the host and then spawns the vehicle, so a test
    // begins with the first pick-up marker in place. A gtest ASSERT cannot be used in a
    // constructor, so a failed spawn leaves `moto` null for the test to check.
    Job(const std::vector<Vector3>& pickUps, const std::vector<Vector3>& drops, const std::string& dataDir = "",
        uint64_t seed = 7) {
        // The clock captures `this` and reads `now`, so a Job must stay at the address where it
        // was built.
        memory.SetClock([this] { return now; });
        WorldOptions o = Quiet("delivery");
        o.dataDir = dataDir;
        o.seed = seed;
        world = std::make_unique<World>(o);
        World& w = *world;
        Content::Install(w, GameContent());
        Slab(w, "Ground", {0, -0.5f, 0}, {400, 1, 400});
        net = &NetworkManager::Of(w);
        net->SetTransport(std::unique_ptr<Transport>(memory.CreateTransport()));
        // The spawn further down asks for the template by this same name.
        net->RegisterTemplate(*GameContent()->FindTemplate("StreetBike"), "StreetBike");
        w.Instantiate("ControlCanvas");

        SceneObject& ui = w.CreateObject("UI");
        ui.AddComponent<Canvas>();
        auto button = [&](const char* name) {
            SceneObject& b = w.CreateObject(name, &ui.transform());
            b.AddComponent<RectTransform>();
            b.AddComponent<Button>();
            return &b;
        };
        getBtn = button("PegarPacote");
        giveBtn = button("Entregar");
        SceneObject& label = w.CreateObject("Dinheiro", &ui.transform());
        label.AddComponent<RectTransform>();
        money = label.AddComponent<Text>();

        SceneObject& root = w.CreateObject("Delivery");
        system = root.AddComponent<DeliverySystem>();
        // The references are set before the first Run, so the system finds them complete in its
        // first frame.
        system->getPackagePrefab = TemplateRef(GameContent()->FindTemplate("PickupMarker"), "PickupMarker");
        system->deliverPackagePrefab = TemplateRef(GameContent()->FindTemplate("DeliveryMarker"), "DeliveryMarker");
        system->getPackageBtn = getBtn;
        system->deliverPackageBtn = giveBtn;
        system->moneyText = money;
        // Makes one scene object per position, since the system takes its points as object
        // references and not as coordinates. A list with a single position makes the random draw
        // certain, which tests that expect a fixed marker position rely on.
        auto points = [&](const std::vector<Vector3>& at, const char* prefix) {
            std::vector<Ref<SceneObject>> out;
            for (size_t i = 0; i < at.size(); ++i) {
                SceneObject& p = w.CreateObject(prefix + std::to_string(i), &root.transform());
                p.transform().SetPosition(at[i]);
                out.emplace_back(&p);
            }
            return out;
        };
        system->getPoints = points(pickUps, "Coleta ");
        system->deliverPoints = points(drops, "Entrega ");
        Run(0.1);
        EXPECT_TRUE(net->StartHost());
        NetworkedObject* obj = net->SpawnTemplate("StreetBike", {0, 0, 0}, Quaternion::Identity(), 0);
        moto = obj ? obj->GetComponent<MotoController>() : nullptr;
        Run(0.3);
    }
    World& w() { return *world; }
    // Steps the clock and the world together at 60 frames per second, the clock first so that the
    // network sees the time of the frame being run. The 1e-9 keeps rounding in the summed steps
    // from adding a frame: 0.1 s gives 6 frames, 0.05 s gives 3 and 1/60 s gives 1.
    void Run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            now += 1.0 / 60;
            world->RunFrame(1.0 / 60);
        }
    }
    std::vector<DeliveryDistance*> Markers() { return w().FindObjectsOfType<DeliveryDistance>(); }
    // Null means either no marker or more than one, so a null check on the result also proves that
    // there is exactly one.
    DeliveryDistance* Marker() {
        auto m = Markers();
        return m.size() == 1 ? m[0] : nullptr;
    }
    // Needs the local vehicle to exist, because the instance is looked up per world and is empty
    // without one.
    bool Carrying() { return DeliveryController::Instance.get(w())->isOnDelivery.Value(); }
    // Raises the click event directly, without pointer input, so a test that cares whether the
    // button is visible must check `activeSelf` first.
    void Click(SceneObject* b) { b->GetComponent<Button>()->onClick.Invoke(); }
    /// Parks the vehicle `offset` away from the current marker and lets a few frames pass.
    void RideTo(Vector3 offset) {
        if (!Marker()) {
            ADD_FAILURE() << "not exactly one marker";
            return;
        }
        // Only x and z are taken from the marker and the offset; the vehicle keeps its own height.
        // With the marker at (30, 0, 0), an offset of (2, 0, 0) parks it at x = 32, z = 0, inside
        // the 4-unit limit.
        const Vector3 at = Marker()->transform().position() + offset;
        moto->transform().SetPosition({at.x, moto->transform().position().y, at.z});
        Run(0.1);
    }
};

}  // namespace

TEST(DeliveryJob, OneMarkerAtATimeAndTheButtonsWithinFourUnits) {
    Job job({{30, 0, 0}}, {{-30, 0, 40}});
    ASSERT_NE(job.moto, nullptr);
    ASSERT_NE(job.Marker(), nullptr) << "the first pick-up marker is placed as soon as the local vehicle exists";
    EXPECT_EQ(job.Marker()->transform().position(), (Vector3{30, 0, 0}));
    EXPECT_FALSE(job.getBtn->activeSelf());
    EXPECT_FALSE(job.giveBtn->activeSelf());
    EXPECT_FALSE(job.Carrying());
    // The vehicle has been simulated since its spawn at the origin, so the tolerance leaves room
    // for a little movement.
    EXPECT_NEAR(job.Marker()->distance, 30, 1.0f) << "the marker measures its distance to the local vehicle";

    // The rule itself, with the marker's own measurement held still.
    DeliveryDistance* m = job.Marker();
    m->SetEnabled(false);
    // The limit is strict: exactly 4 hides the button and 3.999 shows it. Shown and hidden rows
    // alternate, so a button that stayed in one state would fail.
    const struct { float distance; bool shown; } rule[] = {{4.0f, false}, {3.999f, true}, {100, false}, {0, true}};
    for (const auto& c : rule) {
        m->distance = c.distance;
        job.Run(1.0 / 60);
        EXPECT_EQ(job.getBtn->activeSelf(), c.shown) << c.distance;
    }
    // Without this the distance would stay at the last row's 0, and the button would show wherever
    // the vehicle stood.
    m->SetEnabled(true);

    job.RideTo({2, 0, 0});
    ASSERT_TRUE(job.getBtn->activeSelf()) << "riding up to the marker shows the pick-up button";
    job.Click(job.getBtn);
    job.Run(0.05);
    EXPECT_FALSE(job.getBtn->activeSelf());
    EXPECT_TRUE(job.Carrying()) << "the bag goes on";
    ASSERT_NE(job.Marker(), nullptr) << "exactly one marker: the pick-up one is gone";
    EXPECT_EQ(job.Marker()->transform().position(), (Vector3{-30, 0, 40}));
    EXPECT_FALSE(job.giveBtn->activeSelf()) << "far from the delivery marker";

    // Three units along z is still inside the limit, and this time the other button must appear.
    job.RideTo({0, 0, 3});
    ASSERT_TRUE(job.giveBtn->activeSelf());
    EXPECT_FALSE(job.getBtn->activeSelf());
    job.Click(job.giveBtn);
    job.Run(0.05);
    EXPECT_FALSE(job.Carrying());
    EXPECT_FALSE(job.giveBtn->activeSelf());
    ASSERT_NE(job.Marker(), nullptr);
    EXPECT_EQ(job.Marker()->transform().position(), (Vector3{30, 0, 0})) << "a new job starts at a pick-up point";
    EXPECT_GE(job.system->money(), 20.0f);
}

// The markers stand among the buildings, often hundreds of metres off: a line says how far and which way.
TEST(DeliveryJob, TheGuideSaysHowFarAndWhichWayUntilTheButtonShows) {
    Job job({{0, 0, 100}}, {{-60, 0, 0}});
    ASSERT_NE(job.moto, nullptr);
    // Job builds no guide label, so the other tests run the system without one. Here it is
    // attached afterwards and filled by the frames that follow.
    SceneObject& label = job.w().CreateObject("Guia", &job.w().Find("UI")->transform());
    label.AddComponent<RectTransform>();
    job.system->guideText = label.AddComponent<Text>();
    job.Run(0.1);
    ASSERT_TRUE(label.activeSelf());
    EXPECT_EQ(job.system->guideText->text, "Pacote: 100 m, à frente") << "the vehicle starts heading +Z";

    // The bearing from the rider's heading, on the ground (+X is to the right of +Z).
    const struct { Vector3 to; const char* text; } cases[] = {
        {{0, 0, 50}, "Pacote: 50 m, à frente"},   {{20, 0, 50}, "Pacote: 54 m, à frente"},
        {{50, 0, 10}, "Pacote: 51 m, à direita"}, {{-50, 0, 10}, "Pacote: 51 m, à esquerda"},
        {{5, 30, -300}, "Pacote: 300 m, atrás"},  {{40, 0, -40}, "Pacote: 57 m, à direita"},
    };
    // Distances are rounded to whole metres on the ground: (20, 0, 50) is 53.9, shown as 54, and
    // (5, 30, -300) is 300.0, where counting the height would give 302. A bearing of about 22
    // degrees is still ahead, while 79 and even 135 degrees still count as the side.
    for (const auto& c : cases) EXPECT_EQ(job.system->GuideText({0, 0, 1}, c.to, false), c.text);
    // Facing +X, the left side is +Z. The last argument switches the wording from package to
    // delivery.
    EXPECT_EQ(job.system->GuideText({1, 0, 0}, {0, 0, 80}, true), "Entrega: 80 m, à esquerda");

    job.RideTo({2, 0, 0});
    EXPECT_TRUE(job.getBtn->activeSelf());
    EXPECT_FALSE(label.activeSelf()) << "at the marker the button takes over";
    job.Click(job.getBtn);
    job.Run(0.1);
    ASSERT_TRUE(label.activeSelf()) << "the delivery marker is far again";
    // `rfind` with position 0 tests for a prefix; the distance after it is left open.
    EXPECT_EQ(job.system->guideText->text.rfind("Entrega: ", 0), 0u) << job.system->guideText->text;
}

// Every point can be drawn, the last one included (a single point is always the one).
TEST(DeliveryJob, EveryPointOfTheListIsUsed) {
    const std::vector<Vector3> pickUps{{30, 0, 0}, {-30, 0, 0}};
    const std::vector<Vector3> drops{{0, 0, 30}, {0, 0, -30}, {40, 0, 40}};
    Job job(pickUps, drops);
    std::set<float> pickUpXs, dropKeys;
    // The marker read at the top of a round is a pick-up one, placed at the start or by the end of
    // the round before. If the draws are even, 40 rounds miss one of three points with a chance of
    // about 3 * (2/3)^40, below one in a million.
    for (int i = 0; i < 40; ++i) {
        pickUpXs.insert(job.Marker()->transform().position().x);
        job.system->RandomizeDeliverPackagePoint();
        // `Marker()` is null while two markers exist, so a frame is run after each draw before the
        // new one is read.
        job.Run(1.0 / 60);
        // Folds x and z into one number, as x alone is 0 for two of the points. The keys are 30,
        // -30 and 40040.
        dropKeys.insert(job.Marker()->transform().position().x * 1000 + job.Marker()->transform().position().z);
        job.system->RandomizeGetPackagePoint();
        job.Run(1.0 / 60);
    }
    EXPECT_EQ(pickUpXs.size(), pickUps.size()) << "both pick-up points, the last one too";
    EXPECT_EQ(dropKeys.size(), drops.size()) << "all three delivery points";
    EXPECT_EQ(job.Markers().size(), 1u);
}

TEST(DeliveryJob, PaymentsStayWithinTheRangeAndAreStored) {
    Job job({{30, 0, 0}}, {{-30, 0, 0}});
    float total = 0;
    for (int i = 0; i < 30; ++i) {
        const float before = job.system->money();
        job.system->AddMoney();
        // The payment is found by subtracting two float totals, which near 1500 are about 0.0001
        // apart, hence the small tolerance on both bounds.
        const float paid = job.system->money() - before;
        EXPECT_GE(paid, 20.0f - 1e-3f);
        EXPECT_LE(paid, 50.0f + 1e-3f);
        total = job.system->money();
        EXPECT_EQ(job.w().prefs().GetFloat("Money", -1), total) << "the stored money equals the new total";
        EXPECT_EQ(job.money->text, DeliverySystem::MoneyText(total));
    }
    // Thirty payments of the minimum make exactly 600, so a greater total shows that not every
    // payment was the minimum.
    EXPECT_GT(total, 600.0f);
}

TEST(DeliveryJob, ANewRunKeepsTheMoneyAndStartsANewJob) {
    // The process id keeps test runs that happen at the same time out of each other's directory.
    const std::string dir = (std::filesystem::temp_directory_path() / ("rl-delivery-" + std::to_string(::getpid()))).string();
    // A failed ASSERT returns before the clean-up at the end, so an earlier run may have left its
    // directory behind.
    std::filesystem::remove_all(dir);
    float earned = 0;
    {
        // The inner scope destroys this job before the second one opens the same directory.
        Job job({{30, 0, 0}}, {{-30, 0, 0}}, dir);
        EXPECT_EQ(job.money->text, "R$ 0") << "a first run starts with no money";
        job.RideTo({1, 0, 0});
        job.Click(job.getBtn);
        job.Run(0.05);
        ASSERT_TRUE(job.Carrying());
        // The same call now leads to the delivery marker, as that is the one marker left after the
        // pick-up.
        job.RideTo({1, 0, 0});
        job.Click(job.giveBtn);
        job.Run(0.05);
        job.RideTo({1, 0, 0});
        job.Click(job.getBtn);  // on the way with a second package when the run ends
        job.Run(0.05);
        ASSERT_TRUE(job.Carrying());
        earned = job.system->money();
        job.Run(0.5);  // the stored preferences reach the disk at the end of a frame
    }
    // Another seed, so the equal total below has to come from the store and not from repeated
    // draws.
    Job again({{30, 0, 0}}, {{-30, 0, 0}}, dir, 8);
    EXPECT_EQ(again.system->money(), earned);
    EXPECT_EQ(again.money->text, DeliverySystem::MoneyText(earned));
    EXPECT_FALSE(again.Carrying()) << "no bag at the start of a run";
    ASSERT_NE(again.Marker(), nullptr);
    EXPECT_EQ(again.Marker()->transform().position(), (Vector3{30, 0, 0})) << "a pick-up marker, not a delivery one";
    std::filesystem::remove_all(dir);
}

// Only the bag crosses the network: a joiner sees the bag of a rider already on a job, and its changes.
TEST(DeliveryBag, AJoinerSeesAnotherRidersBag) {
    Ride r("StreetBike");
    auto* mine = r.moto().GetComponent<DeliveryController>();
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(mine->bag);
    EXPECT_FALSE(mine->bag->activeSelf());
    // Set before the client joins, so the joiner has to receive it as part of the current state
    // and not as a change. The host's own bag follows at once, with no frame in between.
    mine->isOnDelivery = true;
    EXPECT_TRUE(mine->bag->activeSelf());
    r.Run(0.2);

    Peer client;
    ASSERT_TRUE(JoinAsClient(client, r, "StreetBike"));
    DeliveryController* copy = signalskit::CopyOf<DeliveryController>(r, client);
    auto frames = [&](int n) { signalskit::Frames(r, client, n); };
    ASSERT_NE(copy, nullptr);
    frames(2);
    ASSERT_TRUE(copy->bag);
    EXPECT_TRUE(copy->bag->activeSelf()) << "the joiner sees the bag";
    EXPECT_FALSE(DeliveryController::Instance.get(client.w())) << "another rider's vehicle is not the local one";
    // From here on the client is connected, so both directions of the switch must arrive as
    // changes; ten frames give them time to cross.
    mine->isOnDelivery = false;
    frames(10);
    EXPECT_FALSE(copy->bag->activeSelf());
    mine->isOnDelivery = true;
    frames(10);
    EXPECT_TRUE(copy->bag->activeSelf());
}

TEST(DeliveryBag, EveryVehicleTemplateCarriesABag) {
    for (const char* v : signalskit::kVehicles) {
        World w(Quiet(v));
        SceneObject* o = signalskit::Build(w, v);
        auto* d = o ? o->GetComponent<DeliveryController>() : nullptr;
        // Stops at the first vehicle without the component, since the next line dereferences it.
        ASSERT_NE(d, nullptr) << v;
        EXPECT_TRUE(d->bag) << v;
    }
}

// A stored total that is not a number (a damaged store) would swallow every payment: it starts again from 0.
TEST(Money, AnUnreadableStoredTotalStartsFromZero) {
    World w(Quiet("money"));
    // Infinity plus any payment is still infinity, so the total could never change again.
    w.prefs().SetFloat("Money", std::numeric_limits<float>::infinity());
    SceneObject& label = w.CreateObject("Dinheiro");
    auto* text = label.AddComponent<Text>();
    auto* system = w.CreateObject("Delivery").AddComponent<DeliverySystem>();
    // The label is set before the first frame, in which the stored total is loaded and shown.
    system->moneyText = text;
    w.RunFrames(1);
    EXPECT_EQ(system->money(), 0.0f);
    EXPECT_EQ(text->text, "R$ 0");
    system->AddMoney();
    EXPECT_GE(w.prefs().GetFloat("Money", 0), 20.0f);
}
