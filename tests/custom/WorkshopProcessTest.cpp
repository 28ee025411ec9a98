// Two real game processes (headless, each with its own data folder) in a room of the real rodalivre-services on
// loopback: the host's rider visits the workshop and the other game draws the host's vehicle with what was chosen,
// also after leaving the room and joining it again.
#include <gtest/gtest.h>

#include <string>

#include "game/0Cenas/Motos/Systems/Oficina/Scripts/OficinaScriptedVisit.h"
#include "tests/support/GameProcess.h"

using roomtest::GameProcess;
using servicestest::ServerProcess;

namespace {

// The room code a headless host prints once its room is open.
std::string RoomCodeOf(GameProcess& host) {
    std::string code;
    host.WaitFor([&] {
        const std::string out = host.Stdout();
        if (out.find('\n') == std::string::npos) return false;
        code = out.substr(0, out.find('\n'));
        return true;
    });
    return code;
}

}  // namespace

TEST(WorkshopProcesses, APieceAndColourChosenOnTheHostAreDrawnByAJoinerAndByOneWhoJoinsAgain) {
    ServerProcess server;
    const std::string url = server.url();
    // The host waits for the joiner's rider, so the choice reaches a game that is already in the room.
    GameProcess host("workshop host", {"--services", url, "--host", "Oficina", "--workshop", "Escapamento/Esportivo:E01A1A",
                                       "--workshop-riders", "2"});
    const std::string code = RoomCodeOf(host);
    ASSERT_FALSE(code.empty()) << host.Log();

    const std::string shows = "Workshop: client 0's vehicle shows Escapamento: Esportivo";
    const std::string paints = "Workshop: client 0's vehicle paints Esportivo Primary #E01A1A";
    {
        GameProcess joiner("workshop joiner", {"--services", url, "--join-code", code});
        ASSERT_TRUE(host.WaitForLog(OficinaScriptedVisit::kDoneLog, 60)) << host.Log();
        EXPECT_EQ(host.Count(OficinaScriptedVisit::kFailedLog), 0u);
        EXPECT_TRUE(joiner.WaitForLog(shows)) << joiner.Log();
        EXPECT_TRUE(joiner.WaitForLog(paints)) << joiner.Log();
        EXPECT_EQ(joiner.Stop(), 0) << "leaves the room as quitting does";
    }
    // The host lists its own rider alone again (as before the joiner came).
    ASSERT_TRUE(host.WaitFor([&] { return host.Count("Player list: 1 riders") >= 2; })) << host.Log();

    // Nothing is stored, yet the choice lives on in the host's vehicle: a game that joins again draws it.
    GameProcess again("workshop joiner again", {"--services", url, "--join-code", code});
    EXPECT_TRUE(again.WaitForLog(shows, 40)) << again.Log();
    EXPECT_TRUE(again.WaitForLog(paints)) << again.Log();
    EXPECT_EQ(again.Count("Workshop: client 0's vehicle paints Esportivo Secondary"), 0u) << "only the painted slot";
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_EQ(host.Stop(), 0);
}

TEST(WorkshopProcesses, AScriptedChoiceIsReadOrRefusedWithAReason) {
    struct Case { const char* text; bool ok; const char* category; const char* piece; bool colour; };
    const Case cases[] = {
        {"Banco/Com encosto", true, "Banco", "Com encosto", false},
        {"Escapamento/Esportivo:e01a1a", true, "Escapamento", "Esportivo", true},
        {"Escapamento", false, "", "", false},
        {"/Esportivo", false, "", "", false},
        {"Escapamento/", false, "", "", false},
        {"Escapamento/Esportivo:E01A1", false, "", "", false},
        {"Escapamento/Esportivo:GG0000", false, "", "", false},
    };
    for (const Case& c : cases) {
        OficinaScriptedVisit::Choice choice;
        const std::string error = OficinaScriptedVisit::Parse(c.text, choice);
        EXPECT_EQ(error.empty(), c.ok) << c.text << ": " << error;
        if (!c.ok) continue;
        EXPECT_EQ(choice.category, c.category);
        EXPECT_EQ(choice.piece, c.piece);
        EXPECT_EQ(choice.colour.has_value(), c.colour) << c.text;
        if (c.colour) {
            EXPECT_EQ(*choice.colour, engine::Color(224 / 255.0f, 26 / 255.0f, 26 / 255.0f, 1));
        }
    }
}
