/*
 * Runs the local player's delivery loop, which swaps between a pick-up phase and a delivery phase.
 * The replicated isOnDelivery flag of the local DeliveryController says which phase holds, and the
 * frame update reads it to choose the button and the marker the guide points at. Clicking a button
 * moves to the other phase: the old marker is destroyed, a new one is placed at a random point and
 * the flag is flipped. Each marker measures its own distance, which is compared with reach to show
 * either the button or the guide.
 */
#include "game/0Cenas/Delivery/DeliverySystem.h"

#include <charconv>
#include <cmath>

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Delivery/DeliveryController.h"
#include "game/0Cenas/Delivery/DeliveryDistance.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Outros Scripts/PrefsKeys.h"

ENGINE_COMPONENT(DeliverySystem);

void DeliverySystem::Fields(engine::FieldList<DeliverySystem>& f) {
    f("getPackagePrefab", &DeliverySystem::getPackagePrefab);
    f("deliverPackagePrefab", &DeliverySystem::deliverPackagePrefab);
    f("getPackageBtn", &DeliverySystem::getPackageBtn);
    f("deliverPackageBtn", &DeliverySystem::deliverPackageBtn);
    f("moneyText", &DeliverySystem::moneyText);
    f("getPoints", &DeliverySystem::getPoints);
    f("deliverPoints", &DeliverySystem::deliverPoints);
    f("min", &DeliverySystem::min);
    f("max", &DeliverySystem::max);
    f("guideText", &DeliverySystem::guideText);
    f("guideAheadAngle", &DeliverySystem::guideAheadAngle);
    f("guideBehindAngle", &DeliverySystem::guideBehindAngle);
}

std::string DeliverySystem::MoneyText(float amount) {
    // Cents rounded with halves to the even neighbour (the default floating-point rounding of nearbyint).
    const double cents = std::nearbyint(double(amount) * 100.0);
    const double value = cents / 100.0 + 0.0;  // + 0.0 turns −0 into 0
    char digits[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same value,
    // so 20 gives "R$ 20" and 12.5 gives "R$ 12,5". Even the largest float has 39 digits before
    // the point, which fits the buffer.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(digits, end) : std::string("0");
    for (char& c : text)
        if (c == '.') c = ',';
    return "R$ " + text;
}

void DeliverySystem::OnStart() {
    moneyAmount = world().prefs().GetFloat(PrefsKeys::Money, PrefsKeys::MoneyDefault);
    if (!std::isfinite(moneyAmount)) {
        // Payments could never bring an unreadable total back to a number.
        world().log().Error("DeliverySystem: the stored money is not a number; starting from 0");
        moneyAmount = 0;
    }
    ShowMoney();
    if (auto* b = getPackageBtn ? getPackageBtn->GetComponent<engine::Button>() : nullptr)
        b->onClick.AddListener([this] { RandomizeDeliverPackagePoint(); });
    if (auto* b = deliverPackageBtn ? deliverPackageBtn->GetComponent<engine::Button>() : nullptr)
        b->onClick.AddListener([this] {
            AddMoney();
            RandomizeGetPackagePoint();
        });
}

void DeliverySystem::ShowMoney() {
    if (moneyText) moneyText->text = MoneyText(moneyAmount);
}

void DeliverySystem::Show(const engine::Ref<engine::SceneObject>& button, bool shown) {
    // Called every frame, so SetActive runs only when the state really changes.
    if (button && button->activeSelf() != shown) button->SetActive(shown);
}

void DeliverySystem::OnFrame() {
    DeliveryController* local = DeliveryController::Instance.get(world()).get();
    // The first job waits for the local controller, because setting it up also clears that
    // controller's flag.
    if (!local) return;
    if (!firstTime) {
        Show(getPackageBtn, false);
        Show(deliverPackageBtn, false);
        RandomizeGetPackagePoint();
        firstTime = true;
    }
    // Only the current phase's button is refreshed here; the other one stays hidden because the
    // phase change hid it.
    if (local->isOnDelivery.Value())
        Show(deliverPackageBtn, deliver && deliver->distance < reach);
    else
        Show(getPackageBtn, getPackage && getPackage->distance < reach);
    ShowGuide(local->isOnDelivery.Value());
}

std::string DeliverySystem::GuideText(engine::Vector3 forward, engine::Vector3 toMarker, bool carrying) const {
    // Bearing on the ground: positive to the rider's right (left-handed, Y up: right of +Z is +X).
    const float ahead = forward.x * toMarker.x + forward.z * toMarker.z;
    const float side = forward.z * toMarker.x - forward.x * toMarker.z;
    // Only the ratio of the two matters, so forward need not have unit length. Heading (0, 0, 1)
    // with a marker at (10, 0, 10) gives ahead 10, side 10 and 45 degrees: between 30 and 150 and
    // positive, so "Pacote: 14 m, à direita".
    const float bearing = std::atan2(side, ahead) * 57.29578f;
    const char* where = std::abs(bearing) <= guideAheadAngle   ? "à frente"
                        : std::abs(bearing) >= guideBehindAngle ? "atrás"
                        : bearing > 0                           ? "à direita"
                                                                : "à esquerda";
    const long metres = std::lround(std::sqrt(toMarker.x * toMarker.x + toMarker.z * toMarker.z));
    return std::string(carrying ? "Entrega: " : "Pacote: ") + std::to_string(metres) + " m, " + where;
}

void DeliverySystem::ShowGuide(bool carrying) {
    engine::Text* guide = guideText.get();
    if (!guide) return;
    // The markers stand far off among the buildings: the guide says which way to ride until the button shows.
    const DeliveryDistance* marker = (carrying ? deliver : getPackage).get();
    MotoController* rider = MotoController::Owner.get(world()).get();
    // The exact opposite of the button's test, so at a distance of 4 the guide still shows and
    // just below it the button takes over.
    const bool shown = marker && rider && marker->distance >= reach;
    if (guide->sceneObject().activeSelf() != shown) guide->sceneObject().SetActive(shown);
    if (shown)
        guide->text = GuideText(rider->transform().forward(),
                                marker->transform().position() - rider->transform().position(), carrying);
}

void DeliverySystem::DestroyMarker(engine::Ref<DeliveryDistance>& marker) {
    if (marker) world().Destroy(marker->sceneObject());
    // Emptied at once, so the null checks in the frame update stop using the destroyed marker.
    marker = nullptr;
}

DeliveryDistance* DeliverySystem::Place(const engine::TemplateRef& prefab,
                                        const std::vector<engine::Ref<engine::SceneObject>>& points) {
    if (points.empty() || !prefab) {
        world().log().Error("DeliverySystem on '" + name() + "' has no marker template or no points to place it at");
        return nullptr;
    }
    // Every point can be drawn, the last one included.
    const engine::SceneObject* point = points[size_t(world().random().Range(0, int(points.size())))].get();
    // With null returned the phase has no marker, and both its button and the guide stay hidden.
    if (!point) return nullptr;
    engine::SceneObject* marker = world().Instantiate(prefab, point->transform().position(), engine::Quaternion::Identity());
    DeliveryDistance* d = marker ? marker->GetComponent<DeliveryDistance>() : nullptr;
    // The button stays hidden until the marker has measured its real distance.
    if (d) d->distance = 100;
    return d;
}

// Expects the previous pick-up marker to be gone already, as it is after a pick-up: only the
// delivery marker is destroyed here, and the reference to the other is overwritten.
void DeliverySystem::RandomizeGetPackagePoint() {
    Show(deliverPackageBtn, false);
    DestroyMarker(deliver);
    getPackage = Place(getPackagePrefab, getPoints);
    if (DeliveryController* local = DeliveryController::Instance.get(world()).get()) local->isOnDelivery = false;
}

void DeliverySystem::RandomizeDeliverPackagePoint() {
    Show(getPackageBtn, false);
    DestroyMarker(getPackage);
    deliver = Place(deliverPackagePrefab, deliverPoints);
    // The flag's change callback in DeliveryController shows the bag.
    if (DeliveryController* local = DeliveryController::Instance.get(world()).get()) local->isOnDelivery = true;
}

void DeliverySystem::AddMoney() {
    // The total keeps its fractions of a cent; rounding happens only in the displayed text.
    moneyAmount += world().random().Range(min, max);
    world().prefs().SetFloat(PrefsKeys::Money, moneyAmount);
    ShowMoney();
}

void DeliverySystem::OnDestroy() {
    // Markers are placed in the world without a parent, so they have to be removed explicitly.
    DestroyMarker(deliver);
    DestroyMarker(getPackage);
}
