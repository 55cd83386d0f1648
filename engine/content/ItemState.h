#pragma once
// Lifecycle states of runtime items and the loading progress of one entry of the loading manager.

#include <string>

namespace korvanix {

enum class ItemState : int { Error = -2, Destroyed = -1, None = 0, Instantiated = 1, Created = 2, Alive = 3, Finished = 4 };

// "Error", "Destroyed", "None", "Instantiated", "Created", "Alive", "Finished", else "<unknown(n)>".
std::string itemStateToString(int state);
inline std::string itemStateToString(ItemState state) { return itemStateToString(static_cast<int>(state)); }

enum class LoadingState : int { NONE = 0, CREATED = 1, LOADING = 2, LOADED = 3, IMPORTING = 4, DONE = 5 };

// "NONE", "CREATED", "LOADING", "LOADED", "IMPORTING", "DONE", else "unknown(n)".
std::string loadingStateToString(int state);

enum class LodMode : int { LowestThenHighest = 0, OnlyLowestLod = 1, OnlyHighestLod = 2, StartLowAndIncrement = 3 };

// "LowestThenHighest", ... ; false for other names.
bool parseLodMode(std::string_view name, LodMode& out);

} // namespace korvanix
