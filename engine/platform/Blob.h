#pragma once
// An immutable, reference-counted run of bytes tagged with a MIME type: the native form of a web view blob.
// A blob may share the storage of a larger buffer (a package body) instead of owning a copy; the storage
// lives as long as any blob refers to it. Blobs are cheap to copy and safe to hand between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

class Blob {
public:
    Blob() = default;
    // Shares `bytes`, which `owner` keeps alive.
    Blob(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes, std::string mimeType);
    // Takes ownership of the vector (no copy).
    static Blob fromBytes(std::vector<uint8_t> bytes, std::string mimeType = {});
    static Blob fromText(std::string_view text, std::string mimeType = "text/plain");

    std::span<const uint8_t> bytes() const { return mBytes; }
    const uint8_t* data() const { return mBytes.data(); }
    size_t size() const { return mBytes.size(); }
    bool empty() const { return mBytes.empty(); }
    std::string_view text() const { return {reinterpret_cast<const char*>(mBytes.data()), mBytes.size()}; }
    // The MIME type; empty when unknown.
    const std::string& type() const { return mType; }

    // The same bytes under another MIME type (no copy).
    Blob withType(std::string mimeType) const;
    // Bytes [start, end) clamped to the blob, sharing its storage.
    Blob slice(size_t start, size_t end, std::string mimeType = {}) const;
    // True when both blobs view the very same bytes of the same storage.
    bool sameBytesAs(const Blob& other) const;

private:
    std::shared_ptr<const void> mOwner;
    std::span<const uint8_t> mBytes;
    std::string mType;
};

} // namespace korvanix
