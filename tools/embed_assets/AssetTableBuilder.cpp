/*
 * Turns the (path, bytes) sources collected by AssetTableBuilder::add into a BuiltAssetTable.
 * build compresses each source with Brotli, choosing the quality and window from its raw size, and
 * records inline-script digests for HTML pages. The BuiltAssetTable constructor then builds the
 * perfect hash over the paths, along with flat AssetEntry and CspDigestEntry arrays whose pointers
 * refer into the table's own blocks and pages.
 */
#include "tools/embed_assets/AssetTableBuilder.h"

#include "tools/embed_assets/CspDigest.h"

#include <brotli/encode.h>

#include <stdexcept>
#include <string_view>

namespace korvanix {

std::vector<uint8_t> brotliCompress(const std::vector<uint8_t>& data, int quality, int windowBits) {
    size_t capacity = BrotliEncoderMaxCompressedSize(data.size());
    if (capacity == 0) throw std::runtime_error("input too large for one Brotli stream");
    std::vector<uint8_t> out(capacity);
    // size goes in as the buffer capacity and comes back as the number of bytes written, which the
    // resize then keeps.
    size_t size = capacity;
    if (!BrotliEncoderCompress(quality, windowBits, BROTLI_MODE_GENERIC, data.size(), data.data(), &size, out.data()))
        throw std::runtime_error("the Brotli encoder failed");
    out.resize(size);
    return out;
}

BuiltAssetTable::BuiltAssetTable(std::vector<Block> blocks, std::vector<PageDigests> pages)
    : mBlocks(std::move(blocks)), mPages(std::move(pages)) {
    std::vector<std::string_view> keys;
    for (const auto& block : mBlocks) keys.push_back(block.path);
    // Keys are taken in block order, so a key's index in the hash is the index of its block and of
    // its entry.
    mHash = buildPerfectHash(keys);

    // These raw pointers stay valid only while mBlocks is neither resized nor moved.
    for (const auto& block : mBlocks)
        mEntries.push_back({block.path.c_str(), static_cast<uint32_t>(block.path.size()), block.compressed.data(),
                            block.compressed.size(), block.rawSize});
    for (const auto& page : mPages) {
        auto& pointers = mDigestPointers.emplace_back();
        for (const auto& digest : page.digests) pointers.push_back(digest.c_str());
    }
    for (size_t i = 0; i < mPages.size(); ++i)
        mCspEntries.push_back({mPages[i].path.c_str(), mDigestPointers[i].data(),
                               static_cast<uint32_t>(mDigestPointers[i].size())});

    mData = {mEntries.data(), static_cast<uint32_t>(mEntries.size()), mHash.layout(), mCspEntries.data(),
             static_cast<uint32_t>(mCspEntries.size())};
}

void AssetTableBuilder::add(std::string path, std::vector<uint8_t> bytes) {
    if (path.empty() || path[0] != '/') throw std::invalid_argument("asset path '" + path + "' must start with '/'");
    // A linear scan, so adding n sources costs on the order of n² path comparisons.
    for (const auto& source : mSources)
        if (source.path == path) throw std::invalid_argument("asset path '" + path + "' given twice");
    mSources.push_back({std::move(path), std::move(bytes)});
}

std::unique_ptr<BuiltAssetTable> AssetTableBuilder::build() {
    std::vector<BuiltAssetTable::Block> blocks;
    std::vector<BuiltAssetTable::PageDigests> pages;
    for (auto& source : mSources) {
        int quality = mCompression.qualityFor(source.bytes.size());
        // With the default settings, a 2 MB source gets quality 5 and a 24-bit window, while a 10
        // KB page gets quality 11 and Brotli's default window.
        int windowBits = source.bytes.size() >= mCompression.largeThreshold ? mCompression.largeWindowBits
                                                                             : BROTLI_DEFAULT_WINDOW;
        auto compressed = brotliCompress(source.bytes, quality, windowBits);
        // Digests are taken from the uncompressed bytes.
        if (std::string_view(source.path).ends_with(".html")) {
            std::string_view html(reinterpret_cast<const char*>(source.bytes.data()), source.bytes.size());
            pages.push_back({source.path, cspDigestsForHtml(html)});
        }
        blocks.push_back({std::move(source.path), std::move(compressed), source.bytes.size(), quality});
    }
    // The sources were moved from above; clearing them lets the builder collect a new set.
    mSources.clear();
    return std::make_unique<BuiltAssetTable>(std::move(blocks), std::move(pages));
}

} // namespace korvanix
