/*
 * Resolves a request path to an entry of the asset table, falling back to the start page when the
 * path is unknown. It then decompresses the entry's block into the response and labels it with a
 * MIME type. The type comes from a linear, case-insensitive scan of a fixed extension table.
 */
#include "host/AssetServer.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <cctype>

namespace korvanix {

namespace {

struct MimeType {
    std::string_view extension;
    std::string_view type;
};

// Common web types only; everything else is served as opaque bytes.
constexpr MimeType kMimeTypes[] = {
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
};

constexpr std::string_view kOctetStream = "application/octet-stream";

// std::ranges::equal also compares lengths, so "js" does not match "json". Bytes are cast to
// unsigned char first because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::string_view AssetServer::mimeTypeForPath(std::string_view path) {
    // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension.
    // "archive.tar.gz" yields "gz".
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A trailing dot, as in "file.", leaves an empty extension, which matches no entry and also
    // falls through to octet-stream.
    if (dot == std::string_view::npos) return kOctetStream;
    std::string_view extension = name.substr(dot + 1);
    for (const auto& mime : kMimeTypes)
        if (equalsIgnoringCase(mime.extension, extension)) return mime.type;
    return kOctetStream;
}

AssetResponse AssetServer::request(std::string_view path) const {
    // An empty path and "/" both map to the start page before the lookup, so neither is ever
    // logged as missing.
    std::string_view key = (path.empty() || path == "/") ? kStartPage : path;
    const AssetEntry* entry = mTable.find(key);
    if (!entry) {
        logInfo("Asset `{}` not found; fallback to index.html", key);
        entry = mTable.find(kStartPage);
        if (!entry) return {404, "text/plain", {}};
    }
    auto bytes = AssetTable::decompress(*entry);
    if (!bytes) {
        // The table is built with this program, so this is a build fault rather than bad input.
        logError("Failed to decompress asset '{}': the embedded block is damaged.", entry->pathView());
        return {500, "text/plain", {}};
    }
    // The type is taken from the entry actually served, not from the requested path.
    return {200, std::string(mimeTypeForPath(entry->pathView())), std::move(*bytes)};
}

} // namespace korvanix
