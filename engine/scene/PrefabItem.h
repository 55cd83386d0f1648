#pragma once
// The runtime form of a Prefab item: a scene graph without scene settings, rendered into its own 3D scene
// ("Prefab: '<name>'"); prefab objects place private copies of it. Also the base of SceneItem.
//
// create() makes the scene and the graph's root; load() loads the Script items its graph uses and builds the graph's
// objects, then the item is Finished. Every "scene:updated" for its scene is re-emitted as "item:objectUpdated" on
// the item and "item:contentUpdated" on the bus. Main thread only; owned by the loading manager.

#include "engine/content/Item.h"
#include "engine/scene/ExtendedScene.h"
#include "engine/scene/SceneGraph.h"

#include <map>
#include <memory>
#include <string>

namespace korvanix::scene {

class SceneServices;

// Which view a scene is drawn through (the renderer's camera modes).
enum class CameraMode { None = -1, AutomaticUserControllable = 0, MainCamera = 1, Composer = 2, Manual = 3 };

class PrefabItem : public Item {
public:
    PrefabItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~PrefabItem() override;

    std::string getType() const override { return "Prefab"; }
    Promise<void> create(const Value& options) override;
    Promise<void> load(const Value& options) override;
    void destroy() override;
    std::vector<ItemChild> enumerateChildren() const override;

    const std::shared_ptr<ExtendedScene>& getObject() const { return mScene; }
    const std::shared_ptr<SceneGraph>& getSceneGraph() const { return mSceneGraph; }
    // The root block of "Scenegraph" (null when the item has no tree).
    std::shared_ptr<Block> getRootBlock() const;
    virtual CameraMode getCameraMode() const { return CameraMode::AutomaticUserControllable; }
    // Loads the Script items linked from the graph that are not loaded yet and releases those no longer linked.
    Promise<void> refreshScripts();
    SceneServices& services() const { return *mServices; }

protected:
    // The scene, the graph and the "scene:updated" follower; `sceneName` names the scene.
    void createSceneGraph(const std::string& sceneName);
    void releaseSceneGraph();
    // Builds the graph's objects and adds the graph to the main collection when the options ask "addToEngine".
    Promise<void> buildSceneGraph(const Value& options);

    SceneServices* mServices;
    std::shared_ptr<ExtendedScene> mScene;
    std::shared_ptr<SceneGraph> mSceneGraph;

private:
    struct ScriptRecord {
        std::string id;
        PreparedItemPtr srcItem;
        std::shared_ptr<Item> item;
    };
    std::map<std::string, ScriptRecord> mScripts;
    ListenerHandle mSceneUpdated;
};

} // namespace korvanix::scene
