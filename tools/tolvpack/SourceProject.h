#pragma once
// Reads a tolvpack source folder (the format is documented in docs/tolvpack.md) and lays it out as a
// package: the project manifest "project.json" is the root item, every "*.item.json" file is an item,
// every other file is an asset item of the type its extension names (or the main file or an attachment
// of the item that describes it), and every sub-folder is a package folder. Ids are derived from paths
// unless given, so rebuilding an unchanged folder gives the same package byte for byte.

#include "engine/content/PackageWriter.h"

#include <filesystem>

namespace korvanix::tolvpack {

struct SourceSummary {
    size_t items = 0;
    size_t files = 0;   // main files and attachments
    size_t folders = 0;
};

// Throws SourceError naming the file and what is wrong.
PackageWriter readSourceProject(const std::filesystem::path& sourceDir, SourceSummary* summary = nullptr);

} // namespace korvanix::tolvpack
