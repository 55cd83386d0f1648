#pragma once
// Bounds of node trees: the world-space box of every mesh's geometry under a root (three's Box3.setFromObject,
// not precise: each geometry's box transformed by its node's world matrix), and three's computeVertexNormals.

#include "engine/render/scene/Box3.h"
#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Node.h"

namespace korvanix::models {

// Updates the world matrices of `root` first; an empty box when nothing under it has positions.
render::Box3 worldBoxOf(render::Node& root);

// Smooth vertex normals from the triangles (indexed: averaged over the triangles sharing a vertex; not indexed:
// each triangle's face normal), as three's BufferGeometry.computeVertexNormals.
void computeVertexNormals(render::BufferGeometry& geometry);

} // namespace korvanix::models
