#pragma once
// The running behaviours of the main scene graph collection while the player plays: one script instance per
// attachment whose Script item has code. Play start: the Lua state is reset, every attachment in traversal order
// gets its instance (values injected, not initialised), then all are initialised (init may await; they overlap).
// Each frame: the promise queue and timers ("__tick"), the active map (an instance is active when its object and all
// ancestors are), "__update". Objects created or destroyed during play add or remove their behaviours; an
// object's activation calls onenable/ondisable; pause and resume call onpause/onresume. Stop: ondestroy for each
// enabled behaviour, then the state is reset. Main thread only.

#include "engine/core/EventEmitter.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvanix::scene {
class SceneServices;
class SgItem;
class SgItemScript;
} // namespace korvanix::scene

namespace korvanix::script {

class ScriptEngine;

class ScriptPlayer {
public:
    ScriptPlayer(ScriptEngine& engine, scene::SceneServices& scenes, EventEmitter& bus);
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // A fresh Lua state (play start, before the first update).
    Promise<void> reset();
    // Instances for every attachment, then their init, all awaited.
    Promise<void> start();
    // One frame: deltas in milliseconds; the renderer's size for engine/renderer.
    void update(double deltaMs, double deltaGameTimeMs, double deltaGameTimeSmoothMs, double width = 0,
                double height = 0);
    void render();
    void setPaused(bool paused);
    // ondestroy for each enabled behaviour, instances gone, the state reset.
    Promise<void> stop();
    // An object's activation switched (only its own attachments are called).
    void setScriptsEnabled(scene::SgItem& object, bool enabled);

    bool running() const { return mRunning; }
    size_t entryCount() const { return mEntries.size(); }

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
    Promise<void> initialize(std::string attachmentId);
    void removeScript(const std::string& attachmentId);
    Value activeMap();

    ScriptEngine& mEngine;
    scene::SceneServices& mScenes;
    EventEmitter& mBus;
    std::map<std::string, Entry> mEntries;
    std::vector<std::string> mOrder;
    bool mRunning = false;
    std::vector<std::pair<std::string, ListenerHandle>> mSubscriptions;
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};

} // namespace korvanix::script
