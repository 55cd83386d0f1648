/*
 * Serves embedded assets: find() turns a path into a perfect-hash slot and confirms the stored
 * path, cspDigests() scans the digest list in order, and decompress() inflates one Brotli block to
 * exactly its recorded size.
 */
#include "engine/embedded/AssetTable.h"

#include <brotli/decode.h>

namespace korvanix {

const AssetEntry* AssetTable::find(std::string_view path) const {
    int32_t index = perfect_hash::lookupSlot(mData->hash, path);
    // A negative slot means empty; the bound check keeps any slot value past entryCount from
    // indexing entries.
    if (index < 0 || static_cast<uint32_t>(index) >= mData->entryCount) return nullptr;
    const AssetEntry& entry = mData->entries[index];
    // Unknown paths also land in some slot, so only an exact path match counts.
    return entry.pathView() == path ? &entry : nullptr;
}

std::span<const char* const> AssetTable::cspDigests(std::string_view htmlPath) const {
    for (uint32_t i = 0; i < mData->cspDigestCount; ++i) {
        const CspDigestEntry& entry = mData->cspDigests[i];
        if (htmlPath == entry.path) return {entry.digests, entry.digestCount};
    }
    return {};
}

std::optional<std::vector<uint8_t>> AssetTable::decompress(const AssetEntry& entry) {
    // One extra byte of room tells a stream that is longer than recorded from one that fits exactly.
    std::vector<uint8_t> out(entry.rawSize + 1);
    size_t decodedSize = out.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(entry.size, entry.data, &decodedSize, out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != entry.rawSize) return std::nullopt;
    out.resize(entry.rawSize);
    return out;
}

} // namespace korvanix
