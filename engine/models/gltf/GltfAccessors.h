#pragma once
// Reading glTF accessors into the float arrays the render scene's geometry holds: every component type, strided
// (interleaved) views, sparse accessors, normalized integers (converted as GL converts them: unsigned c / max,
// signed max(c / max, -1)) and the plain integers of KHR_mesh_quantization (kept as their integer values, as GL
// reads non-normalized integer attributes). Buffer views compressed with EXT_meshopt_compression are decoded with
// meshoptimizer once per view.
//
// Every offset, stride, count and sparse index is checked against the bytes it refers to; a fault throws
// GltfError naming the accessor.

#include "engine/models/gltf/GltfContext.h"

#include <cstdint>
#include <span>
#include <vector>

namespace korvanix::models::gltf {

// glTF component types (the WebGL constants).
enum ComponentType : uint32_t {
    kByte = 5120,
    kUnsignedByte = 5121,
    kShort = 5122,
    kUnsignedShort = 5123,
    kUnsignedInt = 5125,
    kFloat = 5126,
};

size_t componentSize(uint32_t componentType);
// Components of an accessor type ("SCALAR" 1 ... "MAT4" 16); 0 for an unknown type.
int typeSize(std::string_view type);
// three's getNormalizedComponentScale: 1/127, 1/255, 1/32767, 1/65535; 1 for other types.
double normalizedComponentScale(uint32_t componentType);

struct AccessorValues {
    std::vector<float> array; // count x itemSize values, normalized integers already converted
    int itemSize = 1;
    size_t count = 0;
    uint32_t componentType = kFloat;
    bool normalized = false; // as the accessor declares it (the values are converted already)
};

// The bytes of a buffer view, decompressed when it carries EXT_meshopt_compression.
std::span<const uint8_t> bufferViewBytes(GltfContext& context, size_t index);

AccessorValues readAccessor(GltfContext& context, const Value& accessorIndex);
// An accessor of unsigned integer components (indices): its values as 32-bit integers.
std::vector<uint32_t> readIndexAccessor(GltfContext& context, const Value& accessorIndex);

} // namespace korvanix::models::gltf
