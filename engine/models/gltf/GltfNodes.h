#pragma once
// The glTF node tree as render-scene nodes, the way three.js r182's GLTFLoader builds it: a scene is a group
// (named after the scene), a node with a mesh is that mesh (a group of meshes when the mesh has several drawn
// primitives), a node without one a plain node; translation, rotation and scale or the node's matrix; unique
// sanitized names; a mesh used by several nodes is cloned for each further use (named "<name>_instance_<n>"),
// sharing geometry and materials. Cameras are not made: a camera node is a plain node.
//
// Lines and points primitives are left out (warned once), as are EXT_mesh_gpu_instancing instances (the node
// shows its mesh once; warned once). A node that is its own ancestor, or a tree deeper than kMaxNodeDepth, throws
// GltfError.

#include "engine/models/gltf/GltfContext.h"
#include "engine/models/gltf/GltfSkins.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/Node.h"

#include <memory>
#include <optional>
#include <vector>

namespace korvanix::models::gltf {

// The objects made for the document's nodes and meshes, by index, for the steps that add skins, morph targets
// and animations on top: `nodes[i]` is the object of node i (null when no scene uses it); `nodeMeshes[i]` the
// meshes made for node i's glTF mesh, one per drawn primitive, with `nodeMeshPrimitives[i]` their primitive
// indices.
struct GltfNodeObjects {
    std::vector<std::shared_ptr<render::Node>> nodes;
    std::vector<std::vector<std::shared_ptr<render::Mesh>>> nodeMeshes;
    std::vector<std::vector<size_t>> nodeMeshPrimitives;
};

class GltfNodeBuilder {
public:
    static constexpr int kMaxNodeDepth = 512;

    explicit GltfNodeBuilder(GltfContext& context);

    // The group of scene `index`, with every node it reaches.
    std::shared_ptr<render::Group> loadScene(size_t index);

    const GltfNodeObjects& objects() const { return mObjects; }

private:
    std::shared_ptr<render::Node> loadNode(size_t index, int depth);
    std::shared_ptr<render::Node> loadNodeShallow(size_t index);
    // The object of glTF mesh `index` (a mesh, or a group of meshes), or null when nothing of it is drawn.
    std::shared_ptr<render::Node> loadMesh(size_t index, std::vector<size_t>& primitives);

    GltfContext& mContext;
    GltfNodeObjects mObjects;
    std::vector<int> mMeshRefs;   // nodes referring to each mesh
    std::vector<int> mMeshUses;   // clones made so far
    std::vector<std::shared_ptr<render::Node>> mMeshCache;
    std::vector<std::vector<size_t>> mMeshPrimitives;
    std::vector<bool> mMeshLoaded;
    std::vector<bool> mVisiting;
    GltfSkinMarks mSkins; // joints become bones, meshes of skinned nodes skinned meshes
};

} // namespace korvanix::models::gltf
