/*
 * Turns a geometry's morph attributes into one float texture array for the vertex shader.
 * morphInfo reports which attributes have targets, how many targets there are and how many RGBA
 * texels each vertex takes. buildMorphTexture calls morphInfo itself and lays each target into its
 * own layer at that stride, so the texture's count and stride always match what morphInfo reports
 * for the same geometry. morphBaseInfluence gives the weight left for the unmorphed vertices.
 */
#include "engine/render/MorphTargets.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <cstring>

namespace korvanix::render {

MorphInfo morphInfo(const BufferGeometry& geometry) {
    MorphInfo info;
    // Asked for every draw; most geometries have no targets.
    if (geometry.morphAttributes().empty()) return info;
    const auto* position = geometry.morphAttribute("position");
    const auto* normal = geometry.morphAttribute("normal");
    const auto* color = geometry.morphAttribute("color");
    info.position = position != nullptr;
    info.normal = normal != nullptr;
    info.color = color != nullptr;
    // The target count comes from the first present attribute in the order position, normal,
    // colour; the fill loop below skips any index another attribute has no target for.
    const auto* first = position != nullptr ? position : normal != nullptr ? normal : color;
    info.count = first != nullptr ? int(first->size()) : 0;
    // The stride is the slot of the last present attribute plus one, not the number present:
    // normal targets alone give 2 and colour alone gives 3, because each attribute keeps a fixed
    // texel slot within the vertex.
    if (info.position) info.stride = 1;
    if (info.normal) info.stride = 2;
    if (info.color) info.stride = 3;
    return info;
}

MorphTexture buildMorphTexture(const BufferGeometry& geometry, int maxTextureSize) {
    MorphTexture out;
    const MorphInfo info = morphInfo(geometry);
    const BufferAttribute* basePosition = geometry.attribute("position");
    if (info.count == 0 || basePosition == nullptr || maxTextureSize <= 0) return out;
    static const std::vector<BufferAttribute> kNone;
    const auto& positions = info.position ? *geometry.morphAttribute("position") : kNone;
    const auto& normals = info.normal ? *geometry.morphAttribute("normal") : kNone;
    const auto& colors = info.color ? *geometry.morphAttribute("color") : kNone;

    // Example: 1000 base vertices at stride 3 need 3000 texels; with a maximum of 2048 that wraps
    // into ceil(3000 / 2048) = 2 rows of width 2048, leaving 1096 texels of the second row zero.
    long long width = static_cast<long long>(basePosition->count()) * info.stride;
    long long height = 1;
    if (width > maxTextureSize) {
        height = (width + maxTextureSize - 1) / maxTextureSize;
        width = maxTextureSize;
    }
    // Each layer is sized from the base vertex count, whatever each target's own length.
    const size_t layerFloats = size_t(width * height * 4);
    // Targets that share their accessors can ask for far more texels than the file holds: refuse a texture
    // beyond 1 GiB rather than fail to allocate it (the mesh then draws without its targets).
    constexpr size_t kMaxFloats = size_t(1) << 28;
    // Divides the limit by the count instead of multiplying, so the test itself cannot overflow;
    // 2^28 four-byte floats make the 1 GiB.
    if (layerFloats > kMaxFloats / size_t(info.count)) {
        logError("THREE.WebGLMorphtargets: {} morph targets of {} vertices need a texture beyond 1 GiB; drawn without them",
                 info.count, basePosition->count());
        return out;
    }
    // Zero-filled, so any vertex or slot a target does not write reads as no offset.
    std::vector<float> buffer(layerFloats * size_t(info.count), 0.0f);
    const size_t vertexStride = size_t(info.stride) * 4;
    // Component c of vertex j; 0 past the attribute's end or item size (malformed input stays in bounds).
    auto component = [](const BufferAttribute& a, size_t j, int c) -> float {
        if (c >= a.itemSize) return 0.0f;
        const size_t index = j * size_t(a.itemSize) + size_t(c);
        return index < a.array.size() ? a.array[index] : 0.0f;
    };
    for (int i = 0; i < info.count; ++i) {
        const size_t offset = layerFloats * size_t(i);
        // three walks the vertices of the position target (its count); a geometry with normal or colour targets
        // only walks the base vertex count.
        const BufferAttribute* walk = info.position && size_t(i) < positions.size() ? &positions[size_t(i)] : nullptr;
        const size_t vertices = walk != nullptr ? walk->count() : basePosition->count();
        for (size_t j = 0; j < vertices; ++j) {
            const size_t stride = j * vertexStride;
            // Ends the walk once the next vertex's texels would lie past the end of the buffer, so
            // a target longer than the base vertex count cannot write out of bounds.
            if (offset + stride + vertexStride > buffer.size()) break;
            if (info.position && size_t(i) < positions.size()) {
                const BufferAttribute& a = positions[size_t(i)];
                buffer[offset + stride + 0] = component(a, j, 0);
                buffer[offset + stride + 1] = component(a, j, 1);
                buffer[offset + stride + 2] = component(a, j, 2);
                // The fourth component of position and normal texels is set to 0.
                buffer[offset + stride + 3] = 0;
            }
            if (info.normal && size_t(i) < normals.size()) {
                const BufferAttribute& a = normals[size_t(i)];
                buffer[offset + stride + 4] = component(a, j, 0);
                buffer[offset + stride + 5] = component(a, j, 1);
                buffer[offset + stride + 6] = component(a, j, 2);
                buffer[offset + stride + 7] = 0;
            }
            if (info.color && size_t(i) < colors.size()) {
                const BufferAttribute& a = colors[size_t(i)];
                buffer[offset + stride + 8] = component(a, j, 0);
                buffer[offset + stride + 9] = component(a, j, 1);
                buffer[offset + stride + 10] = component(a, j, 2);
                buffer[offset + stride + 11] = a.itemSize == 4 ? component(a, j, 3) : 1.0f;
            }
        }
    }
    // DataTexture takes raw bytes, so the float buffer is copied byte for byte, four bytes per
    // float.
    std::vector<uint8_t> texels(buffer.size() * sizeof(float));
    std::memcpy(texels.data(), buffer.data(), texels.size());
    out.texture = std::make_shared<DataTexture>(std::move(texels), int(width), int(height), TextureFormat::RGBA,
                                                TextureDataType::Float);
    // An array texture with one layer per target, so depth must equal the target count.
    out.texture->isArray = true;
    out.texture->depth = info.count;
    out.texture->name = "morphTargetsTexture";
    out.count = info.count;
    out.width = int(width);
    out.height = int(height);
    out.stride = info.stride;
    return out;
}

// Example: absolute targets with influences 0.3 and 0.5 leave the base a weight of 0.2; an empty
// list gives 1, and influences summing above 1 give a negative weight.
double morphBaseInfluence(const BufferGeometry& geometry, const std::vector<double>& influences) {
    if (geometry.morphTargetsRelative()) return 1;
    double sum = 0;
    for (const double influence : influences) sum += influence;
    return 1 - sum;
}

} // namespace korvanix::render
