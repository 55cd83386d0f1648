#pragma once

#include "engine/core/Value.h"

namespace korvanix {

// The version record: {"engine", "three.js", "bullet", "lua"}, each the version actually built into this
// executable (three.js: the package whose shader library is embedded).
Value packageVersionInfo();

} // namespace korvanix
