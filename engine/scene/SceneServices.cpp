/*
 * Implements the scene services: a camera list, once-per-key warnings, lookup of the services
 * through an engine, and handlers that mirror repository block and script events into scene
 * objects. Handlers resolve their element by block or script id in activeCollection, so they act
 * on whichever collection is currently drawn. They ignore any payload that is not a ProxyEvent and
 * any element that is not found. followRepositoryChanges records each subscription, so that
 * stopFollowingRepositoryChanges, which the destructor also runs, can remove them all.
 */
#include "engine/scene/SceneServices.h"
#include "engine/core/ErrorText.h"

#include "engine/content/ChangeEvents.h"
#include "engine/content/Script.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/Exceptions.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SgItem.h"
#include "engine/scene/SgItemScript.h"

#include <algorithm>
#include <stdexcept>

namespace korvanix::scene {

SceneServices::SceneServices(ItemEngine& items, bool editorMode)
    : mItems(items), mEditorMode(editorMode), mMainCollection(std::make_unique<SceneGraphCollection>(*this)) {}

SceneServices::~SceneServices() { stopFollowingRepositoryChanges(); }

void SceneServices::addCamera(const std::shared_ptr<render::Camera>& camera) {
    // Null cameras and duplicates are ignored, and creation order is kept.
    if (camera && std::find(mCameras.begin(), mCameras.end(), camera) == mCameras.end()) mCameras.push_back(camera);
}

void SceneServices::removeCamera(const render::Camera* camera) {
    // Matches by raw pointer, so a caller holding no shared_ptr can remove a camera; an unknown
    // camera is a no-op.
    std::erase_if(mCameras, [&](const auto& c) { return c.get() == camera; });
}

void SceneServices::logOnce(const std::string& key, const std::string& message) {
    if (mLogged.insert(key).second) logWarn("{}", message);
}

SceneServices& sceneServicesOf(ItemEngine* engine) {
    // A null engine, or one that does not also derive from SceneHost, fails the cast and makes
    // require throw.
    auto* host = dynamic_cast<SceneHost*>(engine);
    require<InvalidStateException>(host != nullptr,
                                   "The engine provides no scene services (it must implement SceneHost)");
    return host->sceneServices();
}

// --- structural changes --------------------------------------------------------------------------------------------

void SceneServices::followRepositoryChanges(EventEmitter& bus) {
    // Further calls are no-ops while subscribed, even with a different bus.
    if (mBus) return;
    mBus = &bus;
    auto subscribe = [this](std::string_view name, ListenerHandle handle) {
        // Each handle is kept with its event name, and off below passes the same name, handle and
        // this.
        mBus->on(name, handle, this);
        mSubscriptions.emplace_back(std::string(name), std::move(handle));
    };
    subscribe(events::ItemRepoBlockAdded, makeListener([this](const EventArgs& a) { onBlocksAdded(a.at(0)); }));
    subscribe(events::ItemRepoBlockMoved, makeListener([this](const EventArgs& a) { onBlockMoved(a.at(0)); }));
    subscribe(events::ItemRepoBlockDeleted, makeListener([this](const EventArgs& a) { onBlocksDeleted(a.at(0)); }));
    subscribe(events::ItemRepoScriptAdded, makeListener([this](const EventArgs& a) { onScriptsChanged(a.at(0), true); }));
    subscribe(events::ItemRepoScriptDeleted,
              makeListener([this](const EventArgs& a) { onScriptsChanged(a.at(0), false); }));
    subscribe(events::ItemRepoScriptItemChanged, makeListener([this](const EventArgs& a) { onScriptItemChanged(a.at(0)); }));
}

void SceneServices::stopFollowingRepositoryChanges() {
    if (!mBus) return;
    for (const auto& [name, handle] : mSubscriptions) mBus->off(name, handle, this);
    mSubscriptions.clear();
    mBus = nullptr;
}

namespace {

// The pointer form of any_cast yields null instead of throwing when the payload has another type.
const ProxyEvent* proxyEvent(const std::any& event) { return std::any_cast<ProxyEvent>(&event); }

template <class T>
std::vector<std::shared_ptr<T>> elementsOf(const ProxyEvent& e) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& element : e.elements) {
        // Elements of other types and null pointers are skipped.
        if (const auto* p = std::any_cast<std::shared_ptr<T>>(&element); p && *p) out.push_back(*p);
    }
    return out;
}

} // namespace

void SceneServices::onBlocksAdded(const std::any& event) {
    const ProxyEvent* e = proxyEvent(event);
    if (!e) return;
    auto parent = activeCollection().findItemByBlockId(e->elementId);
    if (!parent) return;
    const auto blocks = elementsOf<Block>(*e);
    // Uses the explicit position if given, else an all-digit prop, else the end. For example, prop
    // "2" gives index 2, while prop "items" appends after the existing children.
    size_t position = e->position.value_or(parent->node->ownChildren().size());
    if (!e->position && !e->prop.empty() && std::all_of(e->prop.begin(), e->prop.end(), ::isdigit)) {
        position = std::stoul(e->prop);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Consecutive indices keep event order: three blocks at position 2 go to 2, 3 and 4.
        // Creation is asynchronous, and failures are only logged.
        auto creating = parent->sceneGraph->createElement(blocks[i]->type(), Value(), parent->node, blocks[i],
                                                          position + i);
        creating.then([id = blocks[i]->id()](const Settled<std::shared_ptr<SgItem>>& s) {
            if (s.isRejected()) logError("Error creating scene object {}: {}", id, describeException(s.error()));
        });
    }
}

void SceneServices::onBlockMoved(const std::any& event) {
    const ProxyEvent* e = proxyEvent(event);
    if (!e) return;
    for (const auto& block : elementsOf<Block>(*e)) {
        // The carried matrix is consumed even when the move finds no object or target, so it
        // cannot affect a later move.
        auto carried = mCarriedWorld.find(block->id());
        std::optional<render::Mat4> world;
        if (carried != mCarriedWorld.end()) {
            world = carried->second;
            mCarriedWorld.erase(carried);
        }
        auto found = activeCollection().findItemByBlockId(block->id());
        auto target = activeCollection().findItemByBlockId(e->moveTargetElementId);
        if (!found || !target) continue;
        std::shared_ptr<SgItem> node = found->node;
        // Detached from its old parent before being added under the target at the given array
        // index.
        if (auto old = node->parentLink()) old->remove(node.get());
        target->node->add(node, e->moveTargetArrayIndex);
        if (world) {
            const render::Mat4 parentWorld = target->node->getWorldMatrix();
            // local = inverse(parentWorld) × world, so parentWorld × local reproduces the carried
            // world matrix under the new parent.
            const TransformRecord local = decomposeTransform(render::invertMatrix(parentWorld) * *world);
            node->setFieldValue("Transform", transformToValue(local));
        }
    }
}

void SceneServices::onBlocksDeleted(const std::any& event) {
    const ProxyEvent* e = proxyEvent(event);
    if (!e) return;
    auto parent = activeCollection().findItemByBlockId(e->elementId);
    if (!parent) return;
    for (const auto& block : elementsOf<Block>(*e)) {
        std::shared_ptr<SgItem> child;
        // Only direct children are searched; if ids repeat, the last match is taken.
        for (const auto& c : parent->node->ownChildren()) {
            if (c->getId() == block->id()) child = c;
        }
        if (!child) {
            logWarn("Could not delete scenegraph item id {} from parent {}", block->id(), e->elementId);
            continue;
        }
        child->destroyAndRemove();
    }
}

void SceneServices::onScriptsChanged(const std::any& event, bool added) {
    const ProxyEvent* e = proxyEvent(event);
    if (!e) return;
    auto found = activeCollection().findItemByBlockId(e->elementId);
    if (!found) return;
    for (const auto& script : elementsOf<Script>(*e)) {
        if (added) {
            found->node->addScript(script);
        } else {
            found->node->removeScript(script);
        }
    }
}

void SceneServices::onScriptItemChanged(const std::any& event) {
    const ProxyEvent* e = proxyEvent(event);
    if (!e) return;
    auto found = activeCollection().findItemByScriptId(e->elementId);
    // Only a lookup that resolved to a script is recreated; failures are logged.
    if (!found || !found->script) return;
    auto creating = found->script->create();
    creating.then([id = e->elementId](const Settled<void>& s) {
        if (s.isRejected()) logError("Error recreating script {}: {}", id, describeException(s.error()));
    });
}

} // namespace korvanix::scene
