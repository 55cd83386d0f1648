/*
 * Builds six normalised clip planes from a matrix, then tests spheres, boxes, points, objects and
 * sprites against them. A shape is rejected as soon as it lies wholly on the outer side of any
 * plane; otherwise it counts as inside.
 */
#include "engine/render/scene/Frustum.h"

#include <glm/gtc/type_ptr.hpp>

namespace korvanix::render {

void Frustum::setFromProjectionMatrix(const Mat4& m, bool reversedDepth) {
    // The storage is column-major, so me3, me7, me11 and me15 form the matrix's fourth row. Each
    // plane is that row plus or minus the x, y or z row.
    const double* me = glm::value_ptr(m);
    const double me0 = me[0], me1 = me[1], me2 = me[2], me3 = me[3];
    const double me4 = me[4], me5 = me[5], me6 = me[6], me7 = me[7];
    const double me8 = me[8], me9 = me[9], me10 = me[10], me11 = me[11];
    const double me12 = me[12], me13 = me[13], me14 = me[14], me15 = me[15];
    mPlanes[0].setComponents(me3 - me0, me7 - me4, me11 - me8, me15 - me12);
    mPlanes[1].setComponents(me3 + me0, me7 + me4, me11 + me8, me15 + me12);
    mPlanes[2].setComponents(me3 + me1, me7 + me5, me11 + me9, me15 + me13);
    mPlanes[3].setComponents(me3 - me1, me7 - me5, me11 - me9, me15 - me13);
    // With reversed depth, clip z spans 0 (far) to 1 (near). So the far plane is z >= 0, the z row
    // alone, and the near plane is z <= w.
    if (reversedDepth) {
        mPlanes[4].setComponents(me2, me6, me10, me14);                         // far
        mPlanes[5].setComponents(me3 - me2, me7 - me6, me11 - me10, me15 - me14); // near
    } else {
        mPlanes[4].setComponents(me3 - me2, me7 - me6, me11 - me10, me15 - me14); // far
        mPlanes[5].setComponents(me3 + me2, me7 + me6, me11 + me10, me15 + me14); // near
    }
    // Normalising makes distanceToPoint a true distance, which the sphere test compares with the
    // radius.
    for (Plane& plane : mPlanes) plane.normalize();
}

bool Frustum::intersectsSphere(const Sphere& sphere) const {
    const double negRadius = -sphere.radius;
    for (const Plane& plane : mPlanes) {
        // This test is conservative: a sphere beyond a frustum corner but behind no single plane
        // still reports true.
        if (plane.distanceToPoint(sphere.center) < negRadius) return false;
    }
    return true;
}

bool Frustum::intersectsBox(const Box3& box) const {
    for (const Plane& plane : mPlanes) {
        // The corner farthest along the plane normal.
        const Vec3 corner(plane.normal.x > 0 ? box.max.x : box.min.x, plane.normal.y > 0 ? box.max.y : box.min.y,
                          plane.normal.z > 0 ? box.max.z : box.min.z);
        // If even the box's most inward corner is behind the plane, the whole box is.
        if (plane.distanceToPoint(corner) < 0) return false;
    }
    return true;
}

bool Frustum::containsPoint(const Vec3& point) const {
    for (const Plane& plane : mPlanes) {
        if (plane.distanceToPoint(point) < 0) return false;
    }
    return true;
}

bool Frustum::intersectsObject(const Sphere& localBoundingSphere, const Mat4& matrixWorld) const {
    Sphere sphere = localBoundingSphere;
    sphere.applyMatrix4(matrixWorld);
    return intersectsSphere(sphere);
}

bool Frustum::intersectsSprite(const glm::dvec2& center, const Mat4& matrixWorld) const {
    Sphere sphere;
    sphere.center = Vec3(0.0);
    // 0.7071 is half the unit quad's diagonal. The distance from center to (0.5, 0.5) widens the
    // sphere when the anchor is off centre, so center (0.5, 0.5) gives exactly 0.7071.
    sphere.radius = 0.7071067811865476 + glm::length(glm::dvec2(0.5, 0.5) - center);
    sphere.applyMatrix4(matrixWorld);
    return intersectsSphere(sphere);
}

} // namespace korvanix::render
