/*
 * Runs the behaviours of play mode. `start` gathers every script attachment of the main collection
 * into entries (attachment id to engine instance), kept in creation order in `mOrder`, and then
 * calls each entry's `_init`. During play, bus events add or remove entries as attachments and
 * scenes appear or go. `tick`, `update` and `render` forward to the engine's per-frame hooks, and
 * `update` first pushes which instances are active. `mRunning` gates all of this. `stop` destroys
 * the entries, fails the waiters and resets the engine. Coroutines check a weak `mAlive` after
 * each await so they never touch a destroyed player.
 */
#include "engine/script/ScriptPlayer.h"

#include "engine/content/Script.h"
#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgItem.h"
#include "engine/scene/SgItemScript.h"
#include "engine/script/ScriptItem.h"

#include <unordered_map>

namespace korvanix::script {

namespace {

// The Lua type a stored value must have for the property the script declares under that name (a node property
// holds an object id), or nullptr when the script declares no such property.
const char* expectedKind(const Value& publicFields, const std::string& name) {
    // The first field with a matching name decides. An unknown declared type gives nullptr, so any
    // value is accepted; for example, type "node" expects "string".
    if (!publicFields.isArray()) return nullptr;
    for (const Value& field : publicFields.asArray()) {
        if (field.get("name").stringOr("") != name) continue;
        const std::string kind = field.get("type").stringOr("");
        if (kind == "number") return "number";
        if (kind == "string" || kind == "node") return "string";
        if (kind == "bool" || kind == "boolean") return "boolean";
        return nullptr;
    }
    return nullptr;
}

// Arrays, objects and null all report as "table", so they never match a declared number, string or
// boolean property.
const char* kindOf(const Value& value) {
    if (value.isNumber()) return "number";
    if (value.isString()) return "string";
    if (value.isBool()) return "boolean";
    return "table";
}

std::shared_ptr<scene::SgItemScript> attachmentOf(const EventArgs& args) {
    if (args.empty()) return nullptr;
    // The first argument must hold exactly a `shared_ptr<SgItemScript>`; any other payload is
    // ignored.
    if (auto* p = std::any_cast<std::shared_ptr<scene::SgItemScript>>(&args[0])) return *p;
    return nullptr;
}

} // namespace

ScriptPlayer::ScriptPlayer(ScriptEngine& engine, scene::SceneServices& scenes, EventEmitter& bus)
    : mEngine(engine), mScenes(scenes), mBus(bus) {
    auto created = makeListener([this](const EventArgs& args) {
        if (!mRunning) return;
        auto attachment = attachmentOf(args);
        if (!attachment) return;
        auto graph = attachment->sceneGraph();
        if (!graph || graph->collection() != &mScenes.mainCollection()) return;
        // Attachments that defer their init are only added here; `initializeDeferred` runs their
        // `_init` later.
        if (addScript(attachment) && !attachment->script()->deferInitCall) initialize(attachment->id());
    });
    auto destroyed = makeListener([this](const EventArgs& args) {
        if (!mRunning) return;
        auto attachment = attachmentOf(args);
        // Only known attachments are removed, which avoids the unknown-script warning of
        // `removeScript`.
        if (attachment && mEntries.count(attachment->id())) removeScript(attachment->id());
    });
    // A scene activated during play brings its behaviours, initialised at once; a deactivated one takes them away.
    auto sceneActivated = makeListener([this](const EventArgs& args) {
        if (const std::string* graphId = args.empty() ? nullptr : std::any_cast<std::string>(&args[0])) {
            addSceneGraphScripts(*graphId);
        }
    });
    auto sceneDeactivated = makeListener([this](const EventArgs& args) {
        if (const std::string* graphId = args.empty() ? nullptr : std::any_cast<std::string>(&args[0])) {
            removeSceneGraphScripts(*graphId);
        }
    });
    // The name and handle pairs are kept so the destructor can unsubscribe with exactly what was
    // subscribed.
    const std::pair<std::string_view, ListenerHandle> subscriptions[] = {
        {events::ScriptInstanceCreated, created},
        {events::ScriptInstanceDestroyed, destroyed},
        {events::ProjectSceneActivated, sceneActivated},
        {events::ProjectSceneDeactivated, sceneDeactivated},
    };
    for (const auto& [name, handle] : subscriptions) {
        mBus.on(name, handle, this);
        mSubscriptions.emplace_back(std::string(name), handle);
    }
}

void ScriptPlayer::addSceneGraphScripts(const std::string& graphId) {
    if (!mRunning) return;
    auto graph = mScenes.mainCollection().getSceneGraphById(graphId);
    if (!graph) return;
    // Every attachment is collected before any behaviour is created, so the graph walk finishes
    // before creation callbacks and the synchronous entry-added event run.
    std::vector<std::shared_ptr<scene::SgItemScript>> attachments;
    graph->forEachItem([&](scene::SgItem& item) {
        for (const auto& attachment : item.getScripts()) attachments.push_back(attachment);
    });
    for (const auto& attachment : attachments) {
        // Attachments whose Script item arrived while the scene was already shown are running already.
        if (mEntries.count(attachment->id())) continue;
        if (addScript(attachment) && !attachment->script()->deferInitCall) initialize(attachment->id());
    }
}

void ScriptPlayer::removeSceneGraphScripts(const std::string& graphId) {
    if (!mRunning) return;
    // Ids are collected first because `removeScript` erases from `mOrder`, which this loop would
    // otherwise be walking.
    std::vector<std::string> leaving;
    for (const std::string& id : mOrder) {
        auto it = mEntries.find(id);
        if (it == mEntries.end()) continue;
        auto attachment = it->second.attachment.lock();
        auto graph = attachment ? attachment->sceneGraph() : nullptr;
        if (graph && graph->id() == graphId) leaving.push_back(id);
    }
    for (const std::string& id : leaving) {
        // A failing removal is logged and the remaining attachments of the scene are still
        // removed.
        try {
            removeScript(id);
        } catch (const std::exception& e) {
            logError("Error removing script: {}", e.what());
        }
    }
}

ScriptPlayer::~ScriptPlayer() {
    for (const auto& [name, handle] : mSubscriptions) mBus.off(name, handle, this);
}

int ScriptPlayer::instanceOf(const std::string& attachmentId) const {
    auto it = mEntries.find(attachmentId);
    return it == mEntries.end() ? 0 : it->second.instanceId;
}

bool ScriptPlayer::isInitialized(const std::string& attachmentId) const {
    auto it = mEntries.find(attachmentId);
    return it != mEntries.end() && it->second.initialized;
}

// Unlike `stop`, this drops entries without `_ondestroy` or `deleteInstance` calls and leaves
// `mRunning` unchanged; the engine reset discards their state.
Promise<void> ScriptPlayer::reset() {
    mEntries.clear();
    mOrder.clear();
    auto resetting = mEngine.reset();
    co_await resetting;
}

// Returns false for a duplicate, a non-Script item, blank code, a missing parent object or a
// failed instance creation. On success the entry is appended to `mOrder`, an event is emitted and
// the waiters for this id resolve true.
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
    // Owner and attachment are held weakly (read back through `lock`), so later loops must handle
    // objects that are already gone.
    entry.owner = owner->shared_from_this();
    try {
        entry.instanceId = createBehaviour(*item, *attachment, *owner);
    } catch (const std::exception& e) {
        logError("Could not add script '{}' of object '{}': {}", entry.name, owner->getName(), e.what());
        return false;
    }
    mOrder.push_back(id);
    mEntries.emplace(id, std::move(entry));
    mBus.emitSync(events::PlayerScriptEntryAdded, EventArgs{std::any(Value(id))});
    // Each waiter is erased before it resolves, so code resumed by the resolution finds no settled
    // waiter of its own left in the map.
    for (auto [it, end] = mAddWaiters.equal_range(id); it != end;) {
        Deferred<bool> waiter = std::move(it->second);
        it = mAddWaiters.erase(it);
        waiter.resolve(true);
    }
    return true;
}

int ScriptPlayer::createBehaviour(const ScriptItem& item, const scene::SgItemScript& attachment,
                                  const scene::SgItem& owner) {
    const std::string name = item.getName();
    // May throw; `addScript` and `reloadBehaviours` catch this and give up on the attachment.
    const int instanceId = mEngine.createInstance(item.getId());
    // "node" first, then the attachment's field values in their order; unset values are not injected, and a value
    // of the wrong kind is reported and left out, so the script keeps its default.
    mEngine.injectValue(instanceId, "node",
                        Value::object({{"scriptName", name},
                                       {"value", owner.getId()},
                                       {"scriptId", static_cast<double>(instanceId)}}));
    for (const auto& field : attachment.script()->fields().items()) {
        // "node" is skipped because it was already injected from the owner's id.
        if (!field || field->name() == "node" || field->value().isNullish()) continue;
        // For example, a property declared "number" whose stored value is the string "5" gives
        // "number" versus "string" and is not injected.
        if (const char* kind = expectedKind(item.publicFields(), field->name()); kind && std::string(kind) != kindOf(field->value())) {
            logError("Script '{}' of object '{}': the property '{}' needs a {} value but has a {} value; it keeps its "
                     "default",
                     name, owner.getName(), field->name(), kind, kindOf(field->value()));
            continue;
        }
        mEngine.injectValue(instanceId, field->name(), field->value());
    }
    return instanceId;
}

size_t ScriptPlayer::reloadBehaviours(const std::string& scriptItemId) {
    if (!mRunning) return 0;
    std::vector<std::string> remade;
    // Iterates over a copy, because `removeScript` and the old behaviours' `_ondestroy` can change
    // `mOrder`.
    for (const std::string& id : std::vector<std::string>(mOrder)) {
        auto it = mEntries.find(id);
        if (it == mEntries.end()) continue;
        auto attachment = it->second.attachment.lock();
        auto owner = it->second.owner.lock();
        auto item = attachment ? std::dynamic_pointer_cast<ScriptItem>(attachment->scriptItem()) : nullptr;
        if (!owner || !item || item->getId() != scriptItemId) continue;
        // Code that was emptied removes the behaviour instead of remaking it.
        if (!item->containsCode()) {
            removeScript(id);
            continue;
        }
        int instanceId = 0;
        try {
            instanceId = createBehaviour(*item, *attachment, *owner);
        } catch (const std::exception& e) {
            logError("Could not reload script '{}' of object '{}': {}; the old behaviour keeps running", item->getName(),
                     owner->getName(), e.what());
            continue;
        }
        // The entry takes the new behaviour before the old one's ondestroy runs, which may change the entries.
        Entry old = it->second;
        it->second.instanceId = instanceId;
        it->second.initialized = false;
        it->second.name = item->getName();
        destroyEntry(old);
        remade.push_back(id);
        // If an `_ondestroy` stopped the player, the reload ends early and none of the remade
        // behaviours is initialised.
        if (!mRunning) return remade.size();
    }
    // Inits that wait (for a sound, a timer) go on by themselves, as inits of objects made during play do.
    for (const std::string& id : remade) initialize(id);
    return remade.size();
}

// The id is taken by value because the coroutine can outlive the caller's string.
Promise<void> ScriptPlayer::initialize(std::string attachmentId) {
    std::weak_ptr<int> alive = mAlive;
    auto it = mEntries.find(attachmentId);
    // An unknown entry, or one that is already initialised, gets no second `_init`.
    if (it == mEntries.end() || it->second.initialized) co_return;
    const int instance = it->second.instanceId;
    auto init = mEngine.callMethod(instance, "_init");
    co_await init;
    // If the player was destroyed during the await, no member may be touched.
    if (alive.expired()) co_return;
    // The entry is looked up again because the map may have changed during the await. The instance
    // check stops an old `_init` from marking a behaviour that a reload put in place meanwhile.
    it = mEntries.find(attachmentId);
    if (it != mEntries.end() && it->second.instanceId == instance) it->second.initialized = true;
}

void ScriptPlayer::buildScriptsMap() {
    // `mRunning` is set before adding, because `addScript` emits events whose listeners check it;
    // the entries get no `_init` here.
    mRunning = true;
    mEntries.clear();
    mOrder.clear();
    std::vector<std::shared_ptr<scene::SgItemScript>> attachments;
    mScenes.mainCollection().forEachItem([&](scene::SgItem& item) {
        for (const auto& attachment : item.getScripts()) attachments.push_back(attachment);
    });
    for (const auto& attachment : attachments) addScript(attachment);
}

Promise<void> ScriptPlayer::initScripts() {
    // Each init runs until its first wait; then all are awaited.
    std::vector<Promise<void>> inits;
    // Works on a copy, because the inits can add or remove entries while they run.
    for (const std::string& id : std::vector<std::string>(mOrder)) inits.push_back(initialize(id));
    for (auto& init : inits) co_await init;
}

Promise<void> ScriptPlayer::start() {
    buildScriptsMap();
    auto initialising = initScripts();
    co_await initialising;
}

Value ScriptPlayer::activeMap() {
    Object map;
    // A per-owner cache, so an object carrying several scripts has its ancestor chain checked
    // once.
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
            // True only when the object and all its ancestors are active and the entry is enabled.
            // For example, instances 3 and 4 on one active object, with 4 disabled, give {"3":
            // true, "4": false}.
            active = found->second && it->second.enabled;
        }
        // Keyed by the instance id as a string; entries whose owner is gone map to false.
        map.set(std::to_string(it->second.instanceId), Value(active));
    }
    return Value(std::move(map));
}

void ScriptPlayer::tick(double deltaMs) {
    if (mRunning) mEngine.tick(deltaMs);
}

void ScriptPlayer::update(const ScriptRuntimeData& timing, double width, double height) {
    if (!mRunning) return;
    // The timing record is stored on the engine before the hooks run; neither hook promise is
    // awaited.
    mEngine.runtimeData() = timing;
    if (!mEntries.empty()) mEngine.updateActiveScripts(activeMap());
    mEngine.callUpdateHooks(Value::object(
        {{"timing", Value::object({{"time", timing.time},
                                   {"deltaTime", timing.deltaTime},
                                   {"gameTime", timing.gameTime},
                                   {"deltaGameTime", timing.deltaGameTime},
                                   {"deltaGameTimeSmooth", timing.deltaGameTimeSmooth}})},
         {"renderer", Value::object({{"width", width}, {"height", height}})}}));
}

void ScriptPlayer::render() {
    if (mRunning) mEngine.callRenderHooks();
}

void ScriptPlayer::setPaused(bool paused) {
    if (!mRunning) return;
    for (const std::string& id : std::vector<std::string>(mOrder)) {
        auto it = mEntries.find(id);
        // Only entries that are initialised, enabled and on an active object are paused or
        // resumed.
        if (it == mEntries.end() || !it->second.initialized || !it->second.enabled) continue;
        auto owner = it->second.owner.lock();
        if (!owner || !owner->isActive() || !owner->allAncestorsAreActive()) continue;
        const char* callback = paused ? "onpause" : "onresume";
        // Callbacks the behaviour does not define are skipped, not called.
        if (mEngine.methodExists(it->second.instanceId, callback)) mEngine.callMethod(it->second.instanceId, callback);
    }
}

void ScriptPlayer::setScriptsEnabled(scene::SgItem& object, bool enabled) {
    if (!mRunning) return;
    for (const auto& attachment : object.getScripts()) {
        auto it = mEntries.find(attachment->id());
        if (it == mEntries.end()) {
            logWarn("Trying to enable/disable a script from player which is not known!");
            continue;
        }
        Entry& entry = it->second;
        if (entry.enabled == enabled) continue;
        // The flag is set before `_onenable` and cleared after `_ondisable`, so the behaviour
        // counts as enabled during both callbacks.
        if (enabled) {
            entry.enabled = true;
            mEngine.callMethod(entry.instanceId, "_onenable");
        } else {
            mEngine.callMethod(entry.instanceId, "_ondisable");
            entry.enabled = false;
        }
    }
}

void ScriptPlayer::destroyEntry(Entry& entry) {
    // A disabled runner takes no calls: it gets no ondestroy.
    if (entry.enabled && mEngine.methodExists(entry.instanceId, "_ondestroy"))
        mEngine.callMethod(entry.instanceId, "_ondestroy");
    // The instance is deleted whether or not `_ondestroy` ran.
    mEngine.deleteInstance(entry.instanceId);
}

void ScriptPlayer::removeScript(const std::string& attachmentId) {
    auto it = mEntries.find(attachmentId);
    if (it == mEntries.end()) {
        logWarn("Trying to remove script from player which is not known!");
        return;
    }
    // The entry is moved out and erased before `_ondestroy` runs, so a removal of the same id from
    // inside that callback only logs a warning.
    Entry entry = std::move(it->second);
    mEntries.erase(it);
    std::erase(mOrder, attachmentId);
    destroyEntry(entry);
}

Promise<bool> ScriptPlayer::waitForScriptAdded(std::string attachmentId) {
    // An entry that already exists answers true at once. Otherwise a waiter is queued; `addScript`
    // resolves it true, and the timeout or `stop` resolves it false.
    if (mEntries.count(attachmentId)) co_return true;
    Deferred<bool> waiter;
    Promise<bool> added = waiter.promise();
    mAddWaiters.emplace(attachmentId, waiter);
    std::weak_ptr<int> alive = mAlive;
    // Without a current event loop no timeout is set, and the wait lasts until `addScript` or
    // `stop`.
    if (EventLoop* loop = EventLoop::current()) {
        loop->setTimeout(
            [waiter]() mutable {
                if (waiter.isPending()) waiter.resolve(false);
            },
            kScriptAddTimeoutMs);
    }
    // The frame drops its own copy of the waiter; the map's copy and the timer's copy stay and can
    // still settle it.
    waiter = Deferred<bool>();
    const bool found = co_await added;
    if (!alive.expired()) {
        // Only settled waiters for this id are removed; other still-pending waiters for the same
        // id stay queued.
        for (auto [it, end] = mAddWaiters.equal_range(attachmentId); it != end;) {
            if (!it->second.isPending()) it = mAddWaiters.erase(it);
            else ++it;
        }
    }
    co_return found;
}

// The attachments are handled one after another, each waiting for its entry and its `_init` before
// the next one starts.
Promise<void> ScriptPlayer::initializeDeferred(std::vector<std::shared_ptr<Script>> attachments) {
    std::weak_ptr<int> alive = mAlive;
    for (const auto& attachment : attachments) {
        if (!attachment) continue;
        auto waiting = waitForScriptAdded(attachment->id());
        const bool added = co_await waiting;
        if (alive.expired()) co_return;
        if (!added) {
            logError("Timeout waiting for script add");
        } else {
            auto initialising = initialize(attachment->id());
            co_await initialising;
            if (alive.expired()) co_return;
        }
        // The defer flag is cleared even after a timeout, but not if the player was destroyed
        // first.
        attachment->deferInitCall = false;
    }
}

Promise<void> ScriptPlayer::stop() {
    if (!mRunning) co_return;
    // Cleared first, so bus events raised by the `_ondestroy` callbacks below are ignored by the
    // listeners.
    mRunning = false;
    for (const std::string& id : std::vector<std::string>(mOrder)) {
        auto it = mEntries.find(id);
        if (it == mEntries.end()) continue;
        destroyEntry(it->second);
    }
    mEntries.clear();
    mOrder.clear();
    // Clones still waiting for their scripts give up now.
    auto waiters = std::move(mAddWaiters);
    mAddWaiters.clear();
    for (auto& [id, waiter] : waiters) waiter.resolve(false);
    // The engine reset comes only after every behaviour has been destroyed and every waiter
    // settled.
    auto resetting = mEngine.reset();
    co_await resetting;
}

} // namespace korvanix::script
