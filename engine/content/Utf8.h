#pragma once
// Text decoding as a web view's TextDecoder does it: a leading byte order mark is dropped and every
// ill-formed sequence becomes U+FFFD (one per maximal subpart), so a stray Latin-1 byte in a package's
// JSON spoils one character instead of the whole package.

#include <string>
#include <string_view>

namespace korvanix {

// Returns `bytes` decoded as above. `scratch` holds the repaired text when a repair was needed; the
// returned view points either into `bytes` or into `scratch`.
std::string_view decodeUtf8(std::string_view bytes, std::string& scratch);

} // namespace korvanix
