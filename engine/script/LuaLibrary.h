#pragma once
// The engine's own Lua library, embedded at build time (EmbedLua.cmake): pairs of module name and Lua text.
// The module "engine/x/y" is the file engine/script/lua/engine/x/y.lua; "hooks" is lua/hooks.lua, the hook
// program every fresh state runs first.

#include <string_view>
#include <utility>
#include <vector>

namespace korvanix::script {

const std::vector<std::pair<std::string_view, std::string_view>>& embeddedLuaLibrary();

} // namespace korvanix::script
