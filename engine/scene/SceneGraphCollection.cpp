/*
 * Keeps several scene graphs side by side under one root scene. Each graph gets an Entry whose
 * render Group container wraps the graph's scene. Enabling a graph parents its container to the
 * root scene, disabling detaches it, and a transform moves the container. Primary and edited
 * graphs are weak references; when their graph leaves, each falls back to the first remaining
 * entry. A collection-wide play state is forwarded to every graph, and a graph added while running
 * is started to match; lookups ask each graph in entry order.
 */
#include "engine/scene/SceneGraphCollection.h"

#include "engine/core/Logger.h"
#include "engine/scene/SgItem.h"
#include "engine/scene/SgRoot.h"

#include <algorithm>

namespace korvanix::scene {

SceneGraphCollection::SceneGraphCollection(SceneServices& services)
    : mServices(services), mRootScene(std::make_shared<ExtendedScene>("RootScene")) {
    mRootScene->background = Vec3(0.0);
}

// Only graphs still pointing at this collection are detached, so a graph that has since joined
// another collection keeps that link and none is left holding a dangling pointer.
SceneGraphCollection::~SceneGraphCollection() {
    for (auto& e : mEntries) {
        if (e.sceneGraph && e.sceneGraph->collection() == this) e.sceneGraph->setCollection(nullptr);
    }
}

// Matches by object identity, not by id; the returned pointer points into mEntries and is
// invalidated by any push_back or erase there.
SceneGraphCollection::Entry* SceneGraphCollection::findEntry(const SceneGraph& graph) {
    for (auto& e : mEntries) {
        if (e.sceneGraph.get() == &graph) return &e;
    }
    return nullptr;
}

// Reuses the non-const search, which does not modify anything.
const SceneGraphCollection::Entry* SceneGraphCollection::findEntry(const SceneGraph& graph) const {
    return const_cast<SceneGraphCollection*>(this)->findEntry(graph);
}

bool SceneGraphCollection::contains(const SceneGraph& graph) const { return findEntry(graph) != nullptr; }

// Calling this again for a graph already present creates no second entry; it just reapplies the
// collection link, enabled state and optional transform. A null graph is ignored.
void SceneGraphCollection::add(const std::shared_ptr<SceneGraph>& graph, const std::shared_ptr<Item>& sceneItem,
                               bool enabled, std::optional<TransformRecord> transform) {
    if (!graph) return;
    Entry* entry = findEntry(*graph);
    bool joining = false;
    if (!entry) {
        Entry e;
        e.sceneGraph = graph;
        // A graph without a scene gets an empty one, so the container always has a scene to hold;
        // the entry's item falls back to the graph's own scene item.
        if (!graph->scene()) graph->createFromScene(std::make_shared<ExtendedScene>());
        e.scene = graph->scene();
        e.container = std::make_shared<render::Group>();
        e.container->setName("SceneContainer");
        e.container->add(e.scene);
        e.sceneItem = sceneItem ? sceneItem : graph->sceneItem();
        mEntries.push_back(std::move(e));
        // The pointer is taken after push_back, since the push may have reallocated the vector.
        entry = &mEntries.back();
        joining = true;
    }
    graph->setCollection(this);
    // Run after the entry exists, so the first graph added becomes both edited and primary.
    ensureEditedSceneGraph();
    ensurePrimarySceneGraph();
    setSceneGraphEnabled(graph, enabled);
    if (transform) setSceneGraphTransform(graph, *transform);
    // A graph that joins a running collection (a scene activated during play) runs with the others.
    if (joining && mPlayState != PlayState::Stopped) {
        graph->play();
        // Play then pause, so a graph joining a paused collection ends paused like the others.
        if (mPlayState == PlayState::Paused) graph->pause();
    }
}

std::shared_ptr<SceneGraph> SceneGraphCollection::createSceneGraph(bool enabled, const std::shared_ptr<Item>& item,
                                                                    std::optional<TransformRecord> transform) {
    auto graph = std::make_shared<SceneGraph>(mServices);
    // The scene is made here, so add's empty-scene fallback is not reached.
    graph->createFromScene(std::make_shared<ExtendedScene>());
    add(graph, item, enabled, transform);
    return graph;
}

// Order matters: stop and disable while the entry still exists (both look it up), then erase; the
// final ensure calls re-pick from the remaining entries, and the edited graph is re-picked because
// its entry is gone.
void SceneGraphCollection::remove(const std::shared_ptr<SceneGraph>& graph) {
    if (!graph || !findEntry(*graph)) return;
    // A graph leaving a running collection stops: its objects no longer run or take part in physics.
    if (mPlayState != PlayState::Stopped) graph->stop();
    setSceneGraphEnabled(graph, false);
    std::erase_if(mEntries, [&](const Entry& e) { return e.sceneGraph == graph; });
    if (graph->collection() == this) graph->setCollection(nullptr);
    if (mPrimary.lock() == graph) mPrimary.reset();
    ensureEditedSceneGraph();
    ensurePrimarySceneGraph();
}

void SceneGraphCollection::setSceneGraphEnabled(const std::shared_ptr<SceneGraph>& graph, bool enabled) {
    Entry* entry = graph ? findEntry(*graph) : nullptr;
    if (!entry) return;
    entry->enabled = enabled;
    if (enabled) {
        // The parent check keeps a repeated enable from adding the container twice.
        if (entry->container->parent() != mRootScene.get()) mRootScene->add(entry->container);
    } else {
        mRootScene->remove(entry->container.get());
    }
}

// The transform goes on the wrapping container, leaving the graph's own scene untouched;
// updateMatrix refreshes the local matrix at once.
void SceneGraphCollection::setSceneGraphTransform(const std::shared_ptr<SceneGraph>& graph,
                                                  const TransformRecord& transform) {
    Entry* entry = graph ? findEntry(*graph) : nullptr;
    if (!entry) return;
    entry->container->setPosition(transform.position);
    entry->container->setQuaternion(transform.rotation);
    entry->container->setScale(transform.scale);
    entry->container->updateMatrix();
}

// Falls back to the root scene when there is no primary or it has no scene.
std::shared_ptr<ExtendedScene> SceneGraphCollection::getPrimaryScene() const {
    auto primary = mPrimary.lock();
    return primary && primary->scene() ? primary->scene() : mRootScene;
}

std::shared_ptr<Item> SceneGraphCollection::getPrimarySceneItem() const {
    auto primary = mPrimary.lock();
    if (!primary) return nullptr;
    const Entry* entry = findEntry(*primary);
    return entry ? entry->sceneItem.lock() : nullptr;
}

// Graphs that are not in this collection are ignored.
void SceneGraphCollection::setPrimarySceneGraph(const std::shared_ptr<SceneGraph>& graph) {
    if (graph && findEntry(*graph)) mPrimary = graph;
}

// A still-present edited graph is kept; otherwise the first entry is chosen, and only an empty
// collection warns.
void SceneGraphCollection::ensureEditedSceneGraph() {
    auto edited = mEdited.lock();
    if (edited && findEntry(*edited)) return;
    mEdited.reset();
    if (mEntries.empty()) {
        logWarn("Trying to ensure an edited scene graph but none is available!");
        return;
    }
    mEdited = mEntries.front().sceneGraph;
}

void SceneGraphCollection::ensurePrimarySceneGraph() {
    auto primary = mPrimary.lock();
    if (primary && findEntry(*primary)) return;
    mPrimary.reset();
    if (!mEntries.empty()) mPrimary = mEntries.front().sceneGraph;
}

std::shared_ptr<SceneGraph> SceneGraphCollection::getSceneGraphById(const std::string& id) const {
    for (const auto& e : mEntries) {
        if (e.sceneGraph->id() == id) return e.sceneGraph;
    }
    return nullptr;
}

std::shared_ptr<SceneGraph> SceneGraphCollection::getSceneGraphByIndex(size_t index) const {
    return index < mEntries.size() ? mEntries[index].sceneGraph : nullptr;
}

// Returns the graph that holds the block, not the node; the first graph in entry order wins.
std::shared_ptr<SceneGraph> SceneGraphCollection::findSceneGraphByItemId(const std::string& blockId) const {
    for (const auto& e : mEntries) {
        if (auto found = e.sceneGraph->findItemByBlockId(blockId)) return e.sceneGraph;
    }
    return nullptr;
}

// --- over all graphs ------------------------------------------------------------------------------------------------

namespace {

// The return type is whatever fn returns (an optional lookup or a shared_ptr), and {} is its empty
// value. With three graphs where only the second and third match, the second graph's answer is
// returned.
template <class Fn>
auto firstHit(const std::vector<SceneGraphCollection::Entry>& entries, Fn fn) -> decltype(fn(*entries[0].sceneGraph)) {
    for (const auto& e : entries) {
        if (auto hit = fn(*e.sceneGraph)) return hit;
    }
    return {};
}

// Results are concatenated in entry order, each graph's own order kept.
template <class Fn>
std::vector<std::shared_ptr<SgItem>> allHits(const std::vector<SceneGraphCollection::Entry>& entries, Fn fn) {
    std::vector<std::shared_ptr<SgItem>> out;
    for (const auto& e : entries) {
        auto hits = fn(*e.sceneGraph);
        out.insert(out.end(), hits.begin(), hits.end());
    }
    return out;
}

} // namespace

void SceneGraphCollection::play() {
    mPlayState = PlayState::Playing;
    // Loops over a copy of the entries, so an entry added or removed during a graph's call does
    // not disturb the iteration.
    for (const auto& e : std::vector(mEntries)) e.sceneGraph->play();
}
void SceneGraphCollection::stop() {
    mPlayState = PlayState::Stopped;
    for (const auto& e : std::vector(mEntries)) e.sceneGraph->stop();
}
void SceneGraphCollection::pause() {
    // The state changes only from Playing, so pausing a stopped collection leaves it Stopped, yet
    // every graph is still asked to pause.
    if (mPlayState == PlayState::Playing) mPlayState = PlayState::Paused;
    for (const auto& e : std::vector(mEntries)) e.sceneGraph->pause();
}
void SceneGraphCollection::resume() {
    if (mPlayState == PlayState::Paused) mPlayState = PlayState::Playing;
    for (const auto& e : std::vector(mEntries)) e.sceneGraph->resume();
}
// Indexes the live vector with its size read each step, so a graph appended during the pass is
// updated in that same pass; the local shared_ptr keeps the graph alive through its update.
void SceneGraphCollection::update(double deltaMs) {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        std::shared_ptr<SceneGraph> graph = mEntries[i].sceneGraph;
        graph->update(deltaMs);
    }
}

void SceneGraphCollection::forEachItem(const std::function<void(SgItem&)>& fn, bool intoPrefabs) const {
    for (const auto& e : std::vector(mEntries)) e.sceneGraph->forEachItem(fn, nullptr, intoPrefabs);
}

render::Box3 SceneGraphCollection::getBoundingBox() const {
    render::Box3 box;
    // World matrices are updated from the root scene down first, so container transforms count in
    // each graph's box; graphs without a root are skipped.
    mRootScene->updateMatrixWorld(true);
    for (const auto& e : mEntries) {
        if (e.sceneGraph->root()) box.unionWith(e.sceneGraph->root()->getBoundingBox());
    }
    return box;
}

std::optional<SgLookup> SceneGraphCollection::findItemByBlockId(const std::string& id) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findItemByBlockId(id); });
}
std::optional<SgLookup> SceneGraphCollection::findItemByScriptId(const std::string& id) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findItemByScriptId(id); });
}
std::shared_ptr<SgItem> SceneGraphCollection::findItemById(const std::string& id) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findItemById(id); });
}
std::shared_ptr<SgItem> SceneGraphCollection::findItemByName(const std::string& name) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findItemByName(name); });
}
std::vector<std::shared_ptr<SgItem>> SceneGraphCollection::findItemsByName(const std::string& name) const {
    return allHits(mEntries, [&](const SceneGraph& g) { return g.findItemsByName(name); });
}
std::shared_ptr<SgItem> SceneGraphCollection::findItemByTag(const std::string& tag) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findItemByTag(tag); });
}
std::vector<std::shared_ptr<SgItem>> SceneGraphCollection::findItemsByTag(const std::string& tag) const {
    return allHits(mEntries, [&](const SceneGraph& g) { return g.findItemsByTag(tag); });
}
std::shared_ptr<SgItem> SceneGraphCollection::findItemByTagAndType(const std::string& tag,
                                                                   const std::string& type) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findItemByTagAndType(tag, type); });
}
std::vector<std::shared_ptr<SgItem>> SceneGraphCollection::findItemsByTags(const std::vector<std::string>& tags) const {
    return allHits(mEntries, [&](const SceneGraph& g) { return g.findItemsByTags(tags); });
}
std::shared_ptr<SgItem> SceneGraphCollection::findFirstItemByType(const std::string& type) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findFirstItemByType(type); });
}
std::vector<std::shared_ptr<SgItem>> SceneGraphCollection::findItemsByType(const std::string& type) const {
    return allHits(mEntries, [&](const SceneGraph& g) { return g.findItemsByType(type); });
}
std::vector<std::shared_ptr<SgItem>> SceneGraphCollection::findItemsByLayer(int layer) const {
    return allHits(mEntries, [&](const SceneGraph& g) { return g.findItemsByLayer(layer); });
}
std::vector<std::shared_ptr<SgItem>> SceneGraphCollection::findItemsByLayers(const std::vector<int>& layers) const {
    return allHits(mEntries, [&](const SceneGraph& g) { return g.findItemsByLayers(layers); });
}
std::shared_ptr<SgItem> SceneGraphCollection::findItemByContainingObject(const render::Node* object) const {
    return firstHit(mEntries, [&](const SceneGraph& g) { return g.findItemByContainingObject(object); });
}

// Prefers a Camera tagged "mainCamera" in any graph; only if none exists is the first Camera in
// entry order returned.
std::shared_ptr<SgItem> SceneGraphCollection::findMainCamera() const {
    if (auto tagged = findItemByTagAndType("mainCamera", "Camera")) return tagged;
    return findFirstItemByType("Camera");
}

} // namespace korvanix::scene
