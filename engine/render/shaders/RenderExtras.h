#pragma once
// three.js r182 data the renderer needs beyond the shader library, embedded at build time by embed_extras.mjs:
// the programs of the PMREM generator's passes, the LTC lookup tables of rect-area lights, and the content of
// three's RoomEnvironment. Read-only tables: safe from any thread.

#include "engine/render/RenderConstants.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvanix::render {

enum class RoomMaterialKind { Standard, Lambert, Basic };

struct RoomMaterial {
    RoomMaterialKind kind;
    std::array<double, 3> color;    // linear RGB
    std::array<double, 3> emissive; // linear RGB
    double emissiveIntensity;
    double roughness;
    double metalness;
    Side side;
};

// One unit box of the room (three's BoxGeometry() without uvs) placed by its world matrix (column-major).
struct RoomMesh {
    std::array<double, 16> matrix;
    size_t material; // index into roomMaterials()
};

struct RoomLight { // a point light
    std::array<double, 3> color;
    double intensity;
    double distance;
    double decay;
    std::array<double, 3> position;
};

class RenderExtras {
public:
    // PMREMGenerator's programs: one vertex shader (cube face and direction per vertex) for every pass.
    static std::string_view pmremVertexShader();
    static std::string_view pmremGgxFragmentShader();
    static std::string_view pmremBlurFragmentShader();
    static std::string_view pmremCubemapFragmentShader();
    static std::string_view pmremEquirectFragmentShader();
    static int pmremGgxSamples();   // the GGX_SAMPLES define
    static int pmremBlurSamples();  // the blur's `n` define (MAX_SAMPLES)

    // The rect-area LTC tables: kLtcSize x kLtcSize RGBA float texels each.
    static constexpr int kLtcSize = 64;
    static std::span<const float> ltc1();
    static std::span<const float> ltc2();

    static std::span<const RoomMaterial> roomMaterials();
    static std::span<const RoomMesh> roomMeshes();
    static std::span<const RoomLight> roomLights();
};

namespace extratables {
extern const char* const kPmremVertex;
extern const char* const kPmremGgxFragment;
extern const char* const kPmremBlurFragment;
extern const char* const kPmremCubemapFragment;
extern const char* const kPmremEquirectFragment;
extern const int kPmremGgxSamples;
extern const int kPmremBlurSamples;
extern const uint32_t kLtc1Bits[64 * 64 * 4];
extern const uint32_t kLtc2Bits[64 * 64 * 4];
extern const RoomMaterial kRoomMaterials[];
extern const size_t kRoomMaterialCount;
extern const RoomMesh kRoomMeshes[];
extern const size_t kRoomMeshCount;
extern const RoomLight kRoomLights[];
extern const size_t kRoomLightCount;
} // namespace extratables

} // namespace korvanix::render
