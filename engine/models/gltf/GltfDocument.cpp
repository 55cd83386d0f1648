/*
 * Turns a file into a parsed glTF document. A file that starts with the GLB magic word is split
 * into chunks, keeping the first JSON chunk and the first binary chunk and ignoring the rest; any
 * other file is taken as JSON text. After the JSON parses and the asset version is checked, later
 * steps reach entries only through count, item and index, which throw GltfError instead of reading
 * out of range. Buffers are resolved on first request and cached in a mutable vector sized to the
 * buffers array at read time, and buffer views are spans into those cached bytes.
 */
#include "engine/models/gltf/GltfDocument.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>

namespace korvanix::models::gltf {

namespace {

constexpr uint32_t kGlbMagic = 0x46546C67;     // "glTF"
constexpr uint32_t kChunkJson = 0x4E4F534A;    // "JSON"
constexpr uint32_t kChunkBinary = 0x004E4942;  // "BIN\0"
// The GLB header is three 32-bit words: magic, version and total length.
constexpr size_t kGlbHeaderSize = 12;

uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian hosts only (x86-64, arm64)
}

// Accepts both the standard and the URL-safe alphabet, mapping '+' or '-' to 62 and '/' or '_' to
// 63.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Collects 6 bits per digit and emits a byte whenever 8 or more bits are pending, so four digits
// give 24 bits and three bytes. Decoding stops at the first '='. Line breaks and spaces are
// ignored, and any other non-digit fails the whole payload. Fewer than 8 leftover bits at the end
// are dropped.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int have = 0;
    for (char c : text) {
        if (c == '=' ) break;
        if (c == '\n' || c == '\r' || c == ' ') continue;
        const int digit = base64Digit(c);
        if (digit < 0) return std::nullopt;
        // At most 13 pending bits are ever needed, so bits shifted out of the top of the 32-bit
        // word do not affect the output.
        bits = (bits << 6) | uint32_t(digit);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out.push_back(uint8_t((bits >> have) & 0xFF));
        }
    }
    return out;
}

} // namespace

std::optional<size_t> asIndex(const Value& value) {
    if (!value.isNumber()) return std::nullopt;
    const double n = value.asNumber();
    // The negated comparison also rejects NaN. Fractions and values above 9e15 are rejected too,
    // which keeps the value inside the range where a double holds every integer exactly.
    if (!(n >= 0) || n != std::floor(n) || n > 9.0e15) return std::nullopt;
    return size_t(n);
}

// Only base64 data URIs decode. The header between "data:" and the first comma must end in
// ";base64", and the MIME type is that header up to its first ';'. For example,
// "data:image/png;base64," followed by four digits yields image/png and three bytes.
std::optional<std::vector<uint8_t>> decodeDataUri(std::string_view uri, std::string* mimeType) {
    if (uri.substr(0, 5) != "data:") return std::nullopt;
    const size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view header = uri.substr(5, comma - 5);
    const bool base64 = header.size() >= 7 && header.substr(header.size() - 7) == ";base64";
    if (!base64) return std::nullopt;
    if (mimeType) *mimeType = std::string(header.substr(0, header.find(';')));
    return decodeBase64(uri.substr(comma + 1));
}

GltfDocument GltfDocument::read(const Blob& file, UriResolver resolver) {
    GltfDocument doc;
    doc.mResolver = std::move(resolver);
    const std::span<const uint8_t> bytes = file.bytes();
    std::string_view jsonText;
    // A file shorter than 4 bytes, or one whose first word is not the magic, is read as JSON text.
    if (bytes.size() >= 4 && readU32(bytes.data()) == kGlbMagic) {
        if (bytes.size() < kGlbHeaderSize) throw GltfError("truncated binary glTF header");
        const uint32_t version = readU32(bytes.data() + 4);
        if (version < 2) throw GltfError("legacy binary glTF (version 1) is not supported");
        // The declared length, not the file size, bounds the chunk walk, so bytes past it are
        // ignored. Widening to 64 bits keeps the offset sums below from wrapping.
        const uint64_t length = readU32(bytes.data() + 8);
        if (length > bytes.size()) {
            throw GltfError(fmt::format("truncated binary glTF: header says {} bytes, file has {}", length, bytes.size()));
        }
        uint64_t offset = kGlbHeaderSize;
        bool haveJson = false;
        // Each chunk is an 8-byte header (length, then type) followed by its data.
        while (offset < length) {
            if (length - offset < 8) throw GltfError("truncated binary glTF chunk header");
            const uint64_t chunkLength = readU32(bytes.data() + offset);
            const uint32_t chunkType = readU32(bytes.data() + offset + 4);
            offset += 8;
            // Written as a comparison against the remaining bytes so that a huge chunk length
            // cannot overflow offset.
            if (chunkLength > length - offset) throw GltfError("binary glTF chunk runs past the end of the file");
            if (chunkType == kChunkJson && !haveJson) {
                // This view points into the file's bytes, and parseJson consumes it before read()
                // returns.
                jsonText = std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), size_t(chunkLength));
                haveJson = true;
            } else if (chunkType == kChunkBinary && !doc.mBinaryChunk) {
                doc.mBinaryChunk = file.slice(size_t(offset), size_t(offset + chunkLength));
            }
            // Chunks of unknown types are skipped.
            offset += chunkLength;
        }
        if (!haveJson) throw GltfError("binary glTF without JSON content");
    } else {
        jsonText = file.text();
        // A UTF-8 byte order mark is allowed before the JSON text.
        if (jsonText.size() >= 3 && jsonText.substr(0, 3) == "\xEF\xBB\xBF") jsonText.remove_prefix(3);
    }
    try {
        doc.mJson = Value::parseJson(jsonText);
    } catch (const std::exception& e) {
        throw GltfError(std::string("glTF JSON does not parse: ") + e.what());
    }
    if (!doc.mJson.isObject()) throw GltfError("glTF JSON is not an object");
    const Value& version = doc.mJson.get("asset").get("version");
    // Only the first character of asset.version is compared, so "2.0" and "3.1" pass and "1.0"
    // fails.
    if (!version.isString() || version.asString().empty() || version.asString()[0] < '2') {
        throw GltfError("Unsupported asset. glTF versions >=2.0 are supported.");
    }
    // One empty slot per declared buffer. buffer() fills a slot on demand.
    doc.mBuffers.resize(doc.count("buffers"));
    return doc;
}

size_t GltfDocument::count(std::string_view collection) const {
    const Value& list = mJson.get(collection);
    return list.isArray() ? list.size() : 0;
}

// Checks both the array bounds and that the entry is an object, so callers can use get() on the
// result directly.
const Value& GltfDocument::item(std::string_view collection, size_t index, std::string_view what) const {
    const Value& list = mJson.get(collection);
    if (!list.isArray() || index >= list.size()) {
        throw GltfError(fmt::format("{} index {} is out of range ({} {})", what, index, count(collection), collection));
    }
    const Value& entry = list.at(index);
    if (!entry.isObject()) throw GltfError(fmt::format("{} {} is not an object", what, index));
    return entry;
}

const Value& GltfDocument::item(std::string_view collection, const Value& index, std::string_view what) const {
    // The JSON index is converted and range-checked by index() before the entry is fetched, so
    // both overloads throw the same messages.
    return item(collection, this->index(collection, index, what), what);
}

size_t GltfDocument::index(std::string_view collection, const Value& index, std::string_view what) const {
    const std::optional<size_t> i = asIndex(index);
    if (!i) throw GltfError(fmt::format("{} index {} is not a valid index", what, index.toJson()));
    if (*i >= count(collection)) {
        throw GltfError(fmt::format("{} index {} is out of range ({} {})", what, *i, count(collection), collection));
    }
    return *i;
}

bool GltfDocument::extensionUsed(std::string_view name) const {
    const Value& list = mJson.get("extensionsUsed");
    if (!list.isArray()) return false;
    for (const Value& v : list.asArray()) {
        if (v.isString() && v.asString() == name) return true;
    }
    return false;
}

bool GltfDocument::extensionRequired(std::string_view name) const {
    const Value& list = mJson.get("extensionsRequired");
    if (!list.isArray()) return false;
    for (const Value& v : list.asArray()) {
        if (v.isString() && v.asString() == name) return true;
    }
    return false;
}

const Blob& GltfDocument::buffer(size_t index) const {
    const Value& def = item("buffers", index, "buffer");
    // item() has already validated index against the buffers array, and mBuffers was sized to that
    // array in read(), so this slot lookup stays in bounds.
    if (mBuffers[index]) return *mBuffers[index];
    const Value& type = def.get("type");
    if (type.isString() && type.asString() != "arraybuffer") {
        throw GltfError(fmt::format("{} buffer type is not supported", type.asString()));
    }
    const Value& uri = def.get("uri");
    Blob bytes;
    // Only buffer 0 without a uri takes the GLB binary chunk. Any other buffer without a string
    // uri throws.
    if (uri.isUndefined() && index == 0 && mBinaryChunk) {
        bytes = *mBinaryChunk;
    } else if (uri.isString()) {
        const std::string& text = uri.asString();
        // A data URI that does not decode here falls through to the resolver like any other URI.
        if (auto decoded = decodeDataUri(text)) {
            bytes = Blob::fromBytes(std::move(*decoded));
        } else {
            std::optional<Blob> found = mResolver ? mResolver(text) : std::nullopt;
            if (!found) throw GltfError(fmt::format("Failed to load buffer \"{}\"", text));
            bytes = std::move(*found);
        }
    } else {
        throw GltfError(fmt::format("buffer {} has no data", index));
    }
    // An absent or invalid byteLength skips this check, and a buffer longer than its byteLength is
    // accepted.
    const std::optional<size_t> byteLength = asIndex(def.get("byteLength"));
    if (byteLength && *byteLength > bytes.size()) {
        throw GltfError(fmt::format("buffer {} holds {} bytes, fewer than its byteLength {}", index, bytes.size(),
                                    *byteLength));
    }
    mBuffers[index] = std::move(bytes);
    return *mBuffers[index];
}

std::span<const uint8_t> GltfDocument::rawBufferView(size_t index) const {
    const Value& def = item("bufferViews", index, "buffer view");
    const size_t bufferIndex = this->index("buffers", def.get("buffer"), "buffer");
    const Blob& data = buffer(bufferIndex);
    const size_t offset = asIndex(def.get("byteOffset")).value_or(0);
    const std::optional<size_t> length = asIndex(def.get("byteLength"));
    if (!length) throw GltfError(fmt::format("buffer view {} has no valid byteLength", index));
    // Written as a subtraction so offset plus length cannot overflow. For example, offset 10 with
    // length 20 in a 25-byte buffer fails, because 20 > 15.
    if (offset > data.size() || *length > data.size() - offset) {
        throw GltfError(fmt::format("buffer view {} (bytes {}..{}) lies outside buffer {} ({} bytes)", index, offset,
                                    offset + *length, bufferIndex, data.size()));
    }
    // The span points into the cached Blob in mBuffers.
    return data.bytes().subspan(offset, *length);
}

} // namespace korvanix::models::gltf
