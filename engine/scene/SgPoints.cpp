/*
 * Builds and keeps a Points object's render copy of a linked Mesh item's model. create runs build
 * through recreateObject. build drops any earlier item, loads the link as a Points item, stores it
 * as the "pointsItem" resource and listens for its object updates. Both the first load and each
 * later update go through rebuild, which swaps the old copy in the container for a fresh points
 * clone. release undoes the load, the listener and the shown copy; it runs at the start of every
 * build and on destroy.
 */
#include "engine/scene/SgPoints.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/NodeClone.h"
#include "engine/scene/ModelSource.h"
#include "engine/scene/SceneServices.h"

namespace korvanix::scene {

Promise<void> SgPoints::create() {
    auto self = shared_from_this();
    auto creating = recreateObject([this]() { return build(); });
    co_await creating;
}

Promise<void> SgPoints::build() {
    auto self = shared_from_this();
    std::weak_ptr<SgItem> weak = self;
    // Clearing first means a re-creation never leaves an earlier item's listener or shown copy
    // behind.
    release();
    applyTransformField();
    PreparedItemPtr linked = getLinkedItem("Mesh");
    if (!linked) co_return;
    if (linked->type == "Mesh Collection") {
        mServices->logOnce("kind:MeshCollection",
                           "Mesh objects showing a Mesh Collection entry are not shown: this build has no Mesh "
                           "Collection items");
        co_return;
    }
    if (linked->type != "Mesh") {
        logError("Invalid item type for points: {}", linked->type);
        co_return;
    }
    ItemLoadingService* loading = mServices->loading();
    if (!loading) co_return;
    std::shared_ptr<Item> item;
    try {
        auto loadingItem = loading->loadAs(referenceId(), linked, {"Points"}, Value::object());
        item = co_await loadingItem;
    } catch (const std::exception& e) {
        logError("Error loading the points of {}: {}", getDisplayName(), e.what());
        co_return;
    }
    // The await can end after the object was disposed; the loaded item is then handed back to the
    // loading service instead of being shown.
    if (weak.expired() || mDisposed || !item) {
        if (item && !weak.expired()) loading->unload(referenceId(), item);
        co_return;
    }
    setItemResource("pointsItem", item);
    mPointsItem = item;
    // The listener is registered with this as its owner, so release can drop it with
    // offAllByOwner; it holds only a weak pointer.
    item->on(
        events::ItemObjectUpdated,
        [weak] {
            if (auto alive = std::static_pointer_cast<SgPoints>(weak.lock())) alive->rebuild();
        },
        this);
    rebuild();
}

void SgPoints::release() {
    if (mPoints && mContainer) mContainer->remove(mPoints.get());
    mPoints.reset();
    mObject.reset();
    if (mPointsItem) mPointsItem->offAllByOwner(this);
    mPointsItem.reset();
    freeResource("pointsItem");
}

void SgPoints::rebuild() {
    // A disposed object must not show a copy again, and without a container there is nowhere to
    // show one.
    if (mDisposed || !mContainer) return;
    if (mPoints) mContainer->remove(mPoints.get());
    mPoints.reset();
    mObject.reset();
    auto* source = dynamic_cast<ModelSource*>(mPointsItem.get());
    std::shared_ptr<render::Node> model = source ? source->modelObject() : nullptr;
    if (!model) return;
    // The item is normally a Points item whose tree is points already; an instance of the same file loaded as a
    // Mesh item elsewhere shows its meshes as points here.
    mPoints = render::cloneAsPoints(*model);
    mContainer->add(mPoints);
    mObject = mPoints;
    // The fresh copy carries none of the object's layer or shadow settings, so they are applied to
    // it again.
    setLayers(getFieldValue("Layers", Value(Array{Value(0)})));
    applyShadowFlags();
}

bool SgPoints::updateEvent(const std::string& field, const Value& value, const std::string& type,
                           const Value& oldValue) {
    if (SgItem::updateEvent(field, value, type, oldValue)) return true;
    if (field == "Mesh") {
        // A cleared Mesh link also clears MeshCollectionEntry before the object is rebuilt.
        if (value.isNullish() || (value.isString() && value.asString().empty())) {
            setFieldValue("MeshCollectionEntry", "");
        }
        auto recreating = recreate();
        (void)recreating;
        return true;
    }
    return false;
}

void SgPoints::destroy(bool withChildren, bool recreating) {
    release();
    SgItem::destroy(withChildren, recreating);
}

std::vector<ItemChild> SgPoints::enumerateItemChildren() const {
    // Before the load finishes, the linked item's id is listed, so the link is reported either
    // way.
    if (mPointsItem) return {mPointsItem};
    if (PreparedItemPtr linked = getLinkedItem("Mesh")) return {linked->id};
    return {};
}

render::Box3 SgPoints::ownBoundingBox() const {
    render::Box3 box;
    if (!mPoints) return box;
    // World matrices of parents and children are refreshed so each mesh's box lands in world
    // space; meshes with no geometry or an empty box add nothing, and with no copy the box stays
    // empty.
    mPoints->updateWorldMatrix(true, true);
    mPoints->traverse([&](render::Node& node) {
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
