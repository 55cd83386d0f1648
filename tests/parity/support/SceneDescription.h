#pragma once
// A parity scene description (tests/parity/scenes/*.json, format in tests/parity/README.md), read into plain
// structs with three.js r182's defaults filled in. The reference side (reference-page.mjs) builds the same file
// with three itself; a native scene built from these structs must look the same.
//
// Reading is strict: an unknown key, a wrong type or an out-of-range value throws SceneDescriptionError naming
// the scene and the JSON path, so a typo in a description fails here instead of silently drawing something else.
// Grids are expanded: every copy is its own MeshDescription, and swept materials are one material per copy.
// Colours are linear RGB (three's working colour space); "#rrggbb" in the files is sRGB. Any thread.

#include "engine/render/RenderConstants.h"
#include "engine/render/scene/Light.h"
#include "engine/render/scene/SceneMath.h"

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvanix::parity {

using render::Vec3;

class SceneDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Geometry parameters by three's constructor parameter names, with its defaults.
struct BoxGeometryDescription {
    double width = 1, height = 1, depth = 1;
    int widthSegments = 1, heightSegments = 1, depthSegments = 1;
};
struct SphereGeometryDescription {
    double radius = 1;
    int widthSegments = 32, heightSegments = 16;
};
struct PlaneGeometryDescription {
    double width = 1, height = 1;
    int widthSegments = 1, heightSegments = 1;
};
struct CylinderGeometryDescription {
    double radiusTop = 1, radiusBottom = 1, height = 1;
    int radialSegments = 32, heightSegments = 1;
    bool openEnded = false;
};
struct TorusGeometryDescription {
    double radius = 1, tube = 0.4;
    int radialSegments = 12, tubularSegments = 48;
};
using GeometryDescription = std::variant<BoxGeometryDescription, SphereGeometryDescription, PlaneGeometryDescription,
                                         CylinderGeometryDescription, TorusGeometryDescription>;

enum class MaterialType { Standard, Lambert, Phong, Basic, Physical, Normal, Toon, Matcap, Points, Shadow };

// A texture given texel by texel (three's DataTexture: nearest filtering, no mipmaps, clamped, rows from the
// bottom up): RGBA bytes, alpha 255.
struct TextureDescription {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::string colorSpace; // none, or a colour space name
};

// The union of the parameters the material types take here; each type reads only its own (README).
struct MaterialDescription {
    MaterialType type = MaterialType::Standard;
    // Unset: the type's own default colour (white; black for shadow materials).
    std::optional<Vec3> color;
    Vec3 emissive = Vec3(0.0);
    double emissiveIntensity = 1;
    double roughness = 1;       // standard
    double metalness = 0;       // standard
    double envMapIntensity = 1; // standard
    Vec3 specular = Vec3(0.005605391621829107); // phong: three's 0x111111, linear
    double shininess = 30;                      // phong
    bool flatShading = false;
    render::Side side = render::Side::Front;
    double opacity = 1;
    std::optional<bool> transparent; // unset: the type's default
    std::optional<TextureDescription> map, gradientMap, matcap;
    double size = 1;             // points
    bool sizeAttenuation = true; // points
    // physical
    double clearcoat = 0, clearcoatRoughness = 0;
    double sheen = 0, sheenRoughness = 1;
    Vec3 sheenColor = Vec3(0.0);
    double ior = 1.5;
    double specularIntensity = 1;
    Vec3 specularColor = Vec3(1.0);
};

// The shadow camera's frustum; left/right/top/bottom only for directional lights (spot and point shadow cameras
// are perspective, their field of view follows the light).
struct ShadowCameraDescription {
    double left = -5, right = 5, top = 5, bottom = -5;
    double near = 0.5, far = 500;
};

struct ShadowDescription {
    int mapWidth = 512, mapHeight = 512;
    double bias = 0;
    double normalBias = 0;
    double radius = 1;
    int blurSamples = 8;
    double intensity = 1;
    ShadowCameraDescription camera;
};

struct LightDescription {
    render::LightType type = render::LightType::Ambient;
    Vec3 color = Vec3(1.0); // hemisphere lights: the sky colour
    Vec3 groundColor = Vec3(1.0);
    double intensity = 1;
    // Three's defaults: directional, spot and hemisphere lights start at (0, 1, 0), the others at the origin.
    Vec3 position = Vec3(0.0);
    // Where directional, spot and rect-area lights point (rect-area lights are turned with lookAt).
    Vec3 target = Vec3(0.0);
    double distance = 0;                      // point, spot
    double decay = 2;                         // point, spot
    double angle = 1.0471975511965976;        // spot, pi / 3
    double penumbra = 0;                      // spot
    double width = 10, height = 10;           // rect-area
    std::array<Vec3, 9> coefficients{};       // probe: spherical harmonics, three's order
    bool castShadow = false;
    ShadowDescription shadow;
};

struct CameraDescription {
    bool orthographic = false;
    double fov = 50; // degrees, vertical; aspect = width / height of the scene
    double left = -1, right = 1, top = 1, bottom = -1;
    double near = 0.1, far = 2000;
    Vec3 position = Vec3(0.0);
    Vec3 target = Vec3(0.0);
    Vec3 up = Vec3(0.0, 1.0, 0.0);
};

// A PMREM of three's RoomEnvironment made with PMREMGenerator.fromScene(room, sigma), used as scene.environment.
struct EnvironmentDescription {
    double sigma = 0;
    double intensity = 1;
};

struct MeshDescription {
    std::string name;     // the description's name; grid copies add "[i,j,k]"
    size_t geometry = 0;  // index into SceneDescription::geometries (shared by all copies of one entry)
    size_t material = 0;  // index into SceneDescription::materials
    Vec3 position = Vec3(0.0);
    Vec3 rotation = Vec3(0.0); // Euler angles, order XYZ, radians
    Vec3 scale = Vec3(1.0);
    bool castShadow = false;
    bool receiveShadow = false;
};

struct SceneDescription {
    std::string name; // the file's stem, also the reference picture's
    std::string description;
    int width = 0, height = 0;
    Vec3 background = Vec3(0.0);
    render::ToneMapping toneMapping = render::ToneMapping::None;
    double toneMappingExposure = 1;
    std::string outputColorSpace = std::string(render::kSrgbColorSpace);
    bool shadowMapEnabled = false;
    render::ShadowMapType shadowMapType = render::ShadowMapType::PCF;
    std::optional<EnvironmentDescription> environment;
    CameraDescription camera;
    std::vector<LightDescription> lights;
    std::vector<GeometryDescription> geometries;
    std::vector<MaterialDescription> materials; // in the order the meshes first use them
    std::vector<MeshDescription> meshes;        // grid copies in x-fastest order, as three adds them
};

SceneDescription parseSceneDescription(std::string_view json, const std::string& name);
SceneDescription loadSceneDescription(const std::filesystem::path& file);

// "#rrggbb" (sRGB) to linear RGB with three's conversion; throws SceneDescriptionError on another form.
Vec3 linearFromHex(std::string_view hex);
// One sRGB component (0..1) to linear, three's SRGBToLinear.
double srgbToLinear(double c);

// What a renderer must be able to draw for this scene, e.g. "standard materials", "spot lights", "PCF shadows",
// "room environments", "ACES Filmic tone mapping"; in a fixed order, without repeats.
std::vector<std::string> requiredFeatures(const SceneDescription& scene);

} // namespace korvanix::parity
