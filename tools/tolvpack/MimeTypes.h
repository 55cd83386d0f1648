#pragma once
// The file extensions tolvpack knows: which content type and MIME type an asset file gets when it is
// packed, and which extension a packed file gets when it is extracted.

#include <string>
#include <string_view>

namespace korvanix::tolvpack {

// Content type and MIME type for a file name by its extension (case-insensitive); false when unknown.
bool assetTypeForFile(std::string_view fileName, std::string& type, std::string& mimeType);
// ".png" for "image/png" and so on; empty when unknown.
std::string_view extensionForMimeType(std::string_view mimeType);

} // namespace korvanix::tolvpack
