/*
 * Tracks every item the loader knows as a LoadingEntry, kept in mEntries (ordered list) and mById
 * (lookup). Each entry holds a shared instance, any private per-reference instances, the set of
 * reference ids using it, and loading progress. load() reuses a live instance, joins an in-flight
 * creation through the entry's shared creation promise, or calls createInstance, which runs the
 * factory, awaits create() and starts load() in the background. Releasing the last reference
 * stamps unusedSince, and cleanupTick destroys entries unused past the grace period. Readiness is
 * judged from the root instance's state tree on state events, and lodTick raises detail levels
 * within the GPU quota only after the first ready state.
 */
#include "engine/loading/LoadingManager.h"

#include "engine/content/Block.h"
#include "engine/content/BlockOperations.h"
#include "engine/content/ItemPreparator.h"
#include "engine/content/RandomId.h"
#include "engine/core/EventNames.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Logger.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/core/Exceptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace korvanix {

namespace {

// Error and Destroyed count as settled next to Finished, so finish-waiters never hang on an item
// that cannot finish.
bool settled(ItemState s) { return s == ItemState::Finished || s == ItemState::Error || s == ItemState::Destroyed; }

// Bytes go through unsigned char before std::tolower, which is undefined for negative char values;
// only ASCII letters change.
std::string lowerName(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Entries without a prepared item fall back to their id for sorting and logs.
std::string itemName(const LoadingEntry& e) { return e.item ? e.item->name : e.id; }

} // namespace

// Starts from the caller's extra object, so the named options below overwrite any same-named keys
// in it; lodMode is written, as its integer value, only when set.
Value LoadOptions::toValue() const {
    Value out = extra.isObject() ? extra : Value::object();
    out["waitUntilFinished"] = waitUntilFinished;
    out["recreate"] = recreate;
    out["renderToTexture"] = renderToTexture;
    if (lodMode) out["lodMode"] = static_cast<int>(*lodMode);
    return out;
}

// The quota is given in MiB and kept in bytes, e.g. 512 -> 536870912. mStartTime is the base for
// the seconds-to-ready and seconds-to-finished timings.
LoadingManager::LoadingManager(ItemEngine& engine, EventLoop& loop, bool debugMode, double gpuRamQuotaMiB)
    : mEngine(engine),
      mLoop(loop),
      mDebug(debugMode),
      mGpuRamQuota(gpuRamQuotaMiB * 1024 * 1024),
      mStartTime(loop.nowMs()),
      mTypes(ItemTypeRegistry::instance()) {
    // Readiness checks go through this debounce object instead of running inline on every event;
    // dispose cancels it.
    mReadinessDebounce = std::make_unique<Debounce<>>(mLoop, 10.0, [this] { evaluateReadiness(); });
    // Each subscription is recorded by name and handle so dispose can remove exactly these
    // listeners.
    auto subscribe = [this](std::string_view name, ListenerHandle handle) {
        eventBus().on(name, handle);
        mSubscriptions.emplace_back(std::string(name), std::move(handle));
    };
    // A state change can settle an item, which releases its finish-waiters, and may change overall
    // readiness.
    subscribe(events::ItemStateChanged, makeListener([this](const ItemStateRecord& record) { onStateChanged(record.item); }));
    // Content updates re-trigger readiness only while mActive, which done() clears.
    subscribe(events::ItemContentUpdated, makeListener([this](const EventArgs&) {
                  if (mActive) (*mReadinessDebounce)();
              }));
    // Unknown ids are ignored; a rename without "newName" keeps the current name, yet still
    // announces an update.
    subscribe(events::ItemRename, makeListener([this](const Value& rename) {
                  if (auto* e = findEntry(rename.get("id").stringOr(""))) {
                      if (e->item) e->item->name = rename.get("newName").stringOr(e->item->name);
                      eventBus().emitSync(events::LoadingManagerUpdated);
                  }
              }));
}

// dispose stops the timers and drops the event listeners, all of which capture `this`, so none can
// fire into a destroyed manager.
LoadingManager::~LoadingManager() {
    *mAlive = false;
    dispose();
}

// --- registration -------------------------------------------------------------------------------------------

LoadingEntry* LoadingManager::findEntry(const std::string& id) {
    // Entries are owned by shared_ptr, so the raw pointer stays valid only while the entry remains
    // in mById.
    auto it = mById.find(id);
    return it == mById.end() ? nullptr : it->second.get();
}

const LoadingEntry* LoadingManager::findEntry(const std::string& id) const {
    auto it = mById.find(id);
    return it == mById.end() ? nullptr : it->second.get();
}

const LoadingEntry* LoadingManager::entry(const std::string& id) const { return findEntry(id); }

// Idempotent: an id already known returns its entry untouched, so a later, different PreparedItem
// with the same id is not taken up. bytesTotal comes from the item's filesize, 0 when absent.
LoadingEntry& LoadingManager::registerEntry(const PreparedItemPtr& item) {
    require(item && !item->id.empty(), "LoadingManager: Cannot add item without an Id!");
    if (auto* existing = findEntry(item->id)) return *existing;
    auto e = std::make_shared<LoadingEntry>();
    e->id = item->id;
    e->item = item;
    e->bytesTotal = item->filesize.numberOr(0);
    mEntries.push_back(e);
    mById.emplace(e->id, e);
    return *e;
}

// Depth-first walk over link fields. visited stops cycles and repeat visits, and a link marked
// "ignore" is skipped together with everything reachable only through it.
void LoadingManager::registerLinks(const FieldList& fields, std::set<std::string>& visited) {
    for (const auto& field : fields) {
        field->forEachField([&](Field& f) {
            if (f.kind() != FieldKind::Link || f.loadingManagerRule() == "ignore") return;
            auto target = f.linkItem();
            if (!target || !visited.insert(target->id).second) return;
            registerEntry(target);
            registerLinks(target->fieldInstances, visited);
        });
    }
}

// Registers the root and everything linked from it before any loading, so progress and the report
// cover the whole tree. The root id is seeded into visited so a link back to the root does not
// recurse. A null item fails the require in registerEntry.
void LoadingManager::initFromItem(const PreparedItemPtr& given) {
    PreparedItemPtr item = given;
    if (item && item->type == "Package" && item->packageContent) item = item->packageContent;
    registerEntry(item);
    std::set<std::string> visited{item->id};
    registerLinks(item->fieldInstances, visited);
    // Case-insensitive by name; stable so equal names keep discovery order. This is the order the
    // report and progress queries walk.
    std::stable_sort(mEntries.begin(), mEntries.end(), [](const auto& a, const auto& b) {
        return lowerName(itemName(*a)) < lowerName(itemName(*b));
    });
    startTimers();
}

// A non-zero handle means the timer is already running, so repeat calls add no second interval:
// LOD every 50 ms, clean-up every 1000 ms.
void LoadingManager::startTimers() {
    if (!mLodTimer) mLodTimer = mLoop.setInterval([this] { lodTick(); }, 50);
    if (!mCleanupTimer) mCleanupTimer = mLoop.setInterval([this] { cleanupTick(); }, 1000);
}

// Handles go back to 0 so startTimers can start them again.
void LoadingManager::stopTimers() {
    if (mLodTimer) mLoop.clearTimer(mLodTimer);
    if (mCleanupTimer) mLoop.clearTimer(mCleanupTimer);
    mLodTimer = mCleanupTimer = 0;
}

// --- loading ------------------------------------------------------------------------------------------------

Promise<std::shared_ptr<Item>> LoadingManager::load(std::string refId, PreparedItemPtr item,
                                                    std::vector<std::string> typeNames, LoadOptions options,
                                                    std::vector<std::pair<std::string, Item::FieldOrLinkValue>> values) {
    // A package is loaded as its content item, the same unwrapping as initFromItem, so both agree
    // on the entry id.
    if (item && item->type == "Package" && item->packageContent) item = item->packageContent;
    require(item && !item->id.empty(), "LoadingManager: Cannot add item without an Id!");

    // The class: with several candidates the one named like the item's type, else the one given.
    std::string typeName;
    // A single candidate is used as given, even if it does not match the item's type. With
    // several, the last one whose space-free name equals the item's type wins, e.g. {"Prefab",
    // "Scene"} with a "Scene" item -> "Scene".
    if (typeNames.size() == 1) {
        typeName = typeNames[0];
    } else {
        const std::string wanted = ItemTypeRegistry::loadingName(item->type);
        for (const auto& candidate : typeNames) {
            if (ItemTypeRegistry::loadingName(candidate) == wanted) typeName = candidate;
        }
        if (typeName.empty()) {
            logError("Fitting item type not found! ({} {})", item->type, item->id);
            throw std::runtime_error("Fitting item type not found!");
        }
    }

    // Private instances skip all sharing. When the copier is set but returns null, the original
    // item is used.
    if (options.recreate) {
        // A private instance works on its own copy of the item (the repository's copier when one is set).
        PreparedItemPtr copy = mCopier ? mCopier(item->id) : copyPreparedItem(*item);
        Promise<std::shared_ptr<Item>> creating =
            createInstance(std::move(refId), copy ? copy : item, std::move(typeName), options, std::move(values));
        co_return co_await creating;
    }

    // A reference is recorded here only when something already exists to hold; otherwise
    // createInstance records it. Either way pending clean-up of the entry is cancelled.
    if (LoadingEntry* e = findEntry(item->id)) {
        if (e->itemInstance || e->creation) {
            e->references.insert(refId);
            e->unusedSince.reset();
        }
        // An instance still in state None is not handed out here; the call goes on to join its
        // creation or create anew.
        if (e->itemInstance && e->itemInstance->state() != ItemState::None) {
            std::shared_ptr<Item> instance = e->itemInstance;
            if (options.waitUntilFinished && !settled(instance->state())) {
                Promise<void> finished = waitForFinished(instance);
                co_await finished;
            }
            co_return instance;
        }
        if (e->creation) {
            // Another load is creating it: share that creation (its failure fails this load too).
            Promise<std::shared_ptr<Item>> pending = *e->creation;
            // Holding the entry's shared_ptr keeps it alive even if clean-up or discard removes it
            // from the maps during the await.
            std::shared_ptr<LoadingEntry> joined = mById[item->id];
            std::shared_ptr<Item> instance;
            std::exception_ptr failure;
            try {
                instance = co_await pending;
            } catch (...) {
                failure = std::current_exception();
            }
            // Undoes this caller's reference before rethrowing; the entry becomes unused only if
            // that reference existed, no other remains and no instance was kept.
            if (failure) {
                // The creation failed: this caller holds nothing either.
                if (joined->references.erase(refId) && joined->references.empty() && !joined->itemInstance) {
                    joined->unusedSince = now();
                }
                std::rethrow_exception(failure);
            }
            if (options.waitUntilFinished && !settled(instance->state())) {
                Promise<void> finished = waitForFinished(instance);
                co_await finished;
            }
            co_return instance;
        }
    }
    Promise<std::shared_ptr<Item>> creating =
        createInstance(std::move(refId), std::move(item), std::move(typeName), options, std::move(values));
    co_return co_await creating;
}

// Creates one instance: publish the creation promise, run the factory, register the instance,
// await create(), resolve joiners, then start load() without awaiting it. Each failure path undoes
// the reference and creation bookkeeping through `fail` before rethrowing.
Promise<std::shared_ptr<Item>> LoadingManager::createInstance(
    std::string refId, PreparedItemPtr item, std::string typeName, LoadOptions options,
    std::vector<std::pair<std::string, Item::FieldOrLinkValue>> values) {
    LoadingEntry& e = registerEntry(item);
    // After the first co_await only entryRef is used; the reference `e` could dangle if the entry
    // were removed in the meantime.
    std::shared_ptr<LoadingEntry> entryRef = mById[item->id];
    const bool isPrivate = options.recreate;

    // The promise is published before the factory runs so concurrent loads of the same item join
    // it instead of creating a second instance.
    Deferred<std::shared_ptr<Item>> creation;
    if (!isPrivate) {
        e.creation = creation.promise();
        e.references.insert(refId);
        e.unusedSince.reset();
    }
    // For shared creation, clears the in-flight promise so a later load can retry, and drops this
    // caller's reference; an entry left with no reference and no instance starts its grace period.
    auto fail = [&](std::exception_ptr error) {
        if (!isPrivate) {
            entryRef->creation.reset();
            // Nobody holds an instance that failed to come to life.
            entryRef->references.erase(refId);
            if (entryRef->references.empty() && !entryRef->itemInstance) entryRef->unusedSince = now();
        }
        creation.reject(error);
        // Concurrent loads observe the rejection; mark it seen here so it is not reported twice.
        creation.promise().then([](const Settled<std::shared_ptr<Item>>&) {});
    };

    // The registry strips spaces, so "Variable Set" and "VariableSet" find the same factory.
    const ItemTypeRegistry::Factory* factory = mTypes.find(typeName);
    if (!factory) {
        logError("LoadingManager: Item type not known: {} (item {})", typeName, item->id);
        auto error = std::make_exception_ptr(std::runtime_error("Item type not known: " + typeName));
        fail(error);
        std::rethrow_exception(error);
    }

    // Defaults are applied before the caller's values, so given values win; any throw from the
    // factory or either setter goes through `fail`.
    std::shared_ptr<Item> instance;
    try {
        instance = (*factory)(item, &mEngine, options.lodMode);
        instance->setFieldInstanceDefaults();
        if (!values.empty()) instance->setFieldAndLinkValues(values);
    } catch (...) {
        auto error = std::current_exception();
        fail(error);
        std::rethrow_exception(error);
    }

    // Private instances are keyed by refId; a second one for the same reference is logged and then
    // replaces the first.
    if (isPrivate) {
        if (e.itemPrivateInstances.count(refId)) {
            logError("For this reference ID we already have an item instance. Cannot have two!");
        }
        e.itemPrivateInstances[refId] = instance;
    } else {
        if (e.itemInstance) logWarn("Setting item instance reference although one is set already!");
        e.itemInstance = instance;
        e.typeName = typeName;
        // The first shared instance becomes the readiness root. mRootSet stays true after that
        // root expires, so no later instance takes over until reset().
        if (mRoot.expired() && !mRootSet) {
            mRoot = instance;
            mRootSet = true;
        }
    }
    // Creating a Composition calls the output-options refresh hook when one is set.
    if (ItemTypeRegistry::loadingName(typeName) == "Composition" && mRefreshOutputOptions) mRefreshOutputOptions();
    eventBus().emitSync(events::LoadingManagerUpdated);

    // Everything after the await checks this weak_ptr; once expired, the manager's members are not
    // touched.
    std::weak_ptr<bool> alive = mAlive;
    const double started = now();
    Value createOptions = options.toValue();
    try {
        Promise<void> created = instance->create(createOptions);
        co_await created;
    } catch (...) {
        auto error = std::current_exception();
        if (alive.expired()) std::rethrow_exception(error);
        // The rethrow only extracts what() for the log; an exception not derived from
        // std::exception is not logged but takes the same clean-up path.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& ex) {
            logError("LoadingManager: Error creating {} {}: {}", item->type, item->id, ex.what());
        }
        // The shared slot is cleared only if it still holds this instance, leaving one installed
        // by another path alone.
        if (isPrivate) {
            entryRef->itemPrivateInstances.erase(refId);
        } else if (entryRef->itemInstance == instance) {
            entryRef->itemInstance.reset();
        }
        instance->setState(ItemState::Error);
        fail(error);
        std::rethrow_exception(error);
    }
    // With the manager gone the creation promise is left as is and the instance is returned
    // without further bookkeeping.
    if (alive.expired()) co_return instance;
    const double took = now() - started;
    if (mDebug) {
        if (took > kMaxAcceptableCreateTimeMs) {
            logWarn("Creating {} {} took too long: {}ms", item->type, item->name, took);
        } else {
            logInfo("Creating {} {} took: {}ms", item->type, item->name, took);
        }
    }
    // Joiners are resolved once create() has succeeded, before loading starts, so they receive an
    // instance that may still be loading.
    if (!isPrivate) {
        entryRef->creation.reset();
        creation.resolve(instance);
    }
    // Loading goes on in the background; a failure is logged and settles the item as Error.
    Promise<void> loading = runLoad(instance, createOptions);
    (void)loading;
    // Only this caller waits here; joiners wait separately, according to their own options.
    if (options.waitUntilFinished && !settled(instance->state())) {
        Promise<void> finished = waitForFinished(instance);
        co_await finished;
    }
    co_return instance;
}

// Only std::exception is caught and logged. The item is set to Error unless the manager is gone or
// the item was already destroyed, so a destroyed item never goes back to Error.
Promise<void> LoadingManager::runLoad(std::shared_ptr<Item> instance, Value options) {
    std::weak_ptr<bool> alive = mAlive;
    try {
        Promise<void> loading = instance->load(options);
        co_await loading;
    } catch (const std::exception& e) {
        logError("{}", e.what());
        logError("Error loading {} {}", instance->item()->type, instance->getId());
        if (!alive.expired() && instance->state() != ItemState::Destroyed) instance->setState(ItemState::Error);
    }
}

// Waiters are keyed by the raw Item pointer and resolved by releaseWaiters when the item settles
// or is destroyed; an item already settled gets a resolved promise at once.
Promise<void> LoadingManager::waitForFinished(const std::shared_ptr<Item>& instance) {
    if (settled(instance->state())) return Promise<void>::resolved();
    Deferred<void> waiter;
    Promise<void> promise = waiter.promise();
    mFinishWaiters[instance.get()].push_back(std::move(waiter));
    return promise;
}

// The list is moved out and its map slot erased before resolving, so a callback that registers a
// new waiter for the same item does not disturb this loop.
void LoadingManager::releaseWaiters(Item* item) {
    auto it = mFinishWaiters.find(item);
    if (it == mFinishWaiters.end()) return;
    auto waiters = std::move(it->second);
    mFinishWaiters.erase(it);
    for (auto& w : waiters) w.resolve();
}

void LoadingManager::onStateChanged(Item* item) {
    if (!item) return;
    if (settled(item->state())) releaseWaiters(item);
    if (mActive) (*mReadinessDebounce)();
}

// Builds a record for an item with no stored counterpart: id "gen_" plus random hex, type turned
// into content form ("VariableSet" -> "Variable Set"). Only plain Value entries go into the
// record's attributes; the full list, links included, is applied to the instance by load. Always
// waits until finished.
Promise<std::shared_ptr<Item>> LoadingManager::create(std::string refId, std::string typeName,
                                                      std::vector<std::pair<std::string, Item::FieldOrLinkValue>> values) {
    // A generated item: made at run time without a stored record. Item values are left out of the record and
    // given to the instance afterwards.
    Object attributes;
    for (const auto& [key, value] : values) {
        if (const auto* v = std::get_if<Value>(&value)) attributes.set(key, *v);
    }
    Value record = Value::object({{"_id", "gen_" + randomHexId()},
                                  {"name", "Generated " + typeName},
                                  {"type", ItemTypeRegistry::contentTypeName(typeName)},
                                  {"attributes", Value(std::move(attributes))},
                                  {"links", Value(Array{})}});
    ItemPreparator preparator;
    PreparedItemPtr item = preparator.prepare(record);
    item->isGenerated = true;
    LoadOptions options;
    options.waitUntilFinished = true;
    std::vector<std::string> types{typeName};
    Promise<std::shared_ptr<Item>> loading = load(std::move(refId), item, std::move(types), options, std::move(values));
    co_return co_await loading;
}

// Resolves to null when no lookup function is set or it does not know the id; the class is named
// by the item's own type.
Promise<std::shared_ptr<Item>> LoadingManager::loadById(std::string id, std::string refId, LoadOptions options) {
    PreparedItemPtr item = mLookup ? mLookup(id) : nullptr;
    if (!item) co_return nullptr;
    std::vector<std::string> types{ItemTypeRegistry::loadingName(item->type)};
    Promise<std::shared_ptr<Item>> loading = load(std::move(refId), item, std::move(types), options);
    co_return co_await loading;
}

// Taking an instance also records refId and cancels any pending clean-up; with no instance, null
// comes back and nothing is recorded.
std::shared_ptr<Item> LoadingManager::get(const std::string& id, const std::string& refId) {
    require(!refId.empty(),
            "LoadingManager: Cannot request a resource from loading manager without a valid reference ID");
    LoadingEntry* e = findEntry(id);
    if (!e || !e->itemInstance) return nullptr;
    e->references.insert(refId);
    e->unusedSince.reset();
    return e->itemInstance;
}

// A private instance belonging to refId is destroyed at once; otherwise refId's reference to the
// shared instance is dropped.
void LoadingManager::unload(const std::string& refId, const std::shared_ptr<Item>& instance) {
    if (!instance) return;
    LoadingEntry* e = findEntry(instance->getId());
    if (!e) return;
    if (auto it = e->itemPrivateInstances.find(refId); it != e->itemPrivateInstances.end()) {
        auto owned = it->second;
        e->itemPrivateInstances.erase(it);
        destroyInstance(owned, e->id);
        return;
    }
    unloadById(refId, e->id);
}

// Dropping the last reference only stamps unusedSince; cleanupTick destroys the instance once the
// grace period has passed. An unknown reference logs a warning and changes nothing.
void LoadingManager::unloadById(const std::string& refId, const std::string& id) {
    LoadingEntry* e = findEntry(id);
    if (!e) return;
    if (!e->references.erase(refId)) {
        logWarn("LoadingManager: Object with ID {} tried to remove reference from item {} but does not have one.",
                refId, id);
        return;
    }
    if (e->references.empty()) e->unusedSince = now();
}

Promise<std::shared_ptr<Item>> LoadingManager::loadProject(std::string refId, PreparedItemPtr item, LoadOptions o) {
    return load(std::move(refId), std::move(item), {"Project"}, o);
}
Promise<std::shared_ptr<Item>> LoadingManager::loadScene(std::string refId, PreparedItemPtr item, LoadOptions o) {
    return load(std::move(refId), std::move(item), {"Scene"}, o);
}
Promise<std::shared_ptr<Item>> LoadingManager::loadPrefab(std::string refId, PreparedItemPtr item, LoadOptions o) {
    return load(std::move(refId), std::move(item), {"Prefab"}, o);
}
Promise<std::shared_ptr<Item>> LoadingManager::loadSceneOrPrefab(std::string refId, PreparedItemPtr item, LoadOptions o) {
    return load(std::move(refId), std::move(item), {"Prefab", "Scene"}, o);
}
Promise<std::shared_ptr<Item>> LoadingManager::loadImage(std::string refId, PreparedItemPtr item, LoadOptions o) {
    return load(std::move(refId), std::move(item), {"Image"}, o);
}
// Forces renderToTexture so a Composition chosen here renders into a texture usable in place of an
// image; the next wrapper does the same.
Promise<std::shared_ptr<Item>> LoadingManager::loadImageOrComposition(std::string refId, PreparedItemPtr item,
                                                                      LoadOptions o) {
    o.renderToTexture = true;
    return load(std::move(refId), std::move(item), {"Image", "Composition"}, o);
}
Promise<std::shared_ptr<Item>> LoadingManager::loadImageCompositionOrVideo(std::string refId, PreparedItemPtr item,
                                                                           LoadOptions o) {
    o.renderToTexture = true;
    return load(std::move(refId), std::move(item), {"Image", "Composition", "Video"}, o);
}
Promise<std::shared_ptr<Item>> LoadingManager::loadTyped(std::string refId, PreparedItemPtr item, std::string type,
                                                         LoadOptions o) {
    return load(std::move(refId), std::move(item), {std::move(type)}, o);
}

// Reads the three flags by truthiness and keeps the whole options object as extra, so toValue
// passes its other keys through to create() and load().
Promise<std::shared_ptr<Item>> LoadingManager::loadAs(const std::string& refId, const PreparedItemPtr& item,
                                                      std::vector<std::string> typeNames, Value options) {
    LoadOptions o;
    o.waitUntilFinished = options.get("waitUntilFinished").truthy();
    o.recreate = options.get("recreate").truthy();
    o.renderToTexture = options.get("renderToTexture").truthy();
    o.extra = options.isObject() ? options : Value::object();
    return load(refId, item, std::move(typeNames), o);
}

// --- progress -----------------------------------------------------------------------------------------------

void LoadingManager::recomputeUsage(LoadingEntry& e) {
    // Sums GPU use over the shared and all private instances; the entry is ready only if every one
    // is, and an entry with no instances counts as ready with usage 0.
    double usage = 0;
    bool ready = true;
    auto add = [&](const std::shared_ptr<Item>& instance) {
        if (!instance) return;
        usage += instance->getGpuMemUsage();
        ready = ready && instance->isReadyForUse();
    };
    add(e.itemInstance);
    for (const auto& [ref, instance] : e.itemPrivateInstances) add(instance);
    e.gpuRamUsage = usage;
    e.readyForUse = ready;
}

// Timestamps are taken only on a real state change, so repeated LOADING calls update the percent
// but keep the start time. Example: LOADING at 1000 ms and LOADED at 1600 ms gives loadingTimeMs
// 600; with no LOADING seen it gives 0.
void LoadingManager::setProgress(const std::string& id, LoadingState state, std::optional<double> percent) {
    LoadingEntry* e = findEntry(id);
    if (!e) {
        logWarn("Trying to set progress on unknown item!");
        return;
    }
    recomputeUsage(*e);
    const bool changed = e->state != state;
    e->state = state;
    const double t = now();
    switch (state) {
    case LoadingState::NONE:
        e->progressPercent = 0;
        break;
    case LoadingState::CREATED:
        break;
    case LoadingState::LOADING:
        // Out-of-range percents are clamped, e.g. 130 -> 100; a missing percent counts as 0.
        e->progressPercent = std::clamp(percent.value_or(0), 0.0, 100.0);
        if (changed) e->startedLoading = t;
        break;
    case LoadingState::LOADED:
        e->progressPercent = 100;
        if (changed) {
            e->finishedLoading = t;
            e->loadingTimeMs = t - e->startedLoading.value_or(t);
        }
        break;
    case LoadingState::IMPORTING:
        e->progressPercent = 100;
        if (changed) e->startedImporting = t;
        break;
    case LoadingState::DONE:
        e->progressPercent = 100;
        if (changed) {
            e->finishedImporting = t;
            e->importTimeMs = t - e->startedImporting.value_or(t);
        }
        break;
    }
    // Bytes follow the percent, e.g. 40% of 2,000,000 -> 800,000.
    e->bytesLoaded = e->progressPercent / 100.0 * e->bytesTotal;
    if (mDebug) {
        logInfo("{}({}): {} - Remaining: {}", itemName(*e), e->item ? e->item->type : std::string(),
                loadingStateToString(static_cast<int>(state)), getItemCountToLoad());
    }
}

void LoadingManager::setUrl(const std::string& id, const std::string& url) {
    if (auto* e = findEntry(id)) e->url = url;
}

void LoadingManager::setObjectUrl(const std::string& id, const std::string& url) {
    if (auto* e = findEntry(id)) e->objectUrl = url;
}

// An item with more detail levels waits for lodTick to grant the next one within the GPU budget;
// otherwise it is finished now.
void LoadingManager::setObjectReady(const std::string& id) {
    LoadingEntry* e = findEntry(id);
    if (!e || !e->itemInstance) return;
    recomputeUsage(*e);
    if (e->itemInstance->hasMoreLodLevels()) {
        e->readyForLodIncrease = true;
    } else {
        e->itemInstance->markFinished();
    }
}

void LoadingManager::updateInfo(const std::string& id) {
    if (auto* e = findEntry(id)) recomputeUsage(*e);
}

// Removes the entry from both containers without destroying its instances; the local shared_ptr
// keeps the entry alive while it is erased from mEntries.
void LoadingManager::discard(const std::string& id) {
    auto it = mById.find(id);
    if (it == mById.end()) return;
    auto e = it->second;
    mById.erase(it);
    mEntries.erase(std::remove(mEntries.begin(), mEntries.end(), e), mEntries.end());
}

// --- readiness, level of detail, clean-up -------------------------------------------------------------------

namespace {
// Indents two spaces per depth, showing each item's own state beside its accumulated one.
void logTree(const std::vector<ItemStateEntry>& entries, int depth) {
    for (const auto& e : entries) {
        logInfo("{}{} TYPE:{} OWN:{} ACU:{}", std::string(size_t(depth) * 2, ' '),
                e.item ? e.item->getName() : std::string("<record>"), e.type, itemStateToString(e.ownState),
                itemStateToString(e.state));
        logTree(e.children, depth + 1);
    }
}
// Only nodes with an item whose own state is Error are collected; the pointers stay valid only
// while the tree vector lives.
void collectErrors(const std::vector<ItemStateEntry>& entries, std::vector<const ItemStateEntry*>& out) {
    for (const auto& e : entries) {
        if (e.item && e.ownState == ItemState::Error) out.push_back(&e);
        collectErrors(e.children, out);
    }
}
} // namespace

// Does nothing without a live root. An overall Error counts as Finished, so a failed item cannot
// block loading from completing. Each timing and its event fires only once, and Finished also
// marks ready when Alive was never seen.
void LoadingManager::evaluateReadiness() {
    std::shared_ptr<Item> root = mRoot.lock();
    if (!root) return;
    std::vector<ItemStateEntry> tree;
    ItemState state = root->getState(&tree);
    // Items that ended in error are settled: say so once each, then count them as finished.
    std::vector<const ItemStateEntry*> errors;
    collectErrors(tree, errors);
    for (const auto* e : errors) {
        // mErrorLogged holds raw item pointers, so each failing item is warned about once;
        // destroyInstance removes the pointer.
        if (mErrorLogged.insert(e->item).second) {
            logWarn("LoadingManager: {} ({}) ended in error; it counts as settled for loading.", e->item->getName(),
                    e->type);
        }
    }
    if (state == ItemState::Error) state = ItemState::Finished;
    if (mDebug) {
        logInfo("--------------------------------------------------");
        logInfo("Loading manager debug output");
        logInfo("Final state: {}", itemStateToString(state));
        logTree(tree, 0);
        logInfo("--------------------------------------------------");
    }
    auto markReady = [&] {
        if (mReadyTime) return;
        mReadyTime = now();
        mSecondsToReady = (*mReadyTime - mStartTime) / 1000.0;
        logInfo("[TIMING] Seconds to ready: {}", *mSecondsToReady);
        eventBus().emitSync(events::LoadingManagerReadyForUse);
    };
    if (state == ItemState::Alive) markReady();
    if (state == ItemState::Finished) {
        markReady();
        if (!mFinishedTime) {
            mFinishedTime = now();
            mSecondsToFinished = (*mFinishedTime - mStartTime) / 1000.0;
            logInfo("[TIMING] Seconds to finished: {}", *mSecondsToFinished);
            eventBus().emitSync(events::LoadingManagerFinishedForUse);
        }
    }
}

// Runs only after the first ready state. Entries are served in list order out of a shared budget,
// e.g. quota 512 MiB and usage 400 MiB leave 112 MiB: a next level of 80 MiB is granted, leaving
// 32, and a following request of 50 MiB is finished instead. The flag is cleared either way, so
// each request is answered once.
void LoadingManager::lodTick() {
    if (!mReadyTime) return;
    double left = mGpuRamQuota - getTotalGpuRamUsage();
    // Iterates over a copy, so increaseLodLevel or markFinished may change mEntries without
    // breaking the loop.
    for (const auto& e : std::vector(mEntries)) {
        if (!e->readyForLodIncrease || !e->itemInstance) continue;
        e->readyForLodIncrease = false;
        if (left <= 0) {
            e->itemInstance->markFinished();
            continue;
        }
        const double next = e->itemInstance->getNextLodLevelGpuMemUsage();
        if (left >= next) {
            left -= next;
            // Counted in getTotalGpuRamUsage in place of current usage, so the next ticks see the
            // budget already committed.
            e->projectedGpuRamUsage = next;
            e->itemInstance->increaseLodLevel();
        } else {
            e->itemInstance->markFinished();
        }
    }
}

// A throwing destroy() is logged, and waiters and the error-log mark are released anyway.
void LoadingManager::destroyInstance(const std::shared_ptr<Item>& instance, const std::string& id) {
    if (!instance) return;
    try {
        instance->destroy();
    } catch (const std::exception& e) {
        logError("LoadingManager: Error while destroying item instance of {}: {}", id, e.what());
    }
    releaseWaiters(instance.get());
    mErrorLogged.erase(instance.get());
}

// Entries unused for longer than the grace period lose their instance and their mById slot;
// mEntries is then trimmed in one pass and a single update event is sent.
void LoadingManager::cleanupTick() {
    const double t = now();
    bool composition = false;
    std::vector<std::shared_ptr<LoadingEntry>> expired;
    for (const auto& e : mEntries) {
        if (e->unusedSince && t - *e->unusedSince > mGracePeriodMs) expired.push_back(e);
    }
    if (expired.empty()) return;
    for (const auto& e : expired) {
        if (ItemTypeRegistry::loadingName(e->typeName) == "Composition") composition = true;
        auto instance = std::move(e->itemInstance);
        destroyInstance(instance, e->id);
        mById.erase(e->id);
    }
    // One pass over the list, however many entries went.
    std::erase_if(mEntries, [&](const auto& e) { return !mById.count(e->id) || mById.at(e->id) != e; });
    if (composition && mRefreshOutputOptions) mRefreshOutputOptions();
    eventBus().emitSync(events::LoadingManagerUpdated);
}

// --- queries ------------------------------------------------------------------------------------------------

std::shared_ptr<Item> LoadingManager::getItemInstance(const std::string& id, const std::string& type) const {
    // An empty type skips the check; otherwise types are compared without spaces. No reference is
    // recorded.
    const LoadingEntry* e = findEntry(id);
    if (!e || !e->itemInstance) return nullptr;
    if (!type.empty() && ItemTypeRegistry::loadingName(type) != ItemTypeRegistry::loadingName(e->typeName)) return nullptr;
    return e->itemInstance;
}

// Takes no reference and ignores type, unlike get().
std::shared_ptr<Item> LoadingManager::getWeakItemInstance(const std::string& id) const {
    const LoadingEntry* e = findEntry(id);
    return e ? e->itemInstance : nullptr;
}

std::vector<std::shared_ptr<Item>> LoadingManager::getAllItemInstances() const {
    std::vector<std::shared_ptr<Item>> out;
    for (const auto& e : mEntries) {
        if (e->itemInstance) out.push_back(e->itemInstance);
    }
    return out;
}

std::vector<const LoadingEntry*> LoadingManager::getItemsOfType(const std::string& type) const {
    std::vector<const LoadingEntry*> out;
    const std::string wanted = ItemTypeRegistry::loadingName(type);
    for (const auto& e : mEntries) {
        // Before an instance exists typeName is empty, so the prepared item's own type is used.
        std::string own = e->typeName.empty() && e->item ? e->item->type : e->typeName;
        if (ItemTypeRegistry::loadingName(own) == wanted) out.push_back(e.get());
    }
    return out;
}

std::vector<std::shared_ptr<Item>> LoadingManager::getItemInstancesOfType(const std::string& type) const {
    std::vector<std::shared_ptr<Item>> out;
    for (const auto* e : getItemsOfType(type)) {
        if (e->itemInstance) out.push_back(e->itemInstance);
    }
    return out;
}

bool LoadingManager::isItemLoaded(const std::string& id) const {
    const LoadingEntry* e = findEntry(id);
    return e && e->itemInstance != nullptr;
}

// Every entry not yet DONE counts, including ones never started.
size_t LoadingManager::getItemCountToLoad() const {
    return size_t(std::count_if(mEntries.begin(), mEntries.end(),
                                [](const auto& e) { return e->state != LoadingState::DONE; }));
}

// First entry in list order wins; an empty string means no match. The object-URL lookup below
// works the same way.
std::string LoadingManager::getIdByUrl(const std::string& url) const {
    for (const auto& e : mEntries) {
        if (e->url == url) return e->id;
    }
    return {};
}

std::string LoadingManager::getIdByObjectUrl(const std::string& url) const {
    for (const auto& e : mEntries) {
        if (e->objectUrl == url) return e->id;
    }
    return {};
}

// Unweighted mean over entries, e.g. 100, 50 and 0 give 50; 0 when the list is empty.
double LoadingManager::getProgressPercent() const {
    if (mEntries.empty()) return 0;
    double sum = 0;
    for (const auto& e : mEntries) sum += e->progressPercent;
    return sum / double(mEntries.size());
}

LoadingManager::ProgressBytes LoadingManager::getProgressBytes() const {
    ProgressBytes out;
    for (const auto& e : mEntries) {
        out.total += e->bytesTotal;
        out.loaded += e->bytesLoaded;
    }
    return out;
}

double LoadingManager::getTotalFilesize() const { return getProgressBytes().total; }

// Projected LOD usage replaces current usage once an entry has one.
double LoadingManager::getTotalGpuRamUsage() const {
    double sum = 0;
    for (const auto& e : mEntries) sum += e->projectedGpuRamUsage > 0 ? e->projectedGpuRamUsage : e->gpuRamUsage;
    return sum;
}

// --- control ------------------------------------------------------------------------------------------------

Promise<void> LoadingManager::play() {
    // Each item's play is wrapped so a rejection is logged with the item's id. stop() below uses
    // the same pattern.
    std::vector<Promise<void>> all;
    for (const auto& instance : getAllItemInstances()) {
        Promise<void> p = instance->play();
        all.push_back(p.then([id = instance->getId()](const Settled<void>& s) {
            if (s.isRejected()) logError("LoadingManager: Error playing item {}", id);
        }));
    }
    co_await whenAll(std::move(all));
}

Promise<void> LoadingManager::stop() {
    std::vector<Promise<void>> all;
    for (const auto& instance : getAllItemInstances()) {
        Promise<void> p = instance->stop();
        all.push_back(p.then([id = instance->getId()](const Settled<void>& s) {
            if (s.isRejected()) logError("LoadingManager: Error stopping item {}", id);
        }));
    }
    co_await whenAll(std::move(all));
}

void LoadingManager::beforeRender() {
    for (const auto& instance : getAllItemInstances()) instance->beforeRender();
}

// With 0, an unused entry goes at the next clean-up tick once any time has passed, since the check
// is strictly greater.
void LoadingManager::setDeletionGracePeriod(double ms) {
    require(ms >= 0, "LoadingManager: the deletion grace period must be >= 0");
    mGracePeriodMs = ms;
}

void LoadingManager::removeItem(const std::string& id) {
    if (!findEntry(id)) {
        logWarn("LoadingManager: Tried to remove item {} but it is not in map.", id);
        return;
    }
    discard(id);
}

// Drops all entries and waiters without destroying instances or resolving waiters, and clears the
// root so the next shared instance becomes it. Ready and finished times are kept, so their events
// do not fire again.
void LoadingManager::reset() {
    mEntries.clear();
    mById.clear();
    mFinishWaiters.clear();
    mRoot.reset();
    mRootSet = false;
    mStartTime = now();
}

// An entry's time is its load plus import time. Size is floored to two decimals of MiB, e.g.
// 3,670,016 bytes -> 3.50. Total time ends at done() when it has run, otherwise now.
std::vector<std::string> LoadingManager::report() const {
    std::vector<std::string> lines;
    const std::string dashes(60, '-');
    lines.push_back("Loading manager report:");
    lines.push_back(dashes);
    double accumulated = 0;
    for (const auto& e : mEntries) {
        const double ms = e->loadingTimeMs + e->importTimeMs;
        accumulated += ms;
        lines.push_back(fmt::format("{} ({}) of size {}: {} (time: {}ms)", itemName(*e), e->item ? e->item->type : "",
                                    numberToString(e->bytesTotal), loadingStateToString(static_cast<int>(e->state)),
                                    numberToString(ms)));
    }
    const double mib = std::floor(getTotalFilesize() / (1024.0 * 1024.0) * 100.0) / 100.0;
    lines.push_back(fmt::format("Items in list           :{}", mEntries.size()));
    lines.push_back(fmt::format("Items remaining to load :{}", getItemCountToLoad()));
    lines.push_back(fmt::format("Total filesize          :{:.2f} MiB", mib));
    lines.push_back(fmt::format("Accumulated time        :{} ms", numberToString(accumulated)));
    lines.push_back(fmt::format("Total time              :{} ms", numberToString(mEndTime.value_or(now()) - mStartTime)));
    lines.push_back(dashes);
    return lines;
}

// After this, content updates no longer re-trigger readiness, and the report's total time is
// frozen.
void LoadingManager::done() {
    mActive = false;
    mEndTime = now();
    for (const auto& line : report()) logInfo("{}", line);
}

// Also run by the destructor; a second call finds the timer handles at 0 and the subscription list
// empty.
void LoadingManager::dispose() {
    stopTimers();
    if (mReadinessDebounce) mReadinessDebounce->cancel();
    for (const auto& [name, handle] : mSubscriptions) eventBus().off(name, handle);
    mSubscriptions.clear();
}

} // namespace korvanix
