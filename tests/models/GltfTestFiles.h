#pragma once
// Small glTF files made in memory for the loader's tests: a JSON document plus one binary buffer, packed as .glb
// (or as JSON text with the buffer as a data URI), and the shared fixtures read from disk.

#include "engine/core/Value.h"
#include "engine/platform/Blob.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvanix::models::testing {

// Binary data appended piece by piece, each piece aligned to 4 bytes; returns byte offsets for buffer views.
class BinaryBuilder {
public:
    template <class T>
    size_t append(const std::vector<T>& values) {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        const size_t offset = bytes.size();
        const auto* p = reinterpret_cast<const uint8_t*>(values.data());
        bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
        return offset;
    }
    size_t appendBytes(const std::vector<uint8_t>& values) { return append(values); }
    std::vector<uint8_t> bytes;
};

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A .glb of `json` (whose buffer 0 should have no uri) and `bin`.
inline std::vector<uint8_t> makeGlb(const Value& json, const std::vector<uint8_t>& bin) {
    std::string text = json.toJson();
    while (text.size() % 4 != 0) text += ' ';
    std::vector<uint8_t> body(bin);
    while (body.size() % 4 != 0) body.push_back(0);
    std::vector<uint8_t> out;
    putU32(out, 0x46546C67);
    putU32(out, 2);
    putU32(out, uint32_t(12 + 8 + text.size() + (body.empty() ? 0 : 8 + body.size())));
    putU32(out, uint32_t(text.size()));
    putU32(out, 0x4E4F534A);
    out.insert(out.end(), text.begin(), text.end());
    if (!body.empty()) {
        putU32(out, uint32_t(body.size()));
        putU32(out, 0x004E4942);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

inline std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint32_t(bytes[i]) << 16;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

inline Blob blobOf(std::vector<uint8_t> bytes) { return Blob::fromBytes(std::move(bytes)); }

inline std::vector<uint8_t> readFixture(const std::string& name) {
    const auto path = std::filesystem::path(KORVANIX_FIXTURES_DIR) / "gltf" / name;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A document with one triangle mesh: positions (3 x VEC3 float) and indices (3 x unsigned short) in buffer 0;
// accessors 0 (positions) and 1 (indices), buffer views 0 and 1. Tests add to it before packing.
struct TriangleFile {
    Value json;
    BinaryBuilder bin;

    TriangleFile() {
        const size_t positions = bin.append(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
        const size_t indices = bin.append(std::vector<uint16_t>{0, 1, 2});
        json = Value::parseJson(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
            "nodes":[{"mesh":0}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
            "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                         {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
            "bufferViews":[],"buffers":[{}]})");
        json["bufferViews"].push(view(positions, 36));
        json["bufferViews"].push(view(indices, 6));
    }
    static Value view(size_t offset, size_t length) {
        return Value::object({{"buffer", 0}, {"byteOffset", double(offset)}, {"byteLength", double(length)}});
    }
    // Appends data and a view of it; returns the view's index.
    template <class T>
    size_t addView(const std::vector<T>& values) {
        const size_t offset = bin.append(values);
        json["bufferViews"].push(view(offset, values.size() * sizeof(T)));
        return json["bufferViews"].size() - 1;
    }
    size_t addAccessor(Value accessor) {
        json["accessors"].push(std::move(accessor));
        return json["accessors"].size() - 1;
    }
    Blob glb() {
        json["buffers"].asArray()[0] = Value::object({{"byteLength", double(bin.bytes.size())}});
        return blobOf(makeGlb(json, bin.bytes));
    }
};

} // namespace korvanix::models::testing
