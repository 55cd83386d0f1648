/*
 * Turns glTF skins into skeletons in two passes. markSkins runs before any node object exists and
 * records, by node and mesh index, which nodes are joints and which meshes a skinned node uses, so
 * that the node builder can make bones and skinned meshes. bindSkins runs after the node objects
 * are built and binds each skinned node's meshes to the skeleton of its skin. Skeletons are built
 * on first use per skin index and kept in a map, so every node that shares a skin binds to the
 * same skeleton object.
 */
#include "engine/models/gltf/GltfSkins.h"

#include "engine/models/gltf/GltfAccessors.h"
#include "engine/models/gltf/GltfNodes.h"
#include "engine/render/scene/SkinnedMesh.h"

#include <fmt/format.h>

#include <map>

namespace korvanix::models::gltf {

GltfSkinMarks markSkins(const GltfDocument& doc) {
    GltfSkinMarks marks;
    marks.boneNodes.assign(doc.count("nodes"), false);
    marks.skinnedMeshes.assign(doc.count("meshes"), false);
    for (size_t s = 0; s < doc.count("skins"); ++s) {
        const Value& joints = doc.item("skins", s, "skin").get("joints");
        if (!joints.isArray()) continue;
        // A joint listed by several skins just sets the same flag again; doc.index turns the joint
        // entry into a node index.
        for (const Value& joint : joints.asArray()) marks.boneNodes[doc.index("nodes", joint, "joint")] = true;
    }
    for (size_t n = 0; n < doc.count("nodes"); ++n) {
        const Value& node = doc.item("nodes", n, "node");
        // Only a node with both a skin and a mesh marks that mesh, and the flag is per mesh, so a
        // mesh shared with unskinned nodes is still marked for all its uses.
        if (!node.get("skin").isUndefined() && !node.get("mesh").isUndefined())
            marks.skinnedMeshes[doc.index("meshes", node.get("mesh"), "mesh")] = true;
    }
    return marks;
}

namespace {

std::shared_ptr<render::Skeleton> loadSkin(GltfContext& context, const GltfNodeObjects& objects, size_t index) {
    const Value& def = context.doc.item("skins", index, "skin");
    const Value& joints = def.get("joints");
    // Missing or empty joints throw rather than make a skeleton with no bones.
    if (!joints.isArray() || joints.size() == 0) throw GltfError(fmt::format("skin {} has no joints", index));
    if (joints.size() > kMaxJoints)
        throw GltfError(fmt::format("skin {} has {} joints; a bone texture holds at most {}", index, joints.size(),
                                    kMaxJoints));
    std::vector<float> inverses;
    if (!def.get("inverseBindMatrices").isUndefined()) {
        AccessorValues values = readAccessor(context, def.get("inverseBindMatrices"));
        // Each matrix is 16 floats; more matrices than joints are accepted, fewer throw. For
        // example, 3 joints need a count of at least 3, which is 48 floats.
        if (values.itemSize != 16 || values.count < joints.size())
            throw GltfError(fmt::format("skin {} has {} inverse bind matrices for {} joints", index, values.count,
                                        joints.size()));
        inverses = std::move(values.array);
    }
    std::vector<std::shared_ptr<render::Node>> bones;
    std::vector<render::Mat4> boneInverses;
    for (size_t i = 0; i < joints.size(); ++i) {
        const size_t node = context.doc.index("nodes", joints.at(i), "joint");
        const std::shared_ptr<render::Node>& joint = objects.nodes[node];
        // A joint that no scene reached has a null object; bones and boneInverses both drop that
        // entry together, so the two lists stay paired.
        if (!joint) {
            context.warnOnce(fmt::format("THREE.GLTFLoader: Joint \"{}\" could not be found.", node));
            continue;
        }
        bones.push_back(joint);
        render::Mat4 m(1.0);
        // Matrix i reads floats i*16 to i*16+15 and fills column k/4, row k%4 (column-major), so k
        // = 5 lands in column 1, row 1. Without inverse bind matrices each bone keeps the
        // identity.
        if (!inverses.empty())
            for (int k = 0; k < 16; ++k) m[k / 4][k % 4] = inverses[i * 16 + size_t(k)];
        boneInverses.push_back(m);
    }
    return std::make_shared<render::Skeleton>(std::move(bones), std::move(boneInverses));
}

} // namespace

void bindSkins(GltfContext& context, const GltfNodeObjects& objects) {
    std::map<size_t, std::shared_ptr<render::Skeleton>> skeletons;
    for (size_t n = 0; n < objects.nodes.size(); ++n) {
        if (!objects.nodes[n]) continue;
        const Value& def = context.doc.item("nodes", n, "node");
        if (def.get("skin").isUndefined()) continue;
        const size_t skin = context.doc.index("skins", def.get("skin"), "skin");
        // operator[] inserts an empty pointer for a skin seen for the first time, and the next
        // line fills it; later nodes with the same skin find it filled.
        std::shared_ptr<render::Skeleton>& skeleton = skeletons[skin];
        if (!skeleton) skeleton = loadSkin(context, objects, skin);
        for (const auto& mesh : objects.nodeMeshes[n]) {
            // Only meshes that were made as skinned meshes, following markSkins' flags, are bound;
            // each is given the identity as its bind matrix.
            if (mesh->isSkinnedMesh())
                static_cast<render::SkinnedMesh&>(*mesh).bind(skeleton, render::Mat4(1.0));
        }
    }
}

} // namespace korvanix::models::gltf
