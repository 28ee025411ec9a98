#pragma once
#include <optional>
#include <string>

#include "engine/core/Color.h"
#include "engine/core/Component.h"

// A visit to the workshop made by a script instead of a finger (headless runs: tests, bots): once the local
// vehicle is in the world and the room holds `riders` vehicles, it rides the vehicle onto the garage's mark, then
// presses what a player would press, one press a frame: the enter button, the category's button, the piece's
// button, the picker's colour for the slot the dropdown selects first, and back twice to leave. Every step is
// logged; a step that cannot be made is logged as an error and ends the visit.
class OficinaScriptedVisit : public engine::Component {
public:
    struct Choice {
        std::string category;                 ///< label of the category button
        std::string piece;                    ///< label of the piece button
        std::optional<engine::Color> colour;  ///< painted on the piece's first slot; none: no painting
    };
    Choice choice;
    int riders = 1;     ///< vehicles the world must hold first (1: only one's own)
    bool stay = false;  ///< stays inside with the piece list and colours shown (no presses of back)

    /// Reads "CATEGORY/PIECE" or "CATEGORY/PIECE:RRGGBB" into out; an error text ("" when fine).
    static std::string Parse(const std::string& text, Choice& out);

    static constexpr const char* kDoneLog = "Workshop visit done: ";
    static constexpr const char* kFailedLog = "Workshop visit failed: ";

    void OnFrame() override;
    static void Fields(engine::FieldList<OficinaScriptedVisit>&) {}

private:
    void Fail(const std::string& why);
    bool Press(const std::string& label);  // the shown menu button with this label
    int step_ = 0;
    int waited_ = 0;  // frames spent waiting for the current step
};
