#pragma once
// The running behaviours of the main scene graph collection while the player plays: one script instance per
// attachment whose Script item has code.
//
// Play start: reset() gives a fresh Lua state; buildScriptsMap() makes an instance for every attachment in
// traversal order (values injected, not initialised); initScripts() initialises them all (each init runs until its
// first wait, so inits that await overlap) and resolves when every one has returned.
// Each frame: tick() runs settled Lua promises and interpolations ("__tick"), then, after the scene graphs updated,
// update() rebuilds the active map (an instance is active when its object and all ancestors are, and its runner is
// enabled) and runs "__update"; render() runs "__render" after the 3D scene is drawn.
// Objects created or destroyed during play add or remove their behaviours (an attachment copied by a clone waits
// for initializeDeferred()); an object's activation calls onenable/ondisable; pause and resume call
// onpause/onresume; a scene activated in the project during play adds its behaviours (initialised at once) and a
// deactivated one removes them. stop(): ondestroy for each enabled behaviour, instances gone, the state reset.
// Main thread only.

#include "engine/core/EventEmitter.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"
#include "engine/script/ScriptEngine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvanix {
class Script;
}

namespace korvanix::scene {
class SceneServices;
class SgItem;
class SgItemScript;
} // namespace korvanix::scene

namespace korvanix::script {

class ScriptItem;

class ScriptPlayer {
public:
    // Gives up waiting for a copied attachment's entry after this long.
    static constexpr double kScriptAddTimeoutMs = 3000;

    ScriptPlayer(ScriptEngine& engine, scene::SceneServices& scenes, EventEmitter& bus);
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // A fresh Lua state (play start, before the first update).
    Promise<void> reset();
    // An instance for every attachment of the main collection (not initialised); from now on attachments that
    // appear or disappear are followed.
    void buildScriptsMap();
    // `_init` of every entry not initialised yet, all awaited.
    Promise<void> initScripts();
    // buildScriptsMap, then initScripts.
    Promise<void> start();
    // Settled promises and interpolations ("__tick"), with the frame's delta in milliseconds.
    void tick(double deltaMs);
    // The active map and "__update" with the frame's timing (milliseconds) and the renderer's size.
    void update(const ScriptRuntimeData& timing, double width = 0, double height = 0);
    // "__render" (after the 3D scene was drawn).
    void render();
    // onpause / onresume of every initialised, enabled behaviour whose object and ancestors are active.
    void setPaused(bool paused);
    // ondestroy for each enabled behaviour, instances gone, the state reset.
    Promise<void> stop();
    // An object's activation switched (only its own attachments are called).
    void setScriptsEnabled(scene::SgItem& object, bool enabled);
    // Copied attachments (clone during play): waits for each one's entry (logs "Timeout waiting for script add"
    // after kScriptAddTimeoutMs), initialises them one after another in the given order and clears their
    // deferInitCall.
    Promise<void> initializeDeferred(std::vector<std::shared_ptr<Script>> attachments);

    // New code of a Script item, already registered with the script engine: every behaviour running it is made
    // anew from its attachment's property values, in its place (order and enabled state kept), then the old one
    // gets ondestroy and goes; then the new ones are initialised (each init runs until its first wait; nothing
    // waits for the rest). Where a new behaviour cannot be made (its script fails as it loads) the old one keeps
    // running; the failure is logged. Code that became blank removes the behaviours. Everything else of the game
    // stays as it is. Returns the number re-made.
    size_t reloadBehaviours(const std::string& scriptItemId);

    bool running() const { return mRunning; }
    size_t entryCount() const { return mEntries.size(); }
    bool hasEntry(const std::string& attachmentId) const { return mEntries.count(attachmentId) != 0; }
    // The instance id of an attachment's behaviour, 0 when it has none.
    int instanceOf(const std::string& attachmentId) const;
    bool isInitialized(const std::string& attachmentId) const;

private:
    struct Entry {
        std::string attachmentId;
        std::string name;
        std::weak_ptr<scene::SgItemScript> attachment;
        std::weak_ptr<scene::SgItem> owner;
        int instanceId = 0;
        bool initialized = false;
        bool enabled = true;
    };

    bool addScript(const std::shared_ptr<scene::SgItemScript>& attachment);
    // A behaviour of `item` for the attachment on `owner`: the instance with "node" and the attachment's values
    // injected (not initialised). Throws when the script cannot be loaded.
    int createBehaviour(const ScriptItem& item, const scene::SgItemScript& attachment, const scene::SgItem& owner);
    void addSceneGraphScripts(const std::string& graphId);
    void removeSceneGraphScripts(const std::string& graphId);
    Promise<void> initialize(std::string attachmentId);
    void removeScript(const std::string& attachmentId);
    void destroyEntry(Entry& entry);
    Promise<bool> waitForScriptAdded(std::string attachmentId);
    Value activeMap();

    ScriptEngine& mEngine;
    scene::SceneServices& mScenes;
    EventEmitter& mBus;
    std::map<std::string, Entry> mEntries;
    std::vector<std::string> mOrder;
    std::multimap<std::string, Deferred<bool>> mAddWaiters;
    bool mRunning = false;
    std::vector<std::pair<std::string, ListenerHandle>> mSubscriptions;
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};

} // namespace korvanix::script
