/*
 * Copies node trees in two passes: cloneTree makes a node of the matching kind for each source
 * node through shallowCopy, copies its Object3D properties and records source-to-copy pairs in a
 * map; cloneNode then walks the finished copy to rebind skinned meshes to skeletons made of the
 * copied bones. The second pass runs after the whole tree exists, so bones are found whatever
 * their order relative to the mesh. cloneAsPoints reuses the first pass with every mesh made a
 * points node.
 */
#include "engine/render/scene/NodeClone.h"

#include "engine/render/scene/Bone.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/Points.h"
#include "engine/render/scene/SkinnedMesh.h"

#include <functional>
#include <unordered_map>

namespace korvanix::render {

void copyNodeProperties(Node& target, const Node& source) {
    target.setName(source.name());
    target.setUp(source.up());
    target.setPosition(source.position());
    // The rotation is set before the quaternion so setQuaternion recomputes the Euler angles in
    // the source's order; id and uuid are not copied, so the copy gets a new id and its own uuid
    // on first use.
    target.setRotation(source.rotation());
    target.setQuaternion(source.quaternion());
    target.setScale(source.scale());
    target.setMatrix(source.matrix());
    target.setMatrixWorld(source.matrixWorld());
    target.setMatrixAutoUpdate(source.matrixAutoUpdate());
    target.setMatrixWorldAutoUpdate(source.matrixWorldAutoUpdate());
    target.setMatrixWorldNeedsUpdate(source.matrixWorldNeedsUpdate());
    target.layers() = source.layers();
    target.setVisible(source.visible());
    target.setCastShadow(source.castShadow());
    target.setReceiveShadow(source.receiveShadow());
    target.setFrustumCulled(source.frustumCulled());
    target.setRenderOrder(source.renderOrder());
}

namespace {

std::shared_ptr<Node> shallowCopy(const Node& source, bool meshesAsPoints) {
    // Kinds are tested in this order; a node that is not a mesh, bone or group becomes a plain
    // Node.
    if (source.isMesh()) {
        const auto& mesh = static_cast<const Mesh&>(source);
        std::shared_ptr<Mesh> copy;
        if (source.isSkinnedMesh() && !meshesAsPoints) {
            const auto& skinned = static_cast<const SkinnedMesh&>(source);
            auto skinnedCopy = std::make_shared<SkinnedMesh>(mesh.geometry(), mesh.material());
            skinnedCopy->bindMode = skinned.bindMode;
            // Shares the source's skeleton until cloneNode binds it to the copied bones.
            if (skinned.skeleton()) skinnedCopy->bind(skinned.skeleton(), skinned.bindMatrix());
            copy = skinnedCopy;
        } else if (source.isPoints() || meshesAsPoints) {
            copy = std::make_shared<Points>(mesh.geometry(), mesh.material());
        } else {
            copy = std::make_shared<Mesh>(mesh.geometry(), mesh.material());
        }
        if (mesh.isMultiMaterial()) copy->setMaterials(mesh.materials());
        copy->customDepthMaterial = mesh.customDepthMaterial;
        copy->customDistanceMaterial = mesh.customDistanceMaterial;
        copy->morphTargetInfluences = mesh.morphTargetInfluences;
        copy->morphTargetDictionary = mesh.morphTargetDictionary;
        return copy;
    }
    if (source.isBone()) return std::make_shared<Bone>();
    if (source.isGroup()) return std::make_shared<Group>();
    return std::make_shared<Node>();
}

std::shared_ptr<Node> cloneTree(const Node& source, bool recursive, bool meshesAsPoints,
                                std::unordered_map<const Node*, Node*>& copies) {
    std::shared_ptr<Node> copy = shallowCopy(source, meshesAsPoints);
    copyNodeProperties(*copy, source);
    // Recorded before the children are cloned; cloneNode later looks bones up here.
    copies[&source] = copy.get();
    if (recursive) {
        // Each child is a fresh copy with no parent, so add links it in source order.
        for (const auto& child : source.children()) copy->add(cloneTree(*child, true, meshesAsPoints, copies));
    }
    return copy;
}

} // namespace

std::shared_ptr<Node> cloneNode(const Node& source, bool recursive) {
    std::unordered_map<const Node*, Node*> copies;
    std::shared_ptr<Node> copy = cloneTree(source, recursive, false, copies);
    // Skinned meshes move to skeletons of their own whose bones are the copies of the source's bones (three's
    // SkeletonUtils.clone), so that a copy animates independently; bones outside the copied tree stay shared.
    copy->traverse([&](Node& node) {
        if (!node.isSkinnedMesh()) return;
        auto& skinned = static_cast<SkinnedMesh&>(node);
        const std::shared_ptr<Skeleton> shared = skinned.skeleton();
        if (!shared) return;
        std::vector<std::shared_ptr<Node>> bones;
        for (const auto& bone : shared->bones()) {
            const auto it = bone ? copies.find(bone.get()) : copies.end();
            // A bone inside the copied tree is swapped for its copy, reached through
            // shared_from_this because copies are owned by shared_ptrs; a bone outside the tree,
            // or a null one, is kept.
            bones.push_back(it != copies.end() ? it->second->shared_from_this() : bone);
        }
        // The inverse bind matrices and bind matrix are reused, since the copied bones start at
        // the source's transforms.
        skinned.bind(std::make_shared<Skeleton>(std::move(bones), shared->boneInverses()), skinned.bindMatrix());
    });
    return copy;
}

std::shared_ptr<Node> cloneAsPoints(const Node& source) {
    std::unordered_map<const Node*, Node*> copies;
    // No rebinding pass follows, because points copies carry no skeleton.
    return cloneTree(source, true, true, copies);
}

} // namespace korvanix::render
