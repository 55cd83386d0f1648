#pragma once
// GlRenderer enumerations. Their numeric values are three.js r182's constants of the same names: they appear in
// program cache keys and in shader defines (DEPTH_PACKING 3201), so they must not be renumbered.

#include <string_view>

namespace korvanix::render {

enum class ToneMapping {
    None = 0,
    Linear = 1,
    Reinhard = 2,
    Cineon = 3,
    ACESFilmic = 4,
    Custom = 5,
    AgX = 6,
    Neutral = 7,
};

enum class ShadowMapType {
    Basic = 0,
    PCF = 1,
    PCFSoft = 2,
    VSM = 3,
};

// Texture mappings that matter to programs (environment maps).
enum class TextureMapping {
    UV = 300,
    CubeReflection = 301,
    CubeRefraction = 302,
    EquirectangularReflection = 303,
    EquirectangularRefraction = 304,
    CubeUVReflection = 306,
};

// How basic, lambert and phong materials combine the environment map with the surface colour.
enum class Combine {
    Multiply = 0,
    Mix = 1,
    Add = 2,
};

enum class DepthPacking {
    Basic = 3200,
    RGBA = 3201,
    RGB = 3202,
    RG = 3203,
};

enum class Side {
    Front = 0,
    Back = 1,
    Double = 2,
};

enum class NormalMapType {
    TangentSpace = 0,
    ObjectSpace = 1,
};

// Colour spaces by three's names: the texts appear in program cache keys.
inline constexpr std::string_view kSrgbColorSpace = "srgb";
inline constexpr std::string_view kLinearSrgbColorSpace = "srgb-linear";
inline constexpr std::string_view kNoColorSpace = "";

// GLSL versions of custom materials (three's GLSL1 / GLSL3); empty means "as written".
inline constexpr std::string_view kGlsl1 = "100";
inline constexpr std::string_view kGlsl3 = "300 es";

} // namespace korvanix::render
