#pragma once
// The six planes of a view volume (three's Frustum), inward-facing, made from a projection (or
// projection x view) matrix; used to cull objects whose bounds lie outside.

#include "engine/render/scene/Box3.h"
#include "engine/render/scene/Plane.h"
#include "engine/render/scene/Sphere.h"

#include <array>

namespace korvanix::render {

class Frustum {
public:
    // Planes in three's order: right, left, bottom, top, far, near (for a standard OpenGL depth range).
    void setFromProjectionMatrix(const Mat4& m, bool reversedDepth = false);
    const std::array<Plane, 6>& planes() const { return mPlanes; }

    bool intersectsSphere(const Sphere& sphere) const;
    bool intersectsBox(const Box3& box) const;
    bool containsPoint(const Vec3& point) const;
    // An object given by its local bounding sphere and world matrix (three's intersectsObject).
    bool intersectsObject(const Sphere& localBoundingSphere, const Mat4& matrixWorld) const;
    // A sprite: a unit quad around `center` (0.5, 0.5 is the middle), in world space through `matrixWorld`.
    bool intersectsSprite(const glm::dvec2& center, const Mat4& matrixWorld) const;

private:
    std::array<Plane, 6> mPlanes;
};

} // namespace korvanix::render
