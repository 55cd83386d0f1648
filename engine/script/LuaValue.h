#pragma once
// Values crossing between Lua and the engine, with the rules the message format has always had: integral
// numbers travel as integers, a table is an array only when its keys are exactly 1..n (so an empty table is an
// empty array), every other table is a map whose keys become strings; functions, threads and userdata inside
// tables are left out. Main thread only.
//
// Neither function raises a Lua error: pushValue only allocates (the caller makes sure allocation cannot fail,
// see ScriptEngine's memory cap), toValue only reads.

#include "engine/core/Value.h"

#include <string>

struct lua_State;

namespace korvanix::script {

// Pushes `value` (undefined and null become nil, bytes a string).
void pushValue(lua_State* L, const Value& value);

// Reads the Lua value at `index`. A table nested deeper than 64 levels (or a cycle) fails: returns false with
// `error` set, and `out` is unspecified.
bool toValue(lua_State* L, int index, Value& out, std::string& error);

// Lua text quoting `text` as a string literal that reads back byte for byte (for generated code).
std::string quoteLua(std::string_view text);

} // namespace korvanix::script
