/*
 * Runs a project: it applies the project's settings and keeps three lists of entries (scenes,
 * variable sets, canvas fonts) in step with the items they name. processList() creates a ListEntry
 * for each new block, processes it, and tears down entries whose block has left; per-entry field
 * changes arrive through onEntryUpdate(). Scene entries load a Scene item, activate it in the
 * active collection and may make it primary, while variable set entries register the loaded set
 * under the entry's name. Readiness counts the loaded scenes and sets, treating entries in
 * settledWithoutContent as done, and checkFinished() then marks the item Finished.
 */
#include "engine/scene/ProjectItem.h"
#include "engine/core/ErrorText.h"

#include "engine/content/ChangeEvents.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/core/Exceptions.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneItem.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgRoot.h"

#include <stdexcept>

namespace korvanix::scene {

namespace {

// Maps a ListKind's integer value to the field that holds that list; any value other than 0 and 1
// gives CanvasFonts.
const char* listFieldName(int kind) {
    switch (kind) {
    case 0: return "Scenes";
    case 1: return "VariableSets";
    default: return "CanvasFonts";
    }
}

} // namespace

ProjectItem::ProjectItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode), mServices(&sceneServicesOf(engine)) {}

ProjectItem::~ProjectItem() {
    // The listeners were registered with this as their owner, so they are removed with the same
    // owner.
    for (const auto& [name, handle] : mBusListeners) eventBus().off(name, handle, this);
}

void ProjectItem::requireProject() const {
    // Throws InvalidStateException before create() and after destroy().
    require<InvalidStateException>(mProject != nullptr, "Project not set.");
}

// --- lifecycle -----------------------------------------------------------------------------------------------------

Promise<void> ProjectItem::create(const Value&) {
    // A second create() first tears down the previous project and unloads its items.
    if (mProject) destroy();
    setState(ItemState::Created);
    mProject = std::make_unique<ProjectData>();
    // Registers this item as the services' current project; destroy() clears that only if this
    // item is still the one registered.
    mServices->setProject(std::static_pointer_cast<ProjectItem>(shared_from_this()));
    // Entries added to or removed from the lists at run time.
    std::weak_ptr<Item> weak = weak_from_this();
    auto onListChange = makeListener([weak](const EventArgs& args) {
        auto self = std::static_pointer_cast<ProjectItem>(weak.lock());
        const auto* e = args.empty() ? nullptr : std::any_cast<ProxyEvent>(&args[0]);
        // Reacts only to list changes on this item while it has a project. The handler does not
        // look at which list changed, so it re-processes all three and does not await the
        // promises.
        if (!self || !self->mProject || !e || e->itemId != self->getId()) return;
        for (int kind = 0; kind < 3; ++kind) {
            auto processing = self->processList(ListKind(kind));
            (void)processing;
        }
    });
    for (auto name : {events::ItemRepoListEntryAdded, events::ItemRepoListEntryDeleted}) {
        eventBus().on(name, onListChange, this);
        // Remembered by name so that destroy() and the destructor can unsubscribe.
        mBusListeners.emplace_back(std::string(name), onListChange);
    }
    return Promise<void>::resolved();
}

Promise<void> ProjectItem::load(const Value&) {
    auto self = shared_from_this();
    loadingManagerProgress(LoadingState::IMPORTING);
    applyLayerNames();
    applyCollisionMatrix();
    applyPointerLock();
    std::vector<Promise<void>> lists;
    // The three lists start together. whenAllSettled waits for all of them even if one rejects,
    // and each rejection is logged below.
    lists.push_back(processList(ListKind::Scenes));
    lists.push_back(processList(ListKind::VariableSets));
    lists.push_back(processList(ListKind::CanvasFonts));
    auto all = whenAllSettled(std::move(lists));
    auto outcomes = co_await all;
    for (const auto& outcome : outcomes) {
        if (outcome.isRejected()) logError("Error loading project {}: {}", getId(), describeException(outcome.error()));
    }
    loadingManagerProgress(LoadingState::DONE);
    // Also finishes a project with nothing to load, which no arriving scene would ever finish.
    checkFinished();
}

void ProjectItem::destroy() {
    if (mProject) {
        // Iterates over copies because the unloads erase from the maps being walked.
        for (const auto& [id, entry] : std::map(mProject->sceneListEntries)) unloadScene(id);
        for (const auto& [id, set] : std::map(mProject->variableSets)) unloadItem(mProject->variableSets, id);
        for (const auto& [id, font] : std::map(mProject->canvasFonts)) unloadItem(mProject->canvasFonts, id);
        for (auto* entries : {&mProject->sceneListEntries, &mProject->variableSetListEntries,
                              &mProject->canvasFontListEntries}) {
            // After the loaded items are unloaded, every entry of every list is destroyed; the
            // maps themselves go with mProject.
            for (auto& [id, entry] : *entries) entry->destroy();
        }
    }
    mProject.reset();
    for (const auto& [name, handle] : mBusListeners) eventBus().off(name, handle, this);
    mBusListeners.clear();
    // Another project may have been registered since, so only this item's own registration is
    // cleared.
    if (mServices->project().get() == this) mServices->setProject(nullptr);
    setState(ItemState::Destroyed);
}

Promise<void> ProjectItem::play() {
    // Physics follows the PhysicsEnabled field, and gravity is pushed before the start so the run
    // uses the stored value.
    if (getFieldValue("PhysicsEnabled").truthy()) {
        if (mServices->physics.setGravity) mServices->physics.setGravity(getGravity());
        if (mServices->physics.start) mServices->physics.start();
    }
    return Promise<void>::resolved();
}

Promise<void> ProjectItem::stop() {
    if (getFieldValue("PhysicsEnabled").truthy() && mServices->physics.stop) mServices->physics.stop();
    return Promise<void>::resolved();
}

// --- settings --------------------------------------------------------------------------------------------------------

void ProjectItem::applyLayerNames() {
    const Value stored = getFieldValue("LayerNames");
    std::vector<std::string> names;
    Array list;
    if (stored.isArray()) {
        for (const Value& v : stored.asArray()) {
            // Keeps at most kMaxLayerCount names and pads with empty strings to exactly that many.
            // A non-string entry becomes an empty renderer name but stays unchanged in the stored
            // list: ["Ground", 5] gives the names "Ground" and "" and keeps 5 in the field.
            if (names.size() == kMaxLayerCount) break;
            names.push_back(v.isString() ? v.asString() : std::string());
            list.push_back(v);
        }
    }
    while (names.size() < kMaxLayerCount) {
        names.emplace_back();
        list.emplace_back("");
    }
    Value fitted(std::move(list));
    // The field is written only when fitting changed it, so a repeated call on an already fitted
    // list writes nothing.
    if (!(fitted == stored)) setFieldValue("LayerNames", fitted);
    if (!mServices->renderer.setLayers) return;
    // A renderer failure is logged with the fitted list and does not stop the caller.
    try {
        mServices->renderer.setLayers(names);
    } catch (const std::exception& e) {
        logError("Error setting layer names {}: {}", fitted.toJson(), e.what());
    }
}

void ProjectItem::applyCollisionMatrix() {
    if (mServices->physics.setCollisionMatrix) mServices->physics.setCollisionMatrix(getFieldValue("CollisionMatrix"));
}

void ProjectItem::applyPointerLock() {
    if (mServices->renderer.setAutomaticPointerLock) {
        mServices->renderer.setAutomaticPointerLock(getFieldValue("AutomaticPointerLock").truthy());
    }
}

// Passes (0, -9.81, 0) to readVector3 as the fallback.
Vec3 ProjectItem::getGravity() const { return readVector3(getFieldValue("Gravity"), Vec3(0, -9.81, 0)); }

// Stores the value and then hands it to physics at once, when the physics service offers
// setGravity.
void ProjectItem::setGravity(const Vec3& gravity) {
    setFieldValue("Gravity", Value::object({{"x", gravity.x}, {"y", gravity.y}, {"z", gravity.z}}));
    if (mServices->physics.setGravity) mServices->physics.setGravity(gravity);
}

std::optional<double> ProjectItem::getAspectRatio() const {
    const std::string ratio = getFieldValue("AspectRatio").stringOr("");
    if (ratio == "Standard (4:3)") return 4.0 / 3.0;
    if (ratio == "Widescreen (16:9)") return 16.0 / 9.0;
    if (ratio == "Ultrawide (21:9)") return 21.0 / 9.0;
    // Custom uses CustomAspect only when it is a number; other labels, and Custom without a
    // number, give no ratio.
    if (ratio == "Custom") {
        const Value custom = getFieldValue("CustomAspect");
        if (custom.isNumber()) return custom.asNumber();
    }
    return std::nullopt;
}

ExecutionWaitMode ProjectItem::getExecutionWaitMode() const {
    // Unknown or missing labels mean no waiting.
    const std::string mode = getFieldValue("StartExecution").stringOr("");
    if (mode == "After loading minimum LOD") return ExecutionWaitMode::Ready;
    if (mode == "After loading everything") return ExecutionWaitMode::Finished;
    return ExecutionWaitMode::None;
}

void ProjectItem::updateEvent(const std::string& field, const Value&, const std::string&, const Value&) {
    if (field == "LayerNames") {
        applyLayerNames();
    } else if (field == "CollisionMatrix") {
        applyCollisionMatrix();
    } else if (field == "AutomaticPointerLock") {
        applyPointerLock();
    } else if (field == "AspectRatio" || field == "CustomAspect") {
        // Aspect changes are not applied here; they are announced on the bus with this item as the
        // argument.
        eventBus().emitSync(events::ProjectAspectRatioChanged, EventArgs{std::any(shared_from_this())});
    } else if (field == "Scenes" || field == "VariableSets" || field == "CanvasFonts") {
        const ListKind kind = field == "Scenes" ? ListKind::Scenes
                              : field == "VariableSets" ? ListKind::VariableSets
                                                        : ListKind::CanvasFonts;
        // Re-processing an edited list is not awaited.
        auto processing = processList(kind);
        (void)processing;
    }
}

// --- lists ------------------------------------------------------------------------------------------------------------

std::map<std::string, std::shared_ptr<ListEntry>>& ProjectItem::entriesOf(ListKind kind) {
    switch (kind) {
    case ListKind::Scenes: return mProject->sceneListEntries;
    case ListKind::VariableSets: return mProject->variableSetListEntries;
    // Any kind other than Scenes and VariableSets gives the font list; mProject must exist.
    default: return mProject->canvasFontListEntries;
    }
}

std::vector<std::shared_ptr<ListEntry>> ProjectItem::getSceneListEntries() const {
    requireProject();
    std::vector<std::shared_ptr<ListEntry>> out;
    // Follows the order of the Scenes field and leaves out blocks that have no entry yet.
    for (const auto& block : getFieldList("Scenes")) {
        if (auto it = mProject->sceneListEntries.find(block->id()); it != mProject->sceneListEntries.end()) {
            out.push_back(it->second);
        }
    }
    return out;
}

std::shared_ptr<ListEntry> ProjectItem::getSceneListEntryByName(const std::string& name) const {
    for (const auto& entry : getSceneListEntries()) {
        auto scene = sceneOf(*entry);
        // Returns the first entry, in list order, whose loaded scene has this name; entries
        // without a loaded scene never match.
        if (scene && scene->getName() == name) return entry;
    }
    return nullptr;
}

std::shared_ptr<SceneItem> ProjectItem::sceneOf(const ListEntry& entry) const {
    if (!mProject) return nullptr;
    auto it = mProject->scenes.find(entry.getId());
    return it == mProject->scenes.end() ? nullptr : it->second;
}

const ListEntry* ProjectItem::findSceneEntryOfGraph(const SceneGraph& graph) const {
    if (!mProject) return nullptr;
    for (const auto& [id, scene] : mProject->scenes) {
        // The scene and entry maps share the entry id as key; a graph whose entry is gone yields
        // null.
        if (scene && scene->getSceneGraph().get() == &graph) {
            auto it = mProject->sceneListEntries.find(id);
            return it == mProject->sceneListEntries.end() ? nullptr : it->second.get();
        }
    }
    return nullptr;
}

Promise<void> ProjectItem::processList(ListKind kind) {
    auto self = shared_from_this();
    if (!mProject) co_return;
    const auto blocks = getFieldList(listFieldName(int(kind)));
    auto& entries = entriesOf(kind);
    std::set<std::string> present;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        present.insert(block->id());
        // Blocks that already have an entry are left as they are. Only new blocks get an entry,
        // with i as their position at creation.
        if (entries.count(block->id())) continue;
        auto entry = std::make_shared<ListEntry>(this, block, engine(), i);
        entries[block->id()] = entry;
        // The listener holds weak pointers so it keeps neither the project nor the entry alive. It
        // expects the field name at index 1 and the value at index 2.
        std::weak_ptr<Item> weak = self;
        std::weak_ptr<ListEntry> weakEntry = entry;
        entry->on(events::ListEntryUpdate, makeListener([weak, weakEntry, kind](const EventArgs& args) {
            auto project = std::static_pointer_cast<ProjectItem>(weak.lock());
            auto e = weakEntry.lock();
            if (!project || !e || args.size() < 3) return;
            const auto* field = std::any_cast<std::string>(&args[1]);
            const auto* value = std::any_cast<Value>(&args[2]);
            if (field && value) project->onEntryUpdate(kind, e, *field, *value);
        }));
        try {
            Promise<void> processing = kind == ListKind::Scenes         ? processSceneEntry(entry)
                                       : kind == ListKind::VariableSets ? processVariableSetEntry(entry)
                                                                        : processFontEntry(entry);
            // Entries are processed one at a time in list order; a throw is logged and the loop
            // continues with the next block.
            co_await processing;
        } catch (const std::exception& e) {
            logError("Error processing {} entry {}: {}", listFieldName(int(kind)), block->id(), e.what());
        }
        // The project may have been destroyed during the await; the removal pass is then skipped.
        if (!mProject) co_return;
    }
    // Entries whose block left the list.
    for (const auto& [id, entry] : std::map(entries)) {
        if (present.count(id)) continue;
        if (kind == ListKind::Scenes) unloadScene(id);
        if (kind == ListKind::VariableSets) unloadItem(mProject->variableSets, id);
        if (kind == ListKind::CanvasFonts) unloadItem(mProject->canvasFonts, id);
        entry->destroy();
        entries.erase(id);
        mProject->settledWithoutContent.erase(id);
    }
}

Promise<PreparedItemPtr> ProjectItem::linkTarget(std::shared_ptr<ListEntry> entry, std::string fieldName) {
    auto field = entry->getField(fieldName);
    if (!field) co_return nullptr;
    // A link that is already resolved is used as it is; otherwise the field's value is taken as an
    // item id.
    if (auto target = field->linkItem()) co_return target;
    const std::string id = field->valueOrLinkId().stringOr("");
    if (id.empty()) co_return nullptr;
    // An id with no loader to resolve it throws, and the caller logs the error.
    if (!mServices->loadPreparedItem) {
        throw std::runtime_error("the link names " + id + " only by id and there is no repository to load it from");
    }
    auto loading = mServices->loadPreparedItem(id);
    PreparedItemPtr target = co_await loading;
    // Stores the loaded item in the field without emitting a change, so the next call finds it in
    // the link directly.
    if (target) field->setLinkItemSilently(target);
    co_return target;
}

// --- scenes ------------------------------------------------------------------------------------------------------------

Promise<void> ProjectItem::processSceneEntry(std::shared_ptr<ListEntry> entry) {
    auto self = shared_from_this();
    // Four cases: Load set with no scene yet loads; Load cleared with a scene loaded unloads; the
    // other two do nothing.
    const bool load = entry->getFieldValue("Load").truthy();
    const bool loaded = mProject && mProject->scenes.count(entry->getId());
    if (load && !loaded) {
        PreparedItemPtr target;
        try {
            auto fetching = linkTarget(entry, "Scene");
            target = co_await fetching;
        } catch (const std::exception& e) {
            logError("Error loading scene {}: {}", entry->getFieldValue("Scene").stringOr(entry->getId()), e.what());
            // A failed link still counts as settled, so readiness does not wait on this entry.
            if (mProject) mProject->settledWithoutContent.insert(entry->getId());
            checkFinished();
            co_return;
        }
        // An empty link loads nothing and is not marked settled, so with Load set the readiness
        // check keeps waiting on it.
        if (!target) co_return;
        auto loadingScene = loadSceneForEntry(entry, target);
        co_await loadingScene;
    } else if (!load && loaded) {
        unloadScene(entry->getId());
    }
}

Promise<void> ProjectItem::loadSceneForEntry(std::shared_ptr<ListEntry> entry, PreparedItemPtr target) {
    auto self = shared_from_this();
    // A Scene item can serve only one entry; a second entry that names it is settled without
    // content.
    for (const auto& [id, scene] : mProject->scenes) {
        if (scene && scene->getId() == target->id) {
            logWarn("Scene is already in use in the project. Cannot load it more than once!");
            mProject->settledWithoutContent.insert(entry->getId());
            co_return;
        }
    }
    ItemLoadingService* loading = mServices->loading();
    if (!loading) co_return;
    std::shared_ptr<SceneItem> scene;
    try {
        auto loadingScene = loading->loadAs(getId(), target, {"Scene"}, Value::object());
        std::shared_ptr<Item> item = co_await loadingScene;
        scene = std::dynamic_pointer_cast<SceneItem>(item);
        if (!scene) throw std::runtime_error("not a scene");
    } catch (const std::exception& e) {
        logError("Error loading scene {}: {}", target->id, e.what());
        if (mProject) mProject->settledWithoutContent.insert(entry->getId());
        checkFinished();
        co_return;
    }
    // The entry may have been removed, or the project destroyed, while the scene loaded; the scene
    // is then unloaded instead of stored.
    if (!mProject || !mProject->sceneListEntries.count(entry->getId())) {
        loading->unload(getId(), scene);
        co_return;
    }
    mProject->scenes[entry->getId()] = scene;
    // A freshly loaded scene joins the active collection only when its entry is Active.
    if (entry->getFieldValue("Active").truthy()) {
        activateScene(*entry);
    } else {
        deactivateScene(*entry);
    }
    loadingManagerUpdateInfo();
    checkFinished();
    // Emitted after checkFinished, so if this scene was the last one awaited, listeners already
    // see the project Finished.
    eventBus().emitSync(events::ProjectSceneLoaded, EventArgs{std::any(std::static_pointer_cast<Item>(scene))});
}

void ProjectItem::activateScene(const ListEntry& entry) {
    auto scene = sceneOf(entry);
    if (!scene || !scene->getSceneGraph()) return;
    auto graph = scene->getSceneGraph();
    // The entry's Transform places the graph in the active collection.
    mServices->activeCollection().add(graph, scene, true, readTransform(entry.getFieldValue("Transform")));
    if (graph->root()) graph->root()->onSceneActivated();
    eventBus().emitSync(events::ProjectSceneActivated, EventArgs{std::any(graph->id())});
    // Primary is applied after activation, so the graph is already in the collection when it
    // becomes primary.
    if (entry.getFieldValue("Primary").truthy()) makePrimary(entry);
}

void ProjectItem::deactivateScene(const ListEntry& entry) {
    auto scene = sceneOf(entry);
    if (!scene || !scene->getSceneGraph()) return;
    auto graph = scene->getSceneGraph();
    // The root hears of deactivation before the graph leaves the collection, the reverse of the
    // order used in activation.
    if (graph->root()) graph->root()->onSceneDeactivated();
    mServices->activeCollection().remove(graph);
    eventBus().emitSync(events::ProjectSceneDeactivated, EventArgs{std::any(graph->id())});
}

void ProjectItem::unloadScene(const std::string& entryId) {
    if (!mProject) return;
    auto it = mProject->scenes.find(entryId);
    if (it == mProject->scenes.end()) return;
    if (auto entry = mProject->sceneListEntries.find(entryId); entry != mProject->sceneListEntries.end()) {
        // The scene is deactivated first, so its graph leaves the active collection before the
        // scene is unloaded.
        deactivateScene(*entry->second);
    }
    std::shared_ptr<SceneItem> scene = it->second;
    mProject->scenes.erase(it);
    if (ItemLoadingService* loading = mServices->loading()) loading->unload(getId(), scene);
    eventBus().emitSync(events::ProjectSceneUnloaded, EventArgs{std::any(std::static_pointer_cast<Item>(scene))});
}

void ProjectItem::makePrimary(const ListEntry& chosen) {
    // The flag stops a nested call, such as one arriving through the Primary writes below, from
    // running while this one is in progress.
    if (mWithinSetPrimaryScene || !mProject) return;
    mWithinSetPrimaryScene = true;
    try {
        for (const auto& [id, entry] : std::map(mProject->sceneListEntries)) {
            auto scene = sceneOf(*entry);
            if (!scene || !scene->getSceneGraph()) continue;
            // The chosen entry's graph becomes the primary graph and pushes its composition to the
            // renderer, and every other loaded scene gets Primary false. Entries without a loaded
            // scene are skipped and keep their Primary value.
            if (entry.get() == &chosen) {
                mServices->activeCollection().setPrimarySceneGraph(scene->getSceneGraph());
                mPrimaryScene = scene;
                if (scene->composition() && mServices->renderer.setComposition) {
                    mServices->renderer.setComposition(scene->composition());
                }
                entry->setFieldValue("Primary", true);
            } else {
                entry->setFieldValue("Primary", false);
            }
        }
    } catch (const std::exception& e) {
        logError("Error setting the primary scene: {}", e.what());
    }
    mWithinSetPrimaryScene = false;
    // While primary, a content update of the scene brings its composition back to the renderer.
    for (auto it = mBusListeners.begin(); it != mBusListeners.end();) {
        if (it->first == std::string(events::ItemContentUpdated)) {
            eventBus().off(it->first, it->second, this);
            it = mBusListeners.erase(it);
        } else {
            ++it;
        }
    }
    std::weak_ptr<Item> weak = weak_from_this();
    auto follower = makeListener([weak](const EventArgs& args) {
        auto self = std::static_pointer_cast<ProjectItem>(weak.lock());
        if (!self || args.empty()) return;
        const auto* item = std::any_cast<std::shared_ptr<Item>>(&args[0]);
        auto primary = self->mPrimaryScene.lock();
        // Acts only on content updates of the current primary scene. The scene is held weakly, so
        // an unloaded scene stops matching.
        if (!item || !primary || item->get() != primary.get()) return;
        if (primary->composition() && self->mServices->renderer.setComposition) {
            self->mServices->renderer.setComposition(primary->composition());
        }
    });
    eventBus().on(events::ItemContentUpdated, follower, this);
    mBusListeners.emplace_back(std::string(events::ItemContentUpdated), follower);
}

void ProjectItem::onEntryUpdate(ListKind kind, const std::shared_ptr<ListEntry>& entry, const std::string& field,
                                const Value& value) {
    if (!mProject) return;
    auto logFailure = [](const char* what) {
        // Builds a handler for the un-awaited promises below that logs a rejection under the given
        // label.
        return [what](const Settled<void>& s) {
            if (s.isRejected()) logError("Error processing {}: {}", what, describeException(s.error()));
        };
    };
    if (kind == ListKind::Scenes) {
        if (field == "Scene") {
            // For a new target, the old scene is unloaded and the entry's settled mark is cleared,
            // so readiness waits for the new one.
            unloadScene(entry->getId());
            mProject->settledWithoutContent.erase(entry->getId());
            processSceneEntry(entry).then(logFailure("scene entry"));
        } else if (field == "Load") {
            processSceneEntry(entry).then(logFailure("scene entry"));
        } else if (field == "Active") {
            // Active follows the value that came with the event rather than re-reading the entry.
            if (value.truthy()) {
                activateScene(*entry);
            } else {
                deactivateScene(*entry);
            }
        } else if (field == "Transform") {
            if (auto scene = sceneOf(*entry); scene && scene->getSceneGraph()) {
                mServices->activeCollection().setSceneGraphTransform(scene->getSceneGraph(), readTransform(value));
            }
        } else if (field == "Primary") {
            makePrimary(*entry);
        }
    } else if (kind == ListKind::VariableSets) {
        if (field == "VariableSet") {
            if (mProject->variableSets.count(entry->getId()) && mServices->variables.unregisterSet) {
                // Unregisters under the name recorded at registration, which may differ from the
                // entry's current Name.
                mServices->variables.unregisterSet(mVariableSetNames[entry->getId()]);
            }
            unloadItem(mProject->variableSets, entry->getId());
            processVariableSetEntry(entry).then(logFailure("variable set entry"));
        } else if (field == "Name" && mProject->variableSets.count(entry->getId())) {
            const std::string name = value.stringOr("");
            std::string& registered = mVariableSetNames[entry->getId()];
            // The set is renamed from its registered name and the record follows, so a later
            // unregister uses the right name.
            if (mServices->variables.renameSet) mServices->variables.renameSet(registered, name);
            registered = name;
        }
    } else if (field == "Font") {
        unloadItem(mProject->canvasFonts, entry->getId());
        processFontEntry(entry).then(logFailure("font entry"));
    }
}

// --- variable sets and fonts ----------------------------------------------------------------------------------------------

Promise<void> ProjectItem::processVariableSetEntry(std::shared_ptr<ListEntry> entry) {
    auto self = shared_from_this();
    if (!ItemTypeRegistry::instance().find("VariableSet")) {
        // Without a VariableSet type, the entry is marked settled so readiness does not wait. The
        // message is logged once, and only when the entry actually names a set.
        if (entry->getLinkItem("VariableSet") || entry->getFieldValue("VariableSet").isString()) {
            mServices->logOnce("kind:VariableSet", "Variable sets of the project are not loaded: this build has no "
                                                   "Variable Set items");
        }
        mProject->settledWithoutContent.insert(entry->getId());
        co_return;
    }
    auto fetching = linkTarget(entry, "VariableSet");
    PreparedItemPtr target = co_await fetching;
    ItemLoadingService* loading = mServices->loading();
    // No target, no loader or no project returns without marking the entry settled.
    if (!target || !loading || !mProject) co_return;
    try {
        auto loadingSet = loading->loadAs(getId(), target, {"VariableSet"}, Value::object());
        std::shared_ptr<Item> set = co_await loadingSet;
        // Checked again after the await because destroy() may have run meanwhile.
        if (!mProject) co_return;
        mProject->variableSets[entry->getId()] = set;
        const std::string name = entry->getFieldValue("Name").stringOr("");
        mVariableSetNames[entry->getId()] = name;
        if (mServices->variables.registerSet) mServices->variables.registerSet(name, set);
        std::weak_ptr<ListEntry> weakEntry = entry;
        std::weak_ptr<Item> weakSet = set;
        SceneServices* services = mServices;
        // On each object update of the set, it is registered again under the entry's current Name;
        // weak captures let both the entry and the set go away. The handle is kept so that
        // unloadItem can remove it.
        mVariableSetListeners[entry->getId()] = set->on(events::ItemObjectUpdated, makeListener([=] {
            auto e = weakEntry.lock();
            auto s = weakSet.lock();
            if (e && s && services->variables.registerSet) {
                services->variables.registerSet(e->getFieldValue("Name").stringOr(""), s);
            }
        }));
        checkFinished();
    } catch (const std::exception& e) {
        logError("Error loading variable set {}: {}", target->id, e.what());
        if (mProject) mProject->settledWithoutContent.insert(entry->getId());
        checkFinished();
    }
}

Promise<void> ProjectItem::processFontEntry(std::shared_ptr<ListEntry> entry) {
    auto self = shared_from_this();
    if (!ItemTypeRegistry::instance().find("Font")) {
        if (entry->getLinkItem("Font") || entry->getFieldValue("Font").isString()) {
            mServices->logOnce("kind:Font", "Canvas fonts of the project are not loaded: this build has no Font items");
        }
        // Marked settled, which also keeps the entry out of enumerateChildren.
        mProject->settledWithoutContent.insert(entry->getId());
        co_return;
    }
    auto fetching = linkTarget(entry, "Font");
    PreparedItemPtr target = co_await fetching;
    ItemLoadingService* loading = mServices->loading();
    if (!target || !loading || !mProject) co_return;
    try {
        auto loadingFont = loading->loadAs(getId(), target, {"Font"}, Value::object());
        std::shared_ptr<Item> font = co_await loadingFont;
        if (mProject) mProject->canvasFonts[entry->getId()] = font;
    } catch (const std::exception& e) {
        logError("Error loading font {}: {}", target->id, e.what());
        if (mProject) mProject->settledWithoutContent.insert(entry->getId());
    }
}

void ProjectItem::unloadItem(std::map<std::string, std::shared_ptr<Item>>& map, const std::string& entryId) {
    auto it = map.find(entryId);
    if (it == map.end()) return;
    auto item = it->second;
    map.erase(it);
    // Runs for both item maps, keyed by entry id; only entries with a stored follower lose one.
    if (auto listener = mVariableSetListeners.find(entryId); listener != mVariableSetListeners.end()) {
        item->off(events::ItemObjectUpdated, listener->second);
        mVariableSetListeners.erase(listener);
    }
    if (ItemLoadingService* loading = mServices->loading()) loading->unload(getId(), item);
}

// --- readiness -------------------------------------------------------------------------------------------------------------

bool ProjectItem::isReadyForUse() const {
    if (!mProject) return false;
    for (const auto& [id, entry] : mProject->sceneListEntries) {
        // Scene entries count only when Load is set, and settled entries never block; fonts are
        // not checked at all.
        if (!entry->getFieldValue("Load").truthy() || mProject->settledWithoutContent.count(id)) continue;
        if (!mProject->scenes.count(id)) return false;
    }
    for (const auto& [id, entry] : mProject->variableSetListEntries) {
        if (mProject->settledWithoutContent.count(id)) continue;
        if (!mProject->variableSets.count(id)) return false;
    }
    return true;
}

void ProjectItem::checkFinished() {
    // Finished is set once and never after Destroyed.
    if (mProject && state() != ItemState::Finished && state() != ItemState::Destroyed && isReadyForUse()) {
        setState(ItemState::Finished);
    }
}

std::vector<ItemChild> ProjectItem::enumerateChildren() const {
    std::vector<ItemChild> out;
    if (!mProject) return out;
    // Entries that are not loaded yet are reported as placeholder records carrying the id and load
    // true.
    auto placeholder = [](const std::string& id) { return Value::object({{"_id", id}, {"load", true}}); };
    for (const auto& block : getFieldList("Scenes")) {
        const std::string& id = block->id();
        if (mProject->settledWithoutContent.count(id)) continue;
        if (auto it = mProject->scenes.find(id); it != mProject->scenes.end()) {
            out.emplace_back(std::static_pointer_cast<Item>(it->second));
        } else if (block->getField("Load") && block->getField("Load")->value().truthy()) {
            out.emplace_back(placeholder(id));
        }
    }
    for (const auto& [listName, map] : {std::pair{"VariableSets", &mProject->variableSets},
                                        std::pair{"CanvasFonts", &mProject->canvasFonts}}) {
        for (const auto& block : getFieldList(listName)) {
            const std::string& id = block->id();
            if (mProject->settledWithoutContent.count(id)) continue;
            if (auto it = map->find(id); it != map->end()) {
                out.emplace_back(it->second);
            } else {
                out.emplace_back(placeholder(id));
            }
        }
    }
    return out;
}

} // namespace korvanix::scene
