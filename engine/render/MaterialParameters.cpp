/*
 * Derives the parameters that select and key the shader program for one draw.
 * materialProgramParameters reads the material through its MaterialView plus physical, shader and
 * depth casts, and resolves the environment map with effectiveEnvMap. It then fills
 * ProgramParameters section by section: program identity, output, map presence and UV channels,
 * geometry features, fog, depth packing, and the light counts held by the context's LightsState.
 * Physical extension flags are gated on their strength being above zero, and each map's flag gates
 * its UV channel, so an absent or unused map leaves kNoUv.
 */
#include "engine/render/MaterialParameters.h"

#include "engine/render/MorphTargets.h"

#include "engine/render/MaterialView.h"
#include "engine/render/scene/ShaderMaterial.h"

namespace korvanix::render {

namespace {

// Maps a material kind to its shader library id. Standard and Physical share "physical" and
// LineBasic reuses "basic". Shader gets an empty id because its sources are copied from the
// material further down.
const char* shaderIdOf(MaterialKind kind) {
    switch (kind) {
    case MaterialKind::Basic: return "basic";
    case MaterialKind::Lambert: return "lambert";
    case MaterialKind::Phong: return "phong";
    case MaterialKind::Standard:
    case MaterialKind::Physical: return "physical";
    case MaterialKind::Depth: return "depth";
    case MaterialKind::Distance: return "distance";
    case MaterialKind::Normal: return "normal";
    case MaterialKind::Toon: return "toon";
    case MaterialKind::Matcap: return "matcap";
    case MaterialKind::Points: return "points";
    case MaterialKind::Sprite: return "sprite";
    case MaterialKind::LineBasic: return "basic";
    case MaterialKind::Shadow: return "shadow";
    case MaterialKind::Shader: return "";
    }
    // Reached only for a value outside the enumerators, which gets the same empty id as Shader.
    return "";
}

bool isStandard(const Material& m) {
    return m.kind() == MaterialKind::Standard || m.kind() == MaterialKind::Physical;
}

// getChannel: the channel of a present map, and notes it as used.
UvChannel channelOf(const TexturePtr& texture) {
    return texture ? texture->channel : kNoUv;
}

} // namespace

// Mesh materials and Shader materials supply their own map; any other kind starts with none. The
// scene fallback applies only to standard and physical materials. The mapping switch then discards
// anything not cube-like, including a material's own map, so an equirectangular texture yields
// nullptr.
const Texture* effectiveEnvMap(const Material& material, const Texture* sceneEnvironment) {
    const Texture* texture = nullptr;
    if (const MeshMaterial* mesh = asMeshMaterial(material)) texture = mesh->envMap.get();
    else if (material.kind() == MaterialKind::Shader) texture = static_cast<const ShaderMaterial&>(material).envMap.get();
    if (texture == nullptr && isStandard(material)) texture = sceneEnvironment;
    if (texture == nullptr) return nullptr;
    switch (texture->mapping) {
    case TextureMapping::CubeUVReflection:
    case TextureMapping::CubeReflection:
    case TextureMapping::CubeRefraction: return texture;
    default: return nullptr;
    }
}

// Reads only its inputs and returns a fresh ProgramParameters by value. Every flag set below is
// read from the material, the geometry or the context passed in.
ProgramParameters materialProgramParameters(const Material& material, const BufferGeometry& geometry,
                                            const ProgramContext& context) {
    ProgramParameters p;
    const MaterialKind kind = material.kind();
    const MaterialView view = viewOf(material);
    const MeshPhysicalMaterial* physical = asPhysicalMaterial(material);
    const auto* shader = kind == MaterialKind::Shader ? static_cast<const ShaderMaterial*>(&material) : nullptr;
    const auto* depth = kind == MaterialKind::Depth ? static_cast<const MeshDepthMaterial*>(&material) : nullptr;

    // The aggregate initialiser fills only the first nine fields, so roughnessMap and metalnessMap
    // need their explicit nullptr defaults. Only standard and physical materials set them, at 200.
    struct {
        const Texture* map;
        const Texture* alphaMap;
        const Texture* lightMap;
        const Texture* aoMap;
        const Texture* specularMap;
        const Texture* emissiveMap;
        const Texture* bumpMap;
        const Texture* normalMap;
        const Texture* displacementMap;
        const Texture* roughnessMap = nullptr;
        const Texture* metalnessMap = nullptr;
    } maps{view.map->get(),         view.alphaMap->get(),    view.lightMap->get(),
           view.aoMap->get(),       view.specularMap->get(), view.emissiveMap->get(),
           view.bumpMap->get(),     view.normalMap->get(),   view.displacementMap->get()};
    if (isStandard(material)) {
        const auto& standard = static_cast<const MeshStandardMaterial&>(material);
        maps.roughnessMap = standard.roughnessMap.get();
        maps.metalnessMap = standard.metalnessMap.get();
    }

    const Texture* envMap = effectiveEnvMap(material, context.environment);

    // --- Which program ---
    p.shaderId = shaderIdOf(kind);
    p.shaderType = std::string(material.type());
    p.shaderName = material.name;
    p.defines = material.defines;
    if (shader != nullptr) {
        p.vertexShader = shader->vertexShader;
        p.fragmentShader = shader->fragmentShader;
        p.isRawShaderMaterial = shader->isRaw();
        p.glslVersion = shader->glslVersion;
        p.index0AttributeName = shader->index0AttributeName;
    }
    p.customProgramCacheKey = material.customProgramCacheKey;
    // An empty material precision falls back to the context's, which defaults to "highp".
    p.precision = material.precision.empty() ? context.precision : material.precision;

    // --- Output ---
    p.outputColorSpace = context.renderingToTarget ? std::string(kLinearSrgbColorSpace) : context.outputColorSpace;
    p.rendererOutputColorSpace = context.outputColorSpace;
    p.toneMapping = material.toneMapped && !context.renderingToTarget ? context.toneMapping : ToneMapping::None;
    p.alphaToCoverage = material.alphaToCoverage;
    p.premultipliedAlpha = material.premultipliedAlpha;
    p.dithering = material.dithering;
    // For example, an opaque material with Normal blending and no alpha-to-coverage gives true.
    // Setting transparent, using any other blending, or enabling alpha-to-coverage gives false.
    p.opaque = !material.transparent && material.blending == Blending::Normal && !material.alphaToCoverage;

    // --- Maps ---
    const double anisotropy = physical != nullptr ? physical->anisotropy() : 0;
    const double clearcoat = physical != nullptr ? physical->clearcoat() : 0;
    const double dispersion = physical != nullptr ? physical->dispersion() : 0;
    const double iridescence = physical != nullptr ? physical->iridescence() : 0;
    const double sheen = physical != nullptr ? physical->sheen() : 0;
    const double transmission = physical != nullptr ? physical->transmission() : 0;

    p.map = maps.map != nullptr;
    p.envMap = envMap != nullptr;
    if (envMap != nullptr) {
        p.envMapMode = envMap->mapping;
        if (envMap->mapping == TextureMapping::CubeUVReflection) p.envMapCubeUVHeight = envMap->height;
    }
    p.aoMap = maps.aoMap != nullptr;
    p.lightMap = maps.lightMap != nullptr;
    p.bumpMap = maps.bumpMap != nullptr;
    p.normalMap = maps.normalMap != nullptr;
    p.displacementMap = maps.displacementMap != nullptr;
    p.emissiveMap = maps.emissiveMap != nullptr;
    // At most one of the two space flags is true, and neither is true without a normal map.
    p.normalMapObjectSpace = p.normalMap && view.normalMapType == NormalMapType::ObjectSpace;
    p.normalMapTangentSpace = p.normalMap && view.normalMapType == NormalMapType::TangentSpace;
    p.matcap = *view.matcap != nullptr;
    p.gradientMap = *view.gradientMap != nullptr;
    p.metalnessMap = maps.metalnessMap != nullptr;
    p.roughnessMap = maps.roughnessMap != nullptr;

    p.anisotropy = anisotropy > 0;
    p.anisotropyMap = p.anisotropy && physical->anisotropyMap;
    p.clearcoat = clearcoat > 0;
    p.clearcoatMap = p.clearcoat && physical->clearcoatMap;
    p.clearcoatNormalMap = p.clearcoat && physical->clearcoatNormalMap;
    p.clearcoatRoughnessMap = p.clearcoat && physical->clearcoatRoughnessMap;
    p.dispersion = dispersion > 0;
    p.iridescence = iridescence > 0;
    p.iridescenceMap = p.iridescence && physical->iridescenceMap;
    p.iridescenceThicknessMap = p.iridescence && physical->iridescenceThicknessMap;
    p.sheen = sheen > 0;
    p.sheenColorMap = p.sheen && physical->sheenColorMap;
    p.sheenRoughnessMap = p.sheen && physical->sheenRoughnessMap;
    p.specularMap = maps.specularMap != nullptr;
    // Specular colour and intensity maps have no strength scalar, so these flags test physical
    // directly instead of a feature flag.
    p.specularColorMap = physical != nullptr && physical->specularColorMap;
    p.specularIntensityMap = physical != nullptr && physical->specularIntensityMap;
    p.transmission = transmission > 0;
    p.transmissionMap = p.transmission && physical->transmissionMap;
    p.thicknessMap = p.transmission && physical->thicknessMap;
    p.alphaMap = maps.alphaMap != nullptr;
    p.alphaTest = material.alphaTest() > 0;
    p.alphaHash = material.alphaHash;
    if (view.classic != nullptr) p.combine = view.classic->combine;

    // Each map's UV channel is taken only when its flag is set; otherwise kNoUv. The physical
    // block below follows the same rule through channelOf.
    p.mapUv = p.map ? maps.map->channel : kNoUv;
    p.aoMapUv = p.aoMap ? maps.aoMap->channel : kNoUv;
    p.lightMapUv = p.lightMap ? maps.lightMap->channel : kNoUv;
    p.bumpMapUv = p.bumpMap ? maps.bumpMap->channel : kNoUv;
    p.normalMapUv = p.normalMap ? maps.normalMap->channel : kNoUv;
    p.displacementMapUv = p.displacementMap ? maps.displacementMap->channel : kNoUv;
    p.emissiveMapUv = p.emissiveMap ? maps.emissiveMap->channel : kNoUv;
    p.metalnessMapUv = p.metalnessMap ? maps.metalnessMap->channel : kNoUv;
    p.roughnessMapUv = p.roughnessMap ? maps.roughnessMap->channel : kNoUv;
    if (physical != nullptr) {
        p.anisotropyMapUv = p.anisotropyMap ? channelOf(physical->anisotropyMap) : kNoUv;
        p.clearcoatMapUv = p.clearcoatMap ? channelOf(physical->clearcoatMap) : kNoUv;
        p.clearcoatNormalMapUv = p.clearcoatNormalMap ? channelOf(physical->clearcoatNormalMap) : kNoUv;
        p.clearcoatRoughnessMapUv = p.clearcoatRoughnessMap ? channelOf(physical->clearcoatRoughnessMap) : kNoUv;
        p.iridescenceMapUv = p.iridescenceMap ? channelOf(physical->iridescenceMap) : kNoUv;
        p.iridescenceThicknessMapUv =
            p.iridescenceThicknessMap ? channelOf(physical->iridescenceThicknessMap) : kNoUv;
        p.sheenColorMapUv = p.sheenColorMap ? channelOf(physical->sheenColorMap) : kNoUv;
        p.sheenRoughnessMapUv = p.sheenRoughnessMap ? channelOf(physical->sheenRoughnessMap) : kNoUv;
        p.specularColorMapUv = p.specularColorMap ? channelOf(physical->specularColorMap) : kNoUv;
        p.specularIntensityMapUv = p.specularIntensityMap ? channelOf(physical->specularIntensityMap) : kNoUv;
        p.transmissionMapUv = p.transmissionMap ? channelOf(physical->transmissionMap) : kNoUv;
        p.thicknessMapUv = p.thicknessMap ? channelOf(physical->thicknessMap) : kNoUv;
    }
    p.specularMapUv = p.specularMap ? maps.specularMap->channel : kNoUv;
    p.alphaMapUv = p.alphaMap ? maps.alphaMap->channel : kNoUv;
    // Runs after every map channel above has been assigned.
    p.updateActiveUvSets();

    // --- Geometry ---
    const BufferAttribute* tangent = geometry.attribute("tangent");
    const BufferAttribute* color = geometry.attribute("color");
    // Tangents are requested only when the geometry has them and a normal map or anisotropy is in
    // use.
    p.vertexTangents = tangent != nullptr && (p.normalMap || p.anisotropy);
    p.vertexColors = material.vertexColors;
    // For example, a colour attribute with itemSize 4 (RGBA) gives true, while itemSize 3 gives
    // false. A 4-component attribute also gives false when material.vertexColors is off.
    p.vertexAlphas = material.vertexColors && color != nullptr && color->itemSize == 4;
    // Wireframe drawing turns flat shading off even when the material asks for it.
    p.flatShading = view.flatShading && !material.wireframe;
    p.sizeAttenuation = view.sizeAttenuation;
    // Set only for objects drawn as points that have a "uv" attribute and a colour or alpha map to
    // sample.
    p.pointsUvs = context.objectIsPoints && geometry.attribute("uv") != nullptr && (p.map || p.alphaMap);
    p.skinning = context.skinning;
    const MorphInfo morph = morphInfo(geometry);
    p.morphTargets = morph.position;
    p.morphNormals = morph.normal;
    p.morphColors = morph.color;
    p.morphTargetsCount = morph.count;
    p.morphTextureStride = morph.stride;
    p.doubleSided = material.side == Side::Double;
    p.flipSided = material.side == Side::Back;

    // --- Fog ---
    p.fog = context.fog != nullptr;
    p.useFog = view.fog;
    p.fogExp2 = context.fog != nullptr && context.fog->exp2;

    // --- Depth ---
    if (depth != nullptr) {
        p.useDepthPacking = true;
        p.depthPacking = static_cast<int>(depth->depthPacking);
    }

    // --- Lights and shadows ---
    if (context.lights != nullptr) context.lights->applyTo(p);
    // Shadows are enabled only when the renderer allows them and some light of the draw casts one.
    p.shadowMapEnabled = context.shadowMapEnabled && context.hasShadowCasters;
    p.shadowMapType = context.shadowMapType;

    p.numClippingPlanes = context.numClippingPlanes;
    p.numClipIntersection = context.numClipIntersection;

    // Set for a video map in sRGB; the emissive map below follows the same rule.
    p.decodeVideoTexture = p.map && maps.map->isVideo && maps.map->colorSpace == kSrgbColorSpace;
    p.decodeVideoTextureEmissive =
        p.emissiveMap && maps.emissiveMap->isVideo && maps.emissiveMap->colorSpace == kSrgbColorSpace;
    return p;
}

} // namespace korvanix::render
