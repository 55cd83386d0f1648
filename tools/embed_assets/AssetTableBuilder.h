#pragma once
// Builds an embedded asset table from (path, bytes) pairs: Brotli-compresses each block, computes the
// inline-script digests of HTML pages and the perfect hash over the paths. embed_assets writes the
// result out as C++ source; tests and benchmarks use it directly as an in-memory AssetTable.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/embedded/AssetTable.h"
#include "tools/embed_assets/PerfectHashBuilder.h"

namespace korvanix {

struct AssetCompression {
    // Quality 11 costs about 2 s of CPU per MB (21 MB: 36 s for incompressible bytes, 44 s for machine
    // code): fine for pages and scripts, far too slow for a package, which is gzip-compressed inside and
    // gains nothing from any quality. With a 16 MB window, quality 5 takes 0.4 to 0.7 s of CPU on the
    // same inputs and quality 9 1 to 5 s, for output only 3 % smaller than quality 5's on compressible
    // bytes. Blocks from largeThreshold bytes on use largeQuality.
    int smallQuality = 11;
    int largeQuality = 5;
    uint64_t largeThreshold = 1u << 20;
    int largeWindowBits = 24;

    int qualityFor(uint64_t size) const { return size >= largeThreshold ? largeQuality : smallQuality; }
};

// A complete Brotli stream of `data`. Throws std::runtime_error when the encoder fails.
std::vector<uint8_t> brotliCompress(const std::vector<uint8_t>& data, int quality, int windowBits);

// An asset table that owns its storage. Not copyable or movable: the table data points into it.
class BuiltAssetTable {
public:
    struct Block {
        std::string path;
        std::vector<uint8_t> compressed;
        uint64_t rawSize = 0;
        int quality = 0;
    };
    struct PageDigests {
        std::string path;
        std::vector<std::string> digests;
    };

    BuiltAssetTable(std::vector<Block> blocks, std::vector<PageDigests> pages);
    BuiltAssetTable(const BuiltAssetTable&) = delete;
    BuiltAssetTable& operator=(const BuiltAssetTable&) = delete;

    const std::vector<Block>& blocks() const { return mBlocks; }
    const std::vector<PageDigests>& pages() const { return mPages; }
    const PerfectHashTables& hash() const { return mHash; }
    const AssetTableData& data() const { return mData; }

private:
    std::vector<Block> mBlocks;
    std::vector<PageDigests> mPages;
    PerfectHashTables mHash;
    std::vector<AssetEntry> mEntries;
    std::vector<std::vector<const char*>> mDigestPointers;
    std::vector<CspDigestEntry> mCspEntries;
    AssetTableData mData{};
};

class AssetTableBuilder {
public:
    explicit AssetTableBuilder(AssetCompression compression = {}) : mCompression(compression) {}

    // `path` must start with "/" and be new to this builder; throws std::invalid_argument otherwise.
    // Pages whose path ends in ".html" also get their inline-script digests.
    void add(std::string path, std::vector<uint8_t> bytes);

    // Compresses every block. The builder is left empty.
    std::unique_ptr<BuiltAssetTable> build();

private:
    struct Source {
        std::string path;
        std::vector<uint8_t> bytes;
    };
    AssetCompression mCompression;
    std::vector<Source> mSources;
};

} // namespace korvanix
