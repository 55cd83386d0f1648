/*
 * These constructors place the directional, spot and hemisphere lights at kDefaultUp and refresh
 * their matrices. Spot lights also store distance, angle, penumbra and decay as given.
 */
#include "engine/render/scene/Lights.h"

namespace korvanix::render {

// Directional, spot and hemisphere lights start one unit up (three's Object3D.DEFAULT_UP), shining down.

DirectionalLight::DirectionalLight(const Vec3& color, double intensity) : Light(color, intensity) {
    setPosition(kDefaultUp);
    // This runs right after setPosition, so the node's matrix matches the new position without
    // waiting for an update.
    updateMatrix();
}

SpotLight::SpotLight(const Vec3& color, double intensity, double distance, double angle, double penumbra,
                     double decay)
    : Light(color, intensity), mDistance(distance), mAngle(angle), mPenumbra(penumbra), mDecay(decay) {
    setPosition(kDefaultUp);
    updateMatrix();
}

HemisphereLight::HemisphereLight(const Vec3& skyColor, const Vec3& groundColor, double intensity)
    : Light(skyColor, intensity), mGroundColor(groundColor) {
    setPosition(kDefaultUp);
    updateMatrix();
}

} // namespace korvanix::render
