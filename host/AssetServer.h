#pragma once
// Answers requests for the host's resources from an embedded asset table.
//
//  - "/" and "" mean "/index.html";
//  - a path in the table: its block decompressed into a fresh buffer, status 200;
//  - any other path: the line "Asset `<path>` not found; fallback to index.html" is logged and the
//    start page is answered instead (status 200). Only a table without a start page answers 404.
// The MIME type follows the extension of the asset actually served (so a fallback goes out as
// "text/html"); unknown extensions, "pkg" among them, are "application/octet-stream".
//
// The server keeps a reference to its table, which must outlive it (the built-in one always does).
// request() is const and touches no shared state, so any thread may call it concurrently.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/embedded/AssetTable.h"

namespace korvanix {

struct AssetResponse {
    int status = 0;
    std::string mimeType;
    std::vector<uint8_t> bytes;
};

class AssetServer {
public:
    static constexpr std::string_view kStartPage = "/index.html";

    explicit AssetServer(const AssetTable& table = AssetTable::builtIn()) : mTable(table) {}

    AssetResponse request(std::string_view path) const;

    // The MIME type for a path's extension (case-insensitive), from the fixed table of web types.
    static std::string_view mimeTypeForPath(std::string_view path);

private:
    const AssetTable& mTable;
};

} // namespace korvanix
