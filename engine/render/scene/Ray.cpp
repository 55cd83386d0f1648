/*
 * Answers queries of a ray against points, spheres, planes, axis-aligned boxes and triangles, each
 * finding a parameter t and returning at(t), or nothing on a miss. Nearest-point queries clamp to
 * the origin for points behind it. The hit tests reject intersections with t below zero. Distances
 * are in multiples of the direction's length. applyMatrix4 moves the ray itself.
 */
#include "engine/render/scene/Ray.h"

#include "engine/render/scene/Box3.h"
#include "engine/render/scene/Plane.h"
#include "engine/render/scene/Sphere.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace korvanix::render {

namespace {

double distanceSquared(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return glm::dot(d, d);
}

} // namespace

Vec3 Ray::closestPointToPoint(const Vec3& point) const {
    // Projection of the point onto the direction; a negative value puts the point behind the
    // origin, which is then the nearest ray point.
    const double directionDistance = glm::dot(point - origin, direction);
    if (directionDistance < 0) return origin;
    return at(directionDistance);
}

double Ray::distanceSqToPoint(const Vec3& point) const {
    const double directionDistance = glm::dot(point - origin, direction);
    if (directionDistance < 0) return distanceSquared(origin, point);
    return distanceSquared(at(directionDistance), point);
}

double Ray::distanceToPoint(const Vec3& point) const {
    return std::sqrt(distanceSqToPoint(point));
}

std::optional<Vec3> Ray::intersectSphere(const Sphere& sphere) const {
    // tca is the parameter of the foot of the perpendicular from the centre, d2 the squared
    // distance from the centre to the line, thc half the chord. With the centre at (0, 0, -10),
    // radius 2 and a ray from the origin along -z: tca 10, d2 0, thc 2, hit at t0 = 8.
    const Vec3 v = sphere.center - origin;
    const double tca = glm::dot(v, direction);
    const double d2 = glm::dot(v, v) - tca * tca;
    const double radius2 = sphere.radius * sphere.radius;
    if (d2 > radius2) return std::nullopt;
    const double thc = std::sqrt(radius2 - d2);
    const double t0 = tca - thc; // entering
    const double t1 = tca + thc; // leaving
    // Both crossings lie behind the origin.
    if (t1 < 0) return std::nullopt;
    // The origin is inside, so only the exit point lies ahead.
    if (t0 < 0) return at(t1);
    return at(t0);
}

bool Ray::intersectsSphere(const Sphere& sphere) const {
    // A negative radius counts as no sphere here, before squaring would make it behave like its
    // absolute value.
    if (sphere.radius < 0) return false;
    return distanceSqToPoint(sphere.center) <= sphere.radius * sphere.radius;
}

std::optional<double> Ray::distanceToPlane(const Plane& plane) const {
    const double denominator = glm::dot(plane.normal, direction);
    // Parallel: a hit only when the origin lies on the plane.
    if (denominator == 0) {
        if (plane.distanceToPoint(origin) == 0) return 0.0;
        return std::nullopt;
    }
    // Solves n . (origin + t * direction) + constant = 0. For the plane y = 2 (normal (0, 1, 0),
    // constant -2) and a ray from the origin along +y, t = 2.
    const double t = -(glm::dot(origin, plane.normal) + plane.constant) / denominator;
    if (t >= 0) return t;
    return std::nullopt;
}

std::optional<Vec3> Ray::intersectPlane(const Plane& plane) const {
    const std::optional<double> t = distanceToPlane(plane);
    if (!t) return std::nullopt;
    return at(*t);
}

std::optional<Vec3> Ray::intersectBox(const Box3& box) const {
    // Slab test with IEEE division: a zero direction component gives infinite slabs, and the NaN checks keep a
    // ray lying in a slab's plane from poisoning the interval (three's formulation, kept for identical results).
    double tmin, tmax, tymin, tymax, tzmin, tzmax;
    // Division by a zero component gives an infinity whose sign follows the zero's sign, so the
    // face choice below still works.
    const double invdirx = 1 / direction.x;
    const double invdiry = 1 / direction.y;
    const double invdirz = 1 / direction.z;

    // For a negative direction the max face is crossed first, so the bounds swap to keep tmin the
    // entry.
    if (invdirx >= 0) {
        tmin = (box.min.x - origin.x) * invdirx;
        tmax = (box.max.x - origin.x) * invdirx;
    } else {
        tmin = (box.max.x - origin.x) * invdirx;
        tmax = (box.min.x - origin.x) * invdirx;
    }
    if (invdiry >= 0) {
        tymin = (box.min.y - origin.y) * invdiry;
        tymax = (box.max.y - origin.y) * invdiry;
    } else {
        tymin = (box.max.y - origin.y) * invdiry;
        tymax = (box.min.y - origin.y) * invdiry;
    }
    // Disjoint slab intervals mean the ray misses the box.
    if (tmin > tymax || tymin > tmax) return std::nullopt;
    if (tymin > tmin || std::isnan(tmin)) tmin = tymin;
    if (tymax < tmax || std::isnan(tmax)) tmax = tymax;

    if (invdirz >= 0) {
        tzmin = (box.min.z - origin.z) * invdirz;
        tzmax = (box.max.z - origin.z) * invdirz;
    } else {
        tzmin = (box.max.z - origin.z) * invdirz;
        tzmax = (box.min.z - origin.z) * invdirz;
    }
    if (tmin > tzmax || tzmin > tmax) return std::nullopt;
    if (tzmin > tmin || std::isnan(tmin)) tmin = tzmin;
    if (tzmax < tmax || std::isnan(tmax)) tmax = tzmax;

    // The whole box lies behind the origin.
    if (tmax < 0) return std::nullopt;
    // A negative tmin means the origin is inside, so the exit point is returned.
    return at(tmin >= 0 ? tmin : tmax);
}

bool Ray::intersectsBox(const Box3& box) const {
    // Computes the hit point and keeps only whether there was one.
    return intersectBox(box).has_value();
}

std::optional<Vec3> Ray::intersectTriangle(const Vec3& a, const Vec3& b, const Vec3& c, bool backfaceCulling) const {
    // Solves origin + t * direction = a + b1 * edge1 + b2 * edge2 with scaled determinants, avoiding divisions
    // until the hit is known (Eberly's ray-triangle test, as three uses).
    const Vec3 edge1 = b - a;
    const Vec3 edge2 = c - a;
    // Unnormalised normal; its side follows the a, b, c winding.
    const Vec3 normal = glm::cross(edge1, edge2);

    double DdN = glm::dot(direction, normal);
    double sign;
    // A positive DdN means the ray runs along the normal and meets the back face.
    if (DdN > 0) {
        if (backfaceCulling) return std::nullopt;
        sign = 1;
    } else if (DdN < 0) {
        sign = -1;
        DdN = -DdN;
    } else {
        // Zero covers a ray parallel to the triangle and a degenerate triangle with a zero normal.
        return std::nullopt;
    }

    const Vec3 diff = origin - a;
    // The two barycentric coordinates of the hit, each scaled by DdN; sign keeps the scale
    // positive so the tests need no division.
    const double DdQxE2 = sign * glm::dot(direction, glm::cross(diff, edge2));
    if (DdQxE2 < 0) return std::nullopt;
    const double DdE1xQ = sign * glm::dot(direction, glm::cross(edge1, diff));
    if (DdE1xQ < 0) return std::nullopt;
    // Coordinates summing past 1 fall outside the third edge.
    if (DdQxE2 + DdE1xQ > DdN) return std::nullopt;
    // QdN is t scaled by DdN; a negative value puts the hit behind the origin.
    const double QdN = -sign * glm::dot(diff, normal);
    if (QdN < 0) return std::nullopt;
    return at(QdN / DdN);
}

void Ray::applyMatrix4(const Mat4& m) {
    origin = render::applyMatrix4(origin, m);
    direction = transformDirection(direction, m);
}

} // namespace korvanix::render
