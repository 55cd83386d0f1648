/*
 * Turns glTF material definitions into render materials and caches them per material index and
 * geometry variant. On a cache miss, loadMaterial calls buildMaterial (or buildDefaultMaterial for
 * a primitive with no material), then applyVariant, then marks the material for update before
 * storing it in context.materials. buildMaterial picks a basic material for KHR_materials_unlit, a
 * physical one when any entry of kPhysicalExtensions is an object, and a standard one otherwise.
 * Only the physical kind gets the layers from applyPhysicalExtensions.
 */
#include "engine/models/gltf/GltfMaterials.h"

#include "engine/models/gltf/GltfTextures.h"
#include "engine/render/scene/Materials.h"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace korvanix::models::gltf {

namespace {

using render::Vec3;

constexpr std::array<std::string_view, 10> kPhysicalExtensions = {
    "KHR_materials_clearcoat", "KHR_materials_dispersion", "KHR_materials_iridescence", "KHR_materials_sheen",
    "KHR_materials_transmission", "KHR_materials_volume", "KHR_materials_ior", "KHR_materials_specular",
    "EXT_materials_bump", "KHR_materials_anisotropy"};

// Colour-space argument for textureForUse on base colour, emissive, sheen colour and specular
// colour maps; the data maps pass an empty string instead.
const std::string kSrgb(render::kSrgbColorSpace);

// Each of the three components falls back on its own: [0.5, "x"] with fallback (1, 1, 1) gives
// (0.5, 1, 1), and a non-array gives the whole fallback. A fourth item, if present, is left to the
// caller.
Vec3 colorOf(const Value& array, Vec3 fallback) {
    if (!array.isArray()) return fallback;
    return Vec3(array.at(0).numberOr(fallback.x), array.at(1).numberOr(fallback.y), array.at(2).numberOr(fallback.z));
}

// An absent or non-number value leaves the target as it was, so the material's constructed default
// stands.
void setNumber(const Value& value, double& target) {
    if (value.isNumber()) target = value.asNumber();
}

// The physical layers of the extensions three's loader reads.
void applyPhysicalExtensions(GltfContext& context, const Value& extensions, render::MeshPhysicalMaterial& m) {
    if (const Value& e = extensions.get("KHR_materials_clearcoat"); e.isObject()) {
        if (e.get("clearcoatFactor").isNumber()) m.setClearcoat(e.get("clearcoatFactor").asNumber());
        m.clearcoatMap = textureForUse(context, e.get("clearcoatTexture"), "");
        setNumber(e.get("clearcoatRoughnessFactor"), m.clearcoatRoughness);
        m.clearcoatRoughnessMap = textureForUse(context, e.get("clearcoatRoughnessTexture"), "");
        if (e.get("clearcoatNormalTexture").isObject()) {
            m.clearcoatNormalMap = textureForUse(context, e.get("clearcoatNormalTexture"), "");
            if (e.get("clearcoatNormalTexture").get("scale").isNumber()) {
                const double scale = e.get("clearcoatNormalTexture").get("scale").asNumber();
                m.clearcoatNormalScale = glm::dvec2(scale, scale);
            }
        }
    }
    if (const Value& e = extensions.get("KHR_materials_dispersion"); e.isObject()) {
        m.setDispersion(e.get("dispersion").numberOr(0));
    }
    if (const Value& e = extensions.get("KHR_materials_iridescence"); e.isObject()) {
        if (e.get("iridescenceFactor").isNumber()) m.setIridescence(e.get("iridescenceFactor").asNumber());
        m.iridescenceMap = textureForUse(context, e.get("iridescenceTexture"), "");
        setNumber(e.get("iridescenceIor"), m.iridescenceIOR);
        // The range is reset to 100..400 before either bound is read, so a file that gives only a
        // minimum keeps 400 as its maximum.
        m.iridescenceThicknessRange = {100, 400};
        setNumber(e.get("iridescenceThicknessMinimum"), m.iridescenceThicknessRange[0]);
        setNumber(e.get("iridescenceThicknessMaximum"), m.iridescenceThicknessRange[1]);
        m.iridescenceThicknessMap = textureForUse(context, e.get("iridescenceThicknessTexture"), "");
    }
    if (const Value& e = extensions.get("KHR_materials_sheen"); e.isObject()) {
        m.sheenColor = colorOf(e.get("sheenColorFactor"), Vec3(0.0));
        m.sheenRoughness = e.get("sheenRoughnessFactor").numberOr(0);
        // Sheen is switched on whenever the extension is present, even when the sheen colour stays
        // black.
        m.setSheen(1);
        m.sheenColorMap = textureForUse(context, e.get("sheenColorTexture"), kSrgb);
        m.sheenRoughnessMap = textureForUse(context, e.get("sheenRoughnessTexture"), "");
    }
    if (const Value& e = extensions.get("KHR_materials_transmission"); e.isObject()) {
        if (e.get("transmissionFactor").isNumber()) m.setTransmission(e.get("transmissionFactor").asNumber());
        m.transmissionMap = textureForUse(context, e.get("transmissionTexture"), "");
    }
    if (const Value& e = extensions.get("KHR_materials_volume"); e.isObject()) {
        m.thickness = e.get("thicknessFactor").numberOr(0);
        m.thicknessMap = textureForUse(context, e.get("thicknessTexture"), "");
        const double distance = e.get("attenuationDistance").numberOr(0);
        // An absent or zero attenuation distance means no attenuation, stored as infinity.
        m.attenuationDistance = distance != 0 ? distance : std::numeric_limits<double>::infinity();
        m.attenuationColor = colorOf(e.get("attenuationColor"), Vec3(1.0));
    }
    if (const Value& e = extensions.get("KHR_materials_ior"); e.isObject()) {
        m.ior = e.get("ior").numberOr(1.5);
    }
    if (const Value& e = extensions.get("KHR_materials_specular"); e.isObject()) {
        m.specularIntensity = e.get("specularFactor").numberOr(1);
        m.specularIntensityMap = textureForUse(context, e.get("specularTexture"), "");
        m.specularColor = colorOf(e.get("specularColorFactor"), Vec3(1.0));
        m.specularColorMap = textureForUse(context, e.get("specularColorTexture"), kSrgb);
    }
    if (const Value& e = extensions.get("EXT_materials_bump"); e.isObject()) {
        m.bumpScale = e.get("bumpFactor").numberOr(1);
        m.bumpMap = textureForUse(context, e.get("bumpTexture"), "");
    }
    if (const Value& e = extensions.get("KHR_materials_anisotropy"); e.isObject()) {
        if (e.get("anisotropyStrength").isNumber()) m.setAnisotropy(e.get("anisotropyStrength").asNumber());
        setNumber(e.get("anisotropyRotation"), m.anisotropyRotation);
        m.anisotropyMap = textureForUse(context, e.get("anisotropyTexture"), "");
    }
}

std::shared_ptr<render::Material> buildMaterial(GltfContext& context, size_t materialIndex) {
    const Value& def = context.doc.item("materials", materialIndex, "material");
    const Value& extensions = def.get("extensions");
    const Value& pbr = def.get("pbrMetallicRoughness");
    std::shared_ptr<render::Material> material;
    Vec3 color(1.0);
    double opacity = 1;
    // Colour and opacity come from the four items of baseColorFactor: [1, 0, 0, 0.5] gives red at
    // opacity 0.5. Without the array they stay white and 1.
    if (pbr.get("baseColorFactor").isArray()) {
        const Value& factor = pbr.get("baseColorFactor");
        color = colorOf(factor, Vec3(1.0));
        opacity = factor.at(3).numberOr(1);
    }
    // An unlit material takes only base colour, opacity and base colour map. Metal-roughness,
    // normal, occlusion, emissive and the extension layers are not read for it.
    if (extensions.get("KHR_materials_unlit").isObject()) {
        auto basic = std::make_shared<render::MeshBasicMaterial>();
        basic->color = color;
        basic->opacity = opacity;
        basic->map = textureForUse(context, pbr.get("baseColorTexture"), kSrgb);
        material = basic;
    } else {
        bool physical = false;
        for (std::string_view name : kPhysicalExtensions) physical = physical || extensions.get(name).isObject();
        std::shared_ptr<render::MeshStandardMaterial> standard;
        if (physical) {
            // The material is made physical but held through the standard pointer, so the common
            // settings below apply to both kinds. The static_cast further down relies on this
            // branch having run.
            auto m = std::make_shared<render::MeshPhysicalMaterial>();
            standard = m;
        } else {
            standard = std::make_shared<render::MeshStandardMaterial>();
        }
        standard->color = color;
        standard->opacity = opacity;
        standard->map = textureForUse(context, pbr.get("baseColorTexture"), kSrgb);
        standard->metalness = pbr.get("metallicFactor").numberOr(1);
        standard->roughness = pbr.get("roughnessFactor").numberOr(1);
        if (pbr.get("metallicRoughnessTexture").isObject()) {
            // glTF packs metalness and roughness into one texture, so both maps point at the same
            // texture object.
            standard->metalnessMap = textureForUse(context, pbr.get("metallicRoughnessTexture"), "");
            standard->roughnessMap = standard->metalnessMap;
        }
        if (const Value& e = extensions.get("KHR_materials_emissive_strength"); e.isObject()) {
            setNumber(e.get("emissiveStrength"), standard->emissiveIntensity);
        }
        if (physical) {
            applyPhysicalExtensions(context, extensions, static_cast<render::MeshPhysicalMaterial&>(*standard));
        }
        if (def.get("normalTexture").isObject()) {
            standard->normalMap = textureForUse(context, def.get("normalTexture"), "");
            // The scale is reset to (1, 1) before the optional scale is read: scale 0.5 yields
            // (0.5, 0.5), and no scale yields (1, 1).
            standard->normalScale = glm::dvec2(1.0);
            if (def.get("normalTexture").get("scale").isNumber()) {
                const double scale = def.get("normalTexture").get("scale").asNumber();
                standard->normalScale = glm::dvec2(scale, scale);
            }
        }
        if (def.get("occlusionTexture").isObject()) {
            standard->aoMap = textureForUse(context, def.get("occlusionTexture"), "");
            setNumber(def.get("occlusionTexture").get("strength"), standard->aoMapIntensity);
        }
        if (def.get("emissiveFactor").isArray()) standard->emissive = colorOf(def.get("emissiveFactor"), Vec3(0.0));
        standard->emissiveMap = textureForUse(context, def.get("emissiveTexture"), kSrgb);
        material = standard;
    }
    // Only double-sided is set here; otherwise side keeps the material's constructed value.
    if (def.get("doubleSided").boolOr(false)) material->side = render::Side::Double;
    const std::string alphaMode = def.get("alphaMode").stringOr("OPAQUE");
    // BLEND makes the material transparent and stops depth writes. MASK keeps it opaque with an
    // alpha test at alphaCutoff, which is 0.5 when absent. OPAQUE and any other string only clear
    // transparent.
    if (alphaMode == "BLEND") {
        material->transparent = true;
        material->depthWrite = false;
    } else {
        material->transparent = false;
        if (alphaMode == "MASK") material->setAlphaTest(def.get("alphaCutoff").numberOr(0.5));
    }
    material->name = def.get("name").stringOr("");
    return material;
}

// three's createDefaultMaterial: white, fully metallic and rough, front side.
std::shared_ptr<render::Material> buildDefaultMaterial() {
    auto material = std::make_shared<render::MeshStandardMaterial>();
    material->color = Vec3(1.0);
    material->emissive = Vec3(0.0);
    material->metalness = 1;
    material->roughness = 1;
    return material;
}

void applyVariant(render::Material& material, const MaterialVariant& variant) {
    if (variant.vertexColors) material.vertexColors = true;
    // Only lit materials carry flatShading and normalScale. asLitMaterial yields a const pointer,
    // so it is cast back to write to the non-const material passed in.
    if (auto* lit = const_cast<render::LitMaterial*>(render::asLitMaterial(material))) {
        if (variant.flatShading) lit->flatShading = true;
        // Flips the normal map's y when tangents must be derived: normalScale (0.5, 0.5) becomes
        // (0.5, -0.5). Because the result is cached under its variant key, each cached material is
        // flipped once.
        if (variant.derivativeTangents) lit->normalScale.y *= -1;
    }
    // Physical materials also have a clearcoat normal map, which gets the same y flip.
    if (variant.derivativeTangents && material.kind() == render::MaterialKind::Physical) {
        static_cast<render::MeshPhysicalMaterial&>(material).clearcoatNormalScale.y *= -1;
    }
}

} // namespace

// Each flag reads one attribute. A missing "tangent" asks for derived tangents, a present "color"
// asks for vertex colours, and a missing "normal" asks for flat shading.
MaterialVariant MaterialVariant::forGeometry(const render::BufferGeometry& geometry) {
    MaterialVariant variant;
    variant.derivativeTangents = geometry.attribute("tangent") == nullptr;
    variant.vertexColors = geometry.attribute("color") != nullptr;
    variant.flatShading = geometry.attribute("normal") == nullptr;
    return variant;
}

std::shared_ptr<render::Material> loadMaterial(GltfContext& context, std::optional<size_t> materialIndex,
                                               const MaterialVariant& variant) {
    // The key is the material index, or "default", followed by the three flags as digits. Index 2
    // with vertex colours and derived tangents gives "2:101"; the default material with no flags
    // gives "default:000".
    const std::string key = fmt::format("{}:{}{}{}", materialIndex ? std::to_string(*materialIndex) : "default",
                                        int(variant.vertexColors), int(variant.flatShading),
                                        int(variant.derivativeTangents));
    if (auto found = context.materials.find(key); found != context.materials.end()) return found->second;
    std::shared_ptr<render::Material> material =
        materialIndex ? buildMaterial(context, *materialIndex) : buildDefaultMaterial();
    applyVariant(*material, variant);
    // The material is marked for update after the variant has changed it, and before it is shared
    // through the cache.
    material->needsUpdate();
    context.materials.emplace(key, material);
    return material;
}

} // namespace korvanix::models::gltf
