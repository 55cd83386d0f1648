#include "engine/render/MaterialUniforms.h"

#include "engine/render/scene/Materials.h"
#include "engine/render/shaders/ShaderLib.h"

#include <cmath>

namespace korvanix::render {

namespace {

// three's refreshTransformUniform.
void transform(UniformValues& u, const char* name, const TexturePtr& map) {
    if (map->matrixAutoUpdate) map->updateMatrix();
    u[name] = map->matrix;
}

void setMap(UniformValues& u, const char* name, const char* transformName, const TexturePtr& map) {
    if (!map) return;
    u[name] = map;
    transform(u, transformName, map);
}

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

void refreshCommon(UniformValues& u, const Material& material, const MaterialRefresh& r) {
    u["opacity"] = material.opacity;
    const auto* mesh = dynamic_cast<const MeshMaterial*>(&material);
    const auto* lit = dynamic_cast<const LitMaterial*>(&material);
    const ClassicEnvironment* classic = nullptr;
    if (const auto* m = dynamic_cast<const MeshBasicMaterial*>(&material)) classic = &m->classic;
    if (const auto* m = dynamic_cast<const MeshLambertMaterial*>(&material)) classic = &m->classic;
    if (const auto* m = dynamic_cast<const MeshPhongMaterial*>(&material)) classic = &m->classic;

    TexturePtr map, alphaMap, displacementMap;
    double displacementScale = 1, displacementBias = 0;
    if (mesh != nullptr) {
        u["diffuse"] = mesh->color;
        map = mesh->map;
        alphaMap = mesh->alphaMap;
    }
    if (const auto* d = dynamic_cast<const MeshDepthMaterial*>(&material)) {
        map = d->map;
        alphaMap = d->alphaMap;
        displacementMap = d->displacementMap;
        displacementScale = d->displacementScale;
        displacementBias = d->displacementBias;
    }
    if (const auto* d = dynamic_cast<const MeshDistanceMaterial*>(&material)) {
        map = d->map;
        alphaMap = d->alphaMap;
        displacementMap = d->displacementMap;
        displacementScale = d->displacementScale;
        displacementBias = d->displacementBias;
    }
    if (lit != nullptr) {
        u["emissive"] = lit->emissive * lit->emissiveIntensity;
        displacementMap = lit->displacementMap;
        displacementScale = lit->displacementScale;
        displacementBias = lit->displacementBias;
    }
    setMap(u, "map", "mapTransform", map);
    setMap(u, "alphaMap", "alphaMapTransform", alphaMap);
    if (lit != nullptr && lit->bumpMap) {
        setMap(u, "bumpMap", "bumpMapTransform", lit->bumpMap);
        u["bumpScale"] = material.side == Side::Back ? -lit->bumpScale : lit->bumpScale;
    }
    if (lit != nullptr && lit->normalMap) {
        setMap(u, "normalMap", "normalMapTransform", lit->normalMap);
        u["normalScale"] = material.side == Side::Back ? -lit->normalScale : lit->normalScale;
    }
    if (displacementMap) {
        setMap(u, "displacementMap", "displacementMapTransform", displacementMap);
        u["displacementScale"] = displacementScale;
        u["displacementBias"] = displacementBias;
    }
    if (lit != nullptr) setMap(u, "emissiveMap", "emissiveMapTransform", lit->emissiveMap);
    if (classic != nullptr) setMap(u, "specularMap", "specularMapTransform", classic->specularMap);
    if (material.alphaTest() > 0) u["alphaTest"] = material.alphaTest();

    if (r.envMap != nullptr) {
        u["envMap"] = r.envMapTexture;
        const bool cubeTexture = r.envMap->isCube && !r.envMap->isRenderTargetTexture;
        u["envMapRotation"] = envRotationMatrix(r.envMapRotation, cubeTexture);
        u["flipEnvMap"] = cubeTexture ? -1.0 : 1.0;
        if (classic != nullptr) {
            u["reflectivity"] = classic->reflectivity;
            u["refractionRatio"] = classic->refractionRatio;
        }
        if (const auto* physical = dynamic_cast<const MeshPhysicalMaterial*>(&material)) {
            // The physical material's reflectivity is derived from its index of refraction.
            u["reflectivity"] = std::clamp(2.5 * (physical->ior - 1) / (physical->ior + 1), 0.0, 1.0);
            u["ior"] = physical->ior;
        }
    }
    if (mesh != nullptr && mesh->lightMap) {
        u["lightMap"] = mesh->lightMap;
        u["lightMapIntensity"] = mesh->lightMapIntensity;
        transform(u, "lightMapTransform", mesh->lightMap);
    }
    if (mesh != nullptr && mesh->aoMap) {
        u["aoMap"] = mesh->aoMap;
        u["aoMapIntensity"] = mesh->aoMapIntensity;
        transform(u, "aoMapTransform", mesh->aoMap);
    }
}

void refreshStandard(UniformValues& u, const MeshStandardMaterial& m) {
    u["metalness"] = m.metalness;
    setMap(u, "metalnessMap", "metalnessMapTransform", m.metalnessMap);
    u["roughness"] = m.roughness;
    setMap(u, "roughnessMap", "roughnessMapTransform", m.roughnessMap);
    if (m.envMap) u["envMapIntensity"] = m.envMapIntensity;
}

void refreshPhysical(UniformValues& u, const MeshPhysicalMaterial& m, const MaterialRefresh& r) {
    u["ior"] = m.ior;
    if (m.sheen() > 0) {
        u["sheenColor"] = m.sheenColor * m.sheen();
        u["sheenRoughness"] = m.sheenRoughness;
        setMap(u, "sheenColorMap", "sheenColorMapTransform", m.sheenColorMap);
        setMap(u, "sheenRoughnessMap", "sheenRoughnessMapTransform", m.sheenRoughnessMap);
    }
    if (m.clearcoat() > 0) {
        u["clearcoat"] = m.clearcoat();
        u["clearcoatRoughness"] = m.clearcoatRoughness;
        setMap(u, "clearcoatMap", "clearcoatMapTransform", m.clearcoatMap);
        setMap(u, "clearcoatRoughnessMap", "clearcoatRoughnessMapTransform", m.clearcoatRoughnessMap);
        if (m.clearcoatNormalMap) {
            setMap(u, "clearcoatNormalMap", "clearcoatNormalMapTransform", m.clearcoatNormalMap);
            u["clearcoatNormalScale"] = m.side == Side::Back ? -m.clearcoatNormalScale : m.clearcoatNormalScale;
        }
    }
    if (m.dispersion() > 0) u["dispersion"] = m.dispersion();
    if (m.iridescence() > 0) {
        u["iridescence"] = m.iridescence();
        u["iridescenceIOR"] = m.iridescenceIOR;
        u["iridescenceThicknessMinimum"] = m.iridescenceThicknessRange[0];
        u["iridescenceThicknessMaximum"] = m.iridescenceThicknessRange[1];
        setMap(u, "iridescenceMap", "iridescenceMapTransform", m.iridescenceMap);
        setMap(u, "iridescenceThicknessMap", "iridescenceThicknessMapTransform", m.iridescenceThicknessMap);
    }
    if (m.transmission() > 0) {
        u["transmission"] = m.transmission();
        u["transmissionSamplerMap"] = r.transmissionTexture;
        u["transmissionSamplerSize"] = glm::dvec2(r.transmissionWidth, r.transmissionHeight);
        setMap(u, "transmissionMap", "transmissionMapTransform", m.transmissionMap);
        u["thickness"] = m.thickness;
        setMap(u, "thicknessMap", "thicknessMapTransform", m.thicknessMap);
        u["attenuationDistance"] = m.attenuationDistance;
        u["attenuationColor"] = m.attenuationColor;
    }
    if (m.anisotropy() > 0) {
        u["anisotropyVector"] = glm::dvec2(m.anisotropy() * std::cos(m.anisotropyRotation),
                                           m.anisotropy() * std::sin(m.anisotropyRotation));
        setMap(u, "anisotropyMap", "anisotropyMapTransform", m.anisotropyMap);
    }
    u["specularIntensity"] = m.specularIntensity;
    u["specularColor"] = m.specularColor;
    setMap(u, "specularColorMap", "specularColorMapTransform", m.specularColorMap);
    setMap(u, "specularIntensityMap", "specularIntensityMapTransform", m.specularIntensityMap);
}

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

double linearToSrgb(double c) {
    return c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 0.41666) - 0.055;
}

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

void refreshFogUniforms(UniformValues& u, const Fog& fog, bool outputSrgb) {
    Vec3 color = fog.color;
    if (outputSrgb) color = Vec3(linearToSrgb(color.x), linearToSrgb(color.y), linearToSrgb(color.z));
    u["fogColor"] = color;
    if (fog.exp2) {
        u["fogDensity"] = fog.density;
    } else {
        u["fogNear"] = fog.near;
        u["fogFar"] = fog.far;
    }
}

void refreshMaterialUniforms(UniformValues& u, const Material& material, const MaterialRefresh& refresh) {
    switch (material.kind()) {
    case MaterialKind::Basic:
    case MaterialKind::Lambert:
    case MaterialKind::Depth: refreshCommon(u, material, refresh); break;
    case MaterialKind::Phong: {
        refreshCommon(u, material, refresh);
        const auto& m = static_cast<const MeshPhongMaterial&>(material);
        u["specular"] = m.specular;
        u["shininess"] = std::max(m.shininess, 1e-4); // pow( 0.0, 0.0 ) is undefined
        break;
    }
    case MaterialKind::Standard:
    case MaterialKind::Physical: {
        refreshCommon(u, material, refresh);
        refreshStandard(u, static_cast<const MeshStandardMaterial&>(material));
        if (material.kind() == MaterialKind::Physical)
            refreshPhysical(u, static_cast<const MeshPhysicalMaterial&>(material), refresh);
        break;
    }
    case MaterialKind::Distance: {
        refreshCommon(u, material, refresh);
        const auto& m = static_cast<const MeshDistanceMaterial&>(material);
        u["referencePosition"] = m.referencePosition;
        u["nearDistance"] = m.nearDistance;
        u["farDistance"] = m.farDistance;
        break;
    }
    case MaterialKind::Shader: break;
    }
}

} // namespace korvanix::render
