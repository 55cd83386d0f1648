#pragma once
// The first step of reading a glTF 2.0 model: the container (binary .glb or JSON text), the JSON document, its
// buffers and the checks every later step relies on. Later steps (accessors, geometry, textures, materials, the
// node tree, and skins and animations) read the document through the range-checked lookups here, so that a
// missing or out-of-range index is one clear GltfError rather than a bad read.
//
// Buffers resolve only to bytes already in memory: the binary chunk of a .glb, base64 "data:" URIs, and URIs
// the caller's resolver finds inside the package. Nothing is ever read from a file or the network.
//
// Plain data; safe to use on any one thread at a time (the loader runs on a decoder worker).

#include "engine/core/Value.h"
#include "engine/platform/Blob.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::models::gltf {

// A fault of the file that stops the model from loading; the message names what is wrong.
class GltfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Finds the bytes of a URI the file refers to (never a "data:" URI, which the reader decodes itself); nothing
// when the package has no such file.
using UriResolver = std::function<std::optional<Blob>(std::string_view uri)>;

// Decodes a base64 "data:" URI's payload; nothing when `uri` is no data URI or its payload is not base64.
std::optional<std::vector<uint8_t>> decodeDataUri(std::string_view uri, std::string* mimeType = nullptr);

class GltfDocument {
public:
    // Reads a .glb or JSON glTF file. Throws GltfError for a truncated or malformed container, JSON that does not
    // parse, or an asset version below 2.0.
    static GltfDocument read(const Blob& file, UriResolver resolver = {});

    const Value& json() const { return mJson; }

    // The entries of a top-level array ("nodes", "meshes", ...); an empty array when absent.
    size_t count(std::string_view collection) const;
    // Entry `index` of a top-level array. Throws GltfError naming `what` when the index is not an integral number
    // inside the array, or the entry is not an object.
    const Value& item(std::string_view collection, const Value& index, std::string_view what) const;
    const Value& item(std::string_view collection, size_t index, std::string_view what) const;
    // An index field checked against a collection's size (throws like item()).
    size_t index(std::string_view collection, const Value& index, std::string_view what) const;

    bool extensionUsed(std::string_view name) const;
    bool extensionRequired(std::string_view name) const;

    // The bytes of buffer `index` (loaded once). Throws GltfError when it cannot be found or is shorter than its
    // byteLength.
    const Blob& buffer(size_t index) const;
    // The bytes of buffer view `index` without any decompression, checked against its buffer.
    std::span<const uint8_t> rawBufferView(size_t index) const;

private:
    Value mJson;
    std::optional<Blob> mBinaryChunk;
    UriResolver mResolver;
    mutable std::vector<std::optional<Blob>> mBuffers;
};

// A non-negative integral number, or nothing.
std::optional<size_t> asIndex(const Value& value);

} // namespace korvanix::models::gltf
