/*
 * Turns item lifecycle and loading-state numbers into display names, and LOD mode names into
 * LodMode values.
 */
#include "engine/content/ItemState.h"

#include <string_view>

namespace korvanix {

// Takes a plain int so that values outside ItemState still print, e.g. 7 gives "<unknown(7)>".
std::string itemStateToString(int state) {
    switch (state) {
    case -2: return "Error";
    case -1: return "Destroyed";
    case 0: return "None";
    case 1: return "Instantiated";
    case 2: return "Created";
    case 3: return "Alive";
    case 4: return "Finished";
    default: return "<unknown(" + std::to_string(state) + ")>";
    }
}

std::string loadingStateToString(int state) {
    static constexpr const char* kNames[] = {"NONE", "CREATED", "LOADING", "LOADED", "IMPORTING", "DONE"};
    // The range check keeps the index inside the six-entry table; 6 gives "unknown(6)", without
    // the angle brackets that itemStateToString adds.
    if (state >= 0 && state <= 5) return kNames[state];
    return "unknown(" + std::to_string(state) + ")";
}

bool parseLodMode(std::string_view name, LodMode& out) {
    static constexpr std::pair<std::string_view, LodMode> kModes[] = {
        {"LowestThenHighest", LodMode::LowestThenHighest},
        {"OnlyLowestLod", LodMode::OnlyLowestLod},
        {"OnlyHighestLod", LodMode::OnlyHighestLod},
        {"StartLowAndIncrement", LodMode::StartLowAndIncrement}};
    // Exact, case-sensitive match; on no match `out` is left as it was.
    for (const auto& [text, mode] : kModes) {
        if (text == name) {
            out = mode;
            return true;
        }
    }
    return false;
}

} // namespace korvanix
