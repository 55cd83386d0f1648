/*
 * Writes material state into a program's uniform table. refreshMaterialUniforms dispatches on
 * material kind. Most mesh kinds go through refreshCommon (colour, opacity, maps with their
 * transforms, environment, light and AO maps), then kind-specific helpers add Phong, standard,
 * physical, distance, toon or matcap values. Points, sprites, lines and shadow materials write
 * their own small sets, and Shader materials write nothing here. shaderLibUniformValues and
 * shaderLibUniformTable build a library program's starting values from its declared defaults,
 * skipping arrays. refreshFogUniforms writes fog into either table form, converting the colour to
 * sRGB when asked.
 */
#include "engine/render/MaterialUniforms.h"

#include "engine/render/MaterialView.h"
#include "engine/render/shaders/ShaderLib.h"

#include <cmath>

namespace korvanix::render {

namespace {

// The uniform names the refresh functions write.
namespace un {
// These names are constructed once at namespace scope and reused by every refresh call.
const UniformName alphaMap("alphaMap");
const UniformName alphaMapTransform("alphaMapTransform");
const UniformName alphaTest("alphaTest");
const UniformName anisotropyMap("anisotropyMap");
const UniformName anisotropyMapTransform("anisotropyMapTransform");
const UniformName anisotropyVector("anisotropyVector");
const UniformName aoMap("aoMap");
const UniformName aoMapIntensity("aoMapIntensity");
const UniformName aoMapTransform("aoMapTransform");
const UniformName attenuationColor("attenuationColor");
const UniformName attenuationDistance("attenuationDistance");
const UniformName bumpMap("bumpMap");
const UniformName bumpMapTransform("bumpMapTransform");
const UniformName bumpScale("bumpScale");
const UniformName clearcoat("clearcoat");
const UniformName clearcoatMap("clearcoatMap");
const UniformName clearcoatMapTransform("clearcoatMapTransform");
const UniformName clearcoatNormalMap("clearcoatNormalMap");
const UniformName clearcoatNormalMapTransform("clearcoatNormalMapTransform");
const UniformName clearcoatNormalScale("clearcoatNormalScale");
const UniformName clearcoatRoughness("clearcoatRoughness");
const UniformName clearcoatRoughnessMap("clearcoatRoughnessMap");
const UniformName clearcoatRoughnessMapTransform("clearcoatRoughnessMapTransform");
const UniformName diffuse("diffuse");
const UniformName dispersion("dispersion");
const UniformName displacementBias("displacementBias");
const UniformName displacementMap("displacementMap");
const UniformName displacementMapTransform("displacementMapTransform");
const UniformName displacementScale("displacementScale");
const UniformName emissive("emissive");
const UniformName emissiveMap("emissiveMap");
const UniformName emissiveMapTransform("emissiveMapTransform");
const UniformName envMap("envMap");
const UniformName envMapIntensity("envMapIntensity");
const UniformName envMapRotation("envMapRotation");
const UniformName flipEnvMap("flipEnvMap");
const UniformName ior("ior");
const UniformName iridescence("iridescence");
const UniformName iridescenceIOR("iridescenceIOR");
const UniformName iridescenceMap("iridescenceMap");
const UniformName iridescenceMapTransform("iridescenceMapTransform");
const UniformName iridescenceThicknessMap("iridescenceThicknessMap");
const UniformName iridescenceThicknessMapTransform("iridescenceThicknessMapTransform");
const UniformName iridescenceThicknessMaximum("iridescenceThicknessMaximum");
const UniformName iridescenceThicknessMinimum("iridescenceThicknessMinimum");
const UniformName lightMap("lightMap");
const UniformName lightMapIntensity("lightMapIntensity");
const UniformName lightMapTransform("lightMapTransform");
const UniformName map("map");
const UniformName mapTransform("mapTransform");
const UniformName metalness("metalness");
const UniformName metalnessMap("metalnessMap");
const UniformName metalnessMapTransform("metalnessMapTransform");
const UniformName normalMap("normalMap");
const UniformName normalMapTransform("normalMapTransform");
const UniformName normalScale("normalScale");
const UniformName opacity("opacity");
const UniformName reflectivity("reflectivity");
const UniformName refractionRatio("refractionRatio");
const UniformName roughness("roughness");
const UniformName roughnessMap("roughnessMap");
const UniformName roughnessMapTransform("roughnessMapTransform");
const UniformName sheenColor("sheenColor");
const UniformName sheenColorMap("sheenColorMap");
const UniformName sheenColorMapTransform("sheenColorMapTransform");
const UniformName sheenRoughness("sheenRoughness");
const UniformName sheenRoughnessMap("sheenRoughnessMap");
const UniformName sheenRoughnessMapTransform("sheenRoughnessMapTransform");
const UniformName specularColor("specularColor");
const UniformName specularColorMap("specularColorMap");
const UniformName specularColorMapTransform("specularColorMapTransform");
const UniformName specularIntensity("specularIntensity");
const UniformName specularIntensityMap("specularIntensityMap");
const UniformName specularIntensityMapTransform("specularIntensityMapTransform");
const UniformName specularMap("specularMap");
const UniformName specularMapTransform("specularMapTransform");
const UniformName thickness("thickness");
const UniformName thicknessMap("thicknessMap");
const UniformName thicknessMapTransform("thicknessMapTransform");
const UniformName transmission("transmission");
const UniformName transmissionMap("transmissionMap");
const UniformName transmissionMapTransform("transmissionMapTransform");
const UniformName transmissionSamplerMap("transmissionSamplerMap");
const UniformName transmissionSamplerSize("transmissionSamplerSize");
const UniformName specular("specular");
const UniformName shininess("shininess");
const UniformName referencePosition("referencePosition");
const UniformName nearDistance("nearDistance");
const UniformName farDistance("farDistance");
const UniformName fogColor("fogColor");
const UniformName fogDensity("fogDensity");
const UniformName fogNear("fogNear");
const UniformName fogFar("fogFar");
const UniformName gradientMap("gradientMap");
const UniformName matcap("matcap");
const UniformName size("size");
const UniformName scale("scale");
const UniformName uvTransform("uvTransform");
const UniformName rotation("rotation");
const UniformName color("color");
} // namespace un

// three's refreshTransformUniform.
void transform(UniformTable& u, const UniformName& name, const TexturePtr& map) {
    if (map->matrixAutoUpdate) map->updateMatrix();
    u[name] = map->matrix;
}

// An absent map writes neither the sampler nor its transform, so whatever the table held under
// those names stays.
void setMap(UniformTable& u, const UniformName& name, const UniformName& transformName, const TexturePtr& map) {
    if (!map) return;
    u[name] = map;
    transform(u, transformName, map);
}

// All three angles are negated. For cube textures y and z are negated back, so only x stays
// flipped. For example, (0.1, 0.2, 0.3) becomes (-0.1, -0.2, -0.3), or (-0.1, 0.2, 0.3) for a cube
// texture. The result is the rotation-only 3x3 part of a composed matrix, and the caller's Euler
// is untouched because it is passed by value.
Mat3 envRotationMatrix(Euler e, bool cubeTexture) {
    // Accommodates the left-handed frame of cube maps.
    e.x *= -1;
    e.y *= -1;
    e.z *= -1;
    if (cubeTexture) {
        // Environment maps which are neither cube render targets nor PMREMs follow another convention.
        e.y *= -1;
        e.z *= -1;
    }
    const Mat4 m = composeMatrix(Vec3(0.0), e.toQuaternion(), Vec3(1.0));
    return Mat3(m);
}

// diffuse and emissive are written only for kinds whose view has them. Emissive is premultiplied
// by its intensity, so (1, 0.5, 0) at intensity 2 gives (2, 1, 0).
void refreshCommon(UniformTable& u, const Material& material, const MaterialView& v, const MaterialRefresh& r) {
    u[un::opacity] = material.opacity;
    if (v.color != nullptr) u[un::diffuse] = *v.color;
    if (v.emissive != nullptr) u[un::emissive] = *v.emissive * v.emissiveIntensity;
    setMap(u, un::map, un::mapTransform, *v.map);
    setMap(u, un::alphaMap, un::alphaMapTransform, *v.alphaMap);
    if (*v.bumpMap) {
        setMap(u, un::bumpMap, un::bumpMapTransform, *v.bumpMap);
        // Back-side materials negate the scale so the perturbation faces the rendered side;
        // normalScale and clearcoatNormalScale follow the same rule.
        u[un::bumpScale] = material.side == Side::Back ? -v.bumpScale : v.bumpScale;
    }
    if (*v.normalMap) {
        setMap(u, un::normalMap, un::normalMapTransform, *v.normalMap);
        u[un::normalScale] = material.side == Side::Back ? -v.normalScale : v.normalScale;
    }
    if (*v.displacementMap) {
        setMap(u, un::displacementMap, un::displacementMapTransform, *v.displacementMap);
        u[un::displacementScale] = v.displacementScale;
        u[un::displacementBias] = v.displacementBias;
    }
    setMap(u, un::emissiveMap, un::emissiveMapTransform, *v.emissiveMap);
    setMap(u, un::specularMap, un::specularMapTransform, *v.specularMap);
    // alphaTest is written only when positive, matching the parameter flag that enables it.
    if (material.alphaTest() > 0) u[un::alphaTest] = material.alphaTest();

    // The bound texture comes from r.envMapTexture, while r.envMap's cube and render-target flags
    // decide the rotation and flipEnvMap. flipEnvMap is -1 only for cube textures that are not
    // render targets.
    if (r.envMap != nullptr) {
        u[un::envMap] = r.envMapTexture;
        const bool cubeTexture = r.envMap->isCube && !r.envMap->isRenderTargetTexture;
        u[un::envMapRotation] = envRotationMatrix(r.envMapRotation, cubeTexture);
        u[un::flipEnvMap] = cubeTexture ? -1.0 : 1.0;
        if (v.classic != nullptr) {
            u[un::reflectivity] = v.classic->reflectivity;
            u[un::refractionRatio] = v.classic->refractionRatio;
        }
        if (material.kind() == MaterialKind::Physical) {
            const auto* physical = static_cast<const MeshPhysicalMaterial*>(&material);
            // The physical material's reflectivity is derived from its index of refraction.
            u[un::reflectivity] = std::clamp(2.5 * (physical->ior - 1) / (physical->ior + 1), 0.0, 1.0);
            u[un::ior] = physical->ior;
        }
    }
    // Light and AO maps set their sampler, intensity and transform together, and only when the map
    // is present.
    if (*v.lightMap) {
        u[un::lightMap] = *v.lightMap;
        u[un::lightMapIntensity] = v.lightMapIntensity;
        transform(u, un::lightMapTransform, *v.lightMap);
    }
    if (*v.aoMap) {
        u[un::aoMap] = *v.aoMap;
        u[un::aoMapIntensity] = v.aoMapIntensity;
        transform(u, un::aoMapTransform, *v.aoMap);
    }
}

// three's refreshUniformsPoints and refreshUniformsSprites (the points program names its map transform
// "uvTransform").
void refreshPoints(UniformTable& u, const PointsMaterial& m, const MaterialRefresh& r) {
    u[un::diffuse] = m.color;
    u[un::opacity] = m.opacity;
    u[un::size] = m.size * r.pixelRatio;
    u[un::scale] = r.height * 0.5;
    setMap(u, un::map, un::uvTransform, m.map);
    setMap(u, un::alphaMap, un::alphaMapTransform, m.alphaMap);
    if (m.alphaTest() > 0) u[un::alphaTest] = m.alphaTest();
}

void refreshSprite(UniformTable& u, const SpriteMaterial& m) {
    u[un::diffuse] = m.color;
    u[un::opacity] = m.opacity;
    u[un::rotation] = m.rotation;
    setMap(u, un::map, un::mapTransform, m.map);
    setMap(u, un::alphaMap, un::alphaMapTransform, m.alphaMap);
    if (m.alphaTest() > 0) u[un::alphaTest] = m.alphaTest();
}

// envMapIntensity is written only when the material has its own envMap; a scene environment alone
// leaves it unchanged.
void refreshStandard(UniformTable& u, const MeshStandardMaterial& m) {
    u[un::metalness] = m.metalness;
    setMap(u, un::metalnessMap, un::metalnessMapTransform, m.metalnessMap);
    u[un::roughness] = m.roughness;
    setMap(u, un::roughnessMap, un::roughnessMapTransform, m.roughnessMap);
    if (m.envMap) u[un::envMapIntensity] = m.envMapIntensity;
}

// Each extension's uniforms are written only when its strength is above zero, the same test
// materialProgramParameters uses for its flags. sheenColor is premultiplied by sheen, so white at
// sheen 0.5 gives (0.5, 0.5, 0.5).
void refreshPhysical(UniformTable& u, const MeshPhysicalMaterial& m, const MaterialRefresh& r) {
    u[un::ior] = m.ior;
    if (m.sheen() > 0) {
        u[un::sheenColor] = m.sheenColor * m.sheen();
        u[un::sheenRoughness] = m.sheenRoughness;
        setMap(u, un::sheenColorMap, un::sheenColorMapTransform, m.sheenColorMap);
        setMap(u, un::sheenRoughnessMap, un::sheenRoughnessMapTransform, m.sheenRoughnessMap);
    }
    if (m.clearcoat() > 0) {
        u[un::clearcoat] = m.clearcoat();
        u[un::clearcoatRoughness] = m.clearcoatRoughness;
        setMap(u, un::clearcoatMap, un::clearcoatMapTransform, m.clearcoatMap);
        setMap(u, un::clearcoatRoughnessMap, un::clearcoatRoughnessMapTransform, m.clearcoatRoughnessMap);
        if (m.clearcoatNormalMap) {
            setMap(u, un::clearcoatNormalMap, un::clearcoatNormalMapTransform, m.clearcoatNormalMap);
            u[un::clearcoatNormalScale] = m.side == Side::Back ? -m.clearcoatNormalScale : m.clearcoatNormalScale;
        }
    }
    // Specular intensity and colour, written at the end of this function, are the only values here
    // not gated by a strength.
    if (m.dispersion() > 0) u[un::dispersion] = m.dispersion();
    if (m.iridescence() > 0) {
        u[un::iridescence] = m.iridescence();
        u[un::iridescenceIOR] = m.iridescenceIOR;
        // Index 0 of the range is the minimum and index 1 the maximum.
        u[un::iridescenceThicknessMinimum] = m.iridescenceThicknessRange[0];
        u[un::iridescenceThicknessMaximum] = m.iridescenceThicknessRange[1];
        setMap(u, un::iridescenceMap, un::iridescenceMapTransform, m.iridescenceMap);
        setMap(u, un::iridescenceThicknessMap, un::iridescenceThicknessMapTransform, m.iridescenceThicknessMap);
    }
    if (m.transmission() > 0) {
        u[un::transmission] = m.transmission();
        // The sampler and its size come from the refresh state, not the material.
        u[un::transmissionSamplerMap] = r.transmissionTexture;
        u[un::transmissionSamplerSize] = glm::dvec2(r.transmissionWidth, r.transmissionHeight);
        setMap(u, un::transmissionMap, un::transmissionMapTransform, m.transmissionMap);
        u[un::thickness] = m.thickness;
        setMap(u, un::thicknessMap, un::thicknessMapTransform, m.thicknessMap);
        u[un::attenuationDistance] = m.attenuationDistance;
        u[un::attenuationColor] = m.attenuationColor;
    }
    if (m.anisotropy() > 0) {
        // Strength times the unit vector of the rotation: anisotropy 1 at rotation 0 gives (1, 0),
        // and at π/2 gives (0, 1).
        u[un::anisotropyVector] = glm::dvec2(m.anisotropy() * std::cos(m.anisotropyRotation),
                                           m.anisotropy() * std::sin(m.anisotropyRotation));
        setMap(u, un::anisotropyMap, un::anisotropyMapTransform, m.anisotropyMap);
    }
    u[un::specularIntensity] = m.specularIntensity;
    u[un::specularColor] = m.specularColor;
    setMap(u, un::specularColorMap, un::specularColorMapTransform, m.specularColorMap);
    setMap(u, un::specularIntensityMap, un::specularIntensityMapTransform, m.specularIntensityMap);
}

// Reads the declared default from a flat number list. Matrices are filled column-major because glm
// indexes m[column][row], so i = 1 lands in column 0, row 1. Textures default to an empty pointer.
// Arrays fall through to monostate, and both callers skip them.
UniformValue defaultValue(const ShaderLibUniform& uniform) {
    const auto& v = uniform.value;
    switch (uniform.kind) {
    case UniformKind::Float: return v[0];
    case UniformKind::Bool: return v[0] != 0;
    case UniformKind::Color:
    case UniformKind::Vec3: return Vec3(v[0], v[1], v[2]);
    case UniformKind::Vec2: return glm::dvec2(v[0], v[1]);
    case UniformKind::Vec4: return Vec4(v[0], v[1], v[2], v[3]);
    case UniformKind::Mat3: {
        Mat3 m(1.0);
        for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = v[size_t(i)];
        return m;
    }
    case UniformKind::Mat4: {
        Mat4 m(1.0);
        for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[size_t(i)];
        return m;
    }
    case UniformKind::Texture: return std::shared_ptr<Texture>();
    case UniformKind::Array: break;
    }
    return std::monostate();
}

} // namespace

// Below the threshold the curve is linear: 0.001 gives 0.01292. Above it a power curve applies,
// and 1 gives 1.055 - 0.055 = 1.
double linearToSrgb(double c) {
    return c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 0.41666) - 0.055;
}

// An unknown id yields an empty map. emplace keeps the first value of a repeated name.
UniformValues shaderLibUniformValues(std::string_view shaderId) {
    UniformValues values;
    const ShaderLibProgram* lib = ShaderLib::get(shaderId);
    if (lib == nullptr) return values;
    for (const ShaderLibUniform& uniform : lib->uniforms) {
        if (uniform.kind == UniformKind::Array) continue;
        values.emplace(std::string(uniform.name), defaultValue(uniform));
    }
    return values;
}

namespace {

// Templated so one body serves both string-keyed and UniformName-keyed tables. Exponential fog
// writes only density and linear fog only near and far; the other keys are left as they were.
template <typename Uniforms, typename Key>
void refreshFog(Uniforms& u, const Fog& fog, bool outputSrgb, const Key& colorKey, const Key& densityKey,
                const Key& nearKey, const Key& farKey) {
    Vec3 color = fog.color;
    if (outputSrgb) color = Vec3(linearToSrgb(color.x), linearToSrgb(color.y), linearToSrgb(color.z));
    u[colorKey] = color;
    if (fog.exp2) {
        u[densityKey] = fog.density;
    } else {
        u[nearKey] = fog.near;
        u[farKey] = fog.far;
    }
}

} // namespace

void refreshFogUniforms(UniformValues& u, const Fog& fog, bool outputSrgb) {
    refreshFog(u, fog, outputSrgb, std::string("fogColor"), std::string("fogDensity"), std::string("fogNear"),
               std::string("fogFar"));
}

void refreshFogUniforms(UniformTable& u, const Fog& fog, bool outputSrgb) {
    refreshFog(u, fog, outputSrgb, un::fogColor, un::fogDensity, un::fogNear, un::fogFar);
}

// Unlike shaderLibUniformValues, this assigns through operator[], so a repeated name keeps the
// last default.
UniformTable shaderLibUniformTable(std::string_view shaderId) {
    UniformTable table;
    const ShaderLibProgram* lib = ShaderLib::get(shaderId);
    if (lib == nullptr) return table;
    for (const ShaderLibUniform& uniform : lib->uniforms) {
        if (uniform.kind == UniformKind::Array) continue;
        table[UniformName(uniform.name)] = defaultValue(uniform);
    }
    return table;
}

// LineBasic, Points, Sprite and Shadow skip refreshCommon and write only their own small sets.
// Shader materials get no writes.
void refreshMaterialUniforms(UniformTable& u, const Material& material, const MaterialRefresh& refresh) {
    switch (material.kind()) {
    case MaterialKind::Basic:
    case MaterialKind::Lambert:
    case MaterialKind::Depth:
    case MaterialKind::Normal: refreshCommon(u, material, viewOf(material), refresh); break;
    case MaterialKind::Toon: {
        const MaterialView view = viewOf(material);
        refreshCommon(u, material, view, refresh);
        // The gradient and matcap textures are written only when present, leaving any earlier
        // value otherwise.
        if (*view.gradientMap) u[un::gradientMap] = *view.gradientMap;
        break;
    }
    case MaterialKind::Matcap: {
        const MaterialView view = viewOf(material);
        refreshCommon(u, material, view, refresh);
        if (*view.matcap) u[un::matcap] = *view.matcap;
        break;
    }
    case MaterialKind::Phong: {
        refreshCommon(u, material, viewOf(material), refresh);
        const auto& m = static_cast<const MeshPhongMaterial&>(material);
        u[un::specular] = m.specular;
        // A shininess of 0 becomes 1e-4.
        u[un::shininess] = std::max(m.shininess, 1e-4); // pow( 0.0, 0.0 ) is undefined
        break;
    }
    case MaterialKind::Standard:
    case MaterialKind::Physical: {
        refreshCommon(u, material, viewOf(material), refresh);
        refreshStandard(u, static_cast<const MeshStandardMaterial&>(material));
        // Physical materials get the standard values first, then their extensions on top.
        if (material.kind() == MaterialKind::Physical)
            refreshPhysical(u, static_cast<const MeshPhysicalMaterial&>(material), refresh);
        break;
    }
    case MaterialKind::Distance: {
        refreshCommon(u, material, viewOf(material), refresh);
        const auto& m = static_cast<const MeshDistanceMaterial&>(material);
        u[un::referencePosition] = m.referencePosition;
        u[un::nearDistance] = m.nearDistance;
        u[un::farDistance] = m.farDistance;
        break;
    }
    case MaterialKind::LineBasic: {
        const auto& m = static_cast<const LineBasicMaterial&>(material);
        u[un::diffuse] = m.color;
        u[un::opacity] = m.opacity;
        setMap(u, un::map, un::mapTransform, m.map);
        break;
    }
    case MaterialKind::Points: refreshPoints(u, static_cast<const PointsMaterial&>(material), refresh); break;
    case MaterialKind::Sprite: refreshSprite(u, static_cast<const SpriteMaterial&>(material)); break;
    case MaterialKind::Shadow: {
        const auto& m = static_cast<const ShadowMaterial&>(material);
        u[un::color] = m.color;
        u[un::opacity] = m.opacity;
        break;
    }
    case MaterialKind::Shader: break;
    }
}

} // namespace korvanix::render
