/*
 * Builds a MaterialView for any material by switching on its kind and copying, from the concrete
 * class, only the properties that kind has. Texture slots and colours are taken as pointers into
 * the material, and scalar settings are taken as values. Three helpers split the work by class
 * family: takeMesh covers the mesh base fields, takeShape covers bump, normal and displacement
 * maps, and takeLit runs both and adds emission and flat shading. Fields a kind lacks keep the
 * view's defaults, so readers test for a null colour or the empty texture instead of the class.
 * materialNeedsLights separately answers whether a material's program uses the scene's lights.
 */
#include "engine/render/MaterialView.h"

#include "engine/render/scene/ShaderMaterial.h"

namespace korvanix::render {

namespace {

// Texture slots and the colour are pointed at rather than copied, so the view follows later
// assignments to those slots but must not outlive the material; the intensities and fog flag are
// copied once.
void takeMesh(MaterialView& v, const MeshMaterial& m) {
    v.color = &m.color;
    v.map = &m.map;
    v.alphaMap = &m.alphaMap;
    v.lightMap = &m.lightMap;
    v.lightMapIntensity = m.lightMapIntensity;
    v.aoMap = &m.aoMap;
    v.aoMapIntensity = m.aoMapIntensity;
    v.fog = m.fog;
}

// The surface-shaping maps lit, normal and matcap materials share.
template <typename T>
void takeShape(MaterialView& v, const T& m) {
    // A template because normal and matcap materials carry these same members without being
    // LitMaterial; any type with these member names compiles here.
    v.bumpMap = &m.bumpMap;
    v.bumpScale = m.bumpScale;
    v.normalMap = &m.normalMap;
    v.normalMapType = m.normalMapType;
    v.normalScale = m.normalScale;
    v.displacementMap = &m.displacementMap;
    v.displacementScale = m.displacementScale;
    v.displacementBias = m.displacementBias;
}

// Lambert, phong, standard, physical and toon all come through here: base fields first, then the
// shape maps, then emission and flat shading.
void takeLit(MaterialView& v, const LitMaterial& m) {
    takeMesh(v, m);
    takeShape(v, m);
    v.emissive = &m.emissive;
    v.emissiveIntensity = m.emissiveIntensity;
    v.emissiveMap = &m.emissiveMap;
    v.flatShading = m.flatShading;
}

} // namespace

// Starts from a default view where every texture slot points at kNone and every colour pointer is
// null; each case overwrites only what its class holds. The static_casts rely on kind() naming the
// concrete class.
MaterialView viewOf(const Material& material) {
    MaterialView v;
    switch (material.kind()) {
    case MaterialKind::Basic: {
        const auto& m = static_cast<const MeshBasicMaterial&>(material);
        takeMesh(v, m);
        // Basic, lambert and phong keep their specular map inside the classic environment block;
        // pointing specularMap at it lets readers treat it like any other texture slot.
        v.classic = &m.classic;
        v.specularMap = &m.classic.specularMap;
        break;
    }
    case MaterialKind::Lambert: {
        const auto& m = static_cast<const MeshLambertMaterial&>(material);
        takeLit(v, m);
        v.classic = &m.classic;
        v.specularMap = &m.classic.specularMap;
        break;
    }
    case MaterialKind::Phong: {
        const auto& m = static_cast<const MeshPhongMaterial&>(material);
        takeLit(v, m);
        v.classic = &m.classic;
        v.specularMap = &m.classic.specularMap;
        break;
    }
    case MaterialKind::Standard:
    // Cast only to the shared LitMaterial base, so no property beyond LitMaterial's reaches the
    // view for these two kinds.
    case MaterialKind::Physical: takeLit(v, static_cast<const LitMaterial&>(material)); break;
    case MaterialKind::Toon: {
        // three's toon material has no flat shading and no environment map.
        const auto& m = static_cast<const MeshToonMaterial&>(material);
        takeLit(v, m);
        // Has to follow takeLit, which has just copied the material's own flag; swapped, the
        // material's setting would survive.
        v.flatShading = false;
        v.gradientMap = &m.gradientMap;
        break;
    }
    // Only shape maps and flat shading: color stays null and map, alphaMap and the other base
    // slots read as empty.
    case MaterialKind::Normal: {
        const auto& m = static_cast<const MeshNormalMaterial&>(material);
        takeShape(v, m);
        v.flatShading = m.flatShading;
        break;
    }
    // Matcap skips takeMesh, so its light, ambient occlusion and specular slots stay empty even
    // though it has a colour and base map.
    case MaterialKind::Matcap: {
        const auto& m = static_cast<const MeshMatcapMaterial&>(material);
        takeShape(v, m);
        v.color = &m.color;
        v.map = &m.map;
        v.alphaMap = &m.alphaMap;
        v.matcap = &m.matcap;
        v.flatShading = m.flatShading;
        v.fog = m.fog;
        break;
    }
    // Points and sprites take no shape maps; sizeAttenuation is the only kind-specific field they
    // add.
    case MaterialKind::Points: {
        const auto& m = static_cast<const PointsMaterial&>(material);
        v.color = &m.color;
        v.map = &m.map;
        v.alphaMap = &m.alphaMap;
        v.fog = m.fog;
        v.sizeAttenuation = m.sizeAttenuation;
        break;
    }
    case MaterialKind::Sprite: {
        const auto& m = static_cast<const SpriteMaterial&>(material);
        v.color = &m.color;
        v.map = &m.map;
        v.alphaMap = &m.alphaMap;
        v.fog = m.fog;
        v.sizeAttenuation = m.sizeAttenuation;
        break;
    }
    case MaterialKind::LineBasic: {
        const auto& m = static_cast<const LineBasicMaterial&>(material);
        v.color = &m.color;
        v.map = &m.map;
        v.fog = m.fog;
        break;
    }
    case MaterialKind::Shadow: {
        const auto& m = static_cast<const ShadowMaterial&>(material);
        v.color = &m.color;
        v.fog = m.fog;
        break;
    }
    // Depth and distance materials have no colour: only the alpha-cutting maps and the
    // displacement that moves vertices.
    case MaterialKind::Depth: {
        const auto& m = static_cast<const MeshDepthMaterial&>(material);
        v.map = &m.map;
        v.alphaMap = &m.alphaMap;
        v.displacementMap = &m.displacementMap;
        v.displacementScale = m.displacementScale;
        v.displacementBias = m.displacementBias;
        break;
    }
    case MaterialKind::Distance: {
        const auto& m = static_cast<const MeshDistanceMaterial&>(material);
        v.map = &m.map;
        v.alphaMap = &m.alphaMap;
        v.displacementMap = &m.displacementMap;
        v.displacementScale = m.displacementScale;
        v.displacementBias = m.displacementBias;
        break;
    }
    // A shader material contributes only its fog flag; every other field keeps its default.
    case MaterialKind::Shader: v.fog = static_cast<const ShaderMaterial&>(material).fog; break;
    }
    return v;
}

// Every kind not listed returns false; a shader material answers through its own lights flag.
bool materialNeedsLights(const Material& material) {
    switch (material.kind()) {
    case MaterialKind::Lambert:
    case MaterialKind::Toon:
    case MaterialKind::Phong:
    case MaterialKind::Standard:
    case MaterialKind::Physical:
    case MaterialKind::Shadow: return true;
    case MaterialKind::Shader: return static_cast<const ShaderMaterial&>(material).lights;
    default: return false;
    }
}

} // namespace korvanix::render
