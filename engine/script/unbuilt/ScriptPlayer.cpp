/*
 * Keeps one Lua script instance per script attachment of the main scene graph collection while
 * playing, and drives its lifecycle callbacks through the ScriptEngine. start() creates entries
 * for every attachment and then runs each `_init`. Bus events add or remove entries while mRunning
 * holds. mEntries is keyed by attachment id, and mOrder keeps creation order, which every frame
 * and lifecycle pass follows. stop() calls `_ondestroy`, deletes the instances and resets the
 * engine.
 */
#include "engine/script/ScriptPlayer.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgItem.h"
#include "engine/scene/SgItemScript.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptItem.h"

#include <unordered_map>

namespace korvanix::script {

ScriptPlayer::ScriptPlayer(ScriptEngine& engine, scene::SceneServices& scenes, EventEmitter& bus)
    : mEngine(engine), mScenes(scenes), mBus(bus) {
    // Takes the attachment from the first event argument; an empty list or an argument of another
    // type gives null, so the event is ignored.
    auto attachmentOf = [](const EventArgs& args) -> std::shared_ptr<scene::SgItemScript> {
        if (args.empty()) return nullptr;
        if (auto* p = std::any_cast<std::shared_ptr<scene::SgItemScript>>(&args[0])) return *p;
        return nullptr;
    };
    // An attachment joins only while playing and only when its graph is in the main collection.
    // `_init` runs at once only when addScript accepted it and the script does not defer the call.
    auto created = makeListener([this, attachmentOf](const EventArgs& args) {
        if (!mRunning) return;
        auto attachment = attachmentOf(args);
        if (!attachment) return;
        auto graph = attachment->sceneGraph();
        if (!graph || !mScenes.mainCollection().contains(*graph)) return;
        if (addScript(attachment) && !attachment->script()->deferInitCall) initialize(attachment->id());
    });
    auto destroyed = makeListener([this, attachmentOf](const EventArgs& args) {
        if (!mRunning) return;
        if (auto attachment = attachmentOf(args)) removeScript(attachment->id());
    });
    // The handles are stored with their event names so that the destructor removes exactly these
    // listeners.
    mBus.on(events::ScriptInstanceCreated, created, this);
    mBus.on(events::ScriptInstanceDestroyed, destroyed, this);
    mSubscriptions.emplace_back(std::string(events::ScriptInstanceCreated), created);
    mSubscriptions.emplace_back(std::string(events::ScriptInstanceDestroyed), destroyed);
}

ScriptPlayer::~ScriptPlayer() {
    for (const auto& [name, handle] : mSubscriptions) mBus.off(name, handle, this);
}

// Forgets every entry without `_ondestroy` or per-instance deletion, then awaits the engine's
// reset.
Promise<void> ScriptPlayer::reset() {
    mEntries.clear();
    mOrder.clear();
    auto resetting = mEngine.reset();
    co_await resetting;
}

// Returns false and records nothing for a duplicate id, a missing or code-less Script item, a
// parentless attachment or a failing createInstance. Only true leaves the id in both mEntries and
// mOrder.
bool ScriptPlayer::addScript(const std::shared_ptr<scene::SgItemScript>& attachment) {
    const std::string id = attachment->id();
    if (mEntries.count(id)) {
        logWarn("Trying to add script to player which is already active!");
        return false;
    }
    auto item = std::dynamic_pointer_cast<ScriptItem>(attachment->scriptItem());
    if (!item) {
        logWarn("Script missing from item script");
        return false;
    }
    if (!item->containsCode()) return false;
    scene::SgItem* owner = attachment->parentItem();
    if (!owner) return false;
    Entry entry;
    entry.attachmentId = id;
    entry.name = item->getName();
    entry.attachment = attachment;
    entry.owner = owner->shared_from_this();
    try {
        entry.instanceId = mEngine.createInstance(item->getId());
    } catch (const std::exception& e) {
        logError("Could not add script '{}' of object '{}': {}", entry.name, owner->getName(), e.what());
        return false;
    }
    // "node" first, then the attachment's field values in their order; unset values are not injected.
    mEngine.injectValue(entry.instanceId, "node",
                        Value::object({{"scriptName", entry.name},
                                       {"value", owner->getId()},
                                       {"scriptId", static_cast<double>(entry.instanceId)}}));
    for (const auto& field : attachment->script()->fields().items()) {
        // A field named "node" is skipped so it cannot replace the injected node object.
        if (!field || field->name() == "node" || field->value().isNullish()) continue;
        mEngine.injectValue(entry.instanceId, field->name(), field->value());
    }
    mOrder.push_back(id);
    mEntries.emplace(id, std::move(entry));
    // Emitted only after both containers hold the entry.
    mBus.emitSync("player:scriptEntryAdded", EventArgs{std::any(Value(id))});
    return true;
}

// mAlive's weak copy tells, after the await, whether the player itself was destroyed. The entry is
// looked up again because it may have been removed, or re-added with a new instance, while `_init`
// ran. initialized is set only if the same instance is still there: if instance 7 replaced 4, the
// entry stays uninitialised.
Promise<void> ScriptPlayer::initialize(std::string attachmentId) {
    std::weak_ptr<int> alive = mAlive;
    auto it = mEntries.find(attachmentId);
    if (it == mEntries.end() || it->second.initialized) co_return;
    const int instance = it->second.instanceId;
    auto init = mEngine.callMethod(instance, "_init");
    co_await init;
    if (alive.expired()) co_return;
    it = mEntries.find(attachmentId);
    if (it != mEntries.end() && it->second.instanceId == instance) it->second.initialized = true;
}

Promise<void> ScriptPlayer::start() {
    mRunning = true;
    mEntries.clear();
    mOrder.clear();
    std::vector<std::shared_ptr<scene::SgItemScript>> attachments;
    // Attachments are gathered first, so addScript's engine calls and events never run inside the
    // traversal.
    mScenes.mainCollection().forEachItem([&](scene::SgItem& item) {
        for (const auto& attachment : item.getScripts()) attachments.push_back(attachment);
    });
    for (const auto& attachment : attachments) addScript(attachment);
    // Each init runs until its first wait; then all are awaited.
    std::vector<Promise<void>> inits;
    // Iterates a copy because an `_init` may add or remove scripts through bus events while the
    // loop runs.
    for (const std::string& id : std::vector<std::string>(mOrder)) inits.push_back(initialize(id));
    for (auto& init : inits) co_await init;
}

// Maps each instanceId, as a decimal string, to whether it runs this frame. That needs a live
// owner that is active, with all ancestors active, and an enabled entry. The cache tests each
// owner once, so three scripts on one object walk its ancestors once.
Value ScriptPlayer::activeMap() {
    Object map;
    std::unordered_map<const scene::SgItem*, bool> cache;
    for (const std::string& id : mOrder) {
        auto it = mEntries.find(id);
        if (it == mEntries.end()) continue;
        auto owner = it->second.owner.lock();
        bool active = false;
        if (owner) {
            auto found = cache.find(owner.get());
            if (found == cache.end()) {
                found = cache.emplace(owner.get(), owner->isActive() && owner->allAncestorsAreActive()).first;
            }
            active = found->second && it->second.enabled;
        }
        map.set(std::to_string(it->second.instanceId), Value(active));
    }
    return Value(std::move(map));
}

void ScriptPlayer::update(double deltaMs, double deltaGameTimeMs, double deltaGameTimeSmoothMs, double width,
                          double height) {
    if (!mRunning) return;
    // Timers advance first, the active map follows (skipped without entries), and the update hooks
    // run last.
    mEngine.tick(deltaMs);
    if (!mEntries.empty()) mEngine.updateActiveScripts(activeMap());
    mEngine.callUpdateHooks(Value::object(
        {{"timing", Value::object({{"time", mEngine.runtimeData().time},
                                   {"deltaTime", deltaMs},
                                   {"gameTime", mEngine.runtimeData().gameTime},
                                   {"deltaGameTime", deltaGameTimeMs},
                                   {"deltaGameTimeSmooth", deltaGameTimeSmoothMs}})},
         {"renderer", Value::object({{"width", width}, {"height", height}})}}));
}

void ScriptPlayer::render() {
    if (mRunning) mEngine.callRenderHooks();
}

void ScriptPlayer::setPaused(bool paused) {
    if (!mRunning) return;
    // Only initialised, enabled scripts on active objects with active ancestors are told, and only
    // if they define the callback.
    for (const std::string& id : std::vector<std::string>(mOrder)) {
        auto it = mEntries.find(id);
        if (it == mEntries.end() || !it->second.initialized || !it->second.enabled) continue;
        auto owner = it->second.owner.lock();
        if (!owner || !owner->isActive() || !owner->allAncestorsAreActive()) continue;
        const char* callback = paused ? "onpause" : "onresume";
        if (mEngine.methodExists(it->second.instanceId, callback)) mEngine.callMethod(it->second.instanceId, callback);
    }
}

void ScriptPlayer::setScriptsEnabled(scene::SgItem& object, bool enabled) {
    if (!mRunning) return;
    for (const auto& attachment : object.getScripts()) {
        auto it = mEntries.find(attachment->id());
        if (it == mEntries.end()) continue;
        Entry& entry = it->second;
        // An unchanged state is skipped, so callbacks never repeat. The flag is set before
        // `_onenable` and cleared after `_ondisable`, so both run while the entry reads as
        // enabled.
        if (entry.enabled == enabled) continue;
        if (enabled) {
            entry.enabled = true;
            mEngine.callMethod(entry.instanceId, "_onenable");
        } else {
            mEngine.callMethod(entry.instanceId, "_ondisable");
            entry.enabled = false;
        }
    }
}

void ScriptPlayer::removeScript(const std::string& attachmentId) {
    auto it = mEntries.find(attachmentId);
    if (it == mEntries.end()) {
        logWarn("Trying to remove script from player which is not known!");
        return;
    }
    // Leaving both containers before any callback means a second removal of this id from
    // `_ondestroy` only logs the warning. The instance is deleted even when disabled.
    Entry entry = std::move(it->second);
    mEntries.erase(it);
    std::erase(mOrder, attachmentId);
    if (entry.enabled) mEngine.callMethod(entry.instanceId, "_ondestroy");
    mEngine.deleteInstance(entry.instanceId);
}

Promise<void> ScriptPlayer::stop() {
    if (!mRunning) co_return;
    // Cleared first, so the bus listeners and per-frame methods ignore whatever the teardown
    // callbacks cause.
    mRunning = false;
    // Iterates a copy in creation order, since callbacks may alter mOrder.
    for (const std::string& id : std::vector<std::string>(mOrder)) {
        auto it = mEntries.find(id);
        if (it == mEntries.end()) continue;
        if (it->second.enabled) mEngine.callMethod(it->second.instanceId, "_ondestroy");
        mEngine.deleteInstance(it->second.instanceId);
    }
    mEntries.clear();
    mOrder.clear();
    auto resetting = mEngine.reset();
    co_await resetting;
}

} // namespace korvanix::script
