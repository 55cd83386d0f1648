#pragma once
// A half-line from an origin along a direction (three's Ray) with the intersection tests picking needs. The
// direction is expected to be normalised wherever distances matter. Pure value type; any thread.

#include "engine/render/scene/SceneMath.h"

#include <optional>

namespace korvanix::render {

struct Box3;
struct Plane;
struct Sphere;

struct Ray {
    Vec3 origin = Vec3(0.0);
    Vec3 direction = Vec3(0.0, 0.0, -1.0);

    Vec3 at(double t) const { return origin + direction * t; }
    // Moves the origin t units along the direction.
    void recast(double t) { origin = at(t); }
    void lookAt(const Vec3& point) { direction = normalized(point - origin); }

    // The point of the ray nearest to `point` (the origin for points behind it).
    Vec3 closestPointToPoint(const Vec3& point) const;
    double distanceSqToPoint(const Vec3& point) const;
    double distanceToPoint(const Vec3& point) const;

    // The first point where the ray enters the sphere, or the exit point when the origin is inside.
    std::optional<Vec3> intersectSphere(const Sphere& sphere) const;
    bool intersectsSphere(const Sphere& sphere) const;
    // Distance along the ray to the plane; 0 when the ray lies in it, none when parallel or behind.
    std::optional<double> distanceToPlane(const Plane& plane) const;
    std::optional<Vec3> intersectPlane(const Plane& plane) const;
    // The entry point into the box, or the exit point when the origin is inside.
    std::optional<Vec3> intersectBox(const Box3& box) const;
    bool intersectsBox(const Box3& box) const;
    // The hit on triangle (a, b, c); with backfaceCulling, triangles whose winding faces away (a, b, c clockwise
    // seen from the origin) are missed.
    std::optional<Vec3> intersectTriangle(const Vec3& a, const Vec3& b, const Vec3& c, bool backfaceCulling) const;

    // Transforms the origin as a point and the direction as a direction (normalised again).
    void applyMatrix4(const Mat4& m);

    bool operator==(const Ray&) const = default;
};

} // namespace korvanix::render
