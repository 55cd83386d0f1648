// Collider shapes from body records, and the checks that keep bad records away from Bullet.

#include "engine/physics/worker/PhysicsWorldInternals.h"

#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace korvanix::physics {

namespace {

bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }
bool nonNegativeFinite(double v) { return std::isfinite(v) && v >= 0.0; }

std::unique_ptr<btConvexHullShape> hullOf(const std::vector<btVector3>& points) {
    auto hull = std::make_unique<btConvexHullShape>();
    // The local bounding box is recalculated only when the last point is added, once for the whole
    // hull rather than once per point.
    for (size_t i = 0; i < points.size(); ++i) hull->addPoint(points[i], i + 1 == points.size());
    return hull;
}

// Vertices must be finite and their count a whole multiple of `stride` floats.
bool checkVertices(const FloatArray& vertices, size_t stride, const char* what, std::string& error) {
    // A null pointer, an empty array, or a length that is not a multiple of the stride is
    // rejected. For example, 10 floats at stride 9 fails.
    if (!vertices || vertices->empty() || vertices->size() % stride != 0) {
        error = fmt::format("{} needs a non-empty vertex array of {} floats per {}", what, stride,
                            stride == 9 ? "triangle" : "point");
        return false;
    }
    // Every float is scanned, so a single NaN or infinity rejects the whole array.
    for (float f : *vertices) {
        if (!std::isfinite(f)) {
            error = fmt::format("{} has a vertex that is not a finite number", what);
            return false;
        }
    }
    return true;
}

} // namespace

bool usableRotation(const Quat& q) {
    if (!finite(q)) return false;
    // A squared length above 1e-12 keeps zero quaternions out of normalisation. For example, (0,
    // 0, 0, 1e-7) has squared length 1e-14 and fails.
    return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-12;
}

btTransform makeTransform(const Vec3& position, const Quat& rotation) {
    btQuaternion q = toBt(rotation);
    // Normalising lets any usable quaternion act as a rotation. For example, (0, 0, 0, 2) becomes
    // the identity.
    q.normalize();
    return btTransform(q, toBt(position));
}

// Gives "body 7" for a body without an owner, and "body 7 of object 'X'" when it has one.
std::string describeBody(const BodyRecord& record) {
    if (record.ownerId.empty()) return fmt::format("body {}", record.id);
    return fmt::format("body {} of object '{}'", record.id, record.ownerId);
}

// Returns an empty string when the record passes, otherwise a reason phrased to follow the body's
// description. Colliders are checked separately, by buildShape.
std::string checkBodyRecord(const BodyRecord& record) {
    if (!finite(record.position)) return "its position is not finite";
    if (!usableRotation(record.rotation)) return "its rotation is not a finite, non-zero quaternion";
    if (!std::isfinite(record.mass) || record.mass < 0.0) return fmt::format("its mass {} is not zero or positive", record.mass);
    if (!nonNegativeFinite(record.margin)) return "its margin is negative or not finite";
    // Optional vectors and scalars are checked only when present, so absent ones keep Bullet's
    // defaults.
    for (const auto* v : {&record.linearFactor, &record.linearVelocity, &record.angularFactor, &record.angularVelocity}) {
        if (v->has_value() && !finite(**v)) return "a velocity or factor is not finite";
    }
    for (const auto* s : {&record.restitution, &record.friction, &record.rollingFriction, &record.spinningFriction,
                          &record.linearDamping, &record.angularDamping}) {
        if (s->has_value() && !std::isfinite(**s)) return "a material or damping value is not finite";
    }
    return {};
}

// On failure it sets `error` and returns the BuiltShape with no shape. Callers must check `error`
// before using the result. `mass` matters only for meshes.
BuiltShape buildShape(const ColliderRecord& c, double mass, std::string& error) {
    BuiltShape built;
    const std::string& type = c.type;
    if (type == "box") {
        if (!finite(c.size) || !(c.size.x > 0 && c.size.y > 0 && c.size.z > 0)) {
            error = fmt::format("box size ({}, {}, {}) must be positive", c.size.x, c.size.y, c.size.z);
            return built;
        }
        // Bullet boxes take half extents, so size (2, 4, 6) gives (1, 2, 3).
        built.shape = std::make_unique<btBoxShape>(toBt(c.size) * btScalar(0.5));
    } else if (type == "bbox") {
        if (!finite(c.min) || !finite(c.max)) {
            error = "bounding box corners are not finite";
            return built;
        }
        std::vector<btVector3> corners;
        for (int i = 0; i < 8; ++i) {
            // Bits 1, 2 and 4 of i choose max or min on x, y and z. For example, i = 5 gives
            // (max.x, min.y, max.z).
            corners.emplace_back(btScalar(i & 1 ? c.max.x : c.min.x), btScalar(i & 2 ? c.max.y : c.min.y),
                                 btScalar(i & 4 ? c.max.z : c.min.z));
        }
        built.shape = hullOf(corners);
    } else if (type == "sphere") {
        if (!positiveFinite(c.radius)) {
            error = fmt::format("sphere radius {} must be positive", c.radius);
            return built;
        }
        built.shape = std::make_unique<btSphereShape>(btScalar(c.radius));
    } else if (type == "bsphere") {
        // Bounding colliders of empty objects have size 0: allowed, they become a point.
        if (!finite(c.center) || !nonNegativeFinite(c.radius)) {
            error = "bounding sphere centre or radius is not valid";
            return built;
        }
        std::vector<btVector3> points;
        points.reserve(400);
        // Samples 20 polar by 20 azimuth angles, 400 points in all. With radius 0 they all
        // collapse onto the centre.
        for (int i = 0; i < 20; ++i) {
            double theta = i * std::numbers::pi / 20.0;
            for (int j = 0; j < 20; ++j) {
                double phi = j * 2.0 * std::numbers::pi / 20.0;
                points.emplace_back(btScalar(c.center.x + c.radius * std::sin(theta) * std::cos(phi)),
                                    btScalar(c.center.y + c.radius * std::sin(theta) * std::sin(phi)),
                                    btScalar(c.center.z + c.radius * std::cos(theta)));
            }
        }
        built.shape = hullOf(points);
    } else if (type == "cylinder") {
        if (!positiveFinite(c.radius) || !positiveFinite(c.height)) {
            error = fmt::format("cylinder radius {} and height {} must be positive", c.radius, c.height);
            return built;
        }
        // Bullet's cylinder stands along y and takes half extents, so height 2 gives a half height
        // of 1, with the radius on x and z.
        built.shape = std::make_unique<btCylinderShape>(
            btVector3(btScalar(c.radius), btScalar(c.height / 2.0), btScalar(c.radius)));
    } else if (type == "bcylinder") {
        if (!finite(c.baseCenter) || !nonNegativeFinite(c.radius) || !nonNegativeFinite(c.height)) {
            error = "bounding cylinder base, radius or height is not valid";
            return built;
        }
        std::vector<btVector3> points;
        points.reserve(40);
        // 20 angles around y, each placed at the base and at baseCenter.y + height, give 40 hull
        // points.
        for (int i = 0; i < 20; ++i) {
            double a = i * 2.0 * std::numbers::pi / 20.0;
            double x = c.baseCenter.x + c.radius * std::cos(a);
            double z = c.baseCenter.z + c.radius * std::sin(a);
            points.emplace_back(btScalar(x), btScalar(c.baseCenter.y), btScalar(z));
            points.emplace_back(btScalar(x), btScalar(c.baseCenter.y + c.height), btScalar(z));
        }
        built.shape = hullOf(points);
    } else if (type == "cone") {
        if (!positiveFinite(c.radius) || !positiveFinite(c.height)) {
            error = fmt::format("cone radius {} and height {} must be positive", c.radius, c.height);
            return built;
        }
        // The cone takes its full height, unlike the halved cylinder above.
        built.shape = std::make_unique<btConeShape>(btScalar(c.radius), btScalar(c.height));
    } else if (type == "capsule") {
        // A capsule derived from an empty object has radius and height 0; its cylinder part is never negative.
        if (!nonNegativeFinite(c.radius) || !nonNegativeFinite(c.height)) {
            error = fmt::format("capsule radius {} and height {} must not be negative", c.radius, c.height);
            return built;
        }
        // The capsule takes only the cylinder between its hemispheres. Total height 3 with radius
        // 1 gives 1, and total height 1 with radius 1 clamps to 0.
        double cylinder = std::max(0.0, c.height - 2.0 * c.radius);
        built.shape = std::make_unique<btCapsuleShape>(btScalar(c.radius), btScalar(cylinder));
    } else if (type == "mesh" || type == "customMesh") {
        // This check gives its own message for a missing or empty array. checkVertices then
        // rejects bad lengths and non-finite values.
        if (!c.vertices || c.vertices->empty()) {
            error = "To add a mesh rigid body, vertices needs to be an array and have non-zero length";
            return built;
        }
        if (!checkVertices(c.vertices, 9, "mesh collider", error)) return built;
        auto mesh = std::make_unique<btTriangleMesh>();
        const std::vector<float>& v = *c.vertices;
        // Each run of 9 floats becomes one triangle of three points.
        for (size_t i = 0; i + 9 <= v.size(); i += 9) {
            mesh->addTriangle(btVector3(v[i], v[i + 1], v[i + 2]), btVector3(v[i + 3], v[i + 4], v[i + 5]),
                              btVector3(v[i + 6], v[i + 7], v[i + 8]));
        }
        // Non-zero mass uses a GImpact shape, whose bounds must be computed with updateBound
        // before use. Zero mass uses a BVH triangle mesh with quantized bounds.
        if (mass != 0.0) {
            auto gimpact = std::make_unique<btGImpactMeshShape>(mesh.get());
            gimpact->updateBound();
            built.shape = std::move(gimpact);
        } else {
            built.shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
        }
        // Both shapes hold the mesh by raw pointer. Moving the unique_ptr into `built.mesh` keeps
        // the same object alive beside the shape.
        built.mesh = std::move(mesh);
    } else if (type == "convexHull" || type == "customConvexHull") {
        if (!checkVertices(c.vertices, 3, "convex hull collider", error)) return built;
        const std::vector<float>& v = *c.vertices;
        // Hull points are read straight from the float array, three floats per point.
        built.shape = std::make_unique<btConvexHullShape>(v.data(), int(v.size() / 3), int(3 * sizeof(float)));
    } else {
        // An unknown type sets the error and returns no shape.
        error = "Unknown shape: " + type;
    }
    return built;
}

} // namespace korvanix::physics
