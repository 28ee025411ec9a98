/*
 * Fills one room list entry from lobby, which must be set before OnStart because the labels, tint
 * and version check are worked out once there. A click then passes the room's id and name to the
 * join confirmation found through MultiplayerManager. While simulate is on, OnFrame overwrites the
 * count and indicator every frame.
 */
#include "ServerPanelManager.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "JoinBtn.h"
#include "MultiplayerManager.h"
#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Button.h"
#include "game/Outros Scripts/PrefsKeys.h"

void ServerPanelManager::Fields(engine::FieldList<ServerPanelManager>& f) {
    f("ServerName", &ServerPanelManager::ServerName);
    f("PlayerCount", &ServerPanelManager::PlayerCount);
    f("Version", &ServerPanelManager::Version);
    f("Indicator", &ServerPanelManager::Indicator);
    f("Indicators", &ServerPanelManager::Indicators);
    f("simulate", &ServerPanelManager::simulate);
    f("PlayerModifier", &ServerPanelManager::PlayerModifier);
    f("JoinButton", &ServerPanelManager::JoinButton);
}

namespace {
void SetLabel(const engine::Ref<engine::SceneObject>& holder, std::string text) {
    if (engine::SceneObject* o = holder.get())
        if (auto* label = o->GetComponentInChildren<engine::Text>(true)) label->text = std::move(text);
}

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string ServerPanelManager::VersionOf(const engine::services::Lobby& lobby) {
    auto it = lobby.Data.find("VERSION");
    return it == lobby.Data.end() ? std::string() : it->second.Value;
}

bool ServerPanelManager::VersionNumber(const std::string& version, long long& out) {
    std::string digits;
    for (char c : version)
        if (c != '.') digits += c;
    if (digits.empty()) return false;
    // Without this check strtoll would stop at the first letter and read "1.2b" as 12.
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // strtoll sets errno on overflow but never clears it, so an old error would make a good number
    // look too large.
    errno = 0;
    out = std::strtoll(digits.c_str(), nullptr, 10);
    return errno == 0;
}

void ServerPanelManager::SelectIndicator(float v) {
    engine::Image* indicator = Indicator.get();
    if (!indicator) return;
    // There is no early exit: with ranges 0 to 0.5 and 0.5 to 1, a fill of 0.5 ends on the second.
    // A value in no range keeps the current picture.
    for (const PlayersIndicator& i : Indicators) {
        if (i.min <= v && v <= i.max) {
            indicator->texture = i.img;
            indicator->color = i.color;
        }
    }
}

void ServerPanelManager::OnStart() {
    if (auto* b = JoinButton.get()) b->onClick.AddListener([this] { Join(); });
    const std::string mine = engine::Application::version();
    const std::string theirs = VersionOf(lobby);
    SetLabel(ServerName, lobby.Name);
    const int players = static_cast<int>(lobby.Players.size());
    SetLabel(PlayerCount, std::to_string(players) + "/" + std::to_string(lobby.MaxPlayers));
    if (auto* v = Version.get()) v->text = "v" + theirs;
    if (theirs != mine)
        if (auto* image = GetComponent<engine::Image>()) image->color = engine::Color{1, 0, 0, 1};
    // The casts avoid integer division, so 3 of 4 players gives 0.75; a capacity of 0 gives 0
    // rather than a division by zero.
    const float fill = lobby.MaxPlayers > 0 ? static_cast<float>(players) / static_cast<float>(lobby.MaxPlayers) : 0.0f;
    world().log().Info(std::to_string(fill));
    SelectIndicator(fill);
    if (Lower(theirs) == "dev" || Lower(mine) == "dev") return;
    long long mineNumber = 0, theirNumber = 0;
    if (!VersionNumber(mine, mineNumber) || !VersionNumber(theirs, theirNumber)) return;
    // Reached only when both versions are numeric: 1.2.3 here against 1.2.4 there compares 123
    // with 124 and stores the message.
    if (mineNumber < theirNumber) world().prefs().SetInt(PrefsKeys::message, 1);
}

void ServerPanelManager::OnFrame() {
    if (!simulate) return;
    const int max = lobby.MaxPlayers;
    SetLabel(PlayerCount, std::to_string(max * max) + "/" + std::to_string(max));
    SelectIndicator(PlayerModifier);
}

void ServerPanelManager::Join() {
    // Compares the exact text, not the number: "1.2.3" and "1.23" both read as 123 yet do not
    // match here.
    if (VersionOf(lobby) != engine::Application::version()) return;
    auto* manager = world().FindObjectOfType<MultiplayerManager>(true);
    JoinBtn* confirm = manager ? manager->joinBtn.get() : nullptr;
    if (!confirm) return;
    confirm->Offer(lobby.Id, lobby.Name);
}

ENGINE_COMPONENT(ServerPanelManager);
