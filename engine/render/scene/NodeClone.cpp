#include "engine/render/scene/NodeClone.h"

#include "engine/render/scene/Mesh.h"

namespace korvanix::render {

void copyNodeProperties(Node& target, const Node& source) {
    target.setName(source.name());
    target.setUp(source.up());
    target.setPosition(source.position());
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

std::shared_ptr<Node> shallowCopy(const Node& source) {
    if (source.isMesh()) {
        const auto& mesh = static_cast<const Mesh&>(source);
        auto copy = std::make_shared<Mesh>(mesh.geometry(), mesh.material());
        if (mesh.isMultiMaterial()) copy->setMaterials(mesh.materials());
        copy->customDepthMaterial = mesh.customDepthMaterial;
        copy->customDistanceMaterial = mesh.customDistanceMaterial;
        return copy;
    }
    if (source.isGroup()) return std::make_shared<Group>();
    return std::make_shared<Node>();
}

} // namespace

std::shared_ptr<Node> cloneNode(const Node& source, bool recursive) {
    std::shared_ptr<Node> copy = shallowCopy(source);
    copyNodeProperties(*copy, source);
    if (recursive) {
        for (const auto& child : source.children()) copy->add(cloneNode(*child, true));
    }
    return copy;
}

} // namespace korvanix::render
