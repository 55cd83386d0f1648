#pragma once
// The live form of one scene or prefab item's "Scenegraph" tree: an SgRoot for the root block and one scene object
// per block below it, built in block order, each subtree depth first. Lookups walk the tree in depth-first
// pre-order (a node, then the graph a prefab instance hosts, then the node's own children) and return the first
// match; play, stop, pause, resume and update reach every node children first.
//
// Owned by its scene or prefab item (shared_ptr); scene objects refer to it weakly. Main thread only.

#include "engine/content/Block.h"
#include "engine/core/Promise.h"
#include "engine/render/scene/Box3.h"
#include "engine/scene/ExtendedScene.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {
class Item;
}

namespace korvanix::scene {

class SceneGraphCollection;
class SceneServices;
class SgItem;
class SgItemScript;
class SgRoot;

struct SgLookup {
    std::shared_ptr<SgItem> node;
    std::shared_ptr<class SceneGraph> sceneGraph;
    std::shared_ptr<SgItemScript> script; // findItemByScriptId only
};

class SceneGraph : public std::enable_shared_from_this<SceneGraph> {
public:
    explicit SceneGraph(SceneServices& services);
    ~SceneGraph();
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    const std::string& id() const { return mId; }
    SceneServices& services() const { return mServices; }
    const std::shared_ptr<ExtendedScene>& scene() const { return mScene; }
    const std::shared_ptr<Block>& rootBlock() const { return mRootBlock; }
    const std::shared_ptr<SgRoot>& root() const { return mRoot; }
    // The scene or prefab item instance (null for graphs made around a bare scene).
    std::shared_ptr<Item> sceneItem() const { return mSceneItem.lock(); }
    SceneGraphCollection* collection() const { return mCollection; }
    void setCollection(SceneGraphCollection* collection) { mCollection = collection; }

    // --- building ---------------------------------------------------------------------------------------------------
    // Takes the item's "Scenegraph" root block and 3D scene, makes the tree's block ids unique (a repeated id gets a
    // fresh one, and Node fields and script fields naming it follow the later block) without marking the item
    // modified, and creates the root.
    void createFromSceneItem(const std::shared_ptr<Item>& sceneItem, std::shared_ptr<ExtendedScene> scene,
                             std::shared_ptr<Block> rootBlock);
    // An empty graph around a given scene.
    void createFromScene(std::shared_ptr<ExtendedScene> scene);
    // Builds the children of `node`'s block (the root's when null), one after another. A child whose build fails is
    // logged and its siblings are still built.
    Promise<void> createElements(std::shared_ptr<SgItem> node = nullptr);
    // Makes the scene object of one block (see the steps in the .cpp); resolves with null for a block type without
    // a class in this build.
    Promise<std::shared_ptr<SgItem>> createElement(std::string typeName, Value configureValues,
                                                   std::shared_ptr<SgItem> parentNode, std::shared_ptr<Block> block,
                                                   std::optional<size_t> index = {});
    // A new block of the type from the schema's template (with `values` set) under `parentBlock` (the root block by
    // default), inserted through the repository; resolves with its scene object, or null with "Unknown type <type>.
    // Cannot create!" / "Created type <type> but cannot find it in scenegraph!". With `convert`, each value of a field
    // goes through it first (field, given value, stored value) and is left at its default when it answers false.
    using FieldValueConverter = std::function<bool(const Field& field, const Value& value, Value& out)>;
    Promise<std::shared_ptr<SgItem>> createBlock(std::string typeName, Value values = Value::object(),
                                                 std::shared_ptr<Block> parentBlock = nullptr,
                                                 FieldValueConverter convert = {});
    // Destroys every node under the root.
    void destroy();

    // --- play state ---------------------------------------------------------------------------------------------------
    void play();
    void stop();
    void pause();
    void resume();
    void update(double deltaMs);

    // --- walks ---------------------------------------------------------------------------------------------------------
    // Pre-order from `start` (the root by default); a visitor returning false stops the whole walk.
    bool traverse(const std::function<bool(SgItem&)>& visitor, SgItem* start = nullptr, bool intoPrefabs = true) const;
    Promise<void> traverseAsync(std::function<Promise<bool>(std::shared_ptr<SgItem>)> visitor,
                                std::shared_ptr<SgItem> start = nullptr) const;
    // Children before their parent; the nodes of a prefab's own graph before the prefab's children.
    bool traverseChildrenFirst(const std::function<bool(SgItem&)>& visitor, SgItem* start = nullptr) const;
    // Pre-order, a prefab's graph after the prefab's children; exceptions from `fn` are logged.
    void forEachItem(const std::function<void(SgItem&)>& fn, SgItem* start = nullptr, bool intoPrefabs = true) const;

    // --- lookups (first match in pre-order) -----------------------------------------------------------------------------
    std::optional<SgLookup> findItemByBlockId(const std::string& id) const;
    // As findItemByBlockId, or waits until that block's object is created in this graph.
    Promise<std::shared_ptr<SgItem>> findOrWaitForItemByBlockId(const std::string& id);
    std::optional<SgLookup> findItemByScriptId(const std::string& id) const;
    std::shared_ptr<SgItem> findItemById(const std::string& id) const;
    // Not into prefab graphs.
    std::shared_ptr<SgItem> findItemByName(const std::string& name, SgItem* start = nullptr) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByName(const std::string& name, SgItem* start = nullptr) const;
    std::shared_ptr<SgItem> findItemByTag(const std::string& tag) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByTag(const std::string& tag, SgItem* start = nullptr) const;
    // Into prefab graphs.
    std::shared_ptr<SgItem> findItemByTagAndType(const std::string& tag, const std::string& type) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByTags(const std::vector<std::string>& tags) const;
    std::shared_ptr<SgItem> findFirstItemByType(const std::string& type) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByType(const std::string& type) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByLayer(int layer) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByLayers(const std::vector<int>& layers) const;
    // The object whose own render object is `object` or holds it.
    std::shared_ptr<SgItem> findItemByContainingObject(const render::Node* object) const;

    std::vector<std::shared_ptr<SgItemScript>> getItemScripts() const;
    // Updates world matrices, then the root's bounding box.
    render::Box3 getBoundingBox() const;

    // A one-shot callback run (exceptions logged) when the object of `blockId` is created in this graph.
    void waitForBlockId(const std::string& blockId, std::function<void(const std::shared_ptr<SgItem>&)> callback);
    size_t waitingBlockCount() const { return mWaitForBlockListeners.size(); }
    // Runs the callbacks waiting for the object's block id.
    void notifyCreated(const std::shared_ptr<SgItem>& node);

private:
    void makeBlockIdsUnique();
    std::vector<std::shared_ptr<SgItem>> collect(const std::function<bool(SgItem&)>& match, bool intoPrefabs,
                                                 SgItem* start = nullptr, bool firstOnly = false) const;

    SceneServices& mServices;
    std::string mId;
    std::weak_ptr<Item> mSceneItem;
    std::shared_ptr<ExtendedScene> mScene;
    std::shared_ptr<Block> mRootBlock;
    std::shared_ptr<SgRoot> mRoot;
    SceneGraphCollection* mCollection = nullptr;
    std::map<std::string, std::vector<std::function<void(const std::shared_ptr<SgItem>&)>>> mWaitForBlockListeners;
};

} // namespace korvanix::scene
