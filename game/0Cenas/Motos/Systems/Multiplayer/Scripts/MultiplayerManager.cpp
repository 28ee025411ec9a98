#include "MultiplayerManager.h"

#include <cerrno>
#include <cstdlib>

#include "JoinBtn.h"
#include "ServerPanelManager.h"
#include "Utf16Text.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/services/ServicesClient.h"
#include "game/Outros Scripts/PrefsKeys.h"

using engine::services::QueryFilter;
using engine::services::QueryFilterField;
using engine::services::QueryFilterOp;
using engine::services::QueryOrder;
using engine::services::ServicesClient;

namespace {
constexpr int WorldScene = 2;
constexpr const char* Searching = "Procurando salas...";
constexpr const char* NoRooms = "Nenhuma sala encontrada.";
constexpr const char* Unreachable = "Não foi possível carregar as salas. Confira a sua conexão e toque em Atualizar.";
// How long the menu waits for the start-up scene's sign-in before it signs in itself.
constexpr float SignInWaitSeconds = 5.0f;
// Paging waits this long (real time) before it asks for the next page, so a fling does not fire a burst.
constexpr float PageDelaySeconds = 1.2f;
}  // namespace

void MultiplayerManager::Fields(engine::FieldList<MultiplayerManager>& f) {
    f("ContentParent", &MultiplayerManager::ContentParent);
    f("ServerPanelPrefab", &MultiplayerManager::ServerPanelPrefab);
    f("ServerName", &MultiplayerManager::ServerName);
    f("PlayerAmount", &MultiplayerManager::PlayerAmount);
    f("LobbyCode", &MultiplayerManager::LobbyCode);
    f("SearchBar", &MultiplayerManager::SearchBar);
    f("warning", &MultiplayerManager::warning);
    f("DesatualizadoMessage", &MultiplayerManager::DesatualizadoMessage);
    f("joinBtn", &MultiplayerManager::joinBtn);
    f("isPrivate", &MultiplayerManager::isPrivate);
    f("RefreshBtns", &MultiplayerManager::RefreshBtns);
    f("SearchInput", &MultiplayerManager::SearchInput);
    f("HostBtn", &MultiplayerManager::HostBtn);
    f("JoinCodeBtn", &MultiplayerManager::JoinCodeBtn);
    f("Scroll", &MultiplayerManager::Scroll);
    f("StatusText", &MultiplayerManager::StatusText);
}

std::string MultiplayerManager::TypedText(std::string_view label) {
    if (label.ends_with(Utf16Text::EndMark)) label.remove_suffix(Utf16Text::EndMark.size());
    return std::string(label);
}

bool MultiplayerManager::IsValidRoomName(std::string_view label) {
    // Counted with the end mark, so 1 to 11 typed characters pass.
    const std::u16string units = Utf16Text::Units(label);
    if (units.size() < 2 || units.size() > 12) return false;
    for (char16_t u : units) {
        if (u == 0x200B) return true;
        // The whole unit is compared: a character that merely shares the low byte of an allowed one is refused.
        if (u < 0x30 || u > 0x7A) return false;
    }
    return true;
}

void MultiplayerManager::OnStart() {
    for (auto& b : RefreshBtns)
        if (b) b->onClick.AddListener([this] { Refresh(); });
    if (auto* s = SearchInput.get()) s->onEndEdit.AddListener([this](const std::string&) { Refresh(); });
    if (auto* b = HostBtn.get()) b->onClick.AddListener([this] { Host(); });
    if (auto* b = JoinCodeBtn.get()) b->onClick.AddListener([this] { JoinWithCode(); });
    if (auto* s = Scroll.get()) s->onValueChanged.AddListener([this](engine::Vector2 v) { Continue(v.y); });
    SetStatus(Searching);
    StartRoutine(RemoveStaleMemberships());
}

void MultiplayerManager::OnFrame() {
    engine::Prefs& prefs = world().prefs();
    if (prefs.GetInt(PrefsKeys::message, PrefsKeys::messageDefault) == 1) {
        prefs.SetInt(PrefsKeys::message, 0);
        if (auto* m = DesatualizadoMessage.get()) m->SetActive(true);
    }
}

engine::Routine MultiplayerManager::RemoveStaleMemberships() {
    ServicesClient& services = ServicesClient::For(world());
    const float until = world().time().realtimeSinceStartup + SignInWaitSeconds;
    co_await engine::WaitUntil([&] { return services.IsSignedIn() || world().time().realtimeSinceStartup >= until; });
    if (!services.IsSignedIn()) {
        auto signIn = co_await services.SignInAnonymously();
        if (!signIn.ok()) {
            world().log().Error("Room list: cannot sign in: " + signIn.error);
            SetStatus(Unreachable);
            co_return;
        }
    }
    // A client does not leave its lobby when it leaves a room; its memberships are released here.
    auto joined = co_await services.GetJoinedLobbies();
    if (joined.ok()) {
        const std::string me = services.PlayerId().value_or("");
        for (const std::string& id : joined.value()) {
            auto removed = co_await services.RemovePlayer(id, me);
            if (!removed.ok()) world().log().Info("Room list: cannot leave lobby " + id + ": " + removed.error);
        }
    } else {
        world().log().Info("Room list: cannot list joined lobbies: " + joined.error);
    }
    Refresh();  // the list opens filled
}

void MultiplayerManager::ClearEntries() {
    engine::SceneObject* parent = ContentParent.get();
    if (!parent) return;
    for (engine::Transform* child : parent->transform().children()) world().Destroy(child->sceneObject());
}

void MultiplayerManager::AddEntries() {
    engine::SceneObject* parent = ContentParent.get();
    if (!parent || !ServerPanelPrefab) return;
    for (const engine::services::Lobby& room : lobbies) {
        engine::SceneObject* entry = world().Instantiate(ServerPanelPrefab, &parent->transform(), true);
        if (!entry) continue;
        if (auto* panel = entry->GetComponent<ServerPanelManager>()) panel->lobby = room;
    }
}

void MultiplayerManager::Refresh() {
    // A refresh replaces the whole list: an earlier refresh or page load still waiting would add stale rooms.
    if (refreshRoutine_) StopRoutine(refreshRoutine_);
    if (pageRoutine_) StopRoutine(pageRoutine_);
    pageRoutine_ = {};
    refreshing = false;
    refreshRoutine_ = StartRoutine(RefreshRoutine());
}

void MultiplayerManager::SetStatus(const char* text) {
    if (auto* t = StatusText.get()) t->text = text;
}

engine::Routine MultiplayerManager::RefreshRoutine() {
    ServicesClient& services = ServicesClient::For(world());
    if (!services.IsSignedIn()) {
        SetStatus(Unreachable);
        co_return;
    }
    ClearEntries();
    SetStatus(Searching);
    engine::services::QueryLobbiesOptions options;
    options.SampleResults = false;
    // "-1" lists full rooms too.
    options.Filters = {QueryFilter(QueryFilterField::AvailableSlots, "-1", QueryFilterOp::GT)};
    options.Order = {QueryOrder(false)};
    const std::string label = SearchBar ? SearchBar->text : std::string();
    if (Utf16Text::Length(label) > 1) {
        // The typed text without the end mark: the room names carry the mark at their end, so a search with it
        // would only find names that end with what was typed.
        options.Filters.emplace_back(QueryFilterField::Name, TypedText(label), QueryFilterOp::CONTAINS);
        world().log().Info("Added Filter");
    }
    queryOptions = options;
    auto result = co_await services.QueryLobbies(queryOptions);
    if (!result.ok()) {
        world().log().Info("Room list: query failed: " + result.error);
        SetStatus(Unreachable);
        co_return;
    }
    response = result.value();
    lobbies = response.Results;
    AddEntries();
    SetStatus(lobbies.empty() ? NoRooms : "");
    world().log().Info("Room list: " + std::to_string(lobbies.size()) + " rooms listed");
}

void MultiplayerManager::Continue(float v) {
    if (lobbies.empty() || v > 0.1f || refreshing) return;
    // Without a continuation token there is no further page: asking again would list the first page twice.
    if (response.ContinuationToken.empty()) return;
    world().log().Info(std::to_string(v));
    refreshing = true;
    pageRoutine_ = StartRoutine(LoadSalas());
}

engine::Routine MultiplayerManager::LoadSalas() {
    co_await engine::WaitRealSeconds(PageDelaySeconds);
    queryOptions.ContinuationToken = response.ContinuationToken;
    world().log().Info(queryOptions.ContinuationToken);
    auto task = ServicesClient::For(world()).QueryLobbies(queryOptions);
    world().log().Info("Completing");
    auto result = co_await task;
    world().log().Info("Complete");
    if (result.ok()) {
        response = result.value();
        lobbies = response.Results;
        AddEntries();
    } else {
        // Paging may be tried again by scrolling; a failed page must not switch it off for the whole visit.
        world().log().Info("Room list: next page failed: " + result.error);
    }
    refreshing = false;
    pageRoutine_ = {};
}

void MultiplayerManager::Host() {
    const std::string t = ServerName ? ServerName->text : std::string();
    if (!IsValidRoomName(t)) {
        if (auto* w = warning.get()) w->SetActive(true);
        return;
    }
    engine::Prefs& prefs = world().prefs();
    prefs.SetInt(PrefsKeys::IsPrivate, isPrivate && isPrivate->isOn ? 1 : 0);
    prefs.SetInt(PrefsKeys::Mode, PrefsKeys::ModeHostRelay);
    prefs.SetString(PrefsKeys::LobbyName, t);  // with the end mark: peers show the name as the host typed it
    const std::string amount = PlayerAmount ? PlayerAmount->text : std::string();
    char* end = nullptr;
    errno = 0;
    const long capacity = std::strtol(amount.c_str(), &end, 10);
    if (amount.empty() || *end != '\0' || errno != 0 || capacity < 1 || capacity > 100) {
        world().log().Error("Hosting: the capacity \"" + amount + "\" is not a number of players");
        return;
    }
    prefs.SetInt(PrefsKeys::LobbyMaxPlayers, static_cast<int>(capacity));
    world().scenes().LoadScene(WorldScene);
}

void MultiplayerManager::JoinWithCode() {
    engine::Prefs& prefs = world().prefs();
    prefs.SetInt(PrefsKeys::Mode, PrefsKeys::ModeJoinByCode);
    std::string code = TypedText(LobbyCode ? LobbyCode->text : std::string());
    world().log().Info("LobbyCode: " + code);
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    prefs.SetString(PrefsKeys::ID, code);
    world().scenes().LoadScene(WorldScene);
}

void MultiplayerManager::Join(const std::string& lobby) {
    engine::Prefs& prefs = world().prefs();
    prefs.SetInt(PrefsKeys::Mode, PrefsKeys::ModeJoinListed);
    world().log().Info("LobbyCode: " + lobby);
    prefs.SetString(PrefsKeys::ID, lobby);
    world().scenes().LoadScene(WorldScene);
}

ENGINE_COMPONENT(MultiplayerManager);
