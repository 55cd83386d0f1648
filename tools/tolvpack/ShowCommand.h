#pragma once
// tolvpack show: one item of a package as the player sees it after preparing it: every field with the
// schema's defaults filled in, blocks as a tree, node graphs with their connections, script attachments
// with their property values, and custom fields.

#include "engine/content/PreparedItem.h"
#include "engine/core/Value.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace korvanix::tolvpack {

// The description of a prepared item (the JSON that `show` prints).
Value describePreparedItem(const PreparedItem& item);

// Reads the package, prepares every item and prints the one with `itemId` (qualified "root/<id>", or the
// plain id, or "root" for the package's root item): compact JSON on one line with `json`, indented
// otherwise. Returns 0; throws PackageError for unreadable packages and std::runtime_error for unknown ids.
int showPackageItem(const std::filesystem::path& package, const std::string& itemId, bool json, std::ostream& out);

} // namespace korvanix::tolvpack
