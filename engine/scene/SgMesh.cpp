/*
 * Shows the model of a linked Mesh item inside a Mesh object. create() runs build through
 * recreateObject; build asks the loading service for the item, subscribes to the item's events and
 * field updates, then calls rebuildClone. rebuildClone replaces the container → transformable →
 * pivot → clone chain, re-applying pivot, default transform, animations, layers and shadow flags
 * on the new chain. The event callbacks hold only weak references and re-enter through
 * rebuildClone, offsetPivot, applyDefaultTransform and applyPivot. releaseMeshItem undoes
 * everything build attached, and both build and destroy call it first.
 */
#include "engine/scene/SgMesh.h"

#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/NodeClone.h"
#include "engine/scene/SceneServices.h"

namespace korvanix::scene {

Promise<void> SgMesh::create() {
    auto self = shared_from_this();
    // The build runs inside recreateObject, so an object rebuilt through recreate() goes through
    // the same path.
    auto creating = recreateObject([this]() { return build(); });
    co_await creating;
}

Promise<void> SgMesh::build() {
    // The strong reference keeps the object alive across the co_await. The weak one lets later
    // checks and callbacks see whether the object is still around.
    auto self = shared_from_this();
    std::weak_ptr<SgItem> weak = self;
    // Drops the previous item, its listeners and its node chain before any early return, so a
    // relinked object never keeps the old model.
    releaseMeshItem();
    applyTransformField();
    PreparedItemPtr linked = getLinkedItem("Mesh");
    // An empty Mesh link leaves the object with no render object.
    if (!linked) co_return;
    if (linked->type == "Mesh Collection") {
        // Logged under a fixed key, so the message appears once however many objects hit it.
        mServices->logOnce("kind:MeshCollection",
                           "Mesh objects showing a Mesh Collection entry are not shown: this build has no Mesh "
                           "Collection items");
        co_return;
    }
    if (linked->type != "Mesh") {
        logError("Invalid item type for meshes: {}", linked->type);
        co_return;
    }
    ItemLoadingService* loading = mServices->loading();
    if (!loading) co_return;
    std::shared_ptr<Item> item;
    try {
        auto loadingItem = loading->loadAs(referenceId(), linked, {"Mesh"}, Value::object());
        // A load failure is logged with the object's display name and the object stays empty.
        item = co_await loadingItem;
    } catch (const std::exception& e) {
        logError("Error loading the mesh of {}: {}", getDisplayName(), e.what());
        co_return;
    }
    // Disposal or release during the load is checked here. If the object still exists but was
    // disposed, the loaded item is unloaded under its reference id. If the object itself is gone,
    // nothing is unloaded.
    if (weak.expired() || mDisposed || !item) {
        if (item && !weak.expired()) loading->unload(referenceId(), item);
        co_return;
    }
    // Registered as a resource so releaseMeshItem can free it by the same name.
    setItemResource("meshItem", item);
    mMeshItem = item;
    // Both item events are registered with this object as owner, which lets releaseMeshItem remove
    // them in one offAllByOwner call.
    item->on(
        events::ItemObjectUpdated,
        [weak] {
            if (auto alive = std::static_pointer_cast<SgMesh>(weak.lock())) alive->rebuildClone();
        },
        this);
    item->on(
        events::ItemOffsetPivot,
        [weak](const std::any& offset) {
            auto alive = std::static_pointer_cast<SgMesh>(weak.lock());
            if (!alive) return;
            // Offsets carried in any other type are ignored.
            if (const auto* v = std::any_cast<render::Vec3>(&offset)) alive->offsetPivot(*v);
        },
        this);
    // The listener id is kept for removeUpdateListener. DefaultTransform and Pivot edits on the
    // item are applied in place without a rebuild.
    mItemFieldListener = mServices->items().addUpdateListener(
        item->getId(), [weak](const std::string& field, const Value&, const std::string&, const Value&) {
            auto alive = std::static_pointer_cast<SgMesh>(weak.lock());
            if (!alive) return;
            if (field == "DefaultTransform") alive->applyDefaultTransform();
            if (field == "Pivot") alive->applyPivot();
        });
    rebuildClone();
}

void SgMesh::releaseMeshItem() {
    // The transformable is detached from the container before its references are cleared, so no
    // stale chain stays in the scene.
    if (mTransformable && mContainer) mContainer->remove(mTransformable.get());
    mTransformable.reset();
    mPivot.reset();
    mClonedMesh.reset();
    mObject.reset();
    if (!mItemFieldListener.empty()) {
        mServices->items().removeUpdateListener(mItemFieldListener);
        mItemFieldListener.clear();
    }
    if (mMeshItem) mMeshItem->offAllByOwner(this);
    mMeshItem.reset();
    freeResource("meshItem");
}

void SgMesh::rebuildClone() {
    // A disposed object or one with no container keeps no chain.
    if (mDisposed || !mContainer) return;
    if (mTransformable) mContainer->remove(mTransformable.get());
    mTransformable.reset();
    mPivot.reset();
    mClonedMesh.reset();
    mObject.reset();
    // Items that are not a ModelSource, or whose model is not loaded yet, leave the object empty
    // until the next ItemObjectUpdated event.
    auto* source = dynamic_cast<ModelSource*>(mMeshItem.get());
    std::shared_ptr<render::Node> model = source ? source->modelObject() : nullptr;
    if (!model) return;
    // An item with an empty name gives node names such as "Cloned: <unnamed>".
    const std::string name = mMeshItem->getName().empty() ? std::string("<unnamed>") : mMeshItem->getName();
    mClonedMesh = render::cloneNode(*model);
    mClonedMesh->setName("Cloned: " + name);
    mPivot = std::make_shared<render::Group>();
    mPivot->setName("Pivot: " + name);
    mTransformable = std::make_shared<render::Group>();
    mTransformable->setName("Transformable: " + name);
    mPivot->add(mClonedMesh);
    mTransformable->add(mPivot);
    mContainer->add(mTransformable);
    // The transformable becomes the render object, so the layer and shadow flags below reach the
    // new chain.
    mObject = mTransformable;
    applyPivot();
    applyDefaultTransform();
    setUpAnimations();
    setLayers(getFieldValue("Layers", Value(Array{Value(0)})));
    applyShadowFlags();
}

std::optional<render::Vec3> SgMesh::getPivot() const {
    const std::string mode = getFieldValue("OriginMode", Value("Pivot")).stringOr("Pivot");
    // An unset OriginMode counts as "Pivot". In that mode, an object with no loaded item has no
    // offset.
    if (mode == "Pivot") {
        if (!mMeshItem) return std::nullopt;
        return readVector3(mMeshItem->getFieldValue("Pivot"));
    }
    if (mode == "Center") {
        auto* source = dynamic_cast<ModelSource*>(mMeshItem.get());
        // In "Center" mode the offset comes from the model source, and a non-model item gives
        // none.
        return source ? source->centerPivot() : std::nullopt;
    }
    if (mode == "Custom") return readVector3(getFieldValue("CustomPivot"));
    logWarn("Unknown origin mode: {}", mode);
    return std::nullopt;
}

void SgMesh::applyPivot() {
    if (!mPivot) return;
    // When no offset is available, the pivot node keeps its current position.
    if (const std::optional<render::Vec3> pivot = getPivot()) mPivot->setPosition(*pivot);
}

void SgMesh::applyDefaultTransform() {
    if (!mTransformable || !mMeshItem) return;
    // The item's DefaultTransform supplies position, rotation and scale of the transformable node.
    const TransformRecord t = readTransform(mMeshItem->getFieldValue("DefaultTransform"));
    mTransformable->setPosition(t.position);
    mTransformable->setQuaternion(t.rotation);
    mTransformable->setScale(t.scale);
}

void SgMesh::setPivotPosition(const render::Vec3& position) {
    const std::string mode = getFieldValue("OriginMode", Value("Pivot")).stringOr("Pivot");
    Value vector = Value::object({{"x", position.x}, {"y", position.y}, {"z", position.z}});
    // In "Pivot" mode the item's field is written, and the item's update listener then moves the
    // pivot. In "Center" mode nothing is written.
    if (mode == "Pivot" && mMeshItem) {
        mMeshItem->setFieldValue("Pivot", std::move(vector));
    } else if (mode == "Custom") {
        setFieldValue("CustomPivot", std::move(vector));
    }
}

void SgMesh::offsetPivot(const render::Vec3& offset) {
    // Only "Pivot" mode follows the item's pivot moves. The other modes keep their offset.
    if (!mTransformable || getFieldValue("OriginMode", Value("Pivot")).stringOr("Pivot") != "Pivot") return;
    // The offset is scaled by the world scale, then rotated by the world rotation. With offset
    // (1,0,0), world scale 2 and no rotation, the container moves by -2 along x.
    const render::Vec3 scaled = offset * mTransformable->getWorldScale();
    const render::Vec3 rotated = mTransformable->getWorldQuaternion() * scaled;
    mContainer->setPosition(mContainer->position() - rotated);
    mContainer->updateMatrix();
    // Writes the moved container back to the object's Transform field.
    updateBlockTransform();
}

Vec3 SgMesh::getTransformableWorldPosition() const {
    // Before a model exists, the object's own world position stands in.
    return mTransformable ? mTransformable->getWorldPosition() : getWorldPosition();
}

void SgMesh::setUpAnimations() {
    auto* source = dynamic_cast<ModelSource*>(mMeshItem.get());
    // The animation controller is created once per object and survives rebuilds. Without a current
    // event loop, no animations are set up.
    if (!mAnimations) {
        // Blends run on the main loop's clock (virtual in tests and headless runs).
        EventLoop* loop = EventLoop::current();
        if (loop == nullptr) return;
        mAnimations = std::make_unique<MeshAnimations>(loop->clock());
        mAnimations->writeField = [this](const Value& value) {
            // An object with no Animations field gets no writes.
            if (!getField("Animations")) return;
            // The flag stays set during the write, so updateEvent does not feed the object's own
            // write back into the actions.
            mWritingAnimations = true;
            setFieldValue("Animations", value);
            mWritingAnimations = false;
        };
    }
    // A model still loading has no clips yet: the stored field waits for the model (the item announces it)
    // instead of being emptied.
    if (mMeshItem && !mMeshItem->isReadyForUse()) {
        mAnimations->detach();
        return;
    }
    std::vector<std::shared_ptr<render::AnimationClip>> clips;
    if (source != nullptr) clips = source->animations();
    // The new clone, the model's clips and the stored field are handed over together, so saved
    // settings are applied to the fresh clone.
    mAnimations->setUp(mClonedMesh, clips, getFieldValue("Animations"));
}

void SgMesh::animate(double seconds) {
    if (mAnimations) mAnimations->animate(seconds);
}

void SgMesh::stop() {
    // The base stop runs first, then the clips rewind.
    SgItem::stop();
    if (mAnimations) mAnimations->stop();
}

bool SgMesh::updateEvent(const std::string& field, const Value& value, const std::string& type,
                         const Value& oldValue) {
    if (SgItem::updateEvent(field, value, type, oldValue)) return true;
    if (field == "Mesh") {
        // Clearing the Mesh link, by null or an empty string, also clears MeshCollectionEntry
        // before the rebuild.
        if (value.isNullish() || (value.isString() && value.asString().empty())) {
            setFieldValue("MeshCollectionEntry", "");
        }
        auto recreating = recreate();
        (void)recreating;
        return true;
    }
    if (field == "Animations") {
        // Outside programmatic writes, a user edit of Animations is applied to the running
        // actions.
        if (!mWritingAnimations && mAnimations) mAnimations->applyField(value);
        return true;
    }
    if (field == "OriginMode" || field == "CustomPivot") {
        // Changing the origin mode or custom pivot rebuilds the whole chain, not only the pivot
        // node.
        rebuildClone();
        return true;
    }
    return false;
}

void SgMesh::destroy(bool withChildren, bool recreating) {
    releaseMeshItem();
    SgItem::destroy(withChildren, recreating);
}

std::vector<ItemChild> SgMesh::enumerateItemChildren() const {
    // Reports the loaded item, or the linked item's id while loading. An unlinked object has no
    // children.
    if (mMeshItem) return {mMeshItem};
    if (PreparedItemPtr linked = getLinkedItem("Mesh")) return {linked->id};
    return {};
}

// Unions the world-space bounding boxes of each mesh under the clone. Meshes with no geometry or
// an empty box are skipped, and no clone gives an empty box.
render::Box3 SgMesh::ownBoundingBox() const {
    render::Box3 box;
    if (!mClonedMesh) return box;
    // World matrices are refreshed up and down the tree before each node's matrixWorld is read.
    mClonedMesh->updateWorldMatrix(true, true);
    mClonedMesh->traverse([&](render::Node& node) {
        if (!node.isMesh()) return;
        const auto& geometry = static_cast<render::Mesh&>(node).geometry();
        if (!geometry) return;
        render::Box3 local = geometry->boundingBox();
        if (local.isEmpty()) return;
        local.applyMatrix4(node.matrixWorld());
        box.unionWith(local);
    });
    return box;
}

} // namespace korvanix::scene
