#include "game/0Cenas/Delivery/DeliverySystem.h"

#include <charconv>
#include <cmath>

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Button.h"
#include "game/0Cenas/Delivery/DeliveryController.h"
#include "game/0Cenas/Delivery/DeliveryDistance.h"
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
}

std::string DeliverySystem::MoneyText(float amount) {
    // Cents rounded with halves to the even neighbour (the default floating-point rounding of nearbyint).
    const double cents = std::nearbyint(double(amount) * 100.0);
    const double value = cents / 100.0 + 0.0;  // + 0.0 turns −0 into 0
    char digits[64];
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
    if (button && button->activeSelf() != shown) button->SetActive(shown);
}

void DeliverySystem::OnFrame() {
    DeliveryController* local = DeliveryController::Instance.get(world()).get();
    if (!local) return;
    if (!firstTime) {
        Show(getPackageBtn, false);
        Show(deliverPackageBtn, false);
        RandomizeGetPackagePoint();
        firstTime = true;
    }
    if (local->isOnDelivery.Value())
        Show(deliverPackageBtn, deliver && deliver->distance < reach);
    else
        Show(getPackageBtn, getPackage && getPackage->distance < reach);
}

void DeliverySystem::DestroyMarker(engine::Ref<DeliveryDistance>& marker) {
    if (marker) world().Destroy(marker->sceneObject());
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
    if (!point) return nullptr;
    engine::SceneObject* marker = world().Instantiate(prefab, point->transform().position(), engine::Quaternion::Identity());
    DeliveryDistance* d = marker ? marker->GetComponent<DeliveryDistance>() : nullptr;
    // The button stays hidden until the marker has measured its real distance.
    if (d) d->distance = 100;
    return d;
}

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
    if (DeliveryController* local = DeliveryController::Instance.get(world()).get()) local->isOnDelivery = true;
}

void DeliverySystem::AddMoney() {
    moneyAmount += world().random().Range(min, max);
    world().prefs().SetFloat(PrefsKeys::Money, moneyAmount);
    ShowMoney();
}

void DeliverySystem::OnDestroy() {
    DestroyMarker(deliver);
    DestroyMarker(getPackage);
}
