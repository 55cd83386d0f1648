#pragma once
// The scene graphs shown and run together: each graph's 3D scene sits in its own "SceneContainer" node (which places
// the whole scene) under one root scene ("RootScene", black background), which is what a render view draws. The
// first graph added becomes the edited and the primary one; the primary graph's scene settings (background, camera
// mode, clear colour) are the ones the renderer uses. Operations over all graphs run in insertion order; single
// lookups return the first hit. Main thread only.

#include "engine/render/scene/Box3.h"
#include "engine/scene/ExtendedScene.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneValues.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {
class Item;
}

namespace korvanix::scene {

class SceneServices;

class SceneGraphCollection {
public:
    explicit SceneGraphCollection(SceneServices& services);
    ~SceneGraphCollection();
    SceneGraphCollection(const SceneGraphCollection&) = delete;
    SceneGraphCollection& operator=(const SceneGraphCollection&) = delete;

    struct Entry {
        std::shared_ptr<ExtendedScene> scene;
        std::shared_ptr<render::Group> container; // "SceneContainer"
        std::shared_ptr<SceneGraph> sceneGraph;
        std::weak_ptr<Item> sceneItem;
        bool enabled = true;
    };

    // Registers the graph (with a new scene when it has none), tells it its collection, ensures the edited and
    // primary graphs, shows it when enabled, and places it with `transform` when given.
    void add(const std::shared_ptr<SceneGraph>& graph, const std::shared_ptr<Item>& sceneItem = nullptr,
             bool enabled = true, std::optional<TransformRecord> transform = {});
    // A new empty graph around a new scene, added.
    std::shared_ptr<SceneGraph> createSceneGraph(bool enabled = true, const std::shared_ptr<Item>& item = nullptr,
                                                 std::optional<TransformRecord> transform = {});
    void remove(const std::shared_ptr<SceneGraph>& graph);
    void setSceneGraphEnabled(const std::shared_ptr<SceneGraph>& graph, bool enabled);
    void setSceneGraphTransform(const std::shared_ptr<SceneGraph>& graph, const TransformRecord& transform);
    bool contains(const SceneGraph& graph) const;

    const std::shared_ptr<ExtendedScene>& getRootScene() const { return mRootScene; }
    // The primary graph's scene, else the root scene.
    std::shared_ptr<ExtendedScene> getPrimaryScene() const;
    std::shared_ptr<SceneGraph> getPrimarySceneGraph() const { return mPrimary.lock(); }
    std::shared_ptr<Item> getPrimarySceneItem() const;
    std::shared_ptr<SceneGraph> getEditedSceneGraph() const { return mEdited.lock(); }
    // A graph of this collection becomes primary; others are ignored.
    void setPrimarySceneGraph(const std::shared_ptr<SceneGraph>& graph);
    // Drops an edited graph that left the collection and takes the first remaining one (warning "Trying to ensure an
    // edited scene graph but none is available!" when there is none).
    void ensureEditedSceneGraph();
    std::shared_ptr<SceneGraph> getSceneGraphById(const std::string& id) const;
    std::shared_ptr<SceneGraph> getSceneGraphByIndex(size_t index) const;
    size_t size() const { return mEntries.size(); }
    const std::vector<Entry>& entries() const { return mEntries; }
    // The graph of the first object with that block id, in graph order.
    std::shared_ptr<SceneGraph> findSceneGraphByItemId(const std::string& blockId) const;

    // --- over all graphs ----------------------------------------------------------------------------------------------
    // Graphs added while the collection plays start playing (and pause when it is paused); graphs removed while it
    // plays stop.
    void play();
    void stop();
    void pause();
    void resume();
    void update(double deltaMs);
    void forEachItem(const std::function<void(SgItem&)>& fn, bool intoPrefabs = true) const;
    render::Box3 getBoundingBox() const;

    std::optional<SgLookup> findItemByBlockId(const std::string& id) const;
    std::optional<SgLookup> findItemByScriptId(const std::string& id) const;
    std::shared_ptr<SgItem> findItemById(const std::string& id) const;
    std::shared_ptr<SgItem> findItemByName(const std::string& name) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByName(const std::string& name) const;
    std::shared_ptr<SgItem> findItemByTag(const std::string& tag) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByTag(const std::string& tag) const;
    std::shared_ptr<SgItem> findItemByTagAndType(const std::string& tag, const std::string& type) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByTags(const std::vector<std::string>& tags) const;
    std::shared_ptr<SgItem> findFirstItemByType(const std::string& type) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByType(const std::string& type) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByLayer(int layer) const;
    std::vector<std::shared_ptr<SgItem>> findItemsByLayers(const std::vector<int>& layers) const;
    std::shared_ptr<SgItem> findItemByContainingObject(const render::Node* object) const;

    // The camera object a main-camera view draws through: the camera tagged "mainCamera", else the first camera.
    std::shared_ptr<SgItem> findMainCamera() const;

private:
    Entry* findEntry(const SceneGraph& graph);
    const Entry* findEntry(const SceneGraph& graph) const;
    void ensurePrimarySceneGraph();

    SceneServices& mServices;
    std::shared_ptr<ExtendedScene> mRootScene;
    std::vector<Entry> mEntries;
    std::weak_ptr<SceneGraph> mEdited;
    std::weak_ptr<SceneGraph> mPrimary;
    enum class PlayState { Stopped, Playing, Paused };
    PlayState mPlayState = PlayState::Stopped;
};

} // namespace korvanix::scene
