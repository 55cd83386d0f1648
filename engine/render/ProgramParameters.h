#pragma once
// Everything that selects a shader program: the values three.js r182 derives in WebGLPrograms.getParameters from a
// material, the object, the lights, the fog and the renderer. Two draws with equal cache keys share one program.
// Field names follow three's so that the mapping stays checkable line by line. Plain data: no GL.

#include "engine/render/RenderConstants.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanix::render {

// A material define. A value of nullopt is JavaScript's `false`: the define is skipped in the shader text but still
// part of the cache key. Other values are the text after the name (numbers formatted as JavaScript prints them).
struct ShaderDefine {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const ShaderDefine&) const = default;
};

// The texture coordinate set a map samples: -1 none, 0 "uv", 1 "uv1", 2 "uv2", 3 "uv3".
using UvChannel = int;
inline constexpr UvChannel kNoUv = -1;

struct ProgramParameters {
    // --- Which program ---
    std::string shaderId;   // ShaderLib id ("basic", "physical", "depth", ...); empty for custom shader code
    std::string shaderType; // the material type, e.g. "MeshStandardMaterial" (SHADER_TYPE)
    std::string shaderName; // the material name (SHADER_NAME)
    std::string vertexShader;   // custom code when shaderId is empty
    std::string fragmentShader; // custom code when shaderId is empty
    std::vector<ShaderDefine> defines; // material defines, in insertion order
    int customVertexShaderId = 0;   // ids of the custom code texts, assigned by ProgramCache
    int customFragmentShaderId = 0;
    bool isRawShaderMaterial = false;
    std::string glslVersion; // "", kGlsl1 or kGlsl3
    std::string customProgramCacheKey;

    std::string precision = "highp";

    // --- Object ---
    bool batching = false;
    bool batchingColor = false;
    bool instancing = false;
    bool instancingColor = false;
    bool instancingMorph = false;
    bool skinning = false;
    bool morphTargets = false;
    bool morphNormals = false;
    bool morphColors = false;
    int morphTargetsCount = 0;
    int morphTextureStride = 0;

    // --- Output ---
    std::string outputColorSpace = std::string(kSrgbColorSpace);
    std::string rendererOutputColorSpace = std::string(kSrgbColorSpace); // the renderer's, even into a target
    ToneMapping toneMapping = ToneMapping::None;
    bool alphaToCoverage = false;
    bool premultipliedAlpha = false;
    bool dithering = false;
    bool opaque = false;

    // --- Maps ---
    bool map = false;
    bool matcap = false;
    bool envMap = false;
    std::optional<TextureMapping> envMapMode; // set exactly when envMap is
    std::optional<int> envMapCubeUVHeight;    // image height of a CubeUV (PMREM) environment map
    bool aoMap = false;
    bool lightMap = false;
    bool bumpMap = false;
    bool normalMap = false;
    bool displacementMap = false;
    bool emissiveMap = false;
    bool normalMapObjectSpace = false;
    bool normalMapTangentSpace = false;
    bool metalnessMap = false;
    bool roughnessMap = false;
    bool anisotropy = false;
    bool anisotropyMap = false;
    bool clearcoat = false;
    bool clearcoatMap = false;
    bool clearcoatNormalMap = false;
    bool clearcoatRoughnessMap = false;
    bool dispersion = false;
    bool iridescence = false;
    bool iridescenceMap = false;
    bool iridescenceThicknessMap = false;
    bool sheen = false;
    bool sheenColorMap = false;
    bool sheenRoughnessMap = false;
    bool specularMap = false;
    bool specularColorMap = false;
    bool specularIntensityMap = false;
    bool transmission = false;
    bool transmissionMap = false;
    bool thicknessMap = false;
    bool gradientMap = false;
    bool alphaMap = false;
    bool alphaTest = false;
    bool alphaHash = false;
    bool decodeVideoTexture = false;
    bool decodeVideoTextureEmissive = false;
    std::optional<Combine> combine; // basic, lambert and phong only

    UvChannel mapUv = kNoUv;
    UvChannel aoMapUv = kNoUv;
    UvChannel lightMapUv = kNoUv;
    UvChannel bumpMapUv = kNoUv;
    UvChannel normalMapUv = kNoUv;
    UvChannel displacementMapUv = kNoUv;
    UvChannel emissiveMapUv = kNoUv;
    UvChannel metalnessMapUv = kNoUv;
    UvChannel roughnessMapUv = kNoUv;
    UvChannel anisotropyMapUv = kNoUv;
    UvChannel clearcoatMapUv = kNoUv;
    UvChannel clearcoatNormalMapUv = kNoUv;
    UvChannel clearcoatRoughnessMapUv = kNoUv;
    UvChannel iridescenceMapUv = kNoUv;
    UvChannel iridescenceThicknessMapUv = kNoUv;
    UvChannel sheenColorMapUv = kNoUv;
    UvChannel sheenRoughnessMapUv = kNoUv;
    UvChannel specularMapUv = kNoUv;
    UvChannel specularColorMapUv = kNoUv;
    UvChannel specularIntensityMapUv = kNoUv;
    UvChannel transmissionMapUv = kNoUv;
    UvChannel thicknessMapUv = kNoUv;
    UvChannel alphaMapUv = kNoUv;

    // --- Geometry ---
    bool vertexTangents = false;
    bool vertexColors = false;
    bool vertexAlphas = false;
    bool vertexUv1s = false; // some map samples uv1 (and so on)
    bool vertexUv2s = false;
    bool vertexUv3s = false;
    bool pointsUvs = false;
    bool flatShading = false;
    bool sizeAttenuation = false;
    bool doubleSided = false;
    bool flipSided = false;

    // --- Fog ---
    bool fog = false;     // the scene has fog
    bool useFog = false;  // the material takes part in fog
    bool fogExp2 = false; // the scene's fog is exponential squared

    // --- Depth ---
    bool logarithmicDepthBuffer = false;
    bool reversedDepthBuffer = false;
    bool useDepthPacking = false;
    int depthPacking = 0; // a DepthPacking value when useDepthPacking

    // --- Lights and shadows ---
    int numDirLights = 0;
    int numPointLights = 0;
    int numSpotLights = 0;
    int numSpotLightMaps = 0;
    int numRectAreaLights = 0;
    int numHemiLights = 0;
    int numDirLightShadows = 0;
    int numPointLightShadows = 0;
    int numSpotLightShadows = 0;
    int numSpotLightShadowsWithMaps = 0;
    int numLightProbes = 0;
    bool shadowMapEnabled = false;
    ShadowMapType shadowMapType = ShadowMapType::PCF;

    // --- Clipping ---
    int numClippingPlanes = 0;
    int numClipIntersection = 0;

    // --- Linking ---
    std::string index0AttributeName; // attribute bound to location 0, if any
    bool extensionClipCullDistance = false;
    bool extensionMultiDraw = false;

    // Fills vertexUv1s..vertexUv3s from the map channels, as getParameters does after collecting them.
    void updateActiveUvSets();

    // The program cache key, in three's layout (WebGLPrograms.getProgramCacheKey): equal keys mean equal programs.
    std::string cacheKey() const;
};

// The texture coordinate attribute name of a channel: "uv", "uv1", "uv2", "uv3".
std::string uvChannelName(UvChannel channel);

} // namespace korvanix::render
