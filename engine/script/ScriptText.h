#pragma once
// Text work on scripts that needs no Lua state: finding a script's imports and rewriting the locations in Lua
// messages to the lines of the script as written.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::script {

// The paths of every line that calls `import` with one quoted string argument, in order: optionally preceded by an
// assignment to a name, optionally declared `local`; single or double quotes. Lines that start (after blanks) with
// a Lua comment are skipped.
std::vector<std::string> findImports(std::string_view code);

// Lua names a script item's chunk "<script name>::<item id>". For every script in `lineOffsets` (name -> number
// of lines the prepared text puts ahead of the script's first line), each "<name>::<hex id>:<line>" becomes
// "<name>:<line - offset>", followed by "(injected code)" when that is 0 or less.
std::string correctScriptLocs(std::string_view text, const std::map<std::string, int, std::less<>>& lineOffsets);

} // namespace korvanix::script
