#pragma once
// Picking with three's Raycaster semantics: a ray (from a camera and a point in normalised device coordinates, or
// set directly), a near and far distance along it, and the layers it sees. intersectObject(s) tests nodes whose
// layers share one with the raycaster (their children are visited regardless, when recursive) and returns the
// hits sorted by distance, nearest first; equal distances keep the traversal order. Invisible nodes are tested
// too, as in three: callers that want only visible objects filter the result.
//
// Meshes are the only nodes that produce hits; world matrices are used as they stand (update them before
// casting). Main thread.

#include "engine/render/scene/Intersection.h"
#include "engine/render/scene/Layers.h"
#include "engine/render/scene/Ray.h"

#include <glm/vec2.hpp>

#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace korvanix::render {

class Camera;
class Node;

class Raycaster {
public:
    Raycaster() = default;
    Raycaster(const Vec3& origin, const Vec3& direction, double zNear = 0,
              double zFar = std::numeric_limits<double>::infinity());

    Ray ray;
    // Hits closer than nearDistance or farther than farDistance along the ray are dropped (three's near and
    // far; named apart from the Windows headers' near and far macros).
    double nearDistance = 0;
    double farDistance = std::numeric_limits<double>::infinity();
    Layers layers;

    // The direction must be normalised for the distances to be right.
    void set(const Vec3& origin, const Vec3& direction);
    // A perspective camera casts from its position through the point; an orthographic one from the point on its
    // near plane straight along its view direction. Coordinates run from -1 to 1, y up. Other cameras log an
    // error and leave the ray unchanged.
    void setFromCamera(const glm::dvec2& coords, const Camera& camera);

    std::vector<Intersection> intersectObject(Node& object, bool recursive = true) const;
    std::vector<Intersection> intersectObjects(std::span<const std::shared_ptr<Node>> objects,
                                               bool recursive = true) const;
    // Appends the hits to `intersects` and sorts the whole vector.
    void intersectObject(Node& object, bool recursive, std::vector<Intersection>& intersects) const;

private:
    void intersect(Node& object, bool recursive, std::vector<Intersection>& intersects) const;
};

} // namespace korvanix::render
