#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TemplateRef.h"
#include "engine/ui/Text.h"

class DeliveryDistance;

// The world scene's delivery jobs for the local player: a pick-up marker at one of the pick-up points; within
// 4 units a pick-up button; pressing it puts the bag on the vehicle and a delivery marker at one of the delivery
// points; within 4 units of that a deliver button pays a random amount and starts the next job. The money total
// is kept in the stored preferences ("Money"). Markers, buttons and money never cross the network.
class DeliverySystem : public engine::Component {
public:
    engine::TemplateRef getPackagePrefab;                 ///< the pick-up marker (a DeliveryDistance on its root)
    engine::TemplateRef deliverPackagePrefab;             ///< the delivery marker (a DeliveryDistance on its root)
    engine::Ref<engine::SceneObject> getPackageBtn;       ///< the pick-up button
    engine::Ref<engine::SceneObject> deliverPackageBtn;   ///< the deliver button
    engine::Ref<engine::Text> moneyText;                  ///< shows the money total
    std::vector<engine::Ref<engine::SceneObject>> getPoints;      ///< candidate pick-up positions; at least one
    std::vector<engine::Ref<engine::SceneObject>> deliverPoints;  ///< candidate delivery positions; at least one
    float min = 20;                                       ///< smallest payment
    float max = 50;                                       ///< largest payment
    engine::Ref<engine::Text> guideText;                  ///< optional: where the current marker lies from the rider
    float guideAheadAngle = 30;                           ///< degrees either side of the heading read as "à frente"
    float guideBehindAngle = 150;                         ///< degrees off the heading beyond which it reads "atrás"

    /// Distance (world units) under which a marker's button shows.
    static constexpr float reach = 4.0f;

    /// The pick-up button: the bag goes on, a delivery marker is placed.
    void RandomizeDeliverPackagePoint();
    /// A new pick-up marker (the job set-up, and the deliver button after the payment).
    void RandomizeGetPackagePoint();
    /// The payment: a random amount in [min, max] added to the total, stored and shown.
    void AddMoney();
    /// "R$ " and the amount rounded to cents (halves to even), shortest form, decimal comma, no grouping.
    static std::string MoneyText(float amount);
    float money() const { return moneyAmount; }
    /// The guide's words for a marker `toMarker` away from a rider heading along `forward` (world units, Y up):
    /// "Pacote: 230 m, à esquerda" (or "Entrega: …" while carrying a package).
    std::string GuideText(engine::Vector3 forward, engine::Vector3 toMarker, bool carrying) const;

    void OnStart() override;
    void OnFrame() override;
    void OnDestroy() override;

    static void Fields(engine::FieldList<DeliverySystem>& f);

private:
    void ShowMoney();
    void ShowGuide(bool carrying);
    void Show(const engine::Ref<engine::SceneObject>& button, bool shown);
    /// A marker at a point drawn from all of `points`; null when there is none to place.
    DeliveryDistance* Place(const engine::TemplateRef& prefab, const std::vector<engine::Ref<engine::SceneObject>>& points);
    void DestroyMarker(engine::Ref<DeliveryDistance>& marker);
    engine::Ref<DeliveryDistance> deliver;
    engine::Ref<DeliveryDistance> getPackage;
    bool firstTime = false;
    float moneyAmount = 0;
};
