#pragma once
// The triangle test of three's Mesh.raycast: world bounding sphere (within near..far), the ray in object space
// against the bounding box, then each triangle of the draw range (per group for multi-material meshes) with the
// side of its material deciding which faces can be hit. Vertex indices outside the position attribute and
// groups without a material are skipped.

#include "engine/render/scene/Intersection.h"

#include <vector>

namespace korvanix::render {

class Mesh;
class Raycaster;

void raycastMesh(const Mesh& mesh, const Raycaster& raycaster, std::vector<Intersection>& intersects);

} // namespace korvanix::render
