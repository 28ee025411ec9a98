/*
 * Holds ad answers back for a real-time delay and then hands them to callers in a later frame.
 * Load asks the provider at once and queues the answer in pending_; OnInput counts the queue down
 * each frame and runs what is due. Results then go through Deliver, which calls them on the spot
 * or posts them to the World. Initialize completes through the same queue, and teardown empties
 * it.
 */
#include "engine/ads/Ads.h"

#include <stdexcept>

#include "engine/core/World.h"

namespace engine {

Ads::~Ads() = default;

Ads& Ads::Of(World& world) {
    if (auto* a = world.GetSystem<Ads>()) return *a;
    world.AddSystem(std::make_unique<Ads>(world));
    return *world.GetSystem<Ads>();
}

Ads& Ads::Current() {
    World* w = World::Current();
    if (!w) throw std::logic_error("the advertising layer was used while no World is running");
    return Of(*w);
}

void Ads::Initialize(std::function<void(const InitializationStatus&)> done) {
    Ads& ads = Current();
    ads.initialized_ = true;
    // The status is fixed here, so a provider set before the completion runs does not change what
    // done receives.
    InitializationStatus status{ads.provider_ ? ads.provider_->name() : std::string(), ads.provider_ != nullptr};
    // Completion always comes later, as from a real start-up, never inside the caller.
    ads.After(0, [&ads, status, done = std::move(done)] {
        if (done) ads.Deliver([status, done] { done(status); });
    });
}

void Ads::SetProvider(std::unique_ptr<AdProvider> provider) {
    // The old provider must let go of what it has on screen before the assignment destroys it.
    if (provider_) provider_->Detach();
    provider_ = std::move(provider);
}

// Failures found here keep the zero delay and take the same queue, so done never runs inside this
// call. done must be callable, since it is invoked unchecked.
void Ads::Load(AdFormat format, const std::string& unitId, std::function<void(const LoadAnswer&)> done) {
    LoadAnswer answer;
    if (unitId.empty()) {
        answer.error = AdError{1, "Invalid request: the ad unit id is empty.", "ads"};
    } else if (!provider_) {
        answer.error = AdError{2, "Ads are switched off: no ad provider is set up.", "ads"};
    } else {
        answer = provider_->Answer(format, unitId);
    }
    After(answer.delaySeconds, [this, answer, done = std::move(done)] { Deliver([answer, done] { done(answer); }); });
}

void Ads::Deliver(std::function<void()> fn) {
    if (mainThreadEvents_) world_.Post(std::move(fn));
    else fn();
}

void Ads::After(double seconds, std::function<void()> fn) { pending_.push_back({seconds, std::move(fn)}); }

void Ads::OnInput() {
    const double dt = world_.time().unscaledDeltaTime;
    // Ready entries run in the order they were queued; what they queue waits for the next frame.
    std::vector<Pending> due;
    // Due entries move out before any runs, because a callback may call After and grow pending_,
    // which would invalidate the iterator. A 0.5 s delay with 0.2 s frames leaves 0.3, 0.1, then
    // -0.1, so it runs in the third frame.
    for (auto it = pending_.begin(); it != pending_.end();) {
        it->remaining -= dt;
        if (it->remaining <= 0) {
            due.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& p : due) p.fn();
    if (provider_) provider_->Frame(float(dt));
}

void Ads::OnFocus(bool focused) {
    const AppState s = focused ? AppState::Foreground : AppState::Background;
    if (s == state_) return;
    state_ = s;
    // The captured s keeps a posted event tied to its own change, even if state_ has moved on
    // since.
    Deliver([this, s] { AppStateChanged.Invoke(s); });
}

void Ads::OnDestroyObjects() {
    // Waiting completions are dropped without being called.
    pending_.clear();
    if (provider_) provider_->Detach();
}

const char* AdFormatName(AdFormat f) {
    switch (f) {
        case AdFormat::Banner: return "banner";
        case AdFormat::Interstitial: return "interstitial";
        case AdFormat::AppOpen: return "app open";
        case AdFormat::Rewarded: return "rewarded";
    }
    return "?";
}

const char* AppStateName(AppState s) { return s == AppState::Foreground ? "Foreground" : "Background"; }

AdPosition AdPositionFromCode(int code) {
    // Codes 0 to 6 match the enumerators; -1 or 7 gives Bottom.
    return code >= 0 && code <= 6 ? static_cast<AdPosition>(code) : AdPosition::Bottom;
}

std::string AdError::ToString() const {
    return "Code: " + std::to_string(code) + ", Message: " + message + ", Domain: " + domain;
}

std::string ResponseInfo::ToString() const {
    return "{ResponseId: " + responseId + ", Provider: " + provider + ", Creative: " + creative + "}";
}

}  // namespace engine
