#pragma once
// A bounding sphere (three's Sphere). Empty when the radius is negative; a new sphere is empty (radius -1).

#include "engine/render/scene/SceneMath.h"

#include <optional>
#include <span>

namespace korvanix::render {

struct Box3;

struct Sphere {
    Vec3 center = Vec3(0.0);
    double radius = -1;

    // The sphere around xyz triples, as BufferGeometry.computeBoundingSphere: centred on their box, radius to the
    // farthest point (smaller than the box's own sphere).
    static Sphere fromPositions(std::span<const float> xyz);
    // Around points, centred on `center` or on the points' box.
    static Sphere fromPoints(std::span<const Vec3> points, const std::optional<Vec3>& center = std::nullopt);

    bool isEmpty() const { return radius < 0; }
    void makeEmpty();
    // Moves the centre and scales the radius by the largest axis scale.
    void applyMatrix4(const Mat4& m);
    void expandByPoint(const Vec3& point);
    void unionWith(const Sphere& sphere);
    Box3 getBoundingBox() const;
    bool containsPoint(const Vec3& point) const;
    double distanceToPoint(const Vec3& point) const;
    bool intersectsSphere(const Sphere& sphere) const;

    bool operator==(const Sphere&) const = default;
};

} // namespace korvanix::render
