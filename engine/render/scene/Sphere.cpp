/*
 * Sphere construction and queries for bounding volumes. A negative radius marks the sphere empty;
 * expandByPoint() and unionWith() treat such a sphere as having no extent. expandByPoint() grows
 * the sphere just enough to reach a point, moving its centre toward it. unionWith() builds on
 * expandByPoint() by adding the two points of the other sphere that lie on the line between the
 * centres.
 */
#include "engine/render/scene/Sphere.h"

#include "engine/render/scene/Box3.h"

#include <algorithm>
#include <cmath>

namespace korvanix::render {

namespace {

double distanceSquared(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

// The centre is the centre of the points' box, not their mean. The radius then reaches the
// farthest triple, and an incomplete trailing triple is ignored.
Sphere Sphere::fromPositions(std::span<const float> xyz) {
    // No points give radius 0 at the origin, as three gives for an empty position attribute.
    Sphere sphere;
    sphere.center = Box3::fromPositions(xyz).getCenter();
    double maxRadiusSq = 0;
    for (size_t i = 0; i + 2 < xyz.size(); i += 3)
        maxRadiusSq = std::max(maxRadiusSq, distanceSquared(sphere.center, Vec3(xyz[i], xyz[i + 1], xyz[i + 2])));
    sphere.radius = std::sqrt(maxRadiusSq);
    return sphere;
}

Sphere Sphere::fromPoints(std::span<const Vec3> points, const std::optional<Vec3>& center) {
    Sphere sphere;
    // A given centre is used as is, even if it lies off the points' box centre.
    sphere.center = center ? *center : Box3::fromPoints(points).getCenter();
    double maxRadiusSq = 0;
    for (const Vec3& p : points) maxRadiusSq = std::max(maxRadiusSq, distanceSquared(sphere.center, p));
    sphere.radius = std::sqrt(maxRadiusSq);
    return sphere;
}

void Sphere::makeEmpty() {
    *this = Sphere();
}

void Sphere::applyMatrix4(const Mat4& m) {
    center = render::applyMatrix4(center, m);
    // Scaling by the largest axis keeps the sphere enclosing the transformed volume under
    // non-uniform scale.
    radius = radius * maxScaleOnAxis(m);
}

void Sphere::expandByPoint(const Vec3& point) {
    if (isEmpty()) {
        center = point;
        radius = 0;
        return;
    }
    const Vec3 toPoint = point - center;
    const double lengthSq = glm::dot(toPoint, toPoint);
    if (lengthSq > radius * radius) {
        const double length = std::sqrt(lengthSq);
        // Example: centre 0, radius 1, point (3, 0, 0). The length is 3 and delta is 1, so the
        // centre moves to (1, 0, 0) and the radius becomes 2, spanning -1 to 3.
        const double delta = (length - radius) * 0.5;
        center += toPoint * (delta / length);
        radius += delta;
    }
}

void Sphere::unionWith(const Sphere& sphere) {
    if (sphere.isEmpty()) return;
    if (isEmpty()) {
        *this = sphere;
        return;
    }
    // With equal centres there is no direction to expand along, so the larger radius is kept.
    if (center == sphere.center) {
        radius = std::max(radius, sphere.radius);
        return;
    }
    // Vector3.setLength: normalise, then scale.
    const Vec3 offset = normalized(sphere.center - center) * sphere.radius;
    expandByPoint(sphere.center + offset);
    expandByPoint(sphere.center - offset);
}

Box3 Sphere::getBoundingBox() const {
    Box3 box;
    // An empty sphere returns a default-constructed box.
    if (isEmpty()) return box;
    box.min = center;
    box.max = center;
    box.expandByScalar(radius);
    return box;
}

bool Sphere::containsPoint(const Vec3& point) const {
    return distanceSquared(point, center) <= radius * radius;
}

double Sphere::distanceToPoint(const Vec3& point) const {
    // The result is negative for a point inside the sphere.
    return std::sqrt(distanceSquared(point, center)) - radius;
}

bool Sphere::intersectsSphere(const Sphere& sphere) const {
    const double radiusSum = radius + sphere.radius;
    // Squared distances are compared, so no square root is needed.
    return distanceSquared(sphere.center, center) <= radiusSum * radiusSum;
}

} // namespace korvanix::render
