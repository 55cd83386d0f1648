#pragma once
// Ids made by the content model: block, script, custom-field and runtime item ids are 12 random lowercase
// hexadecimal characters; field ids are decimal strings from one process-wide counter that starts at the
// current time in milliseconds (they are never stored, they only tell field instances apart).

#include <string>

namespace korvanix {

// Twelve random lowercase hexadecimal characters. Any thread.
std::string randomHexId();
// The next field id. Any thread.
std::string nextFieldId();

} // namespace korvanix
