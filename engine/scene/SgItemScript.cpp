/*
 * Loads and releases the Script item that one script attachment runs, under a random reference id
 * used as the loading key. A generation counter ties each load to the create() call that started
 * it: destroy() and every new create() bump it, so a load that finishes late is unloaded instead
 * of kept. Announcements on the event bus carry this attachment and its graph's collection.
 */
#include "engine/scene/SgItemScript.h"

#include "engine/content/Item.h"
#include "engine/content/RandomId.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/Exceptions.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneServices.h"

#include <stdexcept>

namespace korvanix::scene {

SgItemScript::SgItemScript(std::shared_ptr<Script> script, SgItem* parent, SceneServices* services,
                           std::shared_ptr<SceneGraph> graph)
    : mReferenceId("script_" + randomHexId() + randomHexId()),
      mScript(std::move(script)),
      mParent(parent),
      mServices(services),
      mGraph(graph) {
    require(mScript != nullptr, "Script information is required to create an item script!");
    require(mParent != nullptr, "Parent scenegraph item is required to create an item script!");
    require(mServices != nullptr, "Engine reference is required to create an item script!");
    require(graph != nullptr, "Scenegraph reference is required to create an item script!");
}

SgItemScript::~SgItemScript() = default;

Promise<void> SgItemScript::create() {
    // Releasing any earlier item first means a repeated create() replaces the previous load rather
    // than stacking a second one.
    destroy();
    PreparedItemPtr target = mScript->scriptItem();
    ItemLoadingService* loading = mServices->loading();
    // Without a linked Script item or a loading service, the promise resolves with nothing loaded
    // and no event.
    if (!target || !loading) co_return;
    if (!ItemTypeRegistry::instance().find("Script")) {
        mServices->logOnce("kind:Script", "Script attachments are kept but not run: this build has no Script items");
        co_return;
    }
    // Holds the attachment alive across the await below.
    auto self = shared_from_this();
    // Taken after destroy()'s own increment, so only a later destroy() or create() can make it
    // stale.
    const uint64_t generation = ++mGeneration;
    auto loadingScript = loading->loadAs(mReferenceId, target, {"Script"}, Value::object());
    std::shared_ptr<Item> item = co_await loadingScript;
    if (generation != mGeneration) {
        // Destroyed or recreated while loading: this load is no longer wanted.
        if (item) loading->unload(mReferenceId, item);
        co_return;
    }
    mScriptItem = item;
    auto graph = mGraph.lock();
    eventBus().emitSync(events::ScriptInstanceCreated,
                        EventArgs{std::any(self), std::any(graph ? graph->collection() : nullptr)});
}

void SgItemScript::destroy() {
    // Bumped before the early return so a load still in flight is cancelled even when nothing is
    // loaded yet.
    ++mGeneration;
    if (!mScriptItem) return;
    auto graph = mGraph.lock();
    eventBus().emitSync(events::ScriptInstanceDestroyed,
                        EventArgs{std::any(shared_from_this()), std::any(graph ? graph->collection() : nullptr)});
    // Unloads under the same reference id the load used.
    if (ItemLoadingService* loading = mServices->loading()) loading->unload(mReferenceId, mScriptItem);
    mScriptItem.reset();
}

} // namespace korvanix::scene
