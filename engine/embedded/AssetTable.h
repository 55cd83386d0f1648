#pragma once
// Embedded assets as the host reads them: a read-only map from request path ("/index.html", "/data.pkg") to a
// Brotli-compressed block, plus the content-security digests of each HTML page's inline scripts.
//
// The table data is generated at build time by tools/embed_assets (korvanix_embed_assets() in CMake) and
// lives in static storage; AssetTable is a cheap view over it. Lookups never allocate and the table never
// changes, so any thread may read it at any time. decompress() allocates the fresh buffer it returns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/embedded/PerfectHash.h"

namespace korvanix {

// One embedded block. `data`/`size` are the complete Brotli stream; `rawSize` is its decompressed size.
struct AssetEntry {
    const char* path;          // with leading "/", not NUL-terminated necessarily: use pathLength
    uint32_t pathLength;
    const uint8_t* data;
    uint64_t size;
    uint64_t rawSize;

    std::string_view pathView() const { return {path, pathLength}; }
};

// The digests of one HTML asset's inline scripts, each in source form: "'sha256-" + Base64 + "'".
struct CspDigestEntry {
    const char* path;
    const char* const* digests;
    uint32_t digestCount;
};

// Plain arrays, as the generator writes them.
struct AssetTableData {
    const AssetEntry* entries;
    uint32_t entryCount;
    perfect_hash::Layout hash;
    const CspDigestEntry* cspDigests;
    uint32_t cspDigestCount;
};

// Defined by the generated source of the player's own table (host/CMakeLists.txt).
const AssetTableData& builtInAssetTableData();

class AssetTable {
public:
    explicit AssetTable(const AssetTableData& data) : mData(&data) {}

    // The table compiled into this program: defined by the host library, whose build embeds it.
    static const AssetTable& builtIn();

    // The entry stored under exactly `path`, or nullptr. No normalisation: "/" is not "/index.html" here.
    const AssetEntry* find(std::string_view path) const;

    // The inline-script digests of an HTML asset; empty when the table has none for it.
    std::span<const char* const> cspDigests(std::string_view htmlPath) const;

    std::span<const AssetEntry> entries() const { return {mData->entries, mData->entryCount}; }

    // The block's bytes, decompressed into a new buffer; nullopt when the stream is damaged or its
    // size differs from rawSize.
    static std::optional<std::vector<uint8_t>> decompress(const AssetEntry& entry);

private:
    const AssetTableData* mData;
};

} // namespace korvanix
