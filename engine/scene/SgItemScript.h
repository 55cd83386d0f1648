#pragma once
// One script attachment of a scene object: the block's Script record and, once loaded, the Script item it runs.
// Loading and releasing the Script item happens here; running it is the script system's (it follows
// "scriptInstance:created" and "scriptInstance:destroyed" on the bus, with this attachment and its collection).
// Owned by its scene object; main thread only.

#include "engine/content/Script.h"
#include "engine/core/Promise.h"

#include <memory>
#include <string>

namespace korvanix {
class Item;
}

namespace korvanix::scene {

class SceneGraph;
class SceneServices;
class SgItem;

class SgItemScript : public std::enable_shared_from_this<SgItemScript> {
public:
    // Throws std::invalid_argument: "Script information is required to create an item script!", "Parent scenegraph
    // item is required to create an item script!", "Engine reference is required to create an item script!",
    // "Scenegraph reference is required to create an item script!".
    SgItemScript(std::shared_ptr<Script> script, SgItem* parent, SceneServices* services,
                 std::shared_ptr<SceneGraph> graph);
    ~SgItemScript();

    const std::string& id() const { return mScript->id(); }
    const std::string& referenceId() const { return mReferenceId; }
    const std::shared_ptr<Script>& script() const { return mScript; }
    SgItem* parentItem() const { return mParent; }
    std::shared_ptr<SceneGraph> sceneGraph() const { return mGraph.lock(); }
    // The loaded Script item, or null.
    const std::shared_ptr<Item>& scriptItem() const { return mScriptItem; }

    // Loads the linked Script item (when the build has Script items); emits "scriptInstance:created".
    Promise<void> create();
    // Emits "scriptInstance:destroyed" and releases the Script item.
    void destroy();

private:
    std::string mReferenceId;
    std::shared_ptr<Script> mScript;
    SgItem* mParent;
    SceneServices* mServices;
    std::weak_ptr<SceneGraph> mGraph;
    std::shared_ptr<Item> mScriptItem;
    uint64_t mGeneration = 0;
};

} // namespace korvanix::scene
