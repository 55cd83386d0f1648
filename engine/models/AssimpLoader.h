#pragma once
// FBX, OBJ and PLY files read from memory with assimp into render-scene nodes, shaped as three.js r182's FBX, OBJ
// and PLY loaders shape them:
//   FBX  the node tree with each node's meshes; phong materials from the file's diffuse, emissive and specular
//        colours (sRGB), shininess and opacity, with embedded diffuse textures
//   OBJ  a group of meshes without materials (material libraries are separate files, which are never read), so
//        the Mesh item puts its fallback material on them; normals computed when the file has none
//   PLY  one mesh of the geometry with three's default mesh material (a white basic material)
// Vertex colours are read as sRGB and converted to linear, as three's loaders do. No file other than the given
// bytes is ever opened. Runs on any one thread; throws AssimpLoadError when the file does not import.

#include "engine/platform/Blob.h"
#include "engine/render/scene/Node.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanix::models {

class AssimpLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class AssimpFormat { Fbx, Obj, Ply };

struct AssimpModel {
    std::shared_ptr<render::Node> object;
    std::vector<std::string> errors; // parts left out (a texture that does not decode)
};

AssimpModel loadWithAssimp(const Blob& file, AssimpFormat format);

} // namespace korvanix::models
