/*
 * Holds a prefab's scene and scene graph, the Script items its links name, and a bus follower that
 * turns updates of its own scene into item-level events. create() replaces any previous scene and
 * graph. load() first reconciles the scripts, then builds the graph's elements, optionally
 * registers the graph in the main collection, and marks the item Finished. destroy() unloads every
 * script record that holds an item before it tears down the graph.
 */
#include "engine/scene/PrefabItem.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgRoot.h"

#include <set>

namespace korvanix::scene {

PrefabItem::PrefabItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode), mServices(&sceneServicesOf(engine)) {}

// The loading manager destroys items properly (destroy()); an item dropped without it (the manager itself going
// away) must not call back into the manager, so only the bus subscription is undone here.
PrefabItem::~PrefabItem() {
    if (mSceneUpdated) eventBus().off(events::SceneUpdated, mSceneUpdated);
}

std::shared_ptr<Block> PrefabItem::getRootBlock() const {
    auto field = getField("Scenegraph");
    return field ? field->rootBlock() : nullptr;
}

void PrefabItem::createSceneGraph(const std::string& sceneName) {
    mScene = std::make_shared<ExtendedScene>(sceneName);
    mSceneGraph = std::make_shared<SceneGraph>(*mServices);
    mSceneGraph->createFromSceneItem(shared_from_this(), mScene, getRootBlock());
    // Captures a weak self and the bare scene pointer, which is used only to compare identity, so
    // the listener neither keeps the item alive nor reads the scene.
    std::weak_ptr<Item> weak = weak_from_this();
    const render::Node* scene = mScene.get();
    mSceneUpdated = eventBus().on(events::SceneUpdated, makeListener([weak, scene](const EventArgs& args) {
        auto self = weak.lock();
        if (!self || args.empty()) return;
        const auto* updated = std::any_cast<std::shared_ptr<render::Node>>(&args[0]);
        // Only updates whose first argument is this item's scene are re-emitted; other updates and
        // malformed args are ignored.
        if (!updated || updated->get() != scene) return;
        self->emitSync(events::ItemObjectUpdated, EventArgs{std::any(self)});
        eventBus().emitSync(events::ItemContentUpdated, EventArgs{std::any(self)});
    }));
}

void PrefabItem::releaseSceneGraph() {
    if (mSceneUpdated) eventBus().off(events::SceneUpdated, mSceneUpdated);
    mSceneUpdated.reset();
    if (mSceneGraph) {
        // The graph leaves its collection before it is destroyed.
        if (auto* collection = mSceneGraph->collection()) collection->remove(mSceneGraph);
        mSceneGraph->destroy();
    }
    mSceneGraph.reset();
    mScene.reset();
}

Promise<void> PrefabItem::create(const Value&) {
    // A repeated create() first drops the old scene, graph and follower.
    releaseSceneGraph();
    setState(ItemState::Created);
    createSceneGraph("Prefab: '" + getName() + "'");
    return Promise<void>::resolved();
}

Promise<void> PrefabItem::buildSceneGraph(const Value& options) {
    auto self = shared_from_this();
    std::shared_ptr<SceneGraph> graph = mSceneGraph;
    // The graph is copied up front. If the graph is swapped while its elements build, the check
    // after the await sees a different pointer and does not add the stale graph.
    if (!graph) co_return;
    auto building = graph->createElements();
    co_await building;
    if (options.get("addToEngine").truthy() && mSceneGraph == graph) {
        mServices->mainCollection().add(graph, self);
    }
}

Promise<void> PrefabItem::load(const Value& options) {
    auto self = shared_from_this();
    loadingManagerProgress(LoadingState::IMPORTING);
    // Scripts are in place before the graph builds its objects.
    auto scripts = refreshScripts();
    co_await scripts;
    auto building = buildSceneGraph(options);
    co_await building;
    loadingManagerProgress(LoadingState::DONE);
    setState(ItemState::Finished);
}

Promise<void> PrefabItem::refreshScripts() {
    auto self = shared_from_this();
    ItemLoadingService* loading = mServices->loading();
    std::set<std::string> linked;
    std::vector<PreparedItemPtr> wanted;
    for (const auto& link : item()->links) {
        auto target = link.item.lock();
        // Only links to Script items count, each id once; the set also serves as the list of ids
        // still wanted.
        if (!target || target->type != "Script" || !linked.insert(target->id).second) continue;
        wanted.push_back(target);
    }
    for (auto it = mScripts.begin(); it != mScripts.end();) {
        // A record that is no longer linked is removed from the script service and unloaded, if it
        // holds an item, before it is erased.
        if (linked.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second.item && mServices->scripts.removeScript) mServices->scripts.removeScript(getId(), it->second.item);
        if (loading && it->second.item) loading->unload(getId(), it->second.item);
        it = mScripts.erase(it);
    }
    if (wanted.empty() || !loading) co_return;
    // Without a registered Script type, the existing records stay and nothing new loads; the
    // message is logged once.
    if (!ItemTypeRegistry::instance().find("Script")) {
        mServices->logOnce("kind:Script", "Script attachments are kept but not run: this build has no Script items");
        co_return;
    }
    for (const auto& target : wanted) {
        if (mScripts.count(target->id)) continue;
        // The record is stored with no item before the await, so an overlapping refresh skips this
        // id instead of loading it twice.
        mScripts[target->id] = ScriptRecord{target->id, target, nullptr};
        try {
            auto loadingScript = loading->loadAs(getId(), target, {"Script"}, Value::object({{"waitUntilFinished", true}}));
            std::shared_ptr<Item> script = co_await loadingScript;
            // The record is looked up again after the await because it may have been erased
            // meanwhile. A failed load leaves the record with a null item.
            if (auto it = mScripts.find(target->id); it != mScripts.end() && script) {
                it->second.item = script;
                if (mServices->scripts.addScript) mServices->scripts.addScript(getId(), script);
            }
        } catch (const std::exception& e) {
            logError("Error loading script {}: {}", target->id, e.what());
        }
    }
}

void PrefabItem::destroy() {
    if (ItemLoadingService* loading = mServices->loading()) {
        for (auto& [id, record] : mScripts) {
            if (!record.item) continue;
            if (mServices->scripts.removeScript) mServices->scripts.removeScript(getId(), record.item);
            loading->unload(getId(), record.item);
        }
    }
    mScripts.clear();
    releaseSceneGraph();
    setState(ItemState::Destroyed);
}

std::vector<ItemChild> PrefabItem::enumerateChildren() const {
    std::vector<ItemChild> out;
    for (const auto& [id, record] : mScripts) {
        // Records that are still loading or that failed have no item and are not reported.
        if (record.item) out.emplace_back(record.item);
    }
    if (mSceneGraph && mSceneGraph->root()) {
        auto children = mSceneGraph->root()->enumerateItemChildren();
        out.insert(out.end(), children.begin(), children.end());
    }
    return out;
}

} // namespace korvanix::scene
