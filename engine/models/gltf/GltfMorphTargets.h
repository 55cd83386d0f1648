#pragma once
// Morph targets of glTF primitives and meshes, the way three.js r182's GLTFLoader adds them: the targets'
// POSITION, NORMAL and COLOR_0 accessors become the geometry's morph attributes (relative: glTF targets hold
// offsets), a target lacking an attribute that others have uses the base attribute in its place (as three
// does); a mesh starts with the glTF mesh's default weights and takes its target names from
// mesh.extras.targetNames when their count matches (otherwise it warns and keeps the indices).

#include "engine/models/gltf/GltfContext.h"
#include "engine/render/scene/Mesh.h"

namespace korvanix::models::gltf {

// Adds the primitive's targets to `geometry` (nothing when it has none). Throws GltfError for a target whose
// accessor holds fewer items than the geometry's vertices.
void addMorphTargets(GltfContext& context, const Value& primitive, render::BufferGeometry& geometry);

// Sets up the mesh's influences from its geometry, then the glTF mesh's weights and target names.
void updateMorphTargets(GltfContext& context, render::Mesh& mesh, const Value& meshDef);

} // namespace korvanix::models::gltf
