#pragma once
// Shared by the sound, signal and delivery tests: every vehicle template built alone, and the owner's ride with a
// client peer that joined it, run together frame by frame.
#include "tests/support/RideKit.h"

namespace signalskit {

constexpr double kFrame = 1.0 / 60;

/// Every vehicle template of the game.
inline constexpr const char* kVehicles[] = {"StreetBike", "DirtBike", "Trike", "PoliceBike", "CityBike", "Bmx"};

/// The template `name` built in w (with the game content installed); null when it does not build.
inline engine::SceneObject* Build(engine::World& w, const char* name) {
    engine::Content::Install(w, ridekit::GameContent());
    const engine::Template* t = ridekit::GameContent()->FindTemplate(name);
    return t ? w.Instantiate(*t) : nullptr;
}

/// Runs the host's and the client's Worlds for n frames of 1/60 s.
inline void Frames(ridekit::Ride& r, ridekit::Peer& client, int n) {
    for (int i = 0; i < n; ++i) {
        r.now += kFrame;
        r.w().RunFrame(kFrame);
        client.w().RunFrame(kFrame);
    }
}

/// The client's copy of the ride's vehicle, its component T (found on the root or below); null when it does not
/// arrive within `limit` frames.
template <class T>
T* CopyOf(ridekit::Ride& r, ridekit::Peer& client, int limit = 300) {
    const uint64_t id = r.moto().NetworkObjectId();
    for (int i = 0; i < limit; ++i) {
        Frames(r, client, 1);
        if (auto* o = client.net->FindObject(id))
            if (T* t = o->template GetComponentInChildren<T>(true)) return t;
    }
    return nullptr;
}

}  // namespace signalskit
