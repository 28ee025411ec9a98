// The workshop: the enter button, holding the vehicle, hiding riders who are inside, the category and piece
// lists with their camera values, colour slots and when colours reach the other players.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "engine/net/ColorIndex.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/TextureLibrary.h"
#include "engine/render/VirtualCamera.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/Category.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/CategoryHolder.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/DragCamera.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaColorPickerController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaDropdownController.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaMenu.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaSystem.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/PieceHolder.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/PieceThumbnail.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "tests/support/SignalsKit.h"

using namespace ridekit;

namespace {

// Twelve units along x from the origin, where the vehicle spawns, so the workshop and the vehicle
// start apart.
const Vector3 kGarage{12, 0, 0};

// A local host riding a StreetBike on flat ground, with the game's camera rig and the workshop beside it.
struct Shop {
    // The cameras and the workshop are added through the setup callback of Ride, because the tests
    // reach the camera rig and the menu through the world that Ride owns.
    Ride r{"StreetBike", {0, 0, 0}, 0, [](World& w) {
               w.Instantiate("Cameras");
               w.Instantiate("Oficina", kGarage, Quaternion::Identity());
           }};
    World& w() { return r.w(); }
    // This accessor and those below look their object up at each call instead of keeping a
    // pointer, and dereference it directly, so the workshop content has to be in the world.
    OficinaSystem& system() { return *OficinaSystem::Instance.get(w()); }
    OficinaController& mine() { return *r.moto().GetComponent<OficinaController>(); }
    OficinaMenu& menu() { return *w().FindObjectOfType<OficinaMenu>(true); }
    Transform& spot() { return system().oficinaPlace->transform(); }
    // Calls the system directly rather than pressing the enter button, so a test can enter from
    // the spawn point without riding to the spot first.
    void Enter() { system().EnterOficina(true); r.Run(2.0 / 60); }
    // One press of the back control. From a piece list it returns to the categories; from the
    // category list it leaves the workshop.
    void Back() { system().EnterOficina(false); r.Run(1.0 / 60); }

    /// The labels of the buttons the menu shows.
    std::vector<std::string> Labels() {
        // Keeps the order of the menu's contents, which the tests compare too, and passes over
        // empty entries.
        std::vector<std::string> out;
        for (auto& b : menu().contents())
            if (b) out.push_back(b->GetComponentInChildren<Text>(true)->text);
        return out;
    }
    /// The shown button labelled `name`.
    SceneObject* Button(const std::string& name) {
        // The first match wins. A missing label records a failure and returns null, which
        // OpenCategory and ChoosePiece skip, so the test goes on to report its other results.
        for (auto& b : menu().contents())
            if (b && b->GetComponentInChildren<Text>(true)->text == name) return b.get();
        ADD_FAILURE() << "no button " << name;
        return nullptr;
    }
    /// Presses the category button labelled `name`.
    void OpenCategory(const std::string& name) {
        // Runs the button's handler directly and then one frame, so the world has taken up the
        // change before the caller reads the menu.
        if (SceneObject* b = Button(name)) b->GetComponent<CategoryHolder>()->GetPieces();
        r.Run(1.0 / 60);
    }
    /// Presses the piece button labelled `name`.
    void ChoosePiece(const std::string& name) {
        if (SceneObject* b = Button(name)) b->GetComponent<PieceHolder>()->SetPiece();
        r.Run(1.0 / 60);
    }
    // The search includes inactive objects, because the colour selector is hidden for a piece
    // without slots while its options are still read.
    Dropdown& slots() { return *w().FindObjectOfType<Dropdown>(true); }
    ColorPicker& picker() { return *w().FindObjectOfType<ColorPicker>(true); }
};

// The path is category and piece, such as "Escapamento/Esportivo", below the vehicle's "Pecas"
// child. The object must exist and carry a ModPiece, as the result is a reference.
ModPiece& Piece(MotoController& moto, const std::string& path) {
    Transform* t = moto.transform().Find("Pecas/" + path);
    EXPECT_NE(t, nullptr) << path;
    return *t->sceneObject().GetComponent<ModPiece>();
}

// Reads the child's own active flag, so the answer does not depend on whether a parent is hidden.
bool Shown(MotoController& moto, const char* child) { return moto.transform().Find(child)->sceneObject().activeSelf(); }

}  // namespace

TEST(Workshop, EnterButtonShowsOnlyStrictlyWithinThreeUnits) {
    Shop s;
    Transform& body = s.r.moto().transform();
    struct Case { float distance; bool inside, ragdoll, shown; };
    // The first three cases pin down the strict bound: 2.99 shows the button and 3.0 does not. The
    // last two stay well within reach, so only being inside or being a ragdoll can hide it.
    const Case cases[] = {{2.99f, false, false, true}, {3.0f, false, false, false}, {3.01f, false, false, false},
                          {0.5f, true, false, false},  {0.5f, false, true, false}};
    for (const Case& c : cases) {
        s.mine().isOnShop = c.inside;
        // The ragdoll state is set directly, with its second part empty, so the case needs no real
        // fall that would move the vehicle.
        s.r.moto().GetComponentInChildren<RagdollController>(true)->ragdollActive = RagdollValues{c.ragdoll, {}};
        // The spot straight along x from the vehicle, so the distance is exact.
        body.SetPosition({0, body.position().y, 0});
        const Vector3 at = body.position();
        // The spot takes the vehicle's own height, so the y difference is zero and the distance is
        // exactly the x offset.
        s.spot().SetPosition({c.distance, at.y, 0});
        ASSERT_NEAR(Vector3::Distance(s.spot().position(), at), c.distance, 1e-6);
        // A near comparison could not tell "less than" from "less than or equal", so the boundary
        // case first proves that the computed distance is 3.0 to the last bit.
        if (c.distance == 3.0f) {
            ASSERT_EQ(Vector3::Distance(s.spot().position(), at), 3.0f) << "exactly 3.0";
        }
        // The update is called directly instead of running a frame, because physics could move the
        // vehicle off the distance just set.
        s.system().OnFrame();
        EXPECT_EQ(s.system().enterOficinaBtn->activeSelf(), c.shown) << "distance " << c.distance << " inside "
                                                                      << c.inside << " ragdoll " << c.ragdoll;
    }
}

TEST(Workshop, InsideTheVehicleIsHeldAtTheSpotAndTheRidingControlsHidden) {
    Shop s;
    s.Enter();
    EXPECT_TRUE(s.mine().isOnShop.Value());
    // A flag kept for the world, separate from `isOnShop`, which belongs to the one vehicle.
    EXPECT_TRUE(OficinaController::isOnOficina.get(s.w()));
    EXPECT_FALSE(s.system().ControllerCanvas->activeSelf()) << "riding controls hidden";
    EXPECT_FALSE(Shown(s.r.moto(), "Painel")) << "the vehicle's own panel hidden";
    EXPECT_TRUE(s.system().oficinaCanvas->activeSelf());
    EXPECT_FALSE(s.r.moto().GetComponentInChildren<RagdollController>(true)->enabled());

    // Pushed and spun, it stays over the spot with the spot's heading; it may settle vertically.
    s.r.body().SetVelocity({4, 0, -3});
    s.r.body().SetAngularVelocity({0, 3, 0});
    // A full second makes a missing hold obvious: moving freely, the vehicle would travel 5 units
    // (the length of 4 and 3) and turn 3 radians, about 172 degrees.
    s.r.Run(1.0);
    const Vector3 p = s.r.moto().transform().position();
    EXPECT_NEAR(p.x, s.spot().position().x, 1e-3);
    EXPECT_NEAR(p.z, s.spot().position().z, 1e-3);
    EXPECT_NEAR(s.r.Yaw(), 90, 0.5) << "the spot faces +x";
    EXPECT_TRUE(s.r.Upright(10));

    s.Back();  // from the category list: leave
    EXPECT_FALSE(s.mine().isOnShop.Value());
    EXPECT_TRUE(s.system().ControllerCanvas->activeSelf());
    EXPECT_TRUE(Shown(s.r.moto(), "Painel"));
    EXPECT_FALSE(s.system().oficinaCanvas->activeSelf());
    EXPECT_TRUE(s.r.moto().GetComponentInChildren<RagdollController>(true)->enabled());
}

TEST(Workshop, BackFromAPieceListTakesTwoPressesAndRestoresTheCameraExactly) {
    Shop s;
    s.Enter();
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"Escapamento", "Carenagem", "Banco", "Retrovisores"}));
    OrbitRig* rig = OficinaController::CMFreelook.get(s.w()).get();
    SceneObject* pivot = OficinaController::pivoCamera.get(s.w()).get();
    ASSERT_NE(rig, nullptr);
    ASSERT_NE(pivot, nullptr);
    EXPECT_EQ(pivot->name, "PivoCamera");
    // The pivot's position and the middle orbit are copied by value before a category is opened,
    // since opening one changes both in place.
    const Vector3 pivotAt = pivot->transform().localPosition();
    const Orbit middle = rig->orbits[1];

    s.OpenCategory("Escapamento");
    EXPECT_TRUE(s.menu().onPieces);
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"Original", "Esportivo", "Duplo"}));
    Category& exhaust = *s.r.moto().transform().Find("Pecas/Escapamento")->sceneObject().GetComponent<Category>();
    // Compared in world space, as the category's pivot point and the camera pivot need not share a
    // parent. The return is later checked on the local position, without tolerance, so the saved
    // numbers must be put back unchanged.
    EXPECT_LT(Vector3::Distance(pivot->transform().position(), exhaust.pivoPosition->transform().position()), 0.05f);
    // Radius and height of the middle orbit come from the opened category, so each category can
    // frame its part differently.
    EXPECT_EQ(rig->orbits[1].radius, exhaust.radius);
    EXPECT_EQ(rig->orbits[1].height, exhaust.height);

    s.Back();
    EXPECT_TRUE(s.mine().isOnShop.Value()) << "the first press returns to the categories";
    EXPECT_FALSE(s.menu().onPieces);
    EXPECT_EQ(s.Labels().size(), 4u);
    EXPECT_EQ(pivot->transform().localPosition().x, pivotAt.x);
    EXPECT_EQ(pivot->transform().localPosition().y, pivotAt.y);
    EXPECT_EQ(pivot->transform().localPosition().z, pivotAt.z);
    EXPECT_EQ(rig->orbits[1].radius, middle.radius);
    EXPECT_EQ(rig->orbits[1].height, middle.height);

    // Leaves from a second category with no frame between the two presses, so neither the step
    // back nor the camera's return may depend on a later update.
    s.OpenCategory("Banco");
    s.system().EnterOficina(false);
    s.system().EnterOficina(false);
    EXPECT_FALSE(s.mine().isOnShop.Value()) << "the second press leaves";
    EXPECT_EQ(rig->orbits[1].radius, middle.radius);
    EXPECT_EQ(pivot->transform().localPosition().y, pivotAt.y);
}

TEST(Workshop, SlotsOfAPieceDriveTheDropdownAndThePicker) {
    Shop s;
    s.Enter();
    struct Case { const char* category; const char* piece; std::vector<std::string> slots; };
    // The cases cover two slots, the second slot alone, no slot and the first slot alone, so the
    // first option in the list is not always "Primary".
    const Case cases[] = {
        {"Escapamento", "Esportivo", {"Primary", "Secondary"}},
        {"Escapamento", "Duplo", {"Secondary"}},
        {"Carenagem", "Nenhuma", {}},
        {"Banco", "Original", {"Primary"}},
    };
    for (const Case& c : cases) {
        s.OpenCategory(c.category);
        s.ChoosePiece(c.piece);
        EXPECT_EQ(s.slots().options, c.slots) << c.piece;
        // A piece without slots hides the whole selector, and its empty option list must replace
        // the options of the piece before it.
        EXPECT_EQ(s.menu().ColorSelector->activeSelf(), !c.slots.empty()) << c.piece;
        ModPiece& p = Piece(s.r.moto(), std::string(c.category) + "/" + c.piece);
        EXPECT_TRUE(p.sceneObject().activeSelf()) << c.piece << " shown";
        if (!c.slots.empty()) {
            // The picker has to show the colour of the slot listed first. For "Duplo" that is the
            // secondary material, because its list starts there.
            const MaterialWithName& slot = c.slots[0] == "Primary" ? p.PrimaryColor : p.SecondaryColor;
            ASSERT_NE(slot.material, nullptr);
            EXPECT_EQ(s.picker().color(), slot.material->color) << c.piece;
        }
        // One press only returns to the category list, where the next round finds its button; the
        // rider stays inside.
        s.Back();
    }
}

TEST(Workshop, DropdownSwitchMovesThePickerAndLaterEditsGoToThatSlot) {
    Shop s;
    s.Enter();
    s.OpenCategory("Escapamento");
    s.ChoosePiece("Esportivo");
    ModPiece& p = Piece(s.r.moto(), "Escapamento/Esportivo");
    // The value is an index into the options, here "Primary" and "Secondary", so 1 selects the
    // secondary slot.
    s.slots().SetValue(1);
    EXPECT_EQ(s.picker().color(), p.SecondaryColor.material->color);
    const Color green(0.1f, 0.8f, 0.2f, 1);
    // A copy from before the edit, to prove that the picker writes to the selected slot alone.
    const Color before = p.PrimaryColor.material->color;
    s.picker().SetColor(green);
    EXPECT_EQ(p.SecondaryColor.material->color, green);
    EXPECT_EQ(p.PrimaryColor.material->color, before);
    // The material colour and the replicated value are separate states. An edit changes the
    // owner's material at once, while the value for the others waits for the next choice of a
    // piece.
    EXPECT_FALSE(p.secondary.Value() == green) << "not replicated until published";
}

TEST(Workshop, SubCategoriesComeAndGoWithTheirPiece) {
    Shop s;
    s.Enter();
    s.OpenCategory("Carenagem");
    s.ChoosePiece("Touring");
    // The piece list is still on screen after a choice, so a step back is needed before the
    // categories can be read.
    s.Back();
    // The category that comes with the fairing stands directly after its parent, not at the end of
    // the list.
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"Escapamento", "Carenagem", "Para-brisa", "Banco", "Retrovisores"}));
    s.OpenCategory("Para-brisa");
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"Baixo", "Alto"}));
    s.Back();
    s.OpenCategory("Carenagem");
    s.ChoosePiece("Esportiva");
    s.Back();
    // Choosing a fairing without a windscreen removes the sub-category again, which brings back
    // the original four entries in their order.
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"Escapamento", "Carenagem", "Banco", "Retrovisores"}));
}

TEST(Workshop, ColoursReachOtherPlayersOnTheNextChoiceEvenFromAnotherCategory) {
    Shop s;
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, s.r, "StreetBike"));
    // The component on the client's copy of the host's vehicle, so the checks below read what the
    // other player has.
    OficinaController* copy = signalskit::CopyOf<OficinaController>(s.r, client);
    ASSERT_NE(copy, nullptr);
    // Steps both worlds, since a change has to be sent by one and taken in by the other before it
    // can be checked.
    auto frames = [&](int n) { signalskit::Frames(s.r, client, n); };
    frames(10);
    auto copyPiece = [&](const std::string& path) {
        return copy->transform().Find("Pecas/" + path)->sceneObject().GetComponent<ModPiece>();
    };

    s.Enter();
    s.OpenCategory("Escapamento");
    s.ChoosePiece("Esportivo");
    const Color red(0.9f, 0.1f, 0.1f, 1);
    s.picker().SetColor(red);  // "Primary" is selected first
    // Ten frames leave time for replication. Without them, the check that the colour has not been
    // sent would pass simply because nothing could have arrived.
    frames(10);
    ModPiece& mine = Piece(s.r.moto(), "Escapamento/Esportivo");
    EXPECT_EQ(mine.PrimaryColor.material->color, red) << "the owner sees it at once";
    ModPiece* theirs = copyPiece("Escapamento/Esportivo");
    // The piece's own flag is on although the vehicle around it is hidden while its rider is
    // inside, so this says which piece is chosen, not that it is drawn.
    ASSERT_TRUE(theirs->sceneObject().activeSelf()) << "the chosen piece shows on the other peer";
    EXPECT_NE(theirs->primary.Value(), red) << "others see it only when published";

    s.Back();
    s.OpenCategory("Banco");
    // Choosing a seat publishes the exhaust's colour, so a pending edit must outlive the change of
    // category and the rebuilt menu.
    s.ChoosePiece("Esportivo");
    frames(10);
    EXPECT_EQ(mine.primary.Value(), red);
    EXPECT_EQ(theirs->primary.Value(), red);
    // Two presses: the first closes the seat list, the second leaves the workshop.
    s.Back();
    s.Back();  // the host's rider leaves: the other peer shows the vehicle with its new parts
    frames(10);
    // Becomes true only once the rider has left, because an object under a hidden parent is not
    // active in the hierarchy even when its own flag is set.
    ASSERT_TRUE(theirs->isActiveAndEnabled());
    ASSERT_NE(theirs->PrimaryColor.material, nullptr);
    EXPECT_EQ(theirs->PrimaryColor.material->color, red);
    EXPECT_TRUE(copyPiece("Banco/Esportivo")->sceneObject().activeSelf());
    EXPECT_FALSE(copyPiece("Banco/Original")->sceneObject().activeSelf());

    // A player who joins now sees the chosen pieces and the published colours.
    Peer late;
    ASSERT_TRUE(JoinAsClient(late, s.r, "StreetBike"));
    OficinaController* lateCopy = signalskit::CopyOf<OficinaController>(s.r, late);
    ASSERT_NE(lateCopy, nullptr);
    // Only the late player's world is stepped, so the host gets no further frame here in which to
    // send the pieces or colours.
    for (int i = 0; i < 5; ++i) late.w().RunFrame(signalskit::kFrame);
    ModPiece* lateExhaust = lateCopy->transform().Find("Pecas/Escapamento/Esportivo")->sceneObject().GetComponent<ModPiece>();
    EXPECT_TRUE(lateExhaust->sceneObject().activeSelf());
    ASSERT_NE(lateExhaust->PrimaryColor.material, nullptr);
    EXPECT_EQ(lateExhaust->PrimaryColor.material->color, red);
}

TEST(Workshop, RidersInsideAreHiddenFromOthersAndSeeNoOne) {
    Shop s;
    s.Enter();  // the host's rider is inside before anyone joins
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, s.r, "StreetBike"));
    OficinaController* hostCopy = signalskit::CopyOf<OficinaController>(s.r, client);
    ASSERT_NE(hostCopy, nullptr);
    auto frames = [&](int n) { signalskit::Frames(s.r, client, n); };
    frames(5);
    EXPECT_FALSE(hostCopy->transform().Find("Frame")->sceneObject().activeSelf()) << "a joiner does not see a rider inside";
    EXPECT_FALSE(hostCopy->GetComponent<Collider>()->enabled()) << "nor bumps into one";

    // The client's own vehicle, then its rider goes in and out while the host's rider is inside.
    NetworkedObject* theirs = s.r.host.net->SpawnTemplate("StreetBike", {6, 0, 0}, Quaternion::Identity(),
                                                          client.net->LocalClientId());
    ASSERT_NE(theirs, nullptr);
    // The new vehicle must have reached the client before the next lines, which look it up there
    // by its network id and use the result directly.
    frames(30);
    auto* remote = theirs->GetComponent<OficinaController>();  // the host's copy of the client's vehicle
    // The same vehicle in the client's world. The client owns it, so the inside flag is changed on
    // this side and read on the host through `remote`.
    auto* owned = client.net->FindObject(theirs->NetworkObjectId())->GetComponent<OficinaController>();
    ASSERT_TRUE(owned->IsOwner());
    // Reports what the host sees of the client's vehicle and, at each call, also checks that its
    // colliders agree with that.
    auto visible = [&] {
        // Nothing of a hidden rider is left to bump into: the frame's box on the vehicle object goes with it.
        const bool drawn = remote->transform().Find("Frame")->sceneObject().activeSelf();
        for (Collider* c : remote->sceneObject().GetComponents<Collider>())
            EXPECT_EQ(c->enabled(), drawn) << "the frame's box follows what is drawn";
        return drawn;
    };
    // The client's rider has not entered yet, so the host's rider being inside is what hides the
    // vehicle.
    EXPECT_FALSE(visible()) << "a rider inside sees no other vehicle";

    // The vehicle is drawn for the host only when neither rider is inside. In the first case the
    // client has already left when the host does; in the second it is still inside and the vehicle
    // stays hidden.
    struct Case { bool clientStaysInside; bool shownAfterHostLeaves; };
    for (Case c : {Case{false, true}, Case{true, false}}) {
        // Goes in even when the case has the client leave again, so that coming out while the host
        // is inside is covered too.
        owned->isOnShop = true;
        frames(5);
        if (!c.clientStaysInside) owned->isOnShop = false;
        frames(5);
        EXPECT_FALSE(visible()) << "hidden while the host's rider is inside";
        s.Back();  // the host leaves
        frames(5);
        EXPECT_EQ(visible(), c.shownAfterHostLeaves) << "client inside " << c.clientStaysInside;
        owned->isOnShop = false;
        frames(5);
        EXPECT_TRUE(visible());
        // Puts the host's rider back inside, which is the state the next case starts from.
        s.Enter();
        frames(5);
    }
}

TEST(Workshop, DragTurnsOnlyInTheMiddleThirdAndALiftedTouchStartsAfresh) {
    Shop s;
    s.Enter();
    OrbitRig* rig = OficinaController::CMFreelook.get(s.w()).get();
    ASSERT_NE(rig, nullptr);
    InputState& in = Input::Of(s.w());
    // At a width of 900 the middle third runs from x = 300 to 600, so 100 and 200 lie outside it
    // and 400 to 500 inside.
    in.SetScreenSize(900, 600);
    auto* drag = s.w().FindObjectOfType<DragCamera>(true);
    ASSERT_NE(drag, nullptr);
    // Calls the physics step by hand and runs no frames, so each touch position is seen by exactly
    // one step.
    auto step = [&] { drag->OnPhysicsStep(); };
    rig->xAxisValue = 0;
    in.TouchDown(1, {100, 300});  // the outer left third
    step();
    in.TouchMove(1, {200, 300});
    step();
    EXPECT_EQ(rig->xAxisValue, 0);
    // Movement outside the middle is not even remembered. Otherwise entering at 400 would turn the
    // camera by the distance from 200.
    EXPECT_FALSE(drag->lastX.has_value());
    in.TouchMove(1, {400, 300});  // into the middle: the first step only records
    step();
    EXPECT_EQ(rig->xAxisValue, 0);
    in.TouchMove(1, {450, 300});
    step();
    // From 400 to 450 is 50 pixels, and at 0.3 per pixel the axis moves by 15.
    EXPECT_FLOAT_EQ(rig->xAxisValue, 50 * 0.3f);
    in.TouchUp(1, {450, 300});
    // Ends the input frame by hand, as no world frame runs here to do it after the touch is
    // lifted.
    in.EndFrame();
    step();
    EXPECT_FALSE(drag->lastX.has_value()) << "a lifted touch clears the last position";
    in.TouchDown(2, {500, 300});
    step();
    // The new touch starts 50 pixels from where the old one ended. Had the last position been
    // kept, the axis would jump from 15 to 30.
    EXPECT_FLOAT_EQ(rig->xAxisValue, 50 * 0.3f) << "the first step of a new drag does not turn";
    in.TouchUp(2, {500, 300});
    in.EndFrame();
    s.Back();  // leave: the same rig is the riding camera, behind the vehicle again
    EXPECT_FALSE(s.mine().isOnShop.Value());
    // The drag had left the axis at 15, so leaving has to put the riding camera's heading back.
    EXPECT_EQ(rig->xAxisValue, OficinaController::realHeading.get(s.w()));
    EXPECT_EQ(rig->xAxisValue, 0) << "as the camera rig's content gives it";
}

TEST(ColorIndexValue, EqualByIndexAndTwelveBytesOnTheWire) {
    // Different colours with the same index are equal, and the next line shows the reverse: the
    // same colour with another index is not. A comparison therefore says nothing about the colour
    // itself.
    EXPECT_TRUE(ColorIndex(1, 0, 0, 3) == ColorIndex(0, 1, 0, 3));
    EXPECT_FALSE(ColorIndex(1, 0, 0, 3) == ColorIndex(1, 0, 0, 4));
    WireWriter w;
    ColorIndex(0.25f, 0.5f, 1.0f, 7).Write(w);
    // Three floats of four bytes each, for red, green and blue.
    ASSERT_EQ(w.size(), 12u);
    const std::vector<uint8_t> quarter = {0x00, 0x00, 0x80, 0x3e};  // 0.25f, little-endian
    // The first four bytes must be the red value, which fixes both the channel order and the byte
    // order for every peer.
    EXPECT_TRUE(std::equal(quarter.begin(), quarter.end(), w.bytes().begin()));
    ColorIndex read;
    WireReader r(w.bytes());
    ASSERT_TRUE(read.Read(r));
    EXPECT_EQ(read.r, 0.25f);
    EXPECT_EQ(read.g, 0.5f);
    EXPECT_EQ(read.b, 1.0f);
    EXPECT_EQ(read.index, 0) << "the index is not sent";
    // Reading into a value that already has an index replaces the colour and leaves the index
    // alone, so the receiver has to set the index itself.
    ColorIndex kept(0, 0, 0, 5);
    WireReader again(w.bytes());
    ASSERT_TRUE(kept.Read(again));
    EXPECT_EQ(kept.index, 5);
    // Eight bytes hold two of the three floats, so the read must report failure.
    WireReader shortRead(std::span<const uint8_t>(w.bytes().data(), 8));
    EXPECT_FALSE(ColorIndex().Read(shortRead));
}

TEST(Workshop, PieceButtonsShowAPictureDrawnFromEachPiece) {
    Shop s;
    s.Enter();
    struct Case { const char* category; const char* piece; bool drawn; };
    // Two pieces of one category allow their pictures to be compared at the end, and "Nenhuma"
    // stands for a choice that has nothing to draw.
    const Case cases[] = {{"Escapamento", "Original", true}, {"Escapamento", "Esportivo", true},
                          {"Carenagem", "Nenhuma", false}, {"Carenagem", "Touring", true}};
    std::vector<std::string> names;
    for (const Case& c : cases) {
        s.OpenCategory(c.category);
        SceneObject* button = s.Button(c.piece);
        ASSERT_NE(button, nullptr);
        // The picture is the button's second child; a changed button layout would break this
        // index.
        auto* image = button->transform().GetChild(1)->sceneObject().GetComponent<Image>();
        ASSERT_NE(image, nullptr);
        ASSERT_FALSE(image->texture.empty()) << c.piece;
        names.push_back(image->texture);
        auto picture = TextureLibrary::Get(image->texture);
        ASSERT_TRUE(picture.ok()) << picture.error;
        const Picture& p = *picture.value();
        ASSERT_EQ(p.width, PieceThumbnail::kSize);
        // Drawn pieces carry their own colour (lit, so darker or equal); an empty slot gets the grey sign.
        ModPiece& piece = Piece(s.r.moto(), std::string(c.category) + "/" + c.piece);
        // Takes the byte offset of a pixel and compares red, green and blue with the backdrop,
        // leaving alpha out.
        auto backdrop = [&](size_t i) { return std::equal(p.rgba.begin() + long(i), p.rgba.begin() + long(i) + 3, PieceThumbnail::kBackdrop); };
        int drawn = 0, clear = 0;
        // Four bytes make one pixel, so each pixel is counted once, as backdrop or as drawn.
        for (size_t i = 0; i < p.rgba.size(); i += 4) (backdrop(i) ? clear : drawn)++;
        // Both counts have a minimum, so an empty picture fails and so does one that is filled
        // from edge to edge.
        EXPECT_GT(drawn, 150) << c.piece << " is drawn";
        EXPECT_GT(clear, 600) << c.piece << " on the backdrop";
        if (c.drawn) {
            // The expected colour is read from the piece on the vehicle, so the test does not
            // depend on the content's actual colours.
            const Color colour = piece.GetComponent<MeshRenderer>()->materials[0].color;
            bool found = false;
            for (size_t i = 0; i < p.rgba.size() && !found; i += 4) {
                if (backdrop(i)) continue;
                // The shade is the pixel's red divided by the material's red; green and blue must
                // then fit the same shade. Material (0.8, 0.4, 0.2) with pixel (0.4, 0.2, 0.1)
                // gives 0.5 and matches. The lower limit on red avoids a division by zero, and
                // 1.01 leaves room for rounding to bytes.
                const float k = p.rgba[i] / 255.0f / std::max(colour.r, 1e-3f);
                found = k > 0.4f && k <= 1.01f && std::abs(p.rgba[i + 1] / 255.0f - colour.g * k) < 0.02f &&
                        std::abs(p.rgba[i + 2] / 255.0f - colour.b * k) < 0.02f;
            }
            // One matching pixel is enough, since light and edges give the other pixels different
            // shades.
            EXPECT_TRUE(found) << c.piece << " is drawn in its colour";
        } else {
            // With no mesh to render, the pixels counted as drawn above must come from the sign.
            EXPECT_EQ(piece.GetComponent<MeshRenderer>(), nullptr);
        }
        // Pictures are written only when the variable names a folder. The result of saving is
        // dropped on purpose, because these files are for viewing and must not decide the test.
        if (const char* dir = std::getenv("RL_TEST_SCREENSHOTS"))
            (void)RenderSystem::SavePng(p, std::string(dir) + "/piece-" + c.piece + ".png");
        s.Back();
    }
    // Entries 0 and 1 are two exhausts, so a name built from the category alone would give both
    // the same picture.
    EXPECT_NE(names[0], names[1]) << "each piece its own picture";
    // The copy on another vehicle of the same kind shares the picture; it is drawn once.
    EXPECT_TRUE(TextureLibrary::Has(names[0]));
}
