#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/services/ServicesTypes.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

/// One fill range of the room entry's indicator: a fill value v selects it when min <= v <= max.
struct PlayersIndicator {
    float min = 0;
    float max = 0;
    std::string img;                       ///< picture (texture name) shown for this range
    engine::Color color = engine::Color::white();  ///< its tint

    static void Fields(engine::FieldList<PlayersIndicator>& f) {
        f("min", &PlayersIndicator::min);
        f("max", &PlayersIndicator::max);
        f("img", &PlayersIndicator::img);
        f("color", &PlayersIndicator::color);
    }
};

// One entry of the room list: the room's name, player count, version and fill indicator. A room of another
// version is tinted red and cannot be joined from here.
class ServerPanelManager : public engine::Component {
public:
    engine::Ref<engine::SceneObject> ServerName;    ///< shows the room name (text label on it)
    engine::Ref<engine::SceneObject> PlayerCount;   ///< shows players/capacity (text label on it)
    engine::Ref<engine::Text> Version;              ///< shows "v" + the room's version
    engine::Ref<engine::Image> Indicator;           ///< fill indicator picture
    std::vector<PlayersIndicator> Indicators;       ///< fill ranges, in order; the last match wins
    bool simulate = false;                          ///< preview the template with PlayerModifier
    float PlayerModifier = 0;                       ///< fill value while simulating
    engine::services::Lobby lobby;                  ///< the room shown; set right after the entry is made
    engine::Ref<engine::Button> JoinButton;         ///< the entry's own button (calls Join)

    void OnStart() override;
    void OnFrame() override;
    /// The entry's button: offers the room to the join confirmation when it runs this game's version.
    void Join();

    /// The room's public "VERSION" value ("" when it has none).
    static std::string VersionOf(const engine::services::Lobby& lobby);
    /// A dotted version read as one number once the dots are removed ("1.2.3" → 123); false when it is not one.
    static bool VersionNumber(const std::string& version, long long& out);

    static void Fields(engine::FieldList<ServerPanelManager>& f);

private:
    void SelectIndicator(float v);
};
