// Signals: the owner's buttons toggle one of left, right and hazard; every copy blinks its own lamps in a 0.4 s
// square wave; the brake lamps follow the brake button on every peer; the siren flashes its two lamps in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/PiscaAlertaSetasSystem.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/SetasFinder.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/SirenSystem.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "tests/support/SignalsKit.h"

using namespace ridekit;

namespace {

// A lamp counts as lit when its material has emission switched on. A missing renderer or material
// reads as dark, so a test that expects light fails instead of crashing.
bool Lit(MeshRenderer* r, int index) {
    Material* m = r ? r->material(index) : nullptr;
    return m && m->IsKeywordEnabled("_EMISSION");
}

// The lamps of one signal mesh as a word: "L" left lit, "R" right lit, "LR" both, "-" dark.
std::string Lamps(SetasConfig& s) {
    std::string out;
    if (Lit(s.mr.get(), s.setaEsquerdaIndex)) out += 'L';
    if (Lit(s.mr.get(), s.setaDireitaIndex)) out += 'R';
    return out.empty() ? "-" : out;
}

// The named child and its SetasConfig must exist, since both lookups are dereferenced directly.
SetasConfig& Mesh(MotoController& moto, const char* name) {
    return *moto.transform().Find(name)->sceneObject().GetComponent<SetasConfig>();
}

// One dark brake lamp makes the whole answer false. An empty list is false too, so a vehicle
// without brake lamps cannot pass as lit.
bool BrakeLit(PiscaAlertaSetasSystem& s) {
    for (Traseira& t : s.TraseiraMesh)
        if (!Lit(t.mesh.get(), t.luzDeFreioIndex)) return false;
    return !s.TraseiraMesh.empty();
}

// Holds references into the ride, which must outlive it. The finder sits on the vehicle's control
// panel, so this works for the owner's vehicle and not for a remote copy, which has no panel.
struct Signals {
    explicit Signals(Ride& r)
        : ride(r), system(*r.moto().GetComponent<PiscaAlertaSetasSystem>()),
          finder(*r.moto().GetComponentInChildren<SetasFinder>()) {}
    Ride& ride;
    PiscaAlertaSetasSystem& system;
    SetasFinder& finder;
    // A click on the panel's button, as a finger would.
    void Press(const Ref<Button>& b) { b->onClick.Invoke(); }
    void Left() { Press(finder.setaEsquerdaBtn); }
    void Right() { Press(finder.setaDireitaBtn); }
    void Hazard() { Press(finder.piscaAlertaBtn); }
    SetasConfig& front() { return Mesh(ride.moto(), "SetaDianteira"); }
    SetasConfig& rear() { return Mesh(ride.moto(), "SetaTraseira"); }
    /// Seconds (frames of 1/60 s) until the front lamps read `word`; -1 when not within `limit`.
    double Until(const std::string& word, double limit = 1.5) {
        // The word is tested before a frame is run, so lamps that already match give 0. Since the
        // call returns on the frame of a change, the next call measures the following phase from
        // its start: 24 frames of 1/60 s for a phase of 0.4 s. The default limit is longer than a
        // full 0.8 s period.
        double t = 0;
        while (t < limit) {
            if (Lamps(front()) == word) return t;
            ride.Run(1.0 / 60);
            t += 1.0 / 60;
        }
        return -1;
    }
};

using signalskit::kFrame;

}  // namespace

TEST(TurnSignals, ASquareWaveOfFourTenthsLitAndDark) {
    Ride r("StreetBike");
    Signals s(r);
    ASSERT_EQ(s.finder.systems.size(), 1u) << "the panel found the vehicle's signal system";
    EXPECT_EQ(Lamps(s.front()), "-");

    s.Left();
    EXPECT_TRUE(s.system.left.Value());
    EXPECT_EQ(Lamps(s.front()), "-") << "the lamps first light 0.4 s after the press";
    const double firstLit = s.Until("L");
    // Time is counted in whole frames, so a change may be seen one frame early or late; the tiny
    // extra covers rounding in the sum.
    EXPECT_NEAR(firstLit, 0.4, kFrame + 1e-6);
    EXPECT_EQ(Lamps(s.rear()), "L") << "every lamp mesh of the vehicle blinks together";
    EXPECT_EQ(s.system.SetaEsquerda->color.r, 255.0f) << "the owner's left icon blinks with it";
    const double dark = s.Until("-");
    EXPECT_NEAR(dark, 0.4, kFrame + 1e-6);
    EXPECT_EQ(s.system.SetaEsquerda->color, Color(1, 1, 1, 1));
    EXPECT_NEAR(s.Until("L"), 0.4, kFrame + 1e-6);

    // The second press turns it off, dark at once.
    s.Left();
    EXPECT_FALSE(s.system.left.Value());
    EXPECT_EQ(Lamps(s.front()), "-");
    // The press came just as the lamps lit. A blink still running would be dark from 0.4 s and lit
    // again from 0.8 to 1.2 s, so a look after 1.0 s would catch it.
    r.Run(1.0);
    EXPECT_EQ(Lamps(s.front()), "-");
    EXPECT_EQ(Lamps(s.rear()), "-");
}

TEST(TurnSignals, OneStateAtATime) {
    Ride r("StreetBike");
    Signals s(r);
    // The rows form one sequence, each starting from the state the row before left behind. A null
    // litWord marks a press that switches the signal off, such as the second "right" in a row.
    struct Case { const char* press; bool hazard, left, right; const char* litWord; };
    const Case cases[] = {
        {"left", false, true, false, "L"},
        {"hazard", true, false, false, "LR"},  // hazard replaces the left signal
        {"right", false, false, true, "R"},
        {"right", false, false, false, nullptr},
        {"hazard", true, false, false, "LR"},
        {"hazard", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        // Press while the lamps are lit, so switching over must darken them at once.
        if (s.system.left.Value() || s.system.right.Value() || s.system.piscaAlerta.Value()) {
            const std::string lit = s.system.piscaAlerta.Value() ? "LR" : s.system.left.Value() ? "L" : "R";
            ASSERT_GE(s.Until(lit), 0);
        }
        const std::string p = c.press;
        if (p == "left") s.Left();
        if (p == "right") s.Right();
        if (p == "hazard") s.Hazard();
        EXPECT_EQ(s.system.piscaAlerta.Value(), c.hazard) << p;
        EXPECT_EQ(s.system.left.Value(), c.left) << p;
        EXPECT_EQ(s.system.right.Value(), c.right) << p;
        EXPECT_EQ(Lamps(s.front()), "-") << "all dark at once after pressing " << p;
        if (c.litWord) {
            // The new signal starts its own cycle with a dark phase. Had it kept the old one's
            // phase, which had just turned lit, the lamps would light after 0.8 s instead of 0.4
            // s.
            EXPECT_NEAR(s.Until(c.litWord), 0.4, kFrame + 1e-6) << p;
        } else {
            r.Run(1.0);
            EXPECT_EQ(Lamps(s.front()), "-") << p;
        }
    }
    s.Hazard();
    ASSERT_GE(s.Until("LR"), 0);
    EXPECT_EQ(s.system.PiscaAlerta->color, Color(1, 0, 0, 1)) << "the hazard icon shows red while lit";
}

TEST(TurnSignals, ButtonsAreIgnoredWhileThrownOffAndABlinkGoesOn) {
    Ride r("StreetBike");
    Signals s(r);
    s.Right();
    ASSERT_GE(s.Until("R"), 0);
    auto* status = r.moto().GetComponent<MotoStatus>();
    ASSERT_NE(status, nullptr);
    // Sets the state directly, without a crash, so nothing else about the ride changes.
    status->dislodged = true;
    r.Run(0.1);
    // All three are tried because they would fail differently: left and hazard would replace the
    // running signal, and right would switch it off.
    s.Left();
    s.Hazard();
    s.Right();
    EXPECT_TRUE(s.system.right.Value()) << "the buttons do nothing while the rider is thrown off";
    EXPECT_FALSE(s.system.left.Value());
    EXPECT_FALSE(s.system.piscaAlerta.Value());
    EXPECT_GE(s.Until("R"), 0) << "the signal that was on keeps blinking";
    // Dark and then lit again shows that the blink really runs; a lamp stuck on would have passed
    // the check before.
    EXPECT_GE(s.Until("-"), 0);
    EXPECT_GE(s.Until("R"), 0);
}

TEST(TurnSignals, LampsOnAHiddenPieceAreSkippedAndJoinWhenShown) {
    Ride r("StreetBike");
    Signals s(r);
    SceneObject& rearPiece = s.rear().sceneObject();
    // The piece is hidden before the press, so it has no lit state left over from an earlier
    // blink.
    rearPiece.SetActive(false);
    s.Hazard();
    ASSERT_GE(s.Until("LR"), 0);
    EXPECT_EQ(Lamps(s.rear()), "-") << "a piece that is not shown is not switched";
    // Shown during the dark phase, the piece must still be dark; being shown does not light it,
    // the next blink step does.
    ASSERT_GE(s.Until("-"), 0);
    rearPiece.SetActive(true);
    EXPECT_EQ(Lamps(s.rear()), "-");
    ASSERT_GE(s.Until("LR"), 0);
    EXPECT_EQ(Lamps(s.rear()), "LR") << "shown again, it joins the blink at the next step";
}

// Every vehicle carries lamps: two signal meshes and a brake lamp that are found by the signal system.
TEST(TurnSignals, EveryVehicleTemplateCarriesItsLamps) {
    for (const char* v : signalskit::kVehicles) {
        // A fresh world per vehicle keeps the lookups from finding parts of the one before.
        World w(Quiet(v));
        SceneObject* o = signalskit::Build(w, v);
        ASSERT_NE(o, nullptr) << v;
        auto* system = o->GetComponent<PiscaAlertaSetasSystem>();
        ASSERT_NE(system, nullptr) << v;
        EXPECT_EQ(system->setasConfig.size(), 2u) << v;
        ASSERT_EQ(system->TraseiraMesh.size(), 1u) << v;
        EXPECT_TRUE(system->TraseiraMesh[0].mesh) << v;
        EXPECT_TRUE(system->SetaDireita && system->SetaEsquerda && system->PiscaAlerta) << v;
        auto* finder = o->GetComponentInChildren<SetasFinder>();
        ASSERT_NE(finder, nullptr) << v;
        EXPECT_TRUE(finder->setaEsquerdaBtn && finder->setaDireitaBtn && finder->piscaAlertaBtn) << v;
    }
}

TEST(BrakeLamps, FollowTheBrakeButtonOnEveryPeer) {
    Ride r("StreetBike");
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, r, "StreetBike"));
    PiscaAlertaSetasSystem* copy = signalskit::CopyOf<PiscaAlertaSetasSystem>(r, client);
    auto frames = [&](int n) { signalskit::Frames(r, client, n); };
    ASSERT_NE(copy, nullptr);
    // Both peers get a few frames to settle, so the dark readings below are not just the state
    // before the first update.
    frames(5);
    auto& mine = *r.moto().GetComponent<PiscaAlertaSetasSystem>();
    EXPECT_FALSE(BrakeLit(mine));
    EXPECT_FALSE(BrakeLit(*copy));

    r.Hold(r.Brake());
    // Ten frames leave time for the brake state to travel from the owner to the client's copy.
    frames(10);
    EXPECT_TRUE(BrakeLit(mine));
    EXPECT_TRUE(BrakeLit(*copy)) << "the other player sees the brake lamp";
    r.Release(r.Brake());
    frames(10);
    EXPECT_FALSE(BrakeLit(mine));
    EXPECT_FALSE(BrakeLit(*copy));

    // A signal replicates its state; the copy blinks from its own clock.
    Signals(r).Left();
    frames(40);
    EXPECT_TRUE(copy->left.Value());
    bool copyLit = false;
    // The copy's phase is not known here, so it is sampled each frame for a second. That is longer
    // than the 0.8 s period, so a lit phase falls inside wherever the blink stands.
    for (int i = 0; i < 60; ++i) {
        frames(1);
        auto* lamp = copy->setasConfig[0].get();
        copyLit = copyLit || Lamps(*lamp) == "L";
    }
    EXPECT_TRUE(copyLit);
    EXPECT_EQ(copy->sceneObject().transform().Find("Painel"), nullptr) << "a remote copy has no control panel";
}

namespace {
// Reads the siren as a word like the signal lamps: "1", "2", "-" for dark, or "12" if both were
// lit, which the alternation test would then reject.
struct Siren {
    explicit Siren(SirenSystem& s) : siren(s) {}
    SirenSystem& siren;
    std::string LampsWord() const {
        std::string out;
        if (Lit(siren.sirenMesh.get(), siren.siren1Index)) out += '1';
        if (Lit(siren.sirenMesh.get(), siren.siren2Index)) out += '2';
        return out.empty() ? "-" : out;
    }
    int SoundsPlaying() const {
        int n = 0;
        // Empty sound entries are skipped, and each playing one adds 1.
        for (auto& s : siren.sirenSounds) n += s && s->isPlaying();
        return n;
    }
};
}  // namespace

TEST(SirenLamps, AlternateWhileOnAndGoDarkAndSilentWhenOff) {
    Ride r("PoliceBike");
    auto* system = r.moto().GetComponent<SirenSystem>();
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->sirenBtn);
    ASSERT_EQ(system->sirenSounds.size(), 2u) << "two siren sounds";
    Siren s(*system);
    EXPECT_EQ(s.LampsWord(), "-");

    system->sirenBtn->onClick.Invoke();
    EXPECT_TRUE(system->sirenActive.Value());
    EXPECT_EQ(s.SoundsPlaying(), 1) << "one sound of the two plays";
    std::vector<std::pair<double, std::string>> changes;
    std::string last = s.LampsWord();
    double t = 0;
    // At 0.4 s per step the changes fall at 0.4, 0.8, 1.2, 1.6 and 2.0 s; the run ends shortly
    // after the last. Four are enough for the check below, which leaves room for frame rounding.
    r.Run(2.05, [&] {
        t += kFrame;
        if (s.LampsWord() != last) changes.push_back({t, last = s.LampsWord()});
        return true;
    });
    ASSERT_GE(changes.size(), 4u);
    EXPECT_EQ(changes[0].second, "1") << "lamp 1 lights first";
    EXPECT_NEAR(changes[0].first, 0.4, kFrame + 1e-6);
    for (size_t i = 1; i < changes.size(); ++i) {
        // Entry 0 is lamp 1, so odd entries are lamp 2 and even ones lamp 1. A moment with both
        // lamps lit or both dark would be recorded as an entry of its own and fail here.
        EXPECT_EQ(changes[i].second, i % 2 ? "2" : "1") << "the lamps take turns";
        EXPECT_NEAR(changes[i].first - changes[i - 1].first, 0.4, kFrame + 1e-6);
    }

    system->sirenBtn->onClick.Invoke();
    EXPECT_FALSE(system->sirenActive.Value());
    EXPECT_EQ(s.LampsWord(), "-") << "both lamps dark after the second press";
    EXPECT_EQ(s.SoundsPlaying(), 0) << "every sound stopped";
    // Once running, the siren has one of its lamps lit at any time, so a single look after a
    // second is enough to show that it stopped.
    r.Run(1.0);
    EXPECT_EQ(s.LampsWord(), "-");
}

// A copy made while the siren is already on flashes its lamps but plays nothing until the next change.
TEST(SirenLamps, ACopyThatStartsWhileOnFlashesWithoutSound) {
    Ride r("PoliceBike");
    auto* mine = r.moto().GetComponent<SirenSystem>();
    // Switched on before the client exists, so the copy starts with the siren already active and
    // sees no change of state.
    mine->StartStopSiren();
    r.Run(0.5);
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, r, "PoliceBike"));
    SirenSystem* copy = signalskit::CopyOf<SirenSystem>(r, client);
    auto frames = [&](int n) { signalskit::Frames(r, client, n); };
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->sirenActive.Value());
    EXPECT_EQ(copy->transform().Find("PainelSirene"), nullptr) << "the siren button is the owner's alone";
    Siren s(*copy);
    bool flashed = false;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        flashed = flashed || s.LampsWord() != "-";
        // Checked on each frame, because a sound that started and soon ended would be missed by
        // one check at the end.
        EXPECT_EQ(s.SoundsPlaying(), 0);
    }
    EXPECT_TRUE(flashed);
    // If the copy's call had worked it would have toggled the siren off, so the state still being
    // on shows it was ignored.
    copy->StartStopSiren();
    frames(1);
    EXPECT_TRUE(copy->sirenActive.Value()) << "only the owner switches the siren";

    // Off and on again gives the copy a real change to react to. The frames between the two calls
    // let the off state arrive by itself before the siren is switched on again.
    mine->StartStopSiren();
    frames(10);
    EXPECT_EQ(s.LampsWord(), "-");
    mine->StartStopSiren();
    frames(10);
    EXPECT_EQ(s.SoundsPlaying(), 1) << "after the next change the copy plays a sound of its own";
}
