#pragma once
#include <vector>

#include "engine/core/Ref.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Image.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/SetasConfig.h"
#include "game/0Cenas/Motos/Systems/PiscaAlerta/Scripts/Traseira.h"

class MobileController0;
class MotoStatus;

// The vehicle's turn signals, hazard lights and brake lamps. The owner toggles the states; every copy blinks its
// own lamps from its own clock (a square wave of 0.4 s lit, 0.4 s dark), so no blink ever crosses the network.
class PiscaAlertaSetasSystem : public engine::NetworkedComponent {
public:
    std::vector<Traseira> TraseiraMesh;                  ///< rear meshes with a brake lamp
    engine::Ref<engine::Image> SetaDireita;              ///< right-signal icon on the owner's panel
    engine::Ref<engine::Image> SetaEsquerda;             ///< left-signal icon
    engine::Ref<engine::Image> PiscaAlerta;              ///< hazard icon
    std::vector<engine::Ref<SetasConfig>> setasConfig;   ///< turn-signal lamp meshes
    float frequency = 0.4f;                              ///< half-period of the blink (s); fixed
    engine::Ref<MobileController0> mb;                   ///< the owner's touch controls; set at start
    engine::Replicated<bool> piscaAlerta{this, "piscaAlerta", false};  ///< hazard lights on
    engine::Replicated<bool> left{this, "left", false};                ///< left signal on
    engine::Replicated<bool> right{this, "right", false};              ///< right signal on
    engine::Replicated<bool> luzDeFreio{this, "luzDeFreio", false};    ///< brake light on
    float time = 0;                                      ///< seconds since the last blink step
    bool Switch = true;                                  ///< the next blink step lights the lamps
    engine::Ref<MotoStatus> mt;                          ///< the vehicle's rider status

    /// The three toggles, on the owner's copy; ignored while the rider is thrown off.
    void ActivateSetaEsquerda();
    void ActivateSetaDireita();
    void ActivatePiscaAlerta();
    /// Switches "_EMISSION" of the renderer's material at index; does nothing for index −1.
    void EnableDisableEmission(bool enable, int index, engine::MeshRenderer* renderer);

    const char* TypeName() const override { return "PiscaAlertaSetasSystem"; }
    void OnStart() override;
    void OnFrame() override;

    static void Fields(engine::FieldList<PiscaAlertaSetasSystem>& f);

private:
    void OnChangeAny(bool last, bool curr);
    void OnLuzDeFreio(bool last, bool curr);
    /// Common part of the toggles: one state inverted, the other two cleared, blink restarted dark.
    void Toggle(engine::Replicated<bool>& chosen);
    /// Every icon white and every shown lamp dark.
    void Reset();
    /// One step of a blink: lights or darkens the given lamps and tints the given icons.
    void BlinkStep(bool lit, bool leftLamp, bool rightLamp);
    bool ThrownOff() const;
    void Tint(const engine::Ref<engine::Image>& icon, engine::Color c);
};
