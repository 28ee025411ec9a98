#pragma once
#include <cstdint>
#include <string>

#include "engine/ui/UiEvent.h"

namespace engine {

/// A list of listeners an ad calls when something happens to it.
template <class... Args>
using AdEvent = UiEvent<Args...>;

/// The kinds of ad the layer serves.
enum class AdFormat { Banner, Interstitial, AppOpen, Rewarded };
const char* AdFormatName(AdFormat f);

/// A plain ad request: no targeting, no consent options.
struct AdRequest {};

/// Why a load or a show failed.
struct AdError {
    int code = 0;             ///< provider's reason code
    std::string message;      ///< English, for the log
    std::string domain;       ///< who reported it ("house", "scripted", "ads")
    /// "Code: 3, Message: No fill., Domain: house"
    std::string ToString() const;
};

/// What the provider says about a served ad.
struct ResponseInfo {
    std::string responseId;   ///< unique per served ad
    std::string provider;     ///< name of the provider that filled it
    std::string creative;     ///< which creative was served
    std::string ToString() const;
};

/// Revenue reported for an ad, in micro-units of the currency.
struct AdValue {
    int64_t valueMicros = 0;
    std::string currencyCode = "BRL";
    int precision = 0;        ///< 0 unknown, 1 estimated, 2 publisher provided, 3 precise
};

/// What a rewarded ad grants when watched to the end.
struct Reward {
    std::string type;
    double amount = 0;
};

/// A banner's size in density-independent pixels (canvas units here).
struct AdSize {
    int width = 320, height = 50;
    /// The standard 320×50 banner.
    static constexpr AdSize Banner() { return {320, 50}; }
};

/// Where a banner sits on the screen (the position code stored in scenes and settings).
enum class AdPosition { Top = 0, Bottom = 1, TopLeft = 2, TopRight = 3, BottomLeft = 4, BottomRight = 5, Center = 6 };
/// The position for a stored code; an unknown code falls back to Bottom.
AdPosition AdPositionFromCode(int code);

/// Whether the application is in front of the player.
enum class AppState { Foreground, Background };
const char* AppStateName(AppState s);

}  // namespace engine
