/*
 * Builds the version record from compile-time macros, so each entry names the component version
 * compiled into this executable.
 */
#include "engine/facade/VersionInfo.h"

#include "engine/core/BuildInfo.h"

#include <LinearMath/btScalar.h>
#include <lua.hpp>

#include <fmt/format.h>

namespace korvanix {

Value packageVersionInfo() {
    // Bullet's single integer version splits into major and two-digit minor: 325 gives "3.25", and
    // 307 gives "3.07".
    return Value::object({
        {"engine", KORVANIX_ENGINE_VERSION},
        {"three.js", KORVANIX_THREEJS_VERSION},
        {"bullet", fmt::format("{}.{:02}", BT_BULLET_VERSION / 100, BT_BULLET_VERSION % 100)},
        {"lua", fmt::format("{}.{}.{}", LUA_VERSION_MAJOR, LUA_VERSION_MINOR, LUA_VERSION_RELEASE)},
    });
}

} // namespace korvanix
