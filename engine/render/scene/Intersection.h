#pragma once
// One ray hit as three's Raycaster reports it, and the plain-value form scripts and events receive.

#include "engine/core/Value.h"
#include "engine/render/scene/SceneMath.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace korvanix::render {

class Node;

// The triangle hit: its vertex indices, its geometric normal (object space, from the winding a, b, c) and the
// material group it belongs to (0 for single-material meshes).
struct IntersectionFace {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    Vec3 normal = Vec3(0.0);
    int materialIndex = 0;
};

struct Intersection {
    double distance = 0;    // from the ray's origin to `point`, world units
    Vec3 point = Vec3(0.0); // world space
    IntersectionFace face;
    int faceIndex = 0; // triangle number: first index (or vertex) / 3
    // Attributes interpolated at the hit, when the geometry has them. The normal is object space and turned to
    // face the ray.
    std::optional<glm::dvec2> uv;
    std::optional<glm::dvec2> uv1;
    std::optional<Vec3> normal;
    Vec3 barycoord = Vec3(0.0);
    // The node hit; empty for nodes not owned by a shared_ptr.
    std::shared_ptr<Node> object;
};

// The hits as an array of {distance, point {x, y, z}, faceIndex, face {a, b, c, normal {x, y, z}, materialIndex},
// uv {x, y} (when present), object {name, id}}.
Value intersectionsToValue(const std::vector<Intersection>& intersections);

} // namespace korvanix::render
