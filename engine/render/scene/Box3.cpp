/*
 * Implements the axis-aligned box. The builders fold points into a new, empty box with
 * expandByPoint. Every query first treats a box with any max below its min as empty.
 */
#include "engine/render/scene/Box3.h"

#include "engine/render/scene/Sphere.h"

#include <algorithm>
#include <array>

namespace korvanix::render {

Box3 Box3::fromPositions(std::span<const float> xyz) {
    Box3 box;
    // The i + 2 < size test drops a trailing partial triple: 7 floats give two points.
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) box.expandByPoint(Vec3(xyz[i], xyz[i + 1], xyz[i + 2]));
    return box;
}

Box3 Box3::fromPoints(std::span<const Vec3> points) {
    Box3 box;
    for (const Vec3& p : points) box.expandByPoint(p);
    return box;
}

void Box3::makeEmpty() {
    *this = Box3();
}

bool Box3::isEmpty() const {
    // A single point (min == max) is not empty. The default infinities make a new box empty on
    // every axis.
    return max.x < min.x || max.y < min.y || max.z < min.z;
}

void Box3::expandByPoint(const Vec3& point) {
    min = glm::min(min, point);
    max = glm::max(max, point);
}

void Box3::expandByScalar(double scalar) {
    min -= Vec3(scalar);
    max += Vec3(scalar);
}

void Box3::unionWith(const Box3& box) {
    // Unioning with an empty box leaves this box unchanged, since its +infinity min and -infinity
    // max never win.
    min = glm::min(min, box.min);
    max = glm::max(max, box.max);
}

void Box3::applyMatrix4(const Mat4& m) {
    // Returning early keeps the infinite corners of an empty box from being transformed.
    if (isEmpty()) return;
    // Re-bounding all eight transformed corners keeps the box axis-aligned, so it can grow. A unit
    // cube turned 45° about y spans about 1.41 in x and z.
    const std::array<Vec3, 8> corners = {
        render::applyMatrix4(Vec3(min.x, min.y, min.z), m), render::applyMatrix4(Vec3(min.x, min.y, max.z), m),
        render::applyMatrix4(Vec3(min.x, max.y, min.z), m), render::applyMatrix4(Vec3(min.x, max.y, max.z), m),
        render::applyMatrix4(Vec3(max.x, min.y, min.z), m), render::applyMatrix4(Vec3(max.x, min.y, max.z), m),
        render::applyMatrix4(Vec3(max.x, max.y, min.z), m), render::applyMatrix4(Vec3(max.x, max.y, max.z), m),
    };
    *this = fromPoints(corners);
}

Vec3 Box3::getCenter() const {
    return isEmpty() ? Vec3(0.0) : (min + max) * 0.5;
}

Vec3 Box3::getSize() const {
    return isEmpty() ? Vec3(0.0) : max - min;
}

Sphere Box3::getBoundingSphere() const {
    Sphere sphere;
    if (isEmpty()) return sphere;
    sphere.center = getCenter();
    // The radius is half the diagonal: size (2, 2, 1) gives sqrt(9) / 2 = 1.5.
    sphere.radius = glm::length(getSize()) * 0.5;
    return sphere;
}

bool Box3::containsPoint(const Vec3& point) const {
    // Points on a face count as inside.
    return !(point.x < min.x || point.x > max.x || point.y < min.y || point.y > max.y || point.z < min.z ||
             point.z > max.z);
}

bool Box3::intersectsBox(const Box3& box) const {
    // Boxes that only touch at a face count as intersecting.
    return !(box.max.x < min.x || box.min.x > max.x || box.max.y < min.y || box.min.y > max.y ||
             box.max.z < min.z || box.min.z > max.z);
}

} // namespace korvanix::render
