#pragma once
// three.js r182's materials with their properties and defaults: basic (unlit), lambert, phong, standard,
// physical, toon, normal, matcap, points, sprite, line and shadow materials, and the depth and distance materials
// shadow maps are drawn with. Colours are linear RGB (three's working colour space); maps are shared textures,
// none by default. Each class has the properties three's class of the same name has (the toon material inherits
// flat shading and an environment map from LitMaterial, which its program ignores as three's has neither).

#include "engine/render/scene/Euler.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Texture.h"

#include <glm/vec2.hpp>

#include <array>
#include <limits>
#include <memory>

namespace korvanix::render {

using TexturePtr = std::shared_ptr<Texture>;

// What every mesh material but the depth and distance ones has: a colour, a colour map, light and ambient
// occlusion maps, an alpha map and an environment map.
class MeshMaterial : public Material {
public:
    Vec3 color = Vec3(1.0);
    TexturePtr map;
    TexturePtr lightMap;
    double lightMapIntensity = 1;
    TexturePtr aoMap;
    double aoMapIntensity = 1;
    TexturePtr alphaMap;
    // A material's own environment map; standard materials without one use the scene's environment.
    TexturePtr envMap;
    Euler envMapRotation;
    // Whether the scene's fog applies.
    bool fog = true;
};

// The maps of lit materials: emissive, bump, normal and displacement maps, and flat shading.
class LitMaterial : public MeshMaterial {
public:
    Vec3 emissive = Vec3(0.0);
    double emissiveIntensity = 1;
    TexturePtr emissiveMap;
    TexturePtr bumpMap;
    double bumpScale = 1;
    TexturePtr normalMap;
    NormalMapType normalMapType = NormalMapType::TangentSpace;
    glm::dvec2 normalScale = glm::dvec2(1.0);
    TexturePtr displacementMap;
    double displacementScale = 1;
    double displacementBias = 0;
    bool flatShading = false;
};

// The classic (non-physical) way of mixing an environment map in, shared by basic, lambert and phong.
struct ClassicEnvironment {
    TexturePtr specularMap;
    Combine combine = Combine::Multiply;
    double reflectivity = 1;
    double refractionRatio = 0.98;
};

class MeshBasicMaterial : public MeshMaterial {
public:
    MaterialKind kind() const override { return MaterialKind::Basic; }
    std::string_view type() const override { return "MeshBasicMaterial"; }
    ClassicEnvironment classic;
};

class MeshLambertMaterial : public LitMaterial {
public:
    MaterialKind kind() const override { return MaterialKind::Lambert; }
    std::string_view type() const override { return "MeshLambertMaterial"; }
    ClassicEnvironment classic;
};

class MeshPhongMaterial : public LitMaterial {
public:
    MaterialKind kind() const override { return MaterialKind::Phong; }
    std::string_view type() const override { return "MeshPhongMaterial"; }
    ClassicEnvironment classic;
    Vec3 specular = Vec3(0.005605391621829107); // three's 0x111111
    double shininess = 30;
};

class MeshStandardMaterial : public LitMaterial {
public:
    MeshStandardMaterial() { defines = {{"STANDARD", ""}}; }
    MaterialKind kind() const override { return MaterialKind::Standard; }
    std::string_view type() const override { return "MeshStandardMaterial"; }
    double roughness = 1;
    double metalness = 0;
    TexturePtr roughnessMap;
    TexturePtr metalnessMap;
    // Scales the material's own environment map (the scene's environment uses the scene's intensity).
    double envMapIntensity = 1;
};

// The standard material with three's extra layers. Transmission needs the renderer's transmission pass, which is
// not drawn yet: transmissive materials get their programs and uniforms but see no scene behind them.
class MeshPhysicalMaterial : public MeshStandardMaterial {
public:
    MeshPhysicalMaterial() { defines = {{"STANDARD", ""}, {"PHYSICAL", ""}}; }
    MaterialKind kind() const override { return MaterialKind::Physical; }
    std::string_view type() const override { return "MeshPhysicalMaterial"; }

    double anisotropy() const { return mAnisotropy; }
    void setAnisotropy(double v) { setLayer(mAnisotropy, v); }
    double clearcoat() const { return mClearcoat; }
    void setClearcoat(double v) { setLayer(mClearcoat, v); }
    double dispersion() const { return mDispersion; }
    void setDispersion(double v) { setLayer(mDispersion, v); }
    double iridescence() const { return mIridescence; }
    void setIridescence(double v) { setLayer(mIridescence, v); }
    double sheen() const { return mSheen; }
    void setSheen(double v) { setLayer(mSheen, v); }
    double transmission() const { return mTransmission; }
    void setTransmission(double v) { setLayer(mTransmission, v); }

    double anisotropyRotation = 0;
    TexturePtr anisotropyMap;
    TexturePtr clearcoatMap;
    double clearcoatRoughness = 0;
    TexturePtr clearcoatRoughnessMap;
    glm::dvec2 clearcoatNormalScale = glm::dvec2(1.0);
    TexturePtr clearcoatNormalMap;
    double ior = 1.5;
    TexturePtr iridescenceMap;
    double iridescenceIOR = 1.3;
    std::array<double, 2> iridescenceThicknessRange = {100, 400};
    TexturePtr iridescenceThicknessMap;
    Vec3 sheenColor = Vec3(0.0);
    TexturePtr sheenColorMap;
    double sheenRoughness = 1;
    TexturePtr sheenRoughnessMap;
    TexturePtr transmissionMap;
    double thickness = 0;
    TexturePtr thicknessMap;
    double attenuationDistance = std::numeric_limits<double>::infinity();
    Vec3 attenuationColor = Vec3(1.0);
    double specularIntensity = 1;
    TexturePtr specularIntensityMap;
    Vec3 specularColor = Vec3(1.0);
    TexturePtr specularColorMap;

private:
    double mAnisotropy = 0;
    double mClearcoat = 0;
    double mDispersion = 0;
    double mIridescence = 0;
    double mSheen = 0;
    double mTransmission = 0;
};

// Normals in view space as colours (three's MeshNormalMaterial).
class MeshNormalMaterial : public Material {
public:
    MaterialKind kind() const override { return MaterialKind::Normal; }
    std::string_view type() const override { return "MeshNormalMaterial"; }
    TexturePtr bumpMap;
    double bumpScale = 1;
    TexturePtr normalMap;
    NormalMapType normalMapType = NormalMapType::TangentSpace;
    glm::dvec2 normalScale = glm::dvec2(1.0);
    TexturePtr displacementMap;
    double displacementScale = 1;
    double displacementBias = 0;
    bool flatShading = false;
};

// Cel shading: the light's strength looked up in a gradient map (three's MeshToonMaterial).
class MeshToonMaterial : public LitMaterial {
public:
    MeshToonMaterial() { defines = {{"TOON", ""}}; }
    MaterialKind kind() const override { return MaterialKind::Toon; }
    std::string_view type() const override { return "MeshToonMaterial"; }
    TexturePtr gradientMap;
};

// Lighting baked into a material-capture image looked up by the view-space normal (three's MeshMatcapMaterial).
class MeshMatcapMaterial : public Material {
public:
    MeshMatcapMaterial() { defines = {{"MATCAP", ""}}; }
    MaterialKind kind() const override { return MaterialKind::Matcap; }
    std::string_view type() const override { return "MeshMatcapMaterial"; }
    Vec3 color = Vec3(1.0);
    TexturePtr matcap;
    TexturePtr map;
    TexturePtr bumpMap;
    double bumpScale = 1;
    TexturePtr normalMap;
    NormalMapType normalMapType = NormalMapType::TangentSpace;
    glm::dvec2 normalScale = glm::dvec2(1.0);
    TexturePtr displacementMap;
    double displacementScale = 1;
    double displacementBias = 0;
    TexturePtr alphaMap;
    bool flatShading = false;
    bool fog = true;
};

// Points drawn as squares of `size` pixels (scaled by distance with sizeAttenuation) (three's PointsMaterial).
class PointsMaterial : public Material {
public:
    MaterialKind kind() const override { return MaterialKind::Points; }
    std::string_view type() const override { return "PointsMaterial"; }
    Vec3 color = Vec3(1.0);
    TexturePtr map;
    TexturePtr alphaMap;
    double size = 1;
    bool sizeAttenuation = true;
    bool fog = true;
};

// Camera-facing quads (three's SpriteMaterial); transparent by default.
class SpriteMaterial : public Material {
public:
    SpriteMaterial() { transparent = true; }
    MaterialKind kind() const override { return MaterialKind::Sprite; }
    std::string_view type() const override { return "SpriteMaterial"; }
    Vec3 color = Vec3(1.0);
    TexturePtr map;
    TexturePtr alphaMap;
    double rotation = 0;
    bool sizeAttenuation = true;
    bool fog = true;
};

// Lines in one colour (three's LineBasicMaterial).
class LineBasicMaterial : public Material {
public:
    MaterialKind kind() const override { return MaterialKind::LineBasic; }
    std::string_view type() const override { return "LineBasicMaterial"; }
    Vec3 color = Vec3(1.0);
    TexturePtr map;
    double linewidth = 1;
    bool fog = true;
};

// Draws only the shadows cast on it, in its colour, and nothing where no shadow falls (three's ShadowMaterial):
// transparent by default, for ground planes that catch shadows over a background.
class ShadowMaterial : public Material {
public:
    ShadowMaterial() { transparent = true; }
    MaterialKind kind() const override { return MaterialKind::Shadow; }
    std::string_view type() const override { return "ShadowMaterial"; }
    Vec3 color = Vec3(0.0);
    bool fog = true;
};

// Depth into the colour output (shadow maps use the depth buffer itself).
class MeshDepthMaterial : public Material {
public:
    MaterialKind kind() const override { return MaterialKind::Depth; }
    std::string_view type() const override { return "MeshDepthMaterial"; }
    DepthPacking depthPacking = DepthPacking::Basic;
    TexturePtr map;
    TexturePtr alphaMap;
    TexturePtr displacementMap;
    double displacementScale = 1;
    double displacementBias = 0;
};

// Distance from a reference point (the light) scaled into near..far: point-light shadow maps.
class MeshDistanceMaterial : public Material {
public:
    MaterialKind kind() const override { return MaterialKind::Distance; }
    std::string_view type() const override { return "MeshDistanceMaterial"; }
    TexturePtr map;
    TexturePtr alphaMap;
    TexturePtr displacementMap;
    double displacementScale = 1;
    double displacementBias = 0;
    // Set by the renderer for the light being drawn.
    Vec3 referencePosition = Vec3(0.0);
    double nearDistance = 1;
    double farDistance = 1000;
};

// The mesh-material and lit-material parts of a material, found by its kind rather than by RTTI (the renderer
// asks for every draw); nullptr for kinds without them.
inline const MeshMaterial* asMeshMaterial(const Material& material) {
    switch (material.kind()) {
    case MaterialKind::Basic:
    case MaterialKind::Lambert:
    case MaterialKind::Phong:
    case MaterialKind::Standard:
    case MaterialKind::Physical: return static_cast<const MeshMaterial*>(&material);
    default: return nullptr;
    }
}

inline const LitMaterial* asLitMaterial(const Material& material) {
    switch (material.kind()) {
    case MaterialKind::Lambert:
    case MaterialKind::Phong:
    case MaterialKind::Standard:
    case MaterialKind::Physical: return static_cast<const LitMaterial*>(&material);
    default: return nullptr;
    }
}

inline const MeshPhysicalMaterial* asPhysicalMaterial(const Material& material) {
    return material.kind() == MaterialKind::Physical ? static_cast<const MeshPhysicalMaterial*>(&material) : nullptr;
}

} // namespace korvanix::render
