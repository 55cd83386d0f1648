/*
 * Loads the Prefab link as a private Scene or Prefab item and hosts its graph inside this object.
 * build releases any earlier copy, loads a fresh instance with "recreate" set, keeps it in mLoaded
 * and subscribes to its object updates. adoptLoadedScene swaps the copy's scene node into the
 * container and links the copy's root back to this object. getChildren and getHostedRoot reach
 * into that graph, and releaseLoaded unsubscribes and hands the copy back to the loading service.
 */
#include "engine/scene/SgPrefab.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/scene/PrefabItem.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgRoot.h"

namespace korvanix::scene {

Promise<void> SgPrefab::create() {
    return recreateObject([this] { return build(); });
}

Promise<void> SgPrefab::build() {
    auto self = shared_from_this();
    releaseLoaded();
    applyTransformField();
    PreparedItemPtr linked = getLinkedItem("Prefab");
    ItemLoadingService* loading = mServices->loading();
    if (!linked || !loading) co_return;
    // A private instance: every placement builds its own graph.
    auto loadingPrefab = loading->loadAs(referenceId(), linked, {"Scene", "Prefab"}, Value::object({{"recreate", true}}));
    std::shared_ptr<Item> item = co_await loadingPrefab;
    // Disposed during the load: the copy is returned and never shown.
    if (mDisposed) {
        if (item) loading->unload(referenceId(), item);
        co_return;
    }
    auto prefab = std::dynamic_pointer_cast<PrefabItem>(item);
    if (!prefab) {
        // An item of another kind is returned before the error is thrown, so it does not stay
        // loaded.
        if (item) loading->unload(referenceId(), item);
        throw std::runtime_error("Prefab link " + linked->id + " did not load as a scene or prefab");
    }
    mLoaded = prefab;
    std::weak_ptr<SgItem> weak = self;
    // After each update of the copy its scene may be a new node, so it is adopted again and shadow
    // flags and layers are reapplied to it.
    mObjectUpdated = prefab->on(events::ItemObjectUpdated, makeListener([weak] {
        auto node = std::static_pointer_cast<SgPrefab>(weak.lock());
        if (!node || node->mDisposed) return;
        node->adoptLoadedScene();
        node->applyShadowFlags();
        node->setLayers(node->getFieldValue("Layers", Value(Array{Value(0)})));
    }));
    adoptLoadedScene();
}

void SgPrefab::adoptLoadedScene() {
    if (!mLoaded) return;
    auto graph = mLoaded->getSceneGraph();
    if (!graph) return;
    std::shared_ptr<render::Node> scene = graph->scene();
    // Only a different scene node is swapped; until the object reaches Created the new node is
    // only kept in mObject and not added.
    if (mObject != scene) {
        if (mObject) mContainer->remove(mObject.get());
        mObject = scene;
        if (mState == SgItemState::Created && mObject) mContainer->add(mObject);
    }
    // Linking the root to this object puts the placement into the hosted graph's parent chain.
    if (graph->root()) graph->root()->setHostLink(shared_from_this());
}

bool SgPrefab::updateEvent(const std::string& field, const Value& value, const std::string& type,
                           const Value& oldValue) {
    if (SgItem::updateEvent(field, value, type, oldValue)) return true;
    if (field == "Prefab") {
        Promise<void> recreating = recreate();
        (void)recreating;
        return true;
    }
    return false;
}

void SgPrefab::releaseLoaded() {
    if (!mLoaded) return;
    if (mObjectUpdated) mLoaded->off(events::ItemObjectUpdated, mObjectUpdated);
    mObjectUpdated.reset();
    // mLoaded is already null when unload runs.
    auto loaded = std::move(mLoaded);
    mLoaded.reset();
    if (ItemLoadingService* loading = mServices->loading()) loading->unload(referenceId(), loaded);
}

void SgPrefab::destroy(bool withChildren, bool recreating) {
    // Base teardown runs first, then the copy is unsubscribed and returned.
    SgItem::destroy(withChildren, recreating);
    releaseLoaded();
}

std::vector<std::shared_ptr<SgItem>> SgPrefab::getChildren() const {
    std::vector<std::shared_ptr<SgItem>> out;
    if (auto root = getHostedRoot()) out = root->ownChildren();
    // Hosted children come first, then the placement's own children.
    out.insert(out.end(), mChildren.begin(), mChildren.end());
    return out;
}

std::shared_ptr<SgItem> SgPrefab::getHostedRoot() const {
    if (!mLoaded) return nullptr;
    auto graph = mLoaded->getSceneGraph();
    return graph ? std::static_pointer_cast<SgItem>(graph->root()) : nullptr;
}

std::shared_ptr<Item> SgPrefab::getItem() const { return mLoaded; }

std::vector<ItemChild> SgPrefab::enumerateItemChildren() const {
    if (!mLoaded) return {};
    return {ItemChild(std::static_pointer_cast<Item>(mLoaded))};
}

} // namespace korvanix::scene
