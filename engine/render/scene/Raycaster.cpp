/*
 * Builds a ray from a camera and normalised device coordinates, or takes one set directly. It
 * walks a node and, when recursive, every descendant depth first. Each mesh on a layer it shares
 * goes to raycastMesh, which receives the raycaster itself, so the ray, near and far distances
 * apply, and which appends hits to one vector. A stable sort by distance ends each query.
 */
#include "engine/render/scene/Raycaster.h"

#include "engine/core/Logger.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/MeshRaycast.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"

#include <algorithm>

namespace korvanix::render {

namespace {

// Vector3.unproject: NDC through the inverse projection, then to world space.
Vec3 unproject(const Vec3& ndc, const Camera& camera) {
    // Inverse projection takes NDC to camera space; matrixWorld then takes it to world space.
    return applyMatrix4(applyMatrix4(ndc, camera.projectionMatrixInverse()), camera.matrixWorld());
}

void sortByDistance(std::vector<Intersection>& intersects) {
    // Stable, so hits at equal distance keep the order they were appended.
    std::stable_sort(intersects.begin(), intersects.end(),
                     [](const Intersection& a, const Intersection& b) { return a.distance < b.distance; });
}

} // namespace

Raycaster::Raycaster(const Vec3& origin, const Vec3& direction, double zNear, double zFar)
    : ray{origin, direction}, nearDistance(zNear), farDistance(zFar) {}

void Raycaster::set(const Vec3& origin, const Vec3& direction) {
    ray.origin = origin;
    ray.direction = direction;
}

void Raycaster::setFromCamera(const glm::dvec2& coords, const Camera& camera) {
    if (dynamic_cast<const PerspectiveCamera*>(&camera)) {
        // Origin at the camera's world position; any NDC depth lies on the same line through the
        // eye, so 0.5 serves to fix the direction.
        ray.origin = matrixPosition(camera.matrixWorld());
        ray.direction = normalized(unproject(Vec3(coords.x, coords.y, 0.5), camera) - ray.origin);
    } else if (const auto* ortho = dynamic_cast<const OrthographicCamera*>(&camera)) {
        // The origin lies on the near plane: NDC z of the near plane is (near + far) / (near - far).
        const double z = (ortho->nearPlane() + ortho->farPlane()) / (ortho->nearPlane() - ortho->farPlane());
        ray.origin = unproject(Vec3(coords.x, coords.y, z), camera);
        // The camera's -z axis in world space.
        ray.direction = transformDirection(Vec3(0.0, 0.0, -1.0), camera.matrixWorld());
    } else {
        // The ray keeps its previous value.
        logError("Raycaster: Unsupported camera type: {}", camera.name());
    }
}

std::vector<Intersection> Raycaster::intersectObject(Node& object, bool recursive) const {
    std::vector<Intersection> intersects;
    intersectObject(object, recursive, intersects);
    return intersects;
}

void Raycaster::intersectObject(Node& object, bool recursive, std::vector<Intersection>& intersects) const {
    // Sorts the whole vector, including hits the caller put there before.
    intersect(object, recursive, intersects);
    sortByDistance(intersects);
}

std::vector<Intersection> Raycaster::intersectObjects(std::span<const std::shared_ptr<Node>> objects,
                                                      bool recursive) const {
    std::vector<Intersection> intersects;
    for (const auto& object : objects) {
        // Null entries are skipped.
        if (object) intersect(*object, recursive, intersects);
    }
    // One sort over every object's hits, so hits from different objects interleave by distance.
    sortByDistance(intersects);
    return intersects;
}

void Raycaster::intersect(Node& object, bool recursive, std::vector<Intersection>& intersects) const {
    // The layer test gates only this node's own test; isMesh guarantees the static_cast is valid.
    if (object.layers().test(layers) && object.isMesh()) {
        raycastMesh(static_cast<const Mesh&>(object), *this, intersects);
    }
    if (!recursive) return;
    // Children are visited whatever this node's layers are.
    for (const auto& child : object.children()) intersect(*child, true, intersects);
}

} // namespace korvanix::render
