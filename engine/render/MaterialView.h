#pragma once
// The properties three.js reads from "any material that has them" (`material.map`, `material.normalMap`, ...),
// gathered per material kind in one place: program parameters, uniform refreshes and the shadow pass read a
// material through this view instead of each knowing which classes carry which property. Pointers into the
// material: valid while it lives and is not changed. GL-free; main thread.

#include "engine/render/scene/Materials.h"

namespace korvanix::render {

struct MaterialView {
    // A property the material's class lacks reads as this empty texture (three's `undefined`).
    static inline const TexturePtr kNone;

    const Vec3* color = nullptr;    // the base colour (`diffuse`), for kinds that have one
    const Vec3* emissive = nullptr; // with emissiveIntensity
    double emissiveIntensity = 1;

    const TexturePtr* map = &kNone;
    const TexturePtr* alphaMap = &kNone;
    const TexturePtr* lightMap = &kNone;
    double lightMapIntensity = 1;
    const TexturePtr* aoMap = &kNone;
    double aoMapIntensity = 1;
    const TexturePtr* specularMap = &kNone;
    const TexturePtr* emissiveMap = &kNone;
    const TexturePtr* bumpMap = &kNone;
    double bumpScale = 1;
    const TexturePtr* normalMap = &kNone;
    NormalMapType normalMapType = NormalMapType::TangentSpace;
    glm::dvec2 normalScale = glm::dvec2(1.0);
    const TexturePtr* displacementMap = &kNone;
    double displacementScale = 1;
    double displacementBias = 0;
    const TexturePtr* gradientMap = &kNone; // toon
    const TexturePtr* matcap = &kNone;      // matcap

    const ClassicEnvironment* classic = nullptr; // basic, lambert and phong
    bool flatShading = false;                     // only kinds with the property set it
    bool fog = false;                             // `material.fog === true`
    bool sizeAttenuation = false;                 // points and sprites
};

MaterialView viewOf(const Material& material);

// three's materialNeedsLights: lambert, toon, phong, standard, physical, shadow, and shader materials with lights.
bool materialNeedsLights(const Material& material);

} // namespace korvanix::render
