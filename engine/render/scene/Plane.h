#pragma once
// A plane n . p + constant = 0 (three's Plane); the normal points to the positive side.

#include "engine/render/scene/SceneMath.h"

#include <glm/geometric.hpp>

namespace korvanix::render {

struct Plane {
    Vec3 normal = Vec3(1.0, 0.0, 0.0);
    double constant = 0;

    void setComponents(double x, double y, double z, double w) {
        normal = Vec3(x, y, z);
        constant = w;
    }
    // Divides by the normal's length; an invalid (zero) normal gives infinities, as in three.
    void normalize() {
        const double inverseNormalLength = 1.0 / glm::length(normal);
        normal *= inverseNormalLength;
        constant *= inverseNormalLength;
    }
    double distanceToPoint(const Vec3& point) const { return glm::dot(normal, point) + constant; }
};

} // namespace korvanix::render
