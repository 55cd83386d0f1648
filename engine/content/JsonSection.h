#pragma once
// Reads one JSON section of a package body into a Value, in place: simdjson's on-demand parser walks the
// body's own bytes (the body keeps simdjson's padding readable behind every section), so neither a padded
// copy nor a parsed document tree is made beside the Values. For the player's package this keeps the read's
// peak memory near the compressed plus decompressed size. Ill-formed UTF-8 is repaired as a web view's
// TextDecoder would (Utf8.h), which costs a copy only when there is something to repair.

#include "engine/core/Value.h"

#include <string_view>

namespace korvanix {

// `text` must be followed by at least `readableAfter` readable bytes (64 are enough). Throws PackageError
// "the <what> is not valid JSON (...)".
Value readJsonSection(std::string_view text, size_t readableAfter, std::string_view what);

} // namespace korvanix
