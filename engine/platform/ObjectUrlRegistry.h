#pragma once
// In-memory URLs: the native form of the web view's object URLs. Each created URL names one blob until it
// is revoked; loaders accept these URLs and read the bytes from memory. URLs are opaque strings of the form
// "blob:korvanix/<32 hex digits>", valid in this process only. Thread-safe: decoders on worker threads
// resolve URLs that the main thread created.

#include "engine/platform/Blob.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvanix {

class ObjectUrlRegistry {
public:
    static constexpr std::string_view kScheme = "blob:korvanix/";

    // The registry shared by the whole process.
    static ObjectUrlRegistry& instance();

    // A new URL for the blob; every call makes a distinct URL.
    std::string create(Blob blob);
    // The blob behind a live URL, or nothing for a revoked or unknown one.
    std::optional<Blob> resolve(std::string_view url) const;
    // Releases the URL (the blob's bytes are freed once nothing else holds them). False when unknown.
    bool revoke(std::string_view url);
    size_t size() const;

    // True for strings of this registry's URL form (live or not).
    static bool isObjectUrl(std::string_view url);

private:
    mutable std::mutex mMutex;
    std::unordered_map<std::string, Blob> mBlobs;
    uint64_t mCounter = 0;
};

} // namespace korvanix
