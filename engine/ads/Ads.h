#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ads/AdProvider.h"
#include "engine/ads/AdTypes.h"
#include "engine/core/WorldSystem.h"

namespace engine {

class World;

/// What Initialize reports when it completes.
struct InitializationStatus {
    std::string provider;   ///< name of the provider that serves ads ("" when ads are switched off)
    bool ready = false;     ///< false when no provider is set up
};

/// The advertising layer of one World: the provider that serves ads, the start-up call, delivery of ad
/// events on the main thread, real-time delays of loads, and the app-state notifier (foreground and
/// background from the window's focus). Without a provider every load fails with a clear error, so the
/// game plays the same with ads switched off.
class Ads : public WorldSystem {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit Ads(World& world) : world_(world) {}
    ~Ads() override;

    /// The layer of a World (created on first use).
    static Ads& Of(World& world);
    /// The layer of the World running now.
    static Ads& Current();

    /// Raise ad events in the routine phase of the frame (never inside the call that caused them).
    static void SetRaiseAdEventsOnMainThread(bool on) { Current().mainThreadEvents_ = on; }
    /// Starts the layer; done runs on the main thread in a later frame. Calling it again is harmless.
    static void Initialize(std::function<void(const InitializationStatus&)> done);

    void SetProvider(std::unique_ptr<AdProvider> provider);
    AdProvider* provider() const { return provider_.get(); }
    bool initialized() const { return initialized_; }
    bool raiseOnMainThread() const { return mainThreadEvents_; }

    /// The wall clock ads measure their age with (replaceable for tests).
    std::chrono::system_clock::time_point Now() const { return clock_ ? clock_() : std::chrono::system_clock::now(); }
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    /// Foreground and background, raised when the window gains or loses focus (minimising loses it).
    AdEvent<AppState> AppStateChanged;
    AppState appState() const { return state_; }

    // Used by the ad types.
    /// Asks the provider and completes after its delay: (answer without error) or (error).
    void Load(AdFormat format, const std::string& unitId, std::function<void(const LoadAnswer&)> done);
    /// Runs fn now, or in the routine phase when main-thread events are on.
    void Deliver(std::function<void()> fn);
    /// Runs fn after that many real seconds, from the frame's input phase.
    void After(double seconds, std::function<void()> fn);
    World& world() const { return world_; }

    int order() const override { return 50; }
    void OnInput() override;
    void OnFocus(bool focused) override;
    void OnDestroyObjects() override;

private:
    struct Pending {
        double remaining;
        std::function<void()> fn;
    };
    World& world_;
    std::unique_ptr<AdProvider> provider_;
    std::vector<Pending> pending_;
    Clock clock_;
    AppState state_ = AppState::Foreground;
    bool mainThreadEvents_ = false;
    bool initialized_ = false;
};

}  // namespace engine
