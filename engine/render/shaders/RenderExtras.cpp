/*
 * Exposes the embedded PMREM shader texts and sample counts, the two rect-area LTC tables and the
 * room environment's materials, meshes and lights as views onto the generated extratables data.
 * Most accessors hand the tables back directly. The LTC tables are stored as raw 32-bit patterns,
 * and asFloats turns each one into a float vector on the first call; that vector lives in a
 * function-local static the returned span refers to.
 */
#include "engine/render/shaders/RenderExtras.h"

#include <bit>
#include <limits>
#include <vector>

namespace korvanix::render {

namespace {

// The tables hold the floats' bit patterns; IEEE 754 binary32 is what float is on every supported platform.
static_assert(sizeof(float) == sizeof(uint32_t) && std::numeric_limits<float>::is_iec559);

std::vector<float> asFloats(const uint32_t* bits) {
    // The size follows from kLtcSize: 64 x 64 texels x 4 channels = 16384 floats, the extent
    // declared for kLtc1Bits and kLtc2Bits. bit_cast keeps each pattern exactly, with no numeric
    // conversion.
    std::vector<float> floats(size_t(RenderExtras::kLtcSize * RenderExtras::kLtcSize * 4));
    for (size_t i = 0; i < floats.size(); ++i) floats[i] = std::bit_cast<float>(bits[i]);
    return floats;
}

} // namespace

std::string_view RenderExtras::pmremVertexShader() {
    return extratables::kPmremVertex;
}
std::string_view RenderExtras::pmremGgxFragmentShader() {
    return extratables::kPmremGgxFragment;
}
std::string_view RenderExtras::pmremBlurFragmentShader() {
    return extratables::kPmremBlurFragment;
}
std::string_view RenderExtras::pmremCubemapFragmentShader() {
    return extratables::kPmremCubemapFragment;
}
std::string_view RenderExtras::pmremEquirectFragmentShader() {
    return extratables::kPmremEquirectFragment;
}
int RenderExtras::pmremGgxSamples() {
    return extratables::kPmremGgxSamples;
}
int RenderExtras::pmremBlurSamples() {
    return extratables::kPmremBlurSamples;
}
std::span<const float> RenderExtras::ltc1() {
    // Built on first use and kept for the program's lifetime, so the span stays valid; the
    // language makes this one-time initialisation hold even for concurrent first calls.
    static const std::vector<float> table = asFloats(extratables::kLtc1Bits);
    return table;
}
std::span<const float> RenderExtras::ltc2() {
    static const std::vector<float> table = asFloats(extratables::kLtc2Bits);
    return table;
}
std::span<const RoomMaterial> RenderExtras::roomMaterials() {
    // The arrays are declared without an extent, so the span's length comes from the generated
    // count.
    return {extratables::kRoomMaterials, extratables::kRoomMaterialCount};
}
std::span<const RoomMesh> RenderExtras::roomMeshes() {
    return {extratables::kRoomMeshes, extratables::kRoomMeshCount};
}
std::span<const RoomLight> RenderExtras::roomLights() {
    return {extratables::kRoomLights, extratables::kRoomLightCount};
}

} // namespace korvanix::render
