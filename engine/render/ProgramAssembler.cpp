/*
 * Builds the complete vertex and fragment GLSL sources for one program from its ProgramParameters.
 * assemble takes the source text from a ShaderLib entry when shaderId is set, and otherwise from
 * the parameters. It then builds a prefix for each stage. Non-raw materials get precision lines,
 * feature #defines, built-in declarations and helper functions; raw materials get only type, name
 * and custom defines. Each body goes through prepareBody: includes, then light and clipping
 * counts, then loop unrolling. Non-raw programs finally get a GLSL ES 3.00 header and macros that
 * map the older keywords. The first failure leaves an error message in the result with both shader
 * strings empty.
 */
#include "engine/render/ProgramAssembler.h"

#include "engine/core/Logger.h"
#include "engine/core/Value.h"
#include "engine/render/shaders/ShaderChunks.h"
#include "engine/render/shaders/ShaderLib.h"
#include "engine/render/shaders/ShaderPreprocessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace korvanix::render {

namespace {

// three builds the prefixes as arrays of lines, drops the empty ones and joins the rest with "\n".
class Lines {
public:
    // Empty strings are dropped, so a helper can return "" to emit nothing. This covers defineUv
    // with kNoUv, customDefines with no valued defines, and chunk with an unknown name; none of
    // them leave a blank line in the prefix.
    void add(std::string line) {
        if (!line.empty()) mLines.push_back(std::move(line));
    }
    void addIf(bool condition, std::string line) {
        if (condition) add(std::move(line));
    }
    // Puts '\n' only between lines, with none after the last. For example {"a", "b"} gives "a\nb",
    // and an empty list gives "".
    std::string join() const {
        std::string out;
        for (size_t i = 0; i < mLines.size(); ++i) {
            if (i > 0) out += '\n';
            out += mLines[i];
        }
        return out;
    }

private:
    std::vector<std::string> mLines;
};

// Bare define with no value, for feature flags such as "#define USE_MAP".
std::string define(std::string_view name) {
    return "#define " + std::string(name);
}

std::string define(std::string_view name, std::string_view value) {
    return "#define " + std::string(name) + " " + std::string(value);
}

// Integer values go through std::to_string, so define("MORPHTARGETS_COUNT", 4) gives "#define
// MORPHTARGETS_COUNT 4".
std::string define(std::string_view name, int value) {
    return define(name, std::to_string(value));
}

// With kNoUv the result is the empty string, which Lines::add discards. Any other channel yields
// "#define <name> " followed by the channel's name.
std::string defineUv(std::string_view name, UvChannel channel) {
    return channel == kNoUv ? std::string() : define(name, uvChannelName(channel));
}

// An unknown chunk name gives "" rather than an error, so the prefix silently omits it.
std::string chunk(std::string_view name) {
    return std::string(ShaderChunks::get(name).value_or(std::string_view()));
}

// JavaScript's Number.prototype.toFixed for the small magnitudes used here: "-" for negative values (even when
// they round to zero), none for -0.
std::string toFixed(double value, int digits) {
    // Values that are negative but round to zero keep their sign: -0.00001 with 4 digits prints
    // "-0.0000". Only an exact -0 is normalised.
    if (value == 0) value = 0; // -0 prints as "0.000"
    // snprintf cuts off output longer than the buffer instead of writing past it. 64 bytes fits
    // every value passed in this file.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

// Linear Rec. 709 to CIE XYZ and back, as three's ColorManagement defines them (row-major, as Matrix3.set takes).
constexpr std::array<double, 9> kLinearRec709ToXyz = {0.4123908, 0.3575843, 0.1804808, 0.2126390, 0.7151687,
                                                      0.0721923, 0.0193308, 0.1191948, 0.9505322};
constexpr std::array<double, 9> kXyzToLinearRec709 = {3.2409699,  -1.5373832, -0.4986108, -0.9692436, 1.8759675,
                                                      0.0415551,  0.0556301,  -0.2039770, 1.0569715};

// Matrix3.multiplyMatrices on row-major inputs, returning three's column-major elements.
std::array<double, 9> multiply3(const std::array<double, 9>& a, const std::array<double, 9>& b) {
    // Both inputs are read row by row (a11 a12 a13 are a[0..2]). The product is stored column by
    // column, so te[1] holds row 2, column 1.
    const double a11 = a[0], a12 = a[1], a13 = a[2];
    const double a21 = a[3], a22 = a[4], a23 = a[5];
    const double a31 = a[6], a32 = a[7], a33 = a[8];
    const double b11 = b[0], b12 = b[1], b13 = b[2];
    const double b21 = b[3], b22 = b[4], b23 = b[5];
    const double b31 = b[6], b32 = b[7], b33 = b[8];
    std::array<double, 9> te{};
    te[0] = a11 * b11 + a12 * b21 + a13 * b31;
    te[3] = a11 * b12 + a12 * b22 + a13 * b32;
    te[6] = a11 * b13 + a12 * b23 + a13 * b33;
    te[1] = a21 * b11 + a22 * b21 + a23 * b31;
    te[4] = a21 * b12 + a22 * b22 + a23 * b32;
    te[7] = a21 * b13 + a22 * b23 + a23 * b33;
    te[2] = a31 * b11 + a32 * b21 + a33 * b31;
    te[5] = a31 * b12 + a32 * b22 + a33 * b32;
    te[8] = a31 * b13 + a32 * b23 + a33 * b33;
    return te;
}

// Only called when shadow maps are enabled. Every type other than PCF and VSM maps to the basic
// define.
std::string shadowMapTypeDefine(ShadowMapType type) {
    switch (type) {
    case ShadowMapType::PCF: return "SHADOWMAP_TYPE_PCF";
    case ShadowMapType::VSM: return "SHADOWMAP_TYPE_VSM";
    default: return "SHADOWMAP_TYPE_BASIC"; // PCFSoft included, as in three r182
    }
}

// Only CubeUVReflection selects the CubeUV lookup; every other mapping, or no env map at all,
// falls back to the cube type.
std::string envMapTypeDefine(const ProgramParameters& p) {
    if (!p.envMap) return "ENVMAP_TYPE_CUBE";
    return p.envMapMode == TextureMapping::CubeUVReflection ? "ENVMAP_TYPE_CUBE_UV" : "ENVMAP_TYPE_CUBE";
}

std::string envMapModeDefine(const ProgramParameters& p) {
    if (!p.envMap) return "ENVMAP_MODE_REFLECTION";
    return p.envMapMode == TextureMapping::CubeRefraction ? "ENVMAP_MODE_REFRACTION" : "ENVMAP_MODE_REFLECTION";
}

// Blending needs both an env map and a set combine mode. The final return handles any enum value
// the switch does not list.
std::string envMapBlendingDefine(const ProgramParameters& p) {
    if (!p.envMap || !p.combine) return "ENVMAP_BLENDING_NONE";
    switch (*p.combine) {
    case Combine::Multiply: return "ENVMAP_BLENDING_MULTIPLY";
    case Combine::Mix: return "ENVMAP_BLENDING_MIX";
    case Combine::Add: return "ENVMAP_BLENDING_ADD";
    }
    return "ENVMAP_BLENDING_NONE";
}

// Defines without a value are skipped. Separators go only between emitted lines, so the result
// enters Lines as a single entry, and all-valueless input yields "", which is then dropped.
std::string customDefines(const std::vector<ShaderDefine>& defines) {
    std::string out;
    bool first = true;
    for (const ShaderDefine& d : defines) {
        if (!d.value) continue;
        if (!first) out += '\n';
        first = false;
        out += define(d.name, *d.value);
    }
    return out;
}

// Plain substring replacement. The search resumes after each match, so replacement text is never
// rescanned. For example "NUM_X + NUM_X" with "NUM_X" → "2" becomes "2 + 2".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
        out.append(text, copied, at - copied);
        out += to;
        copied = at + from.size();
    }
    // With a non-empty pattern, copied stays 0 only if nothing matched, so the text is left
    // untouched without building a copy.
    if (copied == 0) return;
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

// Order: precision, type and name, custom defines, feature flags, UV channel defines, vertex-only
// switches, then the fixed declaration block. That block's #ifdef lines test defines emitted
// earlier in the same prefix.
std::string vertexPrefix(const ProgramParameters& p) {
    Lines l;
    l.add(ProgramAssembler::precisionPrefix(p.precision));
    l.add("#define SHADER_TYPE " + p.shaderType);
    l.add("#define SHADER_NAME " + p.shaderName);
    l.add(customDefines(p.defines));

    // The same flag makes assemble add the matching #extension line, so the define and the
    // extension appear together.
    l.addIf(p.extensionClipCullDistance, define("USE_CLIP_DISTANCE"));
    l.addIf(p.batching, define("USE_BATCHING"));
    l.addIf(p.batchingColor, define("USE_BATCHING_COLOR"));
    l.addIf(p.instancing, define("USE_INSTANCING"));
    l.addIf(p.instancingColor, define("USE_INSTANCING_COLOR"));
    l.addIf(p.instancingMorph, define("USE_INSTANCING_MORPH"));

    // Both fog defines are gated on useFog. FOG_EXP2 also depends only on fogExp2, not on fog.
    l.addIf(p.useFog && p.fog, define("USE_FOG"));
    l.addIf(p.useFog && p.fogExp2, define("FOG_EXP2"));

    l.addIf(p.map, define("USE_MAP"));
    l.addIf(p.envMap, define("USE_ENVMAP"));
    // Emitted only together with USE_ENVMAP, so envMapModeDefine's no-env-map branch is not
    // reached from here.
    l.addIf(p.envMap, define(envMapModeDefine(p)));
    l.addIf(p.lightMap, define("USE_LIGHTMAP"));
    l.addIf(p.aoMap, define("USE_AOMAP"));
    l.addIf(p.bumpMap, define("USE_BUMPMAP"));
    l.addIf(p.normalMap, define("USE_NORMALMAP"));
    l.addIf(p.normalMapObjectSpace, define("USE_NORMALMAP_OBJECTSPACE"));
    l.addIf(p.normalMapTangentSpace, define("USE_NORMALMAP_TANGENTSPACE"));
    l.addIf(p.displacementMap, define("USE_DISPLACEMENTMAP"));
    l.addIf(p.emissiveMap, define("USE_EMISSIVEMAP"));

    l.addIf(p.anisotropy, define("USE_ANISOTROPY"));
    l.addIf(p.anisotropyMap, define("USE_ANISOTROPYMAP"));

    l.addIf(p.clearcoatMap, define("USE_CLEARCOATMAP"));
    l.addIf(p.clearcoatRoughnessMap, define("USE_CLEARCOAT_ROUGHNESSMAP"));
    l.addIf(p.clearcoatNormalMap, define("USE_CLEARCOAT_NORMALMAP"));

    l.addIf(p.iridescenceMap, define("USE_IRIDESCENCEMAP"));
    l.addIf(p.iridescenceThicknessMap, define("USE_IRIDESCENCE_THICKNESSMAP"));

    l.addIf(p.specularMap, define("USE_SPECULARMAP"));
    l.addIf(p.specularColorMap, define("USE_SPECULAR_COLORMAP"));
    l.addIf(p.specularIntensityMap, define("USE_SPECULAR_INTENSITYMAP"));

    l.addIf(p.roughnessMap, define("USE_ROUGHNESSMAP"));
    l.addIf(p.metalnessMap, define("USE_METALNESSMAP"));
    l.addIf(p.alphaMap, define("USE_ALPHAMAP"));
    l.addIf(p.alphaHash, define("USE_ALPHAHASH"));

    l.addIf(p.transmission, define("USE_TRANSMISSION"));
    l.addIf(p.transmissionMap, define("USE_TRANSMISSIONMAP"));
    l.addIf(p.thicknessMap, define("USE_THICKNESSMAP"));

    l.addIf(p.sheenColorMap, define("USE_SHEEN_COLORMAP"));
    l.addIf(p.sheenRoughnessMap, define("USE_SHEEN_ROUGHNESSMAP"));

    // Each *_UV define names the UV attribute its map samples. Maps whose channel is kNoUv get no
    // define at all.
    l.add(defineUv("MAP_UV", p.mapUv));
    l.add(defineUv("ALPHAMAP_UV", p.alphaMapUv));
    l.add(defineUv("LIGHTMAP_UV", p.lightMapUv));
    l.add(defineUv("AOMAP_UV", p.aoMapUv));
    l.add(defineUv("EMISSIVEMAP_UV", p.emissiveMapUv));
    l.add(defineUv("BUMPMAP_UV", p.bumpMapUv));
    l.add(defineUv("NORMALMAP_UV", p.normalMapUv));
    l.add(defineUv("DISPLACEMENTMAP_UV", p.displacementMapUv));

    l.add(defineUv("METALNESSMAP_UV", p.metalnessMapUv));
    l.add(defineUv("ROUGHNESSMAP_UV", p.roughnessMapUv));

    l.add(defineUv("ANISOTROPYMAP_UV", p.anisotropyMapUv));

    l.add(defineUv("CLEARCOATMAP_UV", p.clearcoatMapUv));
    l.add(defineUv("CLEARCOAT_NORMALMAP_UV", p.clearcoatNormalMapUv));
    l.add(defineUv("CLEARCOAT_ROUGHNESSMAP_UV", p.clearcoatRoughnessMapUv));

    l.add(defineUv("IRIDESCENCEMAP_UV", p.iridescenceMapUv));
    l.add(defineUv("IRIDESCENCE_THICKNESSMAP_UV", p.iridescenceThicknessMapUv));

    l.add(defineUv("SHEEN_COLORMAP_UV", p.sheenColorMapUv));
    l.add(defineUv("SHEEN_ROUGHNESSMAP_UV", p.sheenRoughnessMapUv));

    l.add(defineUv("SPECULARMAP_UV", p.specularMapUv));
    l.add(defineUv("SPECULAR_COLORMAP_UV", p.specularColorMapUv));
    l.add(defineUv("SPECULAR_INTENSITYMAP_UV", p.specularIntensityMapUv));

    l.add(defineUv("TRANSMISSIONMAP_UV", p.transmissionMapUv));
    l.add(defineUv("THICKNESSMAP_UV", p.thicknessMapUv));

    // With flatShading set, USE_TANGENT is withheld even when vertexTangents is true, so the
    // tangent attribute below is not declared.
    l.addIf(p.vertexTangents && !p.flatShading, define("USE_TANGENT"));
    l.addIf(p.vertexColors, define("USE_COLOR"));
    l.addIf(p.vertexAlphas, define("USE_COLOR_ALPHA"));
    l.addIf(p.vertexUv1s, define("USE_UV1"));
    l.addIf(p.vertexUv2s, define("USE_UV2"));
    l.addIf(p.vertexUv3s, define("USE_UV3"));

    l.addIf(p.pointsUvs, define("USE_POINTS_UV"));

    l.addIf(p.flatShading, define("FLAT_SHADED"));

    l.addIf(p.skinning, define("USE_SKINNING"));

    l.addIf(p.morphTargets, define("USE_MORPHTARGETS"));
    // Morph normals are likewise withheld under flat shading. Morph positions and colours are not
    // affected.
    l.addIf(p.morphNormals && !p.flatShading, define("USE_MORPHNORMALS"));
    l.addIf(p.morphColors, define("USE_MORPHCOLORS"));
    // Stride and count are emitted only for a positive morph target count. A count of 0 leaves
    // both undefined for the shader's #ifdef checks.
    l.addIf(p.morphTargetsCount > 0, define("MORPHTARGETS_TEXTURE_STRIDE", p.morphTextureStride));
    l.addIf(p.morphTargetsCount > 0, define("MORPHTARGETS_COUNT", p.morphTargetsCount));
    l.addIf(p.doubleSided, define("DOUBLE_SIDED"));
    l.addIf(p.flipSided, define("FLIP_SIDED"));

    l.addIf(p.shadowMapEnabled, define("USE_SHADOWMAP"));
    l.addIf(p.shadowMapEnabled, define(shadowMapTypeDefine(p.shadowMapType)));

    l.addIf(p.sizeAttenuation, define("USE_SIZEATTENUATION"));

    l.addIf(p.numLightProbes > 0, define("USE_LIGHT_PROBES"));

    l.addIf(p.logarithmicDepthBuffer, define("USE_LOGARITHMIC_DEPTH_BUFFER"));
    l.addIf(p.reversedDepthBuffer, define("USE_REVERSED_DEPTH_BUFFER"));

    // The final "\n" entry is non-empty, so Lines keeps it; the joined prefix ends "#endif\n\n"
    // and the body starts after a blank line.
    for (const char* line : {
             "uniform mat4 modelMatrix;",
             "uniform mat4 modelViewMatrix;",
             "uniform mat4 projectionMatrix;",
             "uniform mat4 viewMatrix;",
             "uniform mat3 normalMatrix;",
             "uniform vec3 cameraPosition;",
             "uniform bool isOrthographic;",
             "#ifdef USE_INSTANCING",
             "\tattribute mat4 instanceMatrix;",
             "#endif",
             "#ifdef USE_INSTANCING_COLOR",
             "\tattribute vec3 instanceColor;",
             "#endif",
             "#ifdef USE_INSTANCING_MORPH",
             "\tuniform sampler2D morphTexture;",
             "#endif",
             "attribute vec3 position;",
             "attribute vec3 normal;",
             "attribute vec2 uv;",
             "#ifdef USE_UV1",
             "\tattribute vec2 uv1;",
             "#endif",
             "#ifdef USE_UV2",
             "\tattribute vec2 uv2;",
             "#endif",
             "#ifdef USE_UV3",
             "\tattribute vec2 uv3;",
             "#endif",
             "#ifdef USE_TANGENT",
             "\tattribute vec4 tangent;",
             "#endif",
             "#if defined( USE_COLOR_ALPHA )",
             "\tattribute vec4 color;",
             "#elif defined( USE_COLOR )",
             "\tattribute vec3 color;",
             "#endif",
             "#ifdef USE_SKINNING",
             "\tattribute vec4 skinIndex;",
             "\tattribute vec4 skinWeight;",
             "#endif",
             "\n",
         }) {
        l.add(line);
    }
    return l.join();
}

// Follows the vertex prefix's layout but adds fragment-only switches. It also appends the
// tone-mapping, colour-space and luminance helper functions after the defines they depend on.
std::string fragmentPrefix(const ProgramParameters& p) {
    Lines l;
    l.add(ProgramAssembler::precisionPrefix(p.precision));
    l.add("#define SHADER_TYPE " + p.shaderType);
    l.add("#define SHADER_NAME " + p.shaderName);
    l.add(customDefines(p.defines));

    l.addIf(p.useFog && p.fog, define("USE_FOG"));
    l.addIf(p.useFog && p.fogExp2, define("FOG_EXP2"));

    l.addIf(p.alphaToCoverage, define("ALPHA_TO_COVERAGE"));
    l.addIf(p.map, define("USE_MAP"));
    l.addIf(p.matcap, define("USE_MATCAP"));
    l.addIf(p.envMap, define("USE_ENVMAP"));
    l.addIf(p.envMap, define(envMapTypeDefine(p)));
    l.addIf(p.envMap, define(envMapModeDefine(p)));
    l.addIf(p.envMap, define(envMapBlendingDefine(p)));
    // This is emitted whenever a CubeUV height is given, independent of p.envMap. Example: height
    // 1024 gives maxMip 10 − 2 = 8, texel height 1/1024, and texel width 1/(3·max(256, 112)) =
    // 1/768. Height 256 gives maxMip 6 and texel width 1/(3·112) = 1/336.
    if (p.envMapCubeUVHeight) {
        // generateCubeUVSize
        const double imageHeight = *p.envMapCubeUVHeight;
        const double maxMip = std::log2(imageHeight) - 2;
        const double texelHeight = 1.0 / imageHeight;
        const double texelWidth = 1.0 / (3 * std::max(std::pow(2.0, maxMip), 7.0 * 16));
        l.add(define("CUBEUV_TEXEL_WIDTH", numberToString(texelWidth)));
        l.add(define("CUBEUV_TEXEL_HEIGHT", numberToString(texelHeight)));
        // The ".0" suffix makes an integral maxMip such as 8 read as the float literal 8.0 in
        // GLSL.
        l.add(define("CUBEUV_MAX_MIP", numberToString(maxMip) + ".0"));
    }
    l.addIf(p.lightMap, define("USE_LIGHTMAP"));
    l.addIf(p.aoMap, define("USE_AOMAP"));
    l.addIf(p.bumpMap, define("USE_BUMPMAP"));
    l.addIf(p.normalMap, define("USE_NORMALMAP"));
    l.addIf(p.normalMapObjectSpace, define("USE_NORMALMAP_OBJECTSPACE"));
    l.addIf(p.normalMapTangentSpace, define("USE_NORMALMAP_TANGENTSPACE"));
    l.addIf(p.emissiveMap, define("USE_EMISSIVEMAP"));

    l.addIf(p.anisotropy, define("USE_ANISOTROPY"));
    l.addIf(p.anisotropyMap, define("USE_ANISOTROPYMAP"));

    l.addIf(p.clearcoat, define("USE_CLEARCOAT"));
    l.addIf(p.clearcoatMap, define("USE_CLEARCOATMAP"));
    l.addIf(p.clearcoatRoughnessMap, define("USE_CLEARCOAT_ROUGHNESSMAP"));
    l.addIf(p.clearcoatNormalMap, define("USE_CLEARCOAT_NORMALMAP"));

    l.addIf(p.dispersion, define("USE_DISPERSION"));

    l.addIf(p.iridescence, define("USE_IRIDESCENCE"));
    l.addIf(p.iridescenceMap, define("USE_IRIDESCENCEMAP"));
    l.addIf(p.iridescenceThicknessMap, define("USE_IRIDESCENCE_THICKNESSMAP"));

    l.addIf(p.specularMap, define("USE_SPECULARMAP"));
    l.addIf(p.specularColorMap, define("USE_SPECULAR_COLORMAP"));
    l.addIf(p.specularIntensityMap, define("USE_SPECULAR_INTENSITYMAP"));

    l.addIf(p.roughnessMap, define("USE_ROUGHNESSMAP"));
    l.addIf(p.metalnessMap, define("USE_METALNESSMAP"));

    l.addIf(p.alphaMap, define("USE_ALPHAMAP"));
    l.addIf(p.alphaTest, define("USE_ALPHATEST"));
    l.addIf(p.alphaHash, define("USE_ALPHAHASH"));

    l.addIf(p.sheen, define("USE_SHEEN"));
    l.addIf(p.sheenColorMap, define("USE_SHEEN_COLORMAP"));
    l.addIf(p.sheenRoughnessMap, define("USE_SHEEN_ROUGHNESSMAP"));

    l.addIf(p.transmission, define("USE_TRANSMISSION"));
    l.addIf(p.transmissionMap, define("USE_TRANSMISSIONMAP"));
    l.addIf(p.thicknessMap, define("USE_THICKNESSMAP"));

    l.addIf(p.vertexTangents && !p.flatShading, define("USE_TANGENT"));
    // Unlike the vertex prefix, the fragment stage also turns on USE_COLOR for instance and batch
    // colours, since it sees those colours only through the shared colour varying path.
    l.addIf(p.vertexColors || p.instancingColor || p.batchingColor, define("USE_COLOR"));
    l.addIf(p.vertexAlphas, define("USE_COLOR_ALPHA"));
    l.addIf(p.vertexUv1s, define("USE_UV1"));
    l.addIf(p.vertexUv2s, define("USE_UV2"));
    l.addIf(p.vertexUv3s, define("USE_UV3"));

    l.addIf(p.pointsUvs, define("USE_POINTS_UV"));

    l.addIf(p.gradientMap, define("USE_GRADIENTMAP"));

    l.addIf(p.flatShading, define("FLAT_SHADED"));

    l.addIf(p.doubleSided, define("DOUBLE_SIDED"));
    l.addIf(p.flipSided, define("FLIP_SIDED"));

    l.addIf(p.shadowMapEnabled, define("USE_SHADOWMAP"));
    l.addIf(p.shadowMapEnabled, define(shadowMapTypeDefine(p.shadowMapType)));

    l.addIf(p.premultipliedAlpha, define("PREMULTIPLIED_ALPHA"));

    l.addIf(p.numLightProbes > 0, define("USE_LIGHT_PROBES"));

    l.addIf(p.decodeVideoTexture, define("DECODE_VIDEO_TEXTURE"));
    l.addIf(p.decodeVideoTextureEmissive, define("DECODE_VIDEO_TEXTURE_EMISSIVE"));

    l.addIf(p.logarithmicDepthBuffer, define("USE_LOGARITHMIC_DEPTH_BUFFER"));
    l.addIf(p.reversedDepthBuffer, define("USE_REVERSED_DEPTH_BUFFER"));

    l.add("uniform mat4 viewMatrix;");
    l.add("uniform vec3 cameraPosition;");
    l.add("uniform bool isOrthographic;");

    // With ToneMapping::None neither the define, the chunk nor a toneMapping function is emitted,
    // so toneMappingFunction's unsupported-value fallback is not reached from here.
    const bool toneMapped = p.toneMapping != ToneMapping::None;
    l.addIf(toneMapped, define("TONE_MAPPING"));
    // The tone-mapping and colour-space chunks go in unresolved: the functions defined below use them.
    if (toneMapped) l.add(chunk("tonemapping_pars_fragment"));
    if (toneMapped) l.add(ProgramAssembler::toneMappingFunction("toneMapping", p.toneMapping));

    l.addIf(p.dithering, define("DITHERING"));
    l.addIf(p.opaque, define("OPAQUE"));

    // The colour-space chunk comes before linearToOutputTexel because that generated function
    // calls sRGBTransferOETF or LinearTransferOETF.
    l.add(chunk("colorspace_pars_fragment"));
    l.add(ProgramAssembler::texelEncodingFunction("linearToOutputTexel", p.outputColorSpace));
    l.add(ProgramAssembler::luminanceFunction());

    // depthPacking is written as an integer value and only when useDepthPacking is set.
    l.addIf(p.useDepthPacking, define("DEPTH_PACKING", p.depthPacking));

    // The trailing "\n" entry separates the prefix from the body with a blank line, as in the
    // vertex prefix.
    l.add("\n");
    return l.join();
}

// No precision lines, declarations or helpers are added. The SHADER_TYPE and SHADER_NAME lines are
// never empty, so the returned prefix always ends with '\n' and the body starts on its own line.
std::string rawPrefix(const ProgramParameters& p) {
    Lines l;
    l.add("#define SHADER_TYPE " + p.shaderType);
    l.add("#define SHADER_NAME " + p.shaderName);
    l.add(customDefines(p.defines));
    std::string prefix = l.join();
    if (!prefix.empty()) prefix += '\n';
    return prefix;
}

// Includes, light and clipping counts, then loops: the order three applies them in.
bool prepareBody(std::string_view source, const ProgramParameters& p, std::string& out, std::string& error) {
    ShaderTextResult resolved = ShaderPreprocessor::resolveIncludes(source);
    if (!resolved.ok()) {
        error = std::move(resolved.error);
        return false;
    }
    std::string text = ProgramAssembler::replaceLightNums(std::move(resolved.text), p);
    text = ProgramAssembler::replaceClippingPlaneNums(std::move(text), p);
    ShaderTextResult unrolled = ShaderPreprocessor::unrollLoops(text);
    if (!unrolled.ok()) {
        error = std::move(unrolled.error);
        return false;
    }
    out = std::move(unrolled.text);
    return true;
}

} // namespace

// Example for "highp": "precision highp float;\n", then one tab-indented line per type in kTypes,
// then "\t\n#define HIGH_PRECISION".
std::string ProgramAssembler::precisionPrefix(const std::string& precision) {
    static constexpr const char* kTypes[] = {
        "int",          "sampler2D",   "samplerCube",     "sampler3D",       "sampler2DArray", "sampler2DShadow",
        "samplerCubeShadow", "sampler2DArrayShadow", "isampler2D", "isampler3D", "isamplerCube", "isampler2DArray",
        "usampler2D",   "usampler3D",  "usamplerCube",    "usampler2DArray",
    };
    std::string out = "precision " + precision + " float;\n";
    for (const char* type : kTypes) out += "\tprecision " + precision + " " + type + ";\n";
    out += '\t';
    // Any string other than highp, mediump or lowp gets no precision define, and the output then
    // ends with the lone tab.
    if (precision == "highp") out += "\n#define HIGH_PRECISION";
    else if (precision == "mediump") out += "\n#define MEDIUM_PRECISION";
    else if (precision == "lowp") out += "\n#define LOW_PRECISION";
    return out;
}

std::string ProgramAssembler::texelEncodingFunction(const std::string& functionName, const std::string& colorSpace) {
    // The working colour space is linear sRGB and both supported output spaces share its primaries, so the matrix
    // is toXYZ x fromXYZ of Rec. 709: the identity up to rounding, printed to 4 places as three prints it.
    const std::array<double, 9> m = multiply3(kLinearRec709ToXyz, kXyzToLinearRec709);
    std::string matrix = "mat3( ";
    for (size_t i = 0; i < m.size(); ++i) {
        if (i > 0) matrix += ',';
        matrix += toFixed(m[i], 4);
    }
    matrix += " )";
    // Linear sRGB, the no-colour-space value and any unsupported space all use the linear
    // transfer. Only the unsupported case logs a warning.
    std::string transfer = "LinearTransferOETF";
    if (colorSpace == kSrgbColorSpace) transfer = "sRGBTransferOETF";
    else if (colorSpace != kLinearSrgbColorSpace && colorSpace != kNoColorSpace)
        logWarn("THREE.WebGLProgram: Unsupported color space: {}", colorSpace);
    return "vec4 " + functionName + "( vec4 value ) {\n\treturn " + transfer + "( vec4( value.rgb * " + matrix +
           ", value.a ) );\n}";
}

// ToneMapping::None and any value outside the enum leave name null. Both log a warning and fall
// back to a wrapper calling LinearToneMapping.
std::string ProgramAssembler::toneMappingFunction(const std::string& functionName, ToneMapping toneMapping) {
    const char* name = nullptr;
    switch (toneMapping) {
    case ToneMapping::Linear: name = "Linear"; break;
    case ToneMapping::Reinhard: name = "Reinhard"; break;
    case ToneMapping::Cineon: name = "Cineon"; break;
    case ToneMapping::ACESFilmic: name = "ACESFilmic"; break;
    case ToneMapping::AgX: name = "AgX"; break;
    case ToneMapping::Neutral: name = "Neutral"; break;
    case ToneMapping::Custom: name = "Custom"; break;
    case ToneMapping::None: break;
    }
    if (name == nullptr) {
        logWarn("THREE.WebGLProgram: Unsupported toneMapping: {}", static_cast<int>(toneMapping));
        return "vec3 " + functionName + "( vec3 color ) { return LinearToneMapping( color ); }";
    }
    return "vec3 " + functionName + "( vec3 color ) { return " + name + "ToneMapping( color ); }";
}

// Returns a GLSL function that dots its argument with weights printed as "0.2126, 0.7152, 0.0722".
std::string ProgramAssembler::luminanceFunction() {
    // Rec. 709 luminance coefficients of the linear sRGB working colour space.
    return "float luminance( const in vec3 rgb ) {\n\tconst vec3 weights = vec3( " + toFixed(0.2126, 4) + ", " +
           toFixed(0.7152, 4) + ", " + toFixed(0.0722, 4) + " );\n\treturn dot( weights, rgb );\n}";
}

std::string ProgramAssembler::replaceLightNums(std::string text, const ProgramParameters& p) {
    // Spot lights that have both a shadow and a map share one coordinate, so they are counted
    // once. For example, 2 shadows, 3 maps and 1 with both give 4 coordinates.
    const int numSpotLightCoords = p.numSpotLightShadows + p.numSpotLightMaps - p.numSpotLightShadowsWithMaps;
    // Order matters: NUM_SPOT_LIGHT_SHADOWS_WITH_MAPS before its prefix NUM_SPOT_LIGHT_SHADOWS.
    const std::pair<std::string_view, int> replacements[] = {
        {"NUM_DIR_LIGHTS", p.numDirLights},
        {"NUM_SPOT_LIGHTS", p.numSpotLights},
        {"NUM_SPOT_LIGHT_MAPS", p.numSpotLightMaps},
        {"NUM_SPOT_LIGHT_COORDS", numSpotLightCoords},
        {"NUM_RECT_AREA_LIGHTS", p.numRectAreaLights},
        {"NUM_POINT_LIGHTS", p.numPointLights},
        {"NUM_HEMI_LIGHTS", p.numHemiLights},
        {"NUM_DIR_LIGHT_SHADOWS", p.numDirLightShadows},
        {"NUM_SPOT_LIGHT_SHADOWS_WITH_MAPS", p.numSpotLightShadowsWithMaps},
        {"NUM_SPOT_LIGHT_SHADOWS", p.numSpotLightShadows},
        {"NUM_POINT_LIGHT_SHADOWS", p.numPointLightShadows},
    };
    // Each name is replaced over the whole text in array order. A name that is a prefix of a later
    // one would corrupt the longer token, which is why the order matters.
    for (const auto& [name, value] : replacements) replaceAll(text, name, std::to_string(value));
    return text;
}

std::string ProgramAssembler::replaceClippingPlaneNums(std::string text, const ProgramParameters& p) {
    replaceAll(text, "NUM_CLIPPING_PLANES", std::to_string(p.numClippingPlanes));
    // Union planes are the planes not used for intersection: 5 clipping planes with 2 intersecting
    // give UNION_CLIPPING_PLANES 3.
    replaceAll(text, "UNION_CLIPPING_PLANES", std::to_string(p.numClippingPlanes - p.numClipIntersection));
    return text;
}

// Returns shaders and prefixes only on success. On any failure, result.error is set and
// vertexShader and fragmentShader stay empty.
AssembledProgram ProgramAssembler::assemble(const ProgramParameters& p) {
    AssembledProgram result;

    std::string_view vertexSource = p.vertexShader;
    std::string_view fragmentSource = p.fragmentShader;
    // A non-empty shaderId overrides any vertexShader and fragmentShader passed in the parameters.
    // An unknown id ends assembly with an error message.
    if (!p.shaderId.empty()) {
        const ShaderLibProgram* lib = ShaderLib::get(p.shaderId);
        if (lib == nullptr) {
            result.error = "Unknown shader library program '" + p.shaderId + "'";
            return result;
        }
        vertexSource = lib->vertexShader;
        fragmentSource = lib->fragmentShader;
    }

    // For non-raw materials this is overwritten with "#version 300 es" below, so glslVersion only
    // takes effect as written for raw materials.
    std::string versionString = p.glslVersion.empty() ? std::string() : "#version " + p.glslVersion + "\n";
    std::string prefixVertex;
    std::string prefixFragment;
    // Raw materials use one prefix for both stages, because rawPrefix holds nothing
    // stage-specific.
    if (p.isRawShaderMaterial) {
        prefixVertex = rawPrefix(p);
        prefixFragment = prefixVertex;
    } else {
        prefixVertex = vertexPrefix(p);
        prefixFragment = fragmentPrefix(p);
    }

    std::string vertexBody;
    std::string fragmentBody;
    // The vertex body is prepared first. If it fails, the fragment body is never processed and
    // result.error holds the vertex stage's message.
    if (!prepareBody(vertexSource, p, vertexBody, result.error)) return result;
    if (!prepareBody(fragmentSource, p, fragmentBody, result.error)) return result;

    if (!p.isRawShaderMaterial) {
        // GLSL 3.0 conversion for built-in materials and custom (non-raw) shader code.
        versionString = "#version 300 es\n";
        std::string vertexExtensions;
        if (p.extensionClipCullDistance) vertexExtensions = "#extension GL_ANGLE_clip_cull_distance : require";
        if (p.extensionMultiDraw) {
            if (!vertexExtensions.empty()) vertexExtensions += '\n';
            vertexExtensions += "#extension GL_ANGLE_multi_draw : require";
        }
        // When neither extension flag is set, vertexExtensions is empty and the vertex prefix
        // simply begins with a newline. The macros let sources written with attribute, varying and
        // texture2D compile as GLSL ES 3.00.
        prefixVertex = vertexExtensions + "\n#define attribute in\n#define varying out\n#define texture2D texture\n" +
                       prefixVertex;
        // When glslVersion equals kGlsl3, the pc_fragColor output and its gl_FragColor alias are
        // left out, and only their newlines remain in the fragment prefix.
        const bool glsl3 = p.glslVersion == kGlsl3;
        prefixFragment = std::string("#define varying in\n") +
                         (glsl3 ? "" : "layout(location = 0) out highp vec4 pc_fragColor;") + "\n" +
                         (glsl3 ? "" : "#define gl_FragColor pc_fragColor") + "\n" +
                         "#define gl_FragDepthEXT gl_FragDepth\n"
                         "#define texture2D texture\n"
                         "#define textureCube texture\n"
                         "#define texture2DProj textureProj\n"
                         "#define texture2DLodEXT textureLod\n"
                         "#define texture2DProjLodEXT textureProjLod\n"
                         "#define textureCubeLodEXT textureLod\n"
                         "#define texture2DGradEXT textureGrad\n"
                         "#define texture2DProjGradEXT textureProjGrad\n"
                         "#define textureCubeGradEXT textureGrad\n" +
                         prefixFragment;
    }

    // The final text is version line + prefix + body. The stored prefixes include the conversion
    // macros but not the version line.
    result.vertexShader = versionString + prefixVertex + vertexBody;
    result.fragmentShader = versionString + prefixFragment + fragmentBody;
    result.prefixVertex = std::move(prefixVertex);
    result.prefixFragment = std::move(prefixFragment);
    return result;
}

} // namespace korvanix::render
