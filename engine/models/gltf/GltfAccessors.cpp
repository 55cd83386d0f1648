/*
 * Reads glTF accessors into float arrays and index accessors into uint32 arrays, resolving their
 * buffer views first. bufferViewBytes returns a view's raw bytes, or decodes an
 * EXT_meshopt_compression view with meshoptimizer once and caches it in the context. readAccessor
 * validates the layout and reads strided components, scaling normalized integers, or zero-fills an
 * accessor that has no view; it then overwrites the items named by any sparse record.
 * readIndexAccessor reads unsigned integers directly and sends sparse or viewless index accessors
 * through readAccessor.
 */
#include "engine/models/gltf/GltfAccessors.h"

#include <fmt/format.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>

namespace korvanix::models::gltf {

namespace {

// Accessors without a buffer view are zero-filled arrays of `count` items; a file cannot ask for more than this.
constexpr uint64_t kMaxZeroFilledValues = uint64_t(1) << 26;
// A decompressed buffer view may not exceed this (1 GiB).
constexpr uint64_t kMaxDecodedViewBytes = uint64_t(1) << 30;

// Reads a T from any byte position through memcpy, which has no alignment requirement and avoids
// aliasing a byte buffer as T.
template <class T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Any component type not listed, kFloat included, is read as a 32-bit float; layoutOf has already
// rejected types whose componentSize is 0.
double readComponent(const uint8_t* p, uint32_t componentType) {
    switch (componentType) {
    case kByte: return double(load<int8_t>(p));
    case kUnsignedByte: return double(*p);
    case kShort: return double(load<int16_t>(p));
    case kUnsignedShort: return double(load<uint16_t>(p));
    case kUnsignedInt: return double(load<uint32_t>(p));
    default: return double(load<float>(p));
    }
}

float convert(double raw, uint32_t componentType, bool normalized) {
    // Floats, unnormalized data and UNSIGNED_INT pass through unchanged.
    if (!normalized || componentType == kFloat || componentType == kUnsignedInt) return float(raw);
    const double scaled = raw * normalizedComponentScale(componentType);
    // Signed minimum values land slightly below -1 and are clamped: a BYTE of -128 gives -128/127
    // ≈ -1.008, which is stored as -1.0.
    return float(std::max(scaled, -1.0));
}

struct AccessorLayout {
    uint32_t componentType = kFloat;
    int itemSize = 1;
    size_t count = 0;
    bool normalized = false;
};

// Throws GltfError for an unknown componentType, an unknown type string, or a missing or invalid
// count; normalized defaults to false.
AccessorLayout layoutOf(const GltfDocument& doc, const Value& def, size_t index) {
    AccessorLayout layout;
    const std::optional<size_t> componentType = asIndex(def.get("componentType"));
    if (!componentType || componentSize(uint32_t(*componentType)) == 0) {
        throw GltfError(fmt::format("accessor {} has an unknown componentType", index));
    }
    layout.componentType = uint32_t(*componentType);
    layout.itemSize = typeSize(def.get("type").stringOr(""));
    if (layout.itemSize == 0) throw GltfError(fmt::format("accessor {} has an unknown type", index));
    const std::optional<size_t> count = asIndex(def.get("count"));
    if (!count) throw GltfError(fmt::format("accessor {} has no valid count", index));
    layout.count = *count;
    layout.normalized = def.get("normalized").boolOr(false);
    (void)doc;
    return layout;
}

// Reads `count` items of `itemSize` components from `bytes` at `offset` with `stride` into `out`.
void readStrided(std::span<const uint8_t> bytes, size_t offset, size_t stride, const AccessorLayout& layout,
                 float* out, size_t index, bool convertNormalized) {
    const size_t elementSize = componentSize(layout.componentType);
    const size_t itemBytes = elementSize * size_t(layout.itemSize);
    // Returns before the end is computed, since count - 1 would wrap for an empty accessor.
    if (layout.count == 0) return;
    // This is the exact end of the last item, computed in 64 bits: 3 VEC3 floats with stride 12 at
    // offset 0 end at 0 + 2×12 + 12 = 36 bytes.
    const uint64_t last = uint64_t(offset) + uint64_t(layout.count - 1) * stride + itemBytes;
    if (last > bytes.size()) {
        throw GltfError(fmt::format("accessor {} reads past the end of its buffer view ({} > {} bytes)", index, last,
                                    bytes.size()));
    }
    for (size_t i = 0; i < layout.count; ++i) {
        const uint8_t* item = bytes.data() + offset + i * stride;
        for (int c = 0; c < layout.itemSize; ++c) {
            // With convertNormalized false, integers stay raw; both callers here pass true.
            const double raw = readComponent(item + size_t(c) * elementSize, layout.componentType);
            *out++ = convertNormalized ? convert(raw, layout.componentType, layout.normalized) : float(raw);
        }
    }
}

} // namespace

size_t componentSize(uint32_t componentType) {
    switch (componentType) {
    case kByte:
    case kUnsignedByte: return 1;
    case kShort:
    case kUnsignedShort: return 2;
    case kUnsignedInt:
    case kFloat: return 4;
    default: return 0;
    }
}

int typeSize(std::string_view type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    return 0;
}

// The divisor for normalized integers, which is each signed or unsigned type's largest positive
// value; other types get 1.
double normalizedComponentScale(uint32_t componentType) {
    switch (componentType) {
    case kByte: return 1.0 / 127.0;
    case kUnsignedByte: return 1.0 / 255.0;
    case kShort: return 1.0 / 32767.0;
    case kUnsignedShort: return 1.0 / 65535.0;
    default: return 1.0;
    }
}

std::span<const uint8_t> bufferViewBytes(GltfContext& context, size_t index) {
    const GltfDocument& doc = context.doc;
    const Value& def = doc.item("bufferViews", index, "buffer view");
    const Value& meshopt = def.get("extensions").get("EXT_meshopt_compression");
    // Uncompressed views come straight from the document and are not cached.
    if (!meshopt.isObject()) return doc.rawBufferView(index);
    // A compressed view is decoded once per context, and later calls return the cached bytes.
    if (auto found = context.decodedBufferViews.find(index); found != context.decodedBufferViews.end()) {
        return *found->second;
    }
    const size_t bufferIndex = doc.index("buffers", meshopt.get("buffer"), "buffer");
    const Blob& buffer = doc.buffer(bufferIndex);
    const size_t offset = asIndex(meshopt.get("byteOffset")).value_or(0);
    const std::optional<size_t> length = asIndex(meshopt.get("byteLength"));
    const std::optional<size_t> count = asIndex(meshopt.get("count"));
    const std::optional<size_t> stride = asIndex(meshopt.get("byteStride"));
    if (!length || !count || !stride || *stride == 0) {
        throw GltfError(fmt::format("buffer view {} has an incomplete compression record", index));
    }
    // Compares against size - offset, so offset + length cannot overflow before the comparison.
    if (offset > buffer.size() || *length > buffer.size() - offset) {
        throw GltfError(fmt::format("compressed buffer view {} lies outside buffer {}", index, bufferIndex));
    }
    // Caps count × stride at 1 GiB without computing the product; with stride 16, at most 2^26
    // items pass.
    if (*count > kMaxDecodedViewBytes / *stride) {
        throw GltfError(fmt::format("compressed buffer view {} is too large", index));
    }
    const std::span<const uint8_t> source = buffer.bytes().subspan(offset, *length);
    auto out = std::make_shared<std::vector<uint8_t>>(*count * *stride);
    const std::string mode = meshopt.get("mode").stringOr("");
    const std::string filter = meshopt.get("filter").stringOr("NONE");
    int result = -1;
    if (mode == "ATTRIBUTES") {
        // Vertex streams accept only strides that are multiples of 4, up to 256.
        if (*stride % 4 != 0 || *stride > 256) throw GltfError(fmt::format("buffer view {}: bad stride", index));
        result = meshopt_decodeVertexBuffer(out->data(), *count, *stride, source.data(), source.size());
        if (result == 0) {
            // Filters run in place after a successful decode. A known filter with a stride it does
            // not take here, such as OCTAHEDRAL with 12, falls through to the unsupported-filter
            // error.
            if (filter == "OCTAHEDRAL" && (*stride == 4 || *stride == 8)) {
                meshopt_decodeFilterOct(out->data(), *count, *stride);
            } else if (filter == "QUATERNION" && *stride == 8) {
                meshopt_decodeFilterQuat(out->data(), *count, *stride);
            } else if (filter == "EXPONENTIAL") {
                meshopt_decodeFilterExp(out->data(), *count, *stride);
            } else if (filter != "NONE") {
                throw GltfError(fmt::format("buffer view {}: unsupported filter {}", index, filter));
            }
        }
    } else if (mode == "TRIANGLES" || mode == "INDICES") {
        if (*stride != 2 && *stride != 4) throw GltfError(fmt::format("buffer view {}: bad index stride", index));
        // A TRIANGLES stream holds whole triangles, so 9 indices pass and 10 fail.
        if (mode == "TRIANGLES" && *count % 3 != 0) {
            throw GltfError(fmt::format("buffer view {}: triangle count is no multiple of 3", index));
        }
        result = mode == "TRIANGLES"
                     ? meshopt_decodeIndexBuffer(out->data(), *count, *stride, source.data(), source.size())
                     : meshopt_decodeIndexSequence(out->data(), *count, *stride, source.data(), source.size());
    } else {
        throw GltfError(fmt::format("buffer view {}: unknown compression mode {}", index, mode));
    }
    // Any nonzero decoder result rejects the view before anything is cached.
    if (result != 0) throw GltfError(fmt::format("buffer view {} does not decompress", index));
    // The cache owns the vector through a shared pointer, so the returned span stays valid for as
    // long as the context keeps that entry.
    context.decodedBufferViews[index] = out;
    return *out;
}

AccessorValues readAccessor(GltfContext& context, const Value& accessorIndex) {
    const GltfDocument& doc = context.doc;
    const size_t index = doc.index("accessors", accessorIndex, "accessor");
    const Value& def = doc.item("accessors", index, "accessor");
    const AccessorLayout layout = layoutOf(doc, def, index);
    AccessorValues values;
    values.itemSize = layout.itemSize;
    values.count = layout.count;
    values.componentType = layout.componentType;
    values.normalized = layout.normalized;
    // Counts values, not bytes: 10 VEC3 items give 30 floats. It is computed in 64 bits so count ×
    // itemSize cannot wrap.
    const uint64_t total = uint64_t(layout.count) * uint64_t(layout.itemSize);
    const size_t elementSize = componentSize(layout.componentType);
    const size_t itemBytes = elementSize * size_t(layout.itemSize);

    const Value& viewIndex = def.get("bufferView");
    if (viewIndex.isUndefined()) {
        // An accessor with no view costs no file bytes, so its zero-filled allocation is capped at
        // 2^26 floats.
        if (total > kMaxZeroFilledValues) throw GltfError(fmt::format("accessor {} is too large", index));
        values.array.assign(size_t(total), 0.0f);
    } else {
        const size_t view = doc.index("bufferViews", viewIndex, "buffer view");
        const std::span<const uint8_t> bytes = bufferViewBytes(context, view);
        const size_t offset = asIndex(def.get("byteOffset")).value_or(0);
        const Value& strideValue = doc.item("bufferViews", view, "buffer view").get("byteStride");
        // Without a byteStride, the items are tightly packed.
        size_t stride = itemBytes;
        if (!strideValue.isUndefined()) {
            const std::optional<size_t> s = asIndex(strideValue);
            // 252 is the glTF maximum for byteStride; zero or a non-index value is rejected.
            if (!s || *s == 0 || *s > 252) throw GltfError(fmt::format("buffer view {} has a bad byteStride", view));
            stride = *s;
        }
        // Every value takes at least one byte, so more values than view bytes must overrun.
        // Checking here keeps the resize below the view size before readStrided does the exact
        // check.
        if (total > bytes.size()) {
            throw GltfError(fmt::format("accessor {} reads past the end of its buffer view", index));
        }
        values.array.resize(size_t(total));
        readStrided(bytes, offset, stride, layout, values.array.data(), index, true);
    }

    const Value& sparse = def.get("sparse");
    // Sparse entries replace whole items of the dense or zero-filled array.
    if (sparse.isObject()) {
        const std::optional<size_t> count = asIndex(sparse.get("count"));
        const Value& indicesDef = sparse.get("indices");
        const Value& valuesDef = sparse.get("values");
        if (!count || !indicesDef.isObject() || !valuesDef.isObject()) {
            throw GltfError(fmt::format("accessor {} has an incomplete sparse record", index));
        }
        AccessorLayout indexLayout;
        const std::optional<size_t> indexType = asIndex(indicesDef.get("componentType"));
        // Sparse indices must be an unsigned integer type.
        if (!indexType || (*indexType != kUnsignedByte && *indexType != kUnsignedShort && *indexType != kUnsignedInt)) {
            throw GltfError(fmt::format("accessor {} has sparse indices of a bad type", index));
        }
        indexLayout.componentType = uint32_t(*indexType);
        indexLayout.count = *count;
        AccessorLayout valueLayout = layout;
        valueLayout.count = *count;
        const std::span<const uint8_t> indexBytes =
            bufferViewBytes(context, doc.index("bufferViews", indicesDef.get("bufferView"), "buffer view"));
        const std::span<const uint8_t> valueBytes =
            bufferViewBytes(context, doc.index("bufferViews", valuesDef.get("bufferView"), "buffer view"));
        // Each entry takes at least one byte in both views, which bounds the allocation below by
        // the view sizes.
        if (*count > indexBytes.size() || *count > valueBytes.size()) {
            throw GltfError(fmt::format("accessor {} has more sparse entries than its views hold", index));
        }
        const size_t indexSize = componentSize(indexLayout.componentType);
        const size_t indexOffset = asIndex(indicesDef.get("byteOffset")).value_or(0);
        if (indexOffset > indexBytes.size() || *count * indexSize > indexBytes.size() - indexOffset) {
            throw GltfError(fmt::format("accessor {} has sparse indices past the end of their view", index));
        }
        std::vector<float> sparseValues(*count * size_t(layout.itemSize));
        // Sparse values are tightly packed, so they are read with stride itemBytes and with the
        // accessor's own component type and normalization.
        readStrided(valueBytes, asIndex(valuesDef.get("byteOffset")).value_or(0), itemBytes, valueLayout,
                    sparseValues.data(), index, true);
        for (size_t i = 0; i < *count; ++i) {
            const uint8_t* p = indexBytes.data() + indexOffset + i * indexSize;
            const uint64_t target = indexSize == 1 ? *p : indexSize == 2 ? load<uint16_t>(p) : load<uint32_t>(p);
            // An index at or past the accessor's count throws; a repeated index is allowed, and
            // the later entry wins because copies run in order.
            if (target >= layout.count) {
                throw GltfError(fmt::format("accessor {} has a sparse index {} out of range ({} items)", index,
                                            target, layout.count));
            }
            std::copy_n(sparseValues.begin() + ptrdiff_t(i * size_t(layout.itemSize)), layout.itemSize,
                        values.array.begin() + ptrdiff_t(size_t(target) * size_t(layout.itemSize)));
        }
    }
    return values;
}

std::vector<uint32_t> readIndexAccessor(GltfContext& context, const Value& accessorIndex) {
    const GltfDocument& doc = context.doc;
    const size_t index = doc.index("accessors", accessorIndex, "accessor");
    const Value& def = doc.item("accessors", index, "accessor");
    const std::optional<size_t> type = asIndex(def.get("componentType"));
    if (!type || (*type != kUnsignedByte && *type != kUnsignedShort && *type != kUnsignedInt)) {
        throw GltfError(fmt::format("index accessor {} is not of an unsigned integer type", index));
    }
    if (def.get("sparse").isObject() || def.get("bufferView").isUndefined()) {
        // Rare: go through the general path (sparse or zero-filled indices).
        AccessorValues values = readAccessor(context, accessorIndex);
        std::vector<uint32_t> out(values.array.size());
        // Each float is truncated back to an unsigned integer.
        for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(values.array[i]);
        return out;
    }
    const std::optional<size_t> count = asIndex(def.get("count"));
    if (!count) throw GltfError(fmt::format("accessor {} has no valid count", index));
    const size_t view = doc.index("bufferViews", def.get("bufferView"), "buffer view");
    const std::span<const uint8_t> bytes = bufferViewBytes(context, view);
    const size_t offset = asIndex(def.get("byteOffset")).value_or(0);
    const size_t size = componentSize(uint32_t(*type));
    const Value& strideValue = doc.item("bufferViews", view, "buffer view").get("byteStride");
    // An absent or invalid byteStride means the indices are packed at their component size.
    const size_t stride = asIndex(strideValue).value_or(size);
    // A zero stride is an error only when there is something to read. The count test bounds the
    // vector's size before the exact 64-bit end test.
    if (*count > 0 && (stride == 0 || *count > bytes.size() ||
                       uint64_t(offset) + uint64_t(*count - 1) * stride + size > bytes.size())) {
        throw GltfError(fmt::format("accessor {} reads past the end of its buffer view", index));
    }
    std::vector<uint32_t> out(*count);
    const uint8_t* p = bytes.data() + offset;
    for (size_t i = 0; i < *count; ++i, p += stride) {
        switch (*type) {
        case kUnsignedByte: out[i] = *p; break;
        case kUnsignedShort: out[i] = load<uint16_t>(p); break;
        // After the type check at the top, the only type left here is UNSIGNED_INT.
        default: out[i] = load<uint32_t>(p); break;
        }
    }
    return out;
}

} // namespace korvanix::models::gltf
