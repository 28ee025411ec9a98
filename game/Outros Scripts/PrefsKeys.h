#pragma once
// Every key of the stored preferences, its type and the default its readers use. Booleans are stored as
// integers 0/1; keys built from a prefix and a suffix are concatenated without a separator.
#include <string>
#include <string_view>

namespace PrefsKeys {

// Advertising consent (int): -1 not answered, 0 accepted, 1 declined.
inline constexpr const char* npa = "npa";
inline constexpr int npaDefault = -1;

// How the world scene starts networked play (int): 0 host through the relay, 1 join a listed room,
// 2 local host, 3 join by room code.
inline constexpr const char* Mode = "Mode";
inline constexpr int ModeDefault = 0;
inline constexpr int ModeHostRelay = 0;
inline constexpr int ModeJoinListed = 1;
inline constexpr int ModeLocalHost = 2;
inline constexpr int ModeJoinByCode = 3;

// Room identifier (listed room) or room code (join by code) (string).
inline constexpr const char* ID = "ID";
inline constexpr const char* IDDefault = "";

// Hosting form (string, int, int as boolean).
inline constexpr const char* LobbyName = "LobbyName";
inline constexpr const char* LobbyNameDefault = "Error.Name.null";
inline constexpr const char* LobbyMaxPlayers = "LobbyMaxPlayers";
inline constexpr int LobbyMaxPlayersDefault = 5;
inline constexpr const char* IsPrivate = "IsPrivate";
inline constexpr int IsPrivateDefault = 0;

// Text of the last failure to create, join or keep a room (string); shown by the menu until the player closes it,
// then set back to the empty default.
inline constexpr const char* error = "error";
inline constexpr const char* errorDefault = "";

// 1 when a listed room runs a newer version, so the menu shows the update notice once (int as boolean).
inline constexpr const char* message = "message";
inline constexpr int messageDefault = 0;

// The player's display name (string).
inline constexpr const char* playername = "playername";
inline constexpr const char* playernameDefault = "Guest";

// Index of the chosen vehicle in the spawnable list (int), and the one the selector showed last (int).
inline constexpr const char* IdBike = "IdBike";
inline constexpr int IdBikeDefault = 0;
inline constexpr const char* Selected = "Selected";

// "bikeUnlocked" + vehicle index (int as boolean): 1 once unlocked.
inline constexpr const char* bikeUnlockedPrefix = "bikeUnlocked";
inline constexpr int bikeUnlockedDefault = 0;
inline std::string bikeUnlocked(int vehicleIndex) { return bikeUnlockedPrefix + std::to_string(vehicleIndex); }

// "cloth" + customisation name (int): chosen piece index.
inline constexpr const char* clothPrefix = "cloth";
inline constexpr int clothDefault = 0;
inline std::string cloth(std::string_view customisation) { return std::string(clothPrefix) + std::string(customisation); }

// "texture" + customisation name + piece index in decimal (int): chosen texture of that piece.
inline constexpr const char* texturePrefix = "texture";
inline constexpr int textureDefault = 0;
inline std::string texture(std::string_view customisation, int pieceIndex) {
    return std::string(texturePrefix) + std::string(customisation) + std::to_string(pieceIndex);
}

// The player's money (float).
inline constexpr const char* Money = "Money";
inline constexpr float MoneyDefault = 0.0f;

// Game version seen at the previous run (string).
inline constexpr const char* LastVersion = "LastVersion";
inline constexpr const char* LastVersionDefault = "";

// Graphics quality (int): 0 high, 1 medium, 2 low; shadows on/off (int as boolean).
inline constexpr const char* Quality = "Quality";
inline constexpr int QualityDefault = 0;
inline constexpr const char* Shadows = "Shadows";
inline constexpr int ShadowsDefault = 1;

// Touch control mode chosen in the options (int).
inline constexpr const char* jm = "jm";
inline constexpr int jmDefault = 1;

}  // namespace PrefsKeys
