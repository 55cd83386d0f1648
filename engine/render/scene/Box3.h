#pragma once
// An axis-aligned box (three's Box3). Empty when any max coordinate is below its min; a new box is empty
// (min +infinity, max -infinity).

#include "engine/render/scene/SceneMath.h"

#include <limits>
#include <span>

namespace korvanix::render {

struct Sphere;

struct Box3 {
    Vec3 min = Vec3(std::numeric_limits<double>::infinity());
    Vec3 max = Vec3(-std::numeric_limits<double>::infinity());

    // The bounds of xyz triples (a geometry's position attribute), as BufferGeometry.computeBoundingBox.
    static Box3 fromPositions(std::span<const float> xyz);
    static Box3 fromPoints(std::span<const Vec3> points);

    void makeEmpty();
    bool isEmpty() const;
    void expandByPoint(const Vec3& point);
    void expandByScalar(double scalar);
    void unionWith(const Box3& box);
    // The box of the eight transformed corners; an empty box stays empty.
    void applyMatrix4(const Mat4& m);
    // (0, 0, 0) for an empty box.
    Vec3 getCenter() const;
    Vec3 getSize() const;
    Sphere getBoundingSphere() const;
    bool containsPoint(const Vec3& point) const;
    bool intersectsBox(const Box3& box) const;

    bool operator==(const Box3&) const = default;
};

} // namespace korvanix::render
