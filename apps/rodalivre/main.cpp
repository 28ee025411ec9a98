// rodalivre: the game. Parses the command line, loads the content, starts a World with its backends and runs
// the main loop until the player quits (or, with --frames/--seconds, for that much simulated time).
#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ads/HouseAdProvider.h"
#include "engine/content/Content.h"
#include "engine/core/DataFolderLock.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/ui/Presentation.h"
#include "FramePacer.h"
#include "apps/rodalivre/BotRider.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/JoinBtn.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/MultiplayerManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerSpawner.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/ServerPanelManager.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/SessionRelay.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/Utf16Text.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaScriptedVisit.h"
#include "game/Outros Scripts/PrefsKeys.h"
#if __has_include("apps/rodalivre/LocalServices.h")
#include "apps/rodalivre/LocalServices.h"
#include "engine/services/ServicesClient.h"
#include "game/Outros Scripts/PrefsKeys.h"
// Set when the services headers are found at build time. Without it main skips the services
// set-up, and --services still parses but nothing reads it.
#define RL_HAS_SERVICES 1
#endif

namespace {

struct Options {
    bool headless = false;
    bool gles = false;         // draw through OpenGL ES 3.0 (the phone's path) instead of desktop OpenGL 3.3
    bool everyFrame = false;   // draw every frame, also when the picture on screen shows it already (measurements)
    int frames = -1;           // simulated frames, -1 = run until quit
    double seconds = -1;       // simulated seconds, -1 = run until quit
    std::string dataDir;       // "" = the installation default
    int scene = 0;
    std::optional<uint64_t> seed;
    std::string contentDir;    // "" = the build's content folder
    std::string screenshot;    // "" = none; else a PNG of the last frame is written here
    std::string services;      // "" = the built-in default address (started in-process when nothing answers)
    bool world = false;        // straight into the world on a local host, as the menu's offline play does
    int bike = -1;             // vehicle to ride ("IdBike"), -1 = the stored choice
    std::vector<int> hold;     // keys held down for the whole run (scripted rides, screenshots)
    int maxFps = 0;            // cap of the real-time loop, 0 = the display's refresh rate (or 60)
    bool ads = true;           // the game's own house ads; off: every ad load fails and play goes on
    // Rooms without the menu (tests, bots, servers): the same stored choices the menu's buttons make.
    std::optional<std::string> hostName;  // --host NAME
    std::optional<int> capacity;          // --capacity N
    bool isPrivate = false;               // --private
    std::optional<std::string> joinCode;  // --join-code CODE
    std::optional<std::string> joinName;  // --join-name NAME
    // Scripted riders for load and network trials.
    std::optional<std::string> botRoute;  // --bot [ROUTE]
    int bots = 0;                         // --bots N: N bots, each its own World, in this process
    std::string poseLog;                  // --pose-log FILE
    std::optional<OficinaScriptedVisit::Choice> workshop;  // --workshop CATEGORY/PIECE[:RRGGBB]
    int workshopRiders = 1;               // --workshop-riders N
    bool workshopStay = false;            // --workshop-stay
};

// "up,right,space,w" → key codes; false on an unknown name.
bool ParseKeys(const std::string& list, std::vector<int>& out) {
    size_t start = 0;
    // The <= lets the loop look at the empty piece after a trailing comma: "up," yields "up", then
    // "", which matches no name, so the list is refused. An empty list fails the same way. Keys
    // found before a bad name stay in out.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string k = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (k == "up") out.push_back(engine::KeyCode::UpArrow);
        else if (k == "down") out.push_back(engine::KeyCode::DownArrow);
        else if (k == "left") out.push_back(engine::KeyCode::LeftArrow);
        else if (k == "right") out.push_back(engine::KeyCode::RightArrow);
        else if (k == "space") out.push_back(engine::KeyCode::Space);
        else if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z') out.push_back(k[0]);
        else return false;
        // Leaving here matters: npos + 1 wraps to 0, and the scan would start over from the first
        // name.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Shown when the content has no start-up scene yet: the renderer's look-dev scene.
constexpr int LookDevScene = 9;

// Accepts a decimal number that fills the string to its end and lies in lo..hi, both included; out
// is written on success alone. With 0..999, "42" gives 42, while "42x", "1000" and "-1" return
// false.
bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
    // For an empty string strtoll returns 0 and leaves end on the terminator, which would pass the
    // test below as a valid 0.
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// "1", "1.10", "0.1.0": digits separated by single dots.
bool IsDottedVersion(const std::string& v) {
    if (v.empty() || v.size() > 32 || v.front() == '.' || v.back() == '.' || v.find("..") != std::string::npos) return false;
    return v.find_first_not_of("0123456789.") == std::string::npos;
}

// One entry per option; a new option (a window size, --world) is one more line here.
struct OptionSpec {
    // Compared as a whole and with its dashes, so an abbreviation such as "--frame" counts as
    // unknown.
    const char* name;
    const char* value;  // nullptr for a flag
    const char* help;
    // For a flag the string passed in is empty; Parse has already refused a value given to one.
    std::function<std::string(Options&, const std::string&)> apply;  // returns an error text, "" when fine
};

const std::vector<OptionSpec>& OptionTable() {
    static const std::vector<OptionSpec> table = {
        {"--headless", nullptr, "run without a window, sound or input devices",
         [](Options& o, const std::string&) { o.headless = true; return std::string(); }},
        {"--draw-every-frame", nullptr, "draw every frame, also while nothing on screen changes (for measuring)",
         [](Options& o, const std::string&) { o.everyFrame = true; return std::string(); }},
        {"--gles", nullptr, "draw with OpenGL ES 3.0, the path phones use, instead of desktop OpenGL 3.3",
         [](Options& o, const std::string&) {
             o.gles = true;
             return std::string();
         }},
        {"--frames", "N", "run N simulated frames, then exit",
         [](Options& o, const std::string& v) {
             long long n;
             if (!ParseInt(v, 0, 1000000000, n)) return "--frames needs a whole number of frames, got \"" + v + "\"";
             o.frames = static_cast<int>(n);
             return std::string();
         }},
        {"--seconds", "S", "run S simulated seconds, then exit",
         [](Options& o, const std::string& v) {
             char* end = nullptr;
             double s = std::strtod(v.c_str(), &end);
             if (v.empty() || *end != '\0' || !std::isfinite(s) || s < 0 || s > 1e7)
                 return "--seconds needs a number of seconds, got \"" + v + "\"";
             o.seconds = s;
             return std::string();
         }},
        {"--data-dir", "DIR", "folder of the stored preferences (default $XDG_DATA_HOME/rodalivre)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--data-dir needs a folder");
             o.dataDir = v;
             return std::string();
         }},
        {"--world", nullptr, "start in the world on a local host (stores \"Mode\" 2, as the menu does)",
         [](Options& o, const std::string&) { o.world = true; o.scene = 2; return std::string(); }},
        {"--bike", "N", "ride vehicle N (stores \"IdBike\")",
         [](Options& o, const std::string& v) {
             long long n;
             if (!ParseInt(v, 0, 999, n)) return "--bike needs a vehicle number, got \"" + v + "\"";
             o.bike = static_cast<int>(n);
             return std::string();
         }},
        {"--max-fps", "N", "never draw more than N frames a second (default: the display's refresh rate, or 60)",
         [](Options& o, const std::string& v) {
             long long n;
             if (!ParseInt(v, 1, 1000, n)) return "--max-fps needs a number of frames from 1 to 1000, got \"" + v + "\"";
             o.maxFps = static_cast<int>(n);
             return std::string();
         }},
        {"--hold", "KEYS", "hold keys for the whole run: up, down, left, right, space or a letter, comma separated",
         [](Options& o, const std::string& v) {
             if (!ParseKeys(v, o.hold)) return "--hold needs keys like up,right,space, got \"" + v + "\"";
             return std::string();
         }},
        {"--scene", "N", "start in scene N (0 start-up, 1 menus, 2 world)",
         [](Options& o, const std::string& v) {
             long long n;
             if (!ParseInt(v, 0, 999, n)) return "--scene needs a scene index, got \"" + v + "\"";
             o.scene = static_cast<int>(n);
             return std::string();
         }},
        {"--seed", "N", "seed of the random generator",
         [](Options& o, const std::string& v) {
             char* end = nullptr;
             errno = 0;
             unsigned long long s = std::strtoull(v.c_str(), &end, 10);
             if (v.empty() || v[0] == '-' || *end != '\0' || errno != 0) return "--seed needs a whole number, got \"" + v + "\"";
             o.seed = s;
             return std::string();
         }},
        {"--screenshot", "FILE", "write the last frame as a PNG (with --frames N; default 30 frames)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--screenshot needs a file name");
             o.screenshot = v;
             return std::string();
         }},
        {"--services", "URL", "sign-in, lobby and relay services (default http://127.0.0.1:7350, run here if absent)",
         [](Options& o, const std::string& v) {
             if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
                 return "--services needs an http:// or https:// address, got \"" + v + "\"";
             o.services = v;
             return std::string();
         }},
        {"--no-ads", nullptr, "switch the house ads off",
         [](Options& o, const std::string&) { o.ads = false; return std::string(); }},
        {"--host", "NAME", "host a room called NAME through the room services (as the menu's hosting form)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--host needs a room name");
             o.hostName = v;
             return std::string();
         }},
        {"--capacity", "N", "places in the hosted room, 2 to 20 (default 5)",
         [](Options& o, const std::string& v) {
             long long n;
             if (!ParseInt(v, 2, 20, n)) return "--capacity needs a number from 2 to 20, got \"" + v + "\"";
             o.capacity = static_cast<int>(n);
             return std::string();
         }},
        {"--private", nullptr, "the hosted room is not listed (others join by its code)",
         [](Options& o, const std::string&) { o.isPrivate = true; return std::string(); }},
        {"--join-code", "CODE", "join the room with this room code (as the menu's join-by-code form)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--join-code needs a room code");
             o.joinCode = v;
             return std::string();
         }},
        {"--join-name", "NAME", "join the listed room called NAME (as picking it in the menu's room list)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--join-name needs a room name");
             o.joinName = v;
             return std::string();
         }},
        {"--bot", "[ROUTE]", "ride as a scripted bot round ROUTE (content/routes; default volta), with a room flag",
         [](Options& o, const std::string& v) {
             if (!v.empty() && v.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
                 return "--bot needs a route name of lower-case letters, digits, - and _, got \"" + v + "\"";
             o.botRoute = v.empty() ? std::string("volta") : v;
             return std::string();
         }},
        {"--bots", "N", "run N bots in this process, each its own World and player (implies --bot and --headless)",
         [](Options& o, const std::string& v) {
             long long n = 0;
             if (!ParseInt(v, 1, 64, n)) return "--bots needs a number from 1 to 64, got \"" + v + "\"";
             o.bots = static_cast<int>(n);
             return std::string();
         }},
        {"--pose-log", "FILE", "with --bot: log the bot's own pose every frame and the others' it sees 10 a second (FILE.N for --bots)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--pose-log needs a file name");
             o.poseLog = v;
             return std::string();
         }},
        {"--workshop", "CHOICE", "in the world, visit the workshop and choose CATEGORY/PIECE, painted :RRGGBB if given",
         [](Options& o, const std::string& v) {
             OficinaScriptedVisit::Choice choice;
             if (std::string e = OficinaScriptedVisit::Parse(v, choice); !e.empty()) return "--workshop: " + e;
             o.workshop = choice;
             return std::string();
         }},
        {"--workshop-riders", "N", "make the workshop visit once the room holds N riders (default 1)",
         [](Options& o, const std::string& v) {
             long long n = 0;
             if (!ParseInt(v, 1, 100, n)) return "--workshop-riders needs a number of riders, got \"" + v + "\"";
             o.workshopRiders = static_cast<int>(n);
             return std::string();
         }},
        {"--workshop-stay", nullptr, "stay inside the workshop after the choice, its lists and colours shown (screenshots)",
         [](Options& o, const std::string&) {
             o.workshopStay = true;
             return std::string();
         }},
        {"--content-dir", "DIR", "folder of the game content (scenes, templates)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("--content-dir needs a folder");
             o.contentDir = v;
             return std::string();
         }},
    };
    return table;
}

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: rodalivre [options]\n");
    for (const OptionSpec& s : OptionTable()) {
        std::string left = std::string(s.name) + (s.value ? std::string(" ") + s.value : "");
        std::fprintf(to, "  %-22s %s\n", left.c_str(), s.help);
    }
    std::fprintf(to, "  %-22s %s\n", "--help", "show this text");
    std::fprintf(to, "environment: RODALIVRE_GAME_VERSION=1.2.3 plays as that game version (tests of mixed versions)\n");
}

// Returns an error text ("" when fine); sets help when --help was asked for.
std::string Parse(int argc, char** argv, Options& o, bool& help) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return {};
        }
        std::string value;
        bool inlineValue = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* match = nullptr;
        for (const OptionSpec& s : OptionTable())
            if (arg == s.name) match = &s;
        if (!match) return "unknown option \"" + arg + "\"";
        // A value in brackets may be left out: the next word is taken only when it is not another option.
        const bool optionalValue = match->value && match->value[0] == '[';
        if (optionalValue && !inlineValue && (i + 1 >= argc || argv[i + 1][0] == '-')) {
            // none given
        } else if (match->value && !inlineValue) {
            if (i + 1 >= argc) return arg + " needs a value (" + match->value + ")";
            // "--host --headless" forgot the name: taking the next option as the value would start something else.
            // A value that really begins with "--" is given as --host=--name.
            if (std::string_view(argv[i + 1]).starts_with("--"))
                return arg + " needs a value (" + match->value + "), got the option \"" + argv[i + 1] + "\"";
            value = argv[++i];
        } else if (!match->value && inlineValue) {
            return arg + " takes no value";
        }
        if (std::string e = match->apply(o, value); !e.empty()) return e;
    }
    if (o.frames >= 0 && o.seconds >= 0) return "give --frames or --seconds, not both";
    if (!o.screenshot.empty() && o.headless) return "--screenshot needs a window; leave out --headless";
    if (!o.screenshot.empty() && o.frames < 0 && o.seconds < 0) o.frames = 30;
    if (int(o.hostName.has_value()) + int(o.joinCode.has_value()) + int(o.joinName.has_value()) + int(o.world) > 1)
        return "give one of --host, --join-code, --join-name and --world";
    if ((o.isPrivate || o.capacity) && !o.hostName) return "--capacity and --private go with --host";
    if (o.bots > 0) {
        if (!o.botRoute) o.botRoute = "volta";
        o.headless = true;
        if (!o.screenshot.empty()) return "--bots runs without windows; leave out --screenshot";
    }
    if (o.botRoute && !o.hostName && !o.joinCode && !o.joinName && !o.world)
        return "--bot needs a room to ride in: --join-code, --join-name, --host or --world";
    if (!o.poseLog.empty() && !o.botRoute) return "--pose-log goes with --bot";
    return {};
}

// Vehicles the content offers: the spawner template's list, which "IdBike" indexes.
int VehicleCount(const engine::Content& content) {
    const engine::Template* spawner = content.FindTemplate("PlayerSpawner");
    if (!spawner) return 0;
    engine::WorldOptions o;
    o.logEcho = false;
    engine::World scratch(o);   // built only to read the list, never woken
    for (engine::SceneObject* obj : spawner->Build(scratch, nullptr))
        if (auto* s = obj->GetComponent<PlayerSpawner>()) return static_cast<int>(s->prefabs.size());
    return 0;
}

// --host, --join-code and --join-name do what the menu's buttons do once the menu scene is up: the hosting form's
// confirm, the join-by-code form's confirm, or a listed room's entry and then the join confirmation. The panels
// need not be open (a headless run shows none), so the buttons' own handlers are called.
class MenuButtons : public engine::Component {
public:
    std::optional<std::string> hostName, joinCode, joinName;
    std::optional<int> capacity;
    bool isPrivate = false;
    bool again = false;  ///< a bot joins again whenever a failed join or a lost room puts it back in the menu

    void OnFrame() override {
        auto* manager = world().FindObjectOfType<MultiplayerManager>(true);
        if (!manager) return;
        const float now = world().time().realtimeSinceStartup;
        if (again && now < nextTry_) return;
        if (hostName) {
            if (manager->ServerName) manager->ServerName->text = *hostName + std::string(Utf16Text::EndMark);
            if (manager->PlayerAmount) manager->PlayerAmount->text = std::to_string(capacity.value_or(PrefsKeys::LobbyMaxPlayersDefault));
            if (manager->isPrivate) manager->isPrivate->isOn = isPrivate;
            manager->Host();
        } else if (joinCode) {
            if (manager->LobbyCode) manager->LobbyCode->text = *joinCode + std::string(Utf16Text::EndMark);
            manager->JoinWithCode();
        } else if (joinName && !PickListedRoom(*manager)) {
            return;
        }
        if (again) {
            // A player would read the notice first: five seconds, then the same buttons again.
            nextTry_ = now + 5.0f;
            nextRefresh_ = 0;
            refreshes_ = 0;
            return;
        }
        world().Destroy(sceneObject());
    }

private:
    // The entry of the room called joinName, then its join confirmation; false while the list does not show it.
    bool PickListedRoom(MultiplayerManager& manager) {
        for (ServerPanelManager* entry : world().FindObjectsOfType<ServerPanelManager>(true)) {
            if (entry->sceneObject().destroyPending() || MultiplayerManager::TypedText(entry->lobby.Name) != *joinName)
                continue;
            entry->Join();
            JoinBtn* confirm = manager.joinBtn.get();
            if (!confirm || confirm->lobbyId != entry->lobby.Id) {
                Fail("the listed room \"" + *joinName + "\" runs another version of the game");
                return true;
            }
            confirm->Join();
            return true;
        }
        // Not listed yet: ask again now and then, as a player would press refresh.
        const float now = world().time().realtimeSinceStartup;
        if (now >= nextRefresh_) {
            if (nextRefresh_ > 0) manager.Refresh();
            nextRefresh_ = now + 1.0f;
            if (++refreshes_ > 15) {
                Fail("no listed room is called \"" + *joinName + "\"");
                return true;
            }
        }
        return false;
    }
    void Fail(const std::string& why) { world().log().Error(std::string(SessionRelay::kStartFailedLog) + why); }
    float nextRefresh_ = 0, nextTry_ = 0;
    int refreshes_ = 0;
};

std::string EnterRoomFromFlags(engine::World& world, Options& o) {
    if (o.hostName && !MultiplayerManager::IsValidRoomName(*o.hostName + std::string(Utf16Text::EndMark)))
        return "--host needs a room name of 1 to 11 letters, digits or signs between 0 and z, got \"" + *o.hostName + "\"";
    engine::SceneObject& holder = world.CreateObject("Menu buttons");
    world.KeepAcrossScenes(holder);
    auto* buttons = holder.AddComponent<MenuButtons>();
    buttons->hostName = o.hostName;
    buttons->joinCode = o.joinCode;
    buttons->joinName = o.joinName;
    buttons->capacity = o.capacity;
    buttons->isPrivate = o.isPrivate;
    buttons->again = o.botRoute && !o.hostName;
    // The start-up scene signs in; starting in the menu does it here, so the room list fills at once.
    (void)engine::services::ServicesClient::For(world).SignInAnonymously();
    return {};
}

// Headless runs have nobody to read the menu's text: a host prints its room code for whoever started it (a test,
// a bot, an operator), and a session that cannot start ends the run with a failure.
void WatchSession(engine::World& world, const Options& o, bool& sessionFailed) {
    if (!o.headless) return;
    const bool hosting = o.hostName.has_value();
    world.log().AddSink([&world, hosting, &sessionFailed](engine::LogLevel level, std::string_view line) {
        const std::string_view hostingLog = SessionRelay::kHostingLog, failedLog = SessionRelay::kStartFailedLog;
        if (hosting && level == engine::LogLevel::Info && line.rfind(hostingLog, 0) == 0) {
            std::printf("%s\n", std::string(line.substr(hostingLog.size())).c_str());
            std::fflush(stdout);
        } else if (level == engine::LogLevel::Error && line.rfind(failedLog, 0) == 0) {
            sessionFailed = true;
            world.app().Quit();
        }
    });
}

// Quitting inside a room leaves it as the leave control does: a host's room is deleted (awaited) and its riders are
// told, instead of the room staying listed until its heartbeat runs out. At most a second.
void LeaveRoomBeforeQuit(engine::World& world) {
    SessionRelay* session = world.FindObjectOfType<SessionRelay>(true);
    if (!session) return;
    session->DestroyThis();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    do {
        world.RunFrame(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (world.FindWithTag("MultiplayerObj") && std::chrono::steady_clock::now() < until);
}

// volatile sig_atomic_t is a type that a signal handler may write portably; the handler does
// nothing else, and both main loops read the flag between frames.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Where the window, input, sound and renderer are chosen. Headless runs use the null backends.
engine::Result<void> InstallBackends(engine::World& world, const Options& options) {
    engine::PresentationOptions po;
    po.headless = options.headless;
    po.window.gles = options.gles;
    auto r = engine::InstallPresentation(world, po);
    if (r.ok() && !options.headless) {
        const std::string context = engine::RenderSystem::Of(world)->backend().contextName();
        if (!context.empty()) world.log().Info("Drawing with " + context);
    }
    if (r.ok() && !options.screenshot.empty()) engine::RenderSystem::Of(world)->SetCaptureEveryFrame(true);
    if (r.ok() && options.everyFrame) engine::RenderSystem::Of(world)->SetDrawOnChange(false);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (std::string e = Parse(argc, argv, options, help); !e.empty()) {
        std::fprintf(stderr, "rodalivre: %s\n", e.c_str());
        PrintUsage(stderr);
        return 2;
    }
    if (help) {
        PrintUsage(stdout);
        return 0;
    }
    // Tests play two versions with one build: RODALIVRE_GAME_VERSION replaces the build's version string.
    if (const char* v = std::getenv("RODALIVRE_GAME_VERSION"); v && *v) {
        if (!IsDottedVersion(v)) {
            std::fprintf(stderr, "rodalivre: RODALIVRE_GAME_VERSION must be dotted digits such as 1.0.3, got \"%s\"\n", v);
            return 2;
        }
        engine::Application::OverrideVersion(v);
    }

    std::string contentDir = options.contentDir.empty() ? engine::Content::DefaultDirectory() : options.contentDir;
    auto content = engine::Content::Load(contentDir);
    if (!content.ok()) {
        std::fprintf(stderr, "rodalivre: cannot load the content: %s\n", content.error.c_str());
        return 1;
    }
    if (options.bike >= 0) {
        const int vehicles = VehicleCount(*content.value());
        if (options.bike >= vehicles) {
            std::fprintf(stderr, "rodalivre: --bike needs a vehicle number from 0 to %d, got %d\n", vehicles - 1, options.bike);
            return 2;
        }
    }

    std::optional<BotRoute> route;
    if (options.botRoute) {
        auto loaded = LoadBotRoute(contentDir + "/routes/" + *options.botRoute + ".json");
        if (!loaded.ok()) {
            std::fprintf(stderr, "rodalivre: --bot: %s\n", loaded.error.c_str());
            return 2;
        }
        route = std::move(loaded.value());
    }

    // Usually one World; --bots N runs N, each with its own data folder and so its own player.
    const int worldCount = std::max(1, options.bots);
    const std::string dataRoot = options.dataDir.empty() ? engine::Prefs::DefaultDataDir() : options.dataDir;
    auto dataDirOf = [&](int i) { return options.bots > 0 ? dataRoot + "/bot-" + std::to_string(i) : dataRoot; };
    // One game per data folder: a second window on it would be the same player, drop the first one's room
    // memberships from its menu and overwrite its saves. Held until the last save at quit.
    std::vector<std::unique_ptr<engine::DataFolderLock>> folderLocks;
    for (int i = 0; i < worldCount; ++i) {
        const std::string dir = dataDirOf(i);
        auto& lock = *folderLocks.emplace_back(std::make_unique<engine::DataFolderLock>(dir));
        if (lock.state() == engine::DataFolderLock::State::InUse) {
            const std::string holder = lock.holderPid() > 0 ? " (process " + std::to_string(lock.holderPid()) + ")" : "";
            std::fprintf(stderr,
                         "rodalivre: the data folder %s is in use by another Roda Livre%s; close that one, or start "
                         "this one with --data-dir and another folder to play as another player\n",
                         dir.c_str(), holder.c_str());
            std::error_code ec;
            const std::string shown = std::filesystem::absolute(dir, ec).lexically_normal().string();
            if (!options.headless)
                engine::Window::ShowMessage(
                    "Roda Livre", "O Roda Livre já está aberto com esta pasta de dados:\n" + (ec ? dir : shown) +
                                      "\n\nFeche a outra janela, ou abra esta com --data-dir e outra pasta para "
                                      "jogar como outro jogador.");
            return 4;
        }
        if (lock.state() == engine::DataFolderLock::State::Unavailable)
            std::fprintf(stderr, "rodalivre: playing without a lock on the data folder: %s\n", lock.problem().c_str());
    }
    std::vector<std::unique_ptr<engine::World>> worlds;
    std::deque<bool> sessionFailed;
    // The start of the frame being run on the monotonic clock (µs) while the loop runs in real time: the time a bot's
    // pose log stamps its lines with, the same in every World of this process and comparable across processes.
    int64_t frameStartUs = -1;
    for (int i = 0; i < worldCount; ++i) {
        engine::WorldOptions wo;
        wo.seed = options.seed ? std::optional<uint64_t>(*options.seed + static_cast<uint64_t>(i)) : std::nullopt;
        wo.dataDir = dataDirOf(i);
        wo.headless = options.headless;
#ifdef RL_HAS_SERVICES
        {
            // Read by the World's services client when it is first asked for, just below.
            engine::services::ServicesOptions so;
            so.url = options.services.empty() ? so.url : options.services;
            so.dataDir = wo.dataDir;
            engine::services::ServicesClient::SetDefaultOptions(so);
            // With no address given, a game alone on this machine serves its own rooms (a second window joins them).
            auto local = options.services.empty() ? engine::services::EnsureLocalServices(so.url, wo.dataDir)
                                                  : engine::Result<bool>(false);
            if (!local.ok()) std::fprintf(stderr, "rodalivre: %s\n", local.error.c_str());
        }
#endif
        worlds.push_back(std::make_unique<engine::World>(wo));
        engine::World& world = *worlds.back();
        engine::Content::Install(world, content.value());
        if (auto r = InstallBackends(world, options); !r.ok()) {
            std::fprintf(stderr, "rodalivre: %s (use --headless to run without a window)\n", r.error.c_str());
            return 1;
        }
#ifdef RL_HAS_SERVICES
        (void)engine::services::ServicesClient::For(world);
#endif
        if (options.ads)
            if (auto r = engine::InstallHouseAds(world, contentDir + "/ads/house.json"); !r.ok())
                world.log().Error(r.error + "; playing without ads");
        int scene = options.scene;
        if (options.hostName || options.joinCode || options.joinName) {
            if (std::string e = EnterRoomFromFlags(world, options); !e.empty()) {
                std::fprintf(stderr, "rodalivre: %s\n", e.c_str());
                return 2;
            }
            scene = 1;
        }
        sessionFailed.push_back(false);
        WatchSession(world, options, sessionFailed.back());
        if (options.world) world.prefs().SetInt(PrefsKeys::Mode, PrefsKeys::ModeLocalHost);
        if (options.bike >= 0) world.prefs().SetInt(PrefsKeys::IdBike, options.bike);
        if (route) {
            engine::SceneObject& holder = world.CreateObject("Bot rider");
            world.KeepAcrossScenes(holder);
            auto* bot = holder.AddComponent<BotRider>();
            bot->route = *route;
            bot->index = i;
            bot->frameStartUs = &frameStartUs;
            if (!options.poseLog.empty())
                bot->poseLogPath = options.bots > 0 ? options.poseLog + "." + std::to_string(i) : options.poseLog;
        }
        if (options.workshop) {
            engine::SceneObject& holder = world.CreateObject("Workshop visit");
            world.KeepAcrossScenes(holder);
            auto* visit = holder.AddComponent<OficinaScriptedVisit>();
            visit->choice = *options.workshop;
            visit->riders = options.workshopRiders;
            visit->stay = options.workshopStay;
        }
        if (scene == 0 && !content.value()->HasScene(0) && content.value()->HasScene(LookDevScene)) {
            world.log().Info("No start-up scene in the content yet; showing the look-dev scene");
            scene = LookDevScene;
        }
        // The look-dev scene sits outside the game's build scenes.
        if (scene == LookDevScene) world.scenes().sceneCount = std::max(world.scenes().sceneCount, LookDevScene + 1);
        world.log().Info(std::string("Roda Livre ") + engine::Application::version() + " starting in scene " +
                         std::to_string(scene));

        if (auto r = world.scenes().LoadSceneNow(world, scene); !r.ok()) {
            std::fprintf(stderr, "rodalivre: cannot start scene %d: %s\n", scene, r.error.c_str());
            return 1;
        }
    }
    engine::World& world = *worlds.front();

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // A peer or service hanging up mid-write must fail that one call, not end the game.
    std::signal(SIGPIPE, SIG_IGN);
    auto frameRate = [&] { int f = world.time().targetFrameRate; return f > 0 ? f : 60; };
    // One frame of every World still running; false once all have quit.
    auto runFrame = [&](double dt) {
        bool any = false;
        for (auto& w : worlds) {
            if (w->app().quitRequested()) continue;
            any = true;
            if (!w->paused())
                for (int key : options.hold) engine::Input::Of(*w).SetKey(key, true);
            w->RunFrame(dt);
        }
        return any;
    };

    if (options.frames >= 0 || options.seconds >= 0) {
        // Simulated time: fixed frames as fast as the machine goes.
        double dt = 1.0 / frameRate();
        long long frames = options.frames >= 0 ? options.frames : static_cast<long long>(std::ceil(options.seconds / dt - 1e-9));
        for (long long i = 0; i < frames && !stopRequested && runFrame(dt); ++i) {
        }
    } else {
        // Real time, paced by the target frame rate held to the cap; the rest of each frame is slept.
        const int refresh = engine::RenderSystem::Of(world)->backend().refreshRate();
        const int cap = options.maxFps > 0 ? options.maxFps : refresh > 0 ? refresh : 60;
        FramePacer pacer;
        pacer.Next(frameRate(), cap);
        // In the background only the network and the window's events are kept going, a few times a second.
        auto next = [&] {
            const int pausedRate = world.time().pausedFrameRate;
            return world.paused() ? pacer.Next(pausedRate, pausedRate) : pacer.Next(world.time().targetFrameRate, cap);
        };
        while (!stopRequested) {
            const double dt = next();
            // The pacer's own reading, which dt is counted from: a later one would stray from it on a busy machine.
            frameStartUs = std::chrono::duration_cast<std::chrono::microseconds>(pacer.frameStart().time_since_epoch()).count();
            if (!runFrame(dt)) break;
        }
    }
    if (!options.screenshot.empty()) {
        auto saved = engine::RenderSystem::SavePng(engine::RenderSystem::Of(world)->capture(), options.screenshot);
        if (!saved.ok()) {
            std::fprintf(stderr, "rodalivre: %s\n", saved.error.c_str());
            return 1;
        }
        world.log().Info("Screenshot written to " + options.screenshot);
    }
    bool saved = true;
    for (auto& w : worlds) {
        w->log().Info("Roda Livre stopping after " + std::to_string(w->time().frameCount) + " frames");
        LeaveRoomBeforeQuit(*w);
        // The save at quit; its failure was logged, and the run does not end as a success.
        saved = w->prefs().Close() && saved;
    }
    if (!saved) return 1;
    return std::find(sessionFailed.begin(), sessionFailed.end(), true) != sessionFailed.end() ? 3 : 0;
}
