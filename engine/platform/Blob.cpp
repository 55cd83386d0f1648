/*
 * Builds blobs as views into shared storage: each constructor path ends in the owner-and-span
 * constructor, and withType() and slice() pass the same owner on, so the bytes outlive the blob
 * they were taken from.
 */
#include "engine/platform/Blob.h"

#include <algorithm>

namespace korvanix {

Blob::Blob(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes, std::string mimeType)
    : mOwner(std::move(owner)), mBytes(bytes), mType(std::move(mimeType)) {}

Blob Blob::fromBytes(std::vector<uint8_t> bytes, std::string mimeType) {
    // The vector moves into shared storage first, so the data pointer taken for the span stays
    // valid.
    auto storage = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    std::span<const uint8_t> view(storage->data(), storage->size());
    return Blob(std::move(storage), view, std::move(mimeType));
}

Blob Blob::fromText(std::string_view text, std::string mimeType) {
    return fromBytes(std::vector<uint8_t>(text.begin(), text.end()), std::move(mimeType));
}

Blob Blob::withType(std::string mimeType) const { return Blob(mOwner, mBytes, std::move(mimeType)); }

Blob Blob::slice(size_t start, size_t end, std::string mimeType) const {
    start = std::min(start, mBytes.size());
    // The range is kept inside the blob and never reversed: for 10 bytes, slice(8, 3) becomes [8,
    // 8), which is empty, and slice(4, 20) becomes [4, 10).
    end = std::clamp(end, start, mBytes.size());
    return Blob(mOwner, mBytes.subspan(start, end - start), std::move(mimeType));
}

bool Blob::sameBytesAs(const Blob& other) const {
    // Checks identity, not content: equal bytes held in separate storage do not match.
    return mBytes.data() == other.mBytes.data() && mBytes.size() == other.mBytes.size();
}

} // namespace korvanix
