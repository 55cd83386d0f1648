#pragma once
// glTF mesh primitives as render-scene geometry, the way three.js r182's GLTFLoader builds them: the glTF
// attribute names mapped to three's ("POSITION" -> "position", "TEXCOORD_0" -> "uv", "TEXCOORD_1" -> "uv1",
// "COLOR_0" -> "color", "JOINTS_0" -> "skinIndex", "WEIGHTS_0" -> "skinWeight", others lower-cased), the index,
// KHR_draco_mesh_compression decoded with Draco, triangle strips and fans turned into triangle lists, and one
// geometry per distinct primitive (primitives with the same accessors share it).
//
// Morph targets of the primitive become the geometry's morph attributes (GltfMorphTargets).
//
// Checks: every attribute holds at least as many items as the positions, every index names an existing vertex;
// a fault throws GltfError.

#include "engine/models/gltf/GltfContext.h"

#include <memory>

namespace korvanix::models::gltf {

// glTF primitive modes.
enum PrimitiveMode : int { kPoints = 0, kLines = 1, kLineLoop = 2, kLineStrip = 3, kTriangles = 4,
                           kTriangleStrip = 5, kTriangleFan = 6 };

// three's attribute name for a glTF attribute semantic.
std::string threeAttributeName(std::string_view gltfName);

// The primitive's mode (4, triangles, when absent).
int primitiveMode(const Value& primitive);

// The geometry of a primitive (shared with earlier primitives of the same key); strips and fans are already
// triangle lists.
std::shared_ptr<render::BufferGeometry> loadPrimitiveGeometry(GltfContext& context, const Value& primitive);

} // namespace korvanix::models::gltf
