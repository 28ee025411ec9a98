#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TemplateRef.h"
#include "engine/services/ServicesTypes.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

class JoinBtn;

// The room browser of the menu scene: the room list with search and paging, the hosting form, the join-by-code
// form, the clean-up of room memberships left from earlier visits and the outdated notice. It never connects:
// each way into a room stores the session mode and its parameters and loads the world scene.
class MultiplayerManager : public engine::Component {
public:
    engine::Ref<engine::SceneObject> ContentParent;     ///< parent of the room entries (the scrolling list)
    engine::TemplateRef ServerPanelPrefab;              ///< one room entry (carries a ServerPanelManager)
    engine::Ref<engine::Text> ServerName;               ///< hosting form's room-name label, as displayed
    engine::Ref<engine::Text> PlayerAmount;             ///< hosting form's capacity label (decimal digits)
    engine::Ref<engine::Text> LobbyCode;                ///< join-by-code label, as displayed
    engine::Ref<engine::Text> SearchBar;                ///< search label, as displayed
    engine::Ref<engine::SceneObject> warning;           ///< shown when the room name is refused
    std::vector<engine::services::Lobby> lobbies;       ///< rooms of the last page received
    engine::services::QueryLobbiesOptions queryOptions; ///< query of the last refresh; paging continues it
    engine::services::QueryResponse response;           ///< last page received
    engine::Ref<engine::SceneObject> DesatualizadoMessage;  ///< "the game is outdated" notice
    engine::Ref<JoinBtn> joinBtn;                       ///< join confirmation, hidden until an entry is chosen
    engine::Ref<engine::Toggle> isPrivate;              ///< hosting form's private flag
    bool refreshing = false;                            ///< a further page is being loaded

    // The controls that call the operations below.
    std::vector<engine::Ref<engine::Button>> RefreshBtns;  ///< refresh and search buttons
    engine::Ref<engine::InputField> SearchInput;        ///< the search box; Return searches
    engine::Ref<engine::Button> HostBtn;
    engine::Ref<engine::Button> JoinCodeBtn;
    engine::Ref<engine::ScrollView> Scroll;             ///< the room list; its value drives Continue
    engine::Ref<engine::Text> StatusText;               ///< says when the list is loading, empty or unreachable

    void OnStart() override;
    void OnFrame() override;

    /// Reloads the room list from the first page.
    void Refresh();
    /// Scroll value of the room list changed; 0.1 or less means its end is in view.
    void Continue(float v);
    /// Hosting form's confirm button.
    void Host();
    /// Join-by-code form's confirm button.
    void JoinWithCode();
    /// Joins the listed room with this lobby id (called by JoinBtn).
    void Join(const std::string& lobby);

    /// Rooms a name may have: 1 to 11 typed characters from '0' to 'z' (digits, letters and the signs between).
    static bool IsValidRoomName(std::string_view label);
    /// The typed text of a label: its text without the input's end mark.
    static std::string TypedText(std::string_view label);

    static void Fields(engine::FieldList<MultiplayerManager>& f);

private:
    engine::Routine RemoveStaleMemberships();
    engine::Routine RefreshRoutine();
    engine::Routine LoadSalas();
    void AddEntries();
    void ClearEntries();
    void SetStatus(const char* text);
    engine::RoutineHandle refreshRoutine_;
    engine::RoutineHandle pageRoutine_;
};
