/*
 * Builds the render node tree of glTF scenes, loading each node once and each mesh once per
 * builder. The constructor sizes the per-node and per-mesh tables and counts how many nodes refer
 * to each mesh. loadScene then walks the scene roots through loadNode, which recurses into
 * children, guards against cycles and excess depth, and caches nodes in objects().nodes.
 * loadNodeShallow makes a node's own object from its mesh, its bone role and its transform.
 * loadMesh turns a mesh's triangle primitives into meshes and records which primitive indices it
 * drew.
 */
#include "engine/models/gltf/GltfNodes.h"

#include "engine/models/gltf/GltfGeometry.h"
#include "engine/models/gltf/GltfMaterials.h"
#include "engine/models/gltf/GltfMorphTargets.h"
#include "engine/render/scene/Bone.h"
#include "engine/render/scene/SkinnedMesh.h"
#include "engine/render/scene/NodeClone.h"

#include <fmt/format.h>

namespace korvanix::models::gltf {

namespace {

// Takes the node itself when it is a mesh, or else only its direct mesh children. This matches the
// two shapes loadMesh returns: one mesh, or a group of meshes.
void collectMeshes(const std::shared_ptr<render::Node>& node, std::vector<std::shared_ptr<render::Mesh>>& out) {
    if (node->isMesh()) {
        out.push_back(std::static_pointer_cast<render::Mesh>(node));
        return;
    }
    for (const auto& child : node->children()) {
        if (child->isMesh()) out.push_back(std::static_pointer_cast<render::Mesh>(child));
    }
}

} // namespace

GltfNodeBuilder::GltfNodeBuilder(GltfContext& context) : mContext(context) {
    const GltfDocument& doc = context.doc;
    const size_t nodes = doc.count("nodes");
    const size_t meshes = doc.count("meshes");
    mObjects.nodes.resize(nodes);
    mObjects.nodeMeshes.resize(nodes);
    mObjects.nodeMeshPrimitives.resize(nodes);
    mMeshRefs.assign(meshes, 0);
    mMeshUses.assign(meshes, 0);
    mMeshCache.resize(meshes);
    mMeshPrimitives.resize(meshes);
    mMeshLoaded.assign(meshes, false);
    mVisiting.assign(nodes, false);
    // Marks which nodes are joints and which meshes are skinned; loadNodeShallow and loadMesh read
    // these marks.
    mSkins = markSkins(doc);
    // three's _markDefs: count the nodes referring to each mesh, so that further uses become clones.
    for (size_t i = 0; i < nodes; ++i) {
        const Value& node = doc.item("nodes", i, "node");
        if (!node.get("mesh").isUndefined()) ++mMeshRefs[doc.index("meshes", node.get("mesh"), "mesh")];
    }
}

std::shared_ptr<render::Group> GltfNodeBuilder::loadScene(size_t index) {
    const Value& def = mContext.doc.item("scenes", index, "scene");
    auto scene = std::make_shared<render::Group>();
    if (def.get("name").isString() && !def.get("name").asString().empty()) {
        scene->setName(mContext.createUniqueName(def.get("name").asString()));
    }
    const Value& nodes = def.get("nodes");
    if (nodes.isArray()) {
        for (const Value& node : nodes.asArray()) {
            scene->add(loadNode(mContext.doc.index("nodes", node, "node"), 1));
        }
    }
    // World matrices are computed only once the whole tree is attached.
    scene->updateMatrixWorld();
    return scene;
}

std::shared_ptr<render::Node> GltfNodeBuilder::loadNode(size_t index, int depth) {
    // Scene roots enter at depth 1, so a chain of exactly kMaxNodeDepth nodes still loads.
    if (depth > kMaxNodeDepth) throw GltfError(fmt::format("the node tree is deeper than {} levels", kMaxNodeDepth));
    // mVisiting is set only while a node's children are loading, so reaching the node again in
    // that time means a cycle. A node shared by two branches is reached after its flag was
    // cleared, and the cache returns it.
    if (mVisiting[index]) throw GltfError(fmt::format("node {} is its own ancestor (the node graph has a cycle)", index));
    if (mObjects.nodes[index]) return mObjects.nodes[index]; // a node listed twice moves to its last parent, as in three
    mVisiting[index] = true;
    std::shared_ptr<render::Node> node = loadNodeShallow(index);
    // The node is stored before its children load. mVisiting, checked first, still reports a child
    // that refers back to it.
    mObjects.nodes[index] = node;
    const Value& children = mContext.doc.item("nodes", index, "node").get("children");
    if (children.isArray()) {
        for (const Value& child : children.asArray()) {
            const size_t childIndex = mContext.doc.index("nodes", child, "node");
            node->add(loadNode(childIndex, depth + 1));
        }
    }
    mVisiting[index] = false;
    return node;
}

std::shared_ptr<render::Node> GltfNodeBuilder::loadNodeShallow(size_t index) {
    const Value& def = mContext.doc.item("nodes", index, "node");
    // The node's name is reserved before its mesh's, so the node keeps the name it was given.
    const std::string name = def.get("name").isString() && !def.get("name").asString().empty()
                                 ? mContext.createUniqueName(def.get("name").asString())
                                 : std::string();
    std::shared_ptr<render::Node> node;
    if (!def.get("mesh").isUndefined()) {
        const size_t meshIndex = mContext.doc.index("meshes", def.get("mesh"), "mesh");
        if (def.get("extensions").get("EXT_mesh_gpu_instancing").isObject()) {
            mContext.warnOnce("EXT_mesh_gpu_instancing is not drawn: instanced meshes show once");
        }
        std::shared_ptr<render::Node> mesh = loadMesh(meshIndex, mObjects.nodeMeshPrimitives[index]);
        // A mesh used by more than one node is cloned for every use, including the first, so the
        // cached mesh serves only as the template. Clone names run _instance_0, _instance_1 and so
        // on, in load order.
        if (mesh && mMeshRefs[meshIndex] > 1) {
            // three's _getNodeRef: every use of a shared mesh is a clone.
            mesh = render::cloneNode(*mesh);
            mesh->setName(mesh->name() + "_instance_" + std::to_string(mMeshUses[meshIndex]++));
        }
        if (mesh) {
            node = mesh;
            // Records this node's drawn meshes in objects().nodeMeshes. A mesh with no drawn
            // primitives comes back null, and the node is left without a mesh.
            collectMeshes(node, mObjects.nodeMeshes[index]);
        }
    }
    if (mSkins.boneNodes[index]) {
        // A joint is a bone; a mesh of its own hangs below it (three's _loadNodeShallow).
        auto bone = std::make_shared<render::Bone>();
        if (node) bone->add(node);
        node = bone;
    }
    // A node with neither a drawn mesh nor a joint role becomes an empty node.
    if (!node) node = std::make_shared<render::Node>();
    // The name goes on the outermost object, so a joint's bone takes it while the mesh below keeps
    // its mesh name.
    if (!name.empty()) node->setName(name);

    const Value& matrix = def.get("matrix");
    // A full 16-number matrix wins over translation, rotation and scale. Item i goes to m[i / 4][i
    // % 4]. A missing item falls back to 1 when i % 5 == 0 (i = 0, 5, 10, 15, the diagonal) and to
    // 0 elsewhere, so the fallback is the identity.
    if (matrix.isArray() && matrix.size() == 16) {
        render::Mat4 m(1.0);
        for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = matrix.at(size_t(i)).numberOr(i % 5 == 0 ? 1 : 0);
        node->applyMatrix4(m);
    } else {
        const Value& t = def.get("translation");
        if (t.isArray()) node->setPosition(render::Vec3(t.at(0).numberOr(0), t.at(1).numberOr(0), t.at(2).numberOr(0)));
        const Value& r = def.get("rotation");
        // The fourth glTF item, w, is passed first; missing items give the identity rotation (0,
        // 0, 0, 1).
        if (r.isArray()) {
            // glTF quaternions are x, y, z, w.
            node->setQuaternion(render::Quat(r.at(3).numberOr(1), r.at(0).numberOr(0), r.at(1).numberOr(0),
                                             r.at(2).numberOr(0)));
        }
        const Value& s = def.get("scale");
        if (s.isArray()) node->setScale(render::Vec3(s.at(0).numberOr(1), s.at(1).numberOr(1), s.at(2).numberOr(1)));
    }
    return node;
}

std::shared_ptr<render::Node> GltfNodeBuilder::loadMesh(size_t index, std::vector<size_t>& primitivesOut) {
    // A mesh is built once; later calls return the same object and the same list of drawn
    // primitives.
    if (mMeshLoaded[index]) {
        primitivesOut = mMeshPrimitives[index];
        return mMeshCache[index];
    }
    const Value& def = mContext.doc.item("meshes", index, "mesh");
    const Value& primitives = def.get("primitives");
    if (!primitives.isArray()) throw GltfError(fmt::format("mesh {} has no primitives", index));
    std::vector<std::shared_ptr<render::Mesh>> meshes;
    std::vector<size_t> used;
    for (size_t i = 0; i < primitives.size(); ++i) {
        const Value& primitive = primitives.at(i);
        if (!primitive.isObject()) throw GltfError(fmt::format("primitive {} of mesh {} is not an object", i, index));
        const int mode = primitiveMode(primitive);
        if (mode < kPoints || mode > kTriangleFan) {
            throw GltfError(fmt::format("Primitive mode unsupported: {}", primitive.get("mode").toJson()));
        }
        // Modes 0 to 3 are skipped with a warning, not an error, and they are left out of the used
        // list. With primitives [lines, triangles, strip], the list is [1, 2].
        if (mode != kTriangles && mode != kTriangleStrip && mode != kTriangleFan) {
            mContext.warnOnce("points and lines primitives are not drawn");
            continue;
        }
        std::shared_ptr<render::BufferGeometry> geometry = loadPrimitiveGeometry(mContext, primitive);
        std::optional<size_t> materialIndex;
        if (!primitive.get("material").isUndefined()) {
            materialIndex = mContext.doc.index("materials", primitive.get("material"), "material");
        }
        auto material = loadMaterial(mContext, materialIndex, MaterialVariant::forGeometry(*geometry));
        std::shared_ptr<render::Mesh> mesh;
        if (mSkins.skinnedMeshes[index]) {
            auto skinned = std::make_shared<render::SkinnedMesh>(std::move(geometry), std::move(material));
            skinned->normalizeSkinWeights(); // malformed weights are common, as three notes
            mesh = skinned;
        } else {
            mesh = std::make_shared<render::Mesh>(std::move(geometry), std::move(material));
        }
        if (!mesh->geometry()->morphAttributes().empty()) updateMorphTargets(mContext, *mesh, def);
        const std::string meshName = def.get("name").isString() && !def.get("name").asString().empty()
                                         ? def.get("name").asString()
                                         : "mesh_" + std::to_string(index);
        // Each primitive asks for a unique name from the same base, so the primitives of one mesh
        // get distinct names.
        mesh->setName(mContext.createUniqueName(meshName));
        meshes.push_back(std::move(mesh));
        used.push_back(i);
    }
    std::shared_ptr<render::Node> result;
    // One drawn primitive gives the mesh itself, several give a group of them, and none gives a
    // null result, which is cached like the others.
    if (meshes.size() == 1) {
        result = meshes[0];
    } else if (!meshes.empty()) {
        auto group = std::make_shared<render::Group>();
        for (auto& mesh : meshes) group->add(mesh);
        result = group;
    }
    mMeshLoaded[index] = true;
    mMeshCache[index] = result;
    mMeshPrimitives[index] = used;
    primitivesOut = used;
    return result;
}

} // namespace korvanix::models::gltf
