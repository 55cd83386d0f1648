/*
 * Base of every scene item: it wraps a Block, reads its fields through a cache, and owns a render
 * Group container holding the item's render object and its children's containers. attachToParent
 * registers a field-change listener that forwards edits to the virtual updateEvent. recreate hands
 * each request to runRecreation, which serialises requests with an async mutex and drops stale
 * tickets. It then calls the subclass's create, which uses recreateObject to tear down, build and
 * reattach. destroy ends the item for good or for a rebuild, and createFromThis copies the block
 * subtree and waits for the graph to yield the new items.
 */
#include "engine/scene/SgItem.h"
#include "engine/core/ErrorText.h"

#include "engine/content/ChangeEvents.h"
#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/Exceptions.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgItemScript.h"

#include <algorithm>
#include <stdexcept>

namespace korvanix::scene {

// Constructor steps: check the graph and block, name the container, follow the block's field changes, and
// normalise Layers (registration with the parent follows in make()).
SgItem::SgItem(const SgItemInit& init)
    : mBlock(init.block ? init.block : Block::make(BlockRole::TreeBlock, "", "")),
      mParent(init.parent),
      mScene(init.scene),
      mSceneGraph(init.sceneGraph),
      mServices(init.services),
      mContainer(std::make_shared<render::Group>()) {
    require(init.sceneGraph != nullptr, "Scenegraph to add to needs to be specified");
    require(mServices != nullptr, "Engine must be set to create a scene object");
    // A layer list from before layers were indices (one flag per layer) reads as the default layer.
    if (auto layers = getField("Layers")) {
        const Value& v = layers->value();
        // Undefined stays as is, and so does an index list. Anything else, such as [true, false]
        // or a string, becomes [0] without emitting a change.
        if (!v.isUndefined() && (!v.isArray() || (!v.asArray().empty() && v.asArray()[0].isBool()))) {
            layers->setValueSilently(Value(Array{Value(0)}));
        }
    }
}

SgItem::~SgItem() {
    // The key is still set only if destroy() never removed the listener for good, since that
    // removal clears it.
    if (!mUpdateListenerKey.empty()) mServices->items().removeUpdateListener(mUpdateListenerKey);
}

void SgItem::attachToParent(const std::shared_ptr<SgItem>& parent, std::optional<size_t> index) {
    // The scene's own container keeps its name.
    if (mContainer != mScene) mContainer->setName(getType() + "Container");
    std::weak_ptr<SgItem> weak = shared_from_this();
    mUpdateListenerKey = mServices->items().addUpdateListener(
        mBlock->id(), [weak](const std::string& field, const Value& value, const std::string& type,
                             const Value& oldValue) {
            // The weak capture keeps the listener from holding the item alive, and a disposed item
            // ignores edits.
            if (auto self = weak.lock(); self && !self->mDisposed) self->updateEvent(field, value, type, oldValue);
        });
    if (parent) parent->add(shared_from_this(), index);
}

ItemLoadingService* SgItem::resourceLoader() { return mServices->loading(); }

// --- identity ---------------------------------------------------------------------------------------------------

std::string SgItem::getDisplayName() const {
    std::string name = getName();
    if (!name.empty()) return name;
    std::string id = getId();
    // Only the last 12 characters of a long id are kept: a Box with id abcdefghijklmnopqrst
    // displays as <Box (...ijklmnopqrst)>.
    if (id.size() > 12) id = "..." + id.substr(id.size() - 12);
    return "<" + getType() + " (" + id + ")>";
}

std::shared_ptr<SgItem> SgItem::getTopLevelItem() {
    std::shared_ptr<SgItem> top = shared_from_this();
    std::shared_ptr<SgItem> prefab;
    // Walks all the way up, so the outermost ancestor with a hosted root wins; with none, the item
    // itself is returned.
    for (auto node = top; node; node = node->getParent()) {
        if (node->getHostedRoot()) prefab = node;
    }
    return prefab ? prefab : top;
}

// --- fields -----------------------------------------------------------------------------------------------------

std::shared_ptr<Field> SgItem::getField(const std::string& name) const {
    if (auto it = mFieldCache.find(name); it != mFieldCache.end()) return it->second;
    auto field = mBlock->getField(name);
    // Only hits are cached; a missing field is looked up again on every call.
    if (field) mFieldCache.emplace(name, field);
    return field;
}

Value SgItem::getFieldValue(const std::string& name, const Value& fallback) const {
    auto field = getField(name);
    if (!field) return fallback;
    Value v = field->valueOrLinkId();
    // An undefined value counts as absent and yields the fallback.
    return v.isUndefined() ? fallback : v;
}

void SgItem::setFieldValue(const std::string& name, Value value) {
    auto field = getField(name);
    if (!field) {
        logWarn("setFieldValue() : field {} not found!", name);
        return;
    }
    field->setValue(std::move(value));
}

PreparedItemPtr SgItem::getLinkedItem(const std::string& name) const {
    auto field = getField(name);
    return field ? field->linkItem() : nullptr;
}

// --- field changes ------------------------------------------------------------------------------------------------

bool SgItem::updateEvent(const std::string& field, const Value& value, const std::string&, const Value&) {
    // Activity also changes visibility, which needs both Active and Rendered.
    if (field == "Active") {
        updateActive();
        updateRendered();
    } else if (field == "Rendered") {
        updateRendered();
    } else if (field == "Layers") {
        setLayers(value);
    } else if (field == "Name") {
        // The name lives in the field; render objects are found through their scene object, not by name.
    } else if (field == "Transform") {
        setTransform(value);
    } else if (field == "CastShadow" || field == "ReceiveShadow") {
        applyShadowFlags();
    } else {
        // False for any field this base does not handle.
        return false;
    }
    return true;
}

void SgItem::updateActive() {
    const bool value = getFieldValue("Active", Value(true)).truthy();
    // When activity is unchanged nothing runs: no hooks, physics or script toggling.
    if (value == mActive) return;
    try {
        if (value) {
            onSceneActivated();
        } else {
            onSceneDeactivated();
        }
    } catch (const std::exception& e) {
        // A throwing hook is logged and does not stop the change: mActive, physics and scripts
        // still follow the field.
        if (value) {
            logError("Error when activating: {}", e.what());
        } else {
            logError("Error when deactivating: {}", e.what());
        }
    }
    mActive = value;
    // Bodies below follow once the new activity is in place (their test reads it up the ancestors).
    std::function<void(SgItem&)> updatePhysics = [&](SgItem& item) {
        item.updatePhysics();
        for (const auto& child : item.getChildren()) updatePhysics(*child);
    };
    updatePhysics(*this);
    if (mServices->scripts.setScriptsEnabled) mServices->scripts.setScriptsEnabled(*this, value);
}

void SgItem::updateRendered() {
    mRendered = getFieldValue("Rendered", Value(true)).truthy();
    // Rendered false hides the container without deactivating, and an inactive item is hidden
    // whatever Rendered says.
    mContainer->setVisible(mActive && mRendered);
}

void SgItem::onSceneActivated() {
    // An override that skips this base call stops the recursion into children.
    for (const auto& child : getChildren()) child->onSceneActivated();
}

void SgItem::onSceneDeactivated() {
    for (const auto& child : getChildren()) child->onSceneDeactivated();
}

void SgItem::forEachOwnRenderObject(const std::function<void(render::Node&)>& fn) const {
    auto object = getObject();
    if (!object) return;
    // A prefab placement's render object is the placed scene, whose nodes belong to the placed objects: the
    // placement's own Layers, CastShadow and ReceiveShadow go to that scene node alone and leave theirs alone.
    if (getHostedRoot()) {
        fn(*object);
        return;
    }
    // Traverses the render object, not the container, so children's containers and their objects
    // are left alone.
    object->traverse(fn);
}

void SgItem::setLayers(const Value& layers, bool invert) {
    const auto mask = layerMask(layers);
    if (!mask) {
        logError("Layers must be an array!");
        return;
    }
    // Example: Layers [0, 2] gives mask 5; with invert, every other bit is set instead.
    const uint32_t bits = invert ? ~*mask : *mask;
    forEachOwnRenderObject([bits](render::Node& node) { node.layers().setMask(bits); });
}

void SgItem::applyShadowFlags() {
    // Both flags default to false and go to every node of the item's own render object.
    const bool cast = getFieldValue("CastShadow", Value(false)).truthy();
    const bool receive = getFieldValue("ReceiveShadow", Value(false)).truthy();
    forEachOwnRenderObject([&](render::Node& node) {
        node.setCastShadow(cast);
        node.setReceiveShadow(receive);
    });
}

void SgItem::setTransform(const Value& transform) {
    const TransformRecord t = readTransform(transform);
    // Scale, position and rotation are all set before updateMatrix, so the local matrix is rebuilt
    // once from all three.
    mContainer->setScale(t.scale);
    mContainer->setPosition(t.position);
    mContainer->setQuaternion(t.rotation);
    mContainer->updateMatrix();
    // Descendants are told only after the matrix is current.
    updateTransformChangesOnDescendants();
}

void SgItem::updateTransformChangesOnDescendants() {
    // The base only recurses; a subclass override can react to the new placement.
    for (const auto& child : getChildren()) child->updateTransformChangesOnDescendants();
}

// --- hierarchy ----------------------------------------------------------------------------------------------------

std::shared_ptr<SgItem> SgItem::getParent() const {
    auto parent = mParent.lock();
    // The root of a prefab's own graph hangs under the prefab instance that hosts it; objects below that root see
    // the instance as their parent.
    if (parent && !parent->mParent.expired() && parent->getType() == "Scene") return parent->mParent.lock();
    return parent;
}

void SgItem::add(const std::shared_ptr<SgItem>& child, std::optional<size_t> index) {
    require(child != nullptr, "Can only add instances of SgItem! Invalid type: null");
    // A child held by another item leaves that item first.
    if (auto previous = child->mParent.lock(); previous && previous.get() != this) previous->remove(child.get());
    // Erasing any earlier entry lets re-adding reorder without duplicates: with [A, B, C], add(A,
    // 1) erases A, then inserts it, giving [B, A, C].
    std::erase(mChildren, child);
    // The index applies after that erase; a missing or too-large index appends.
    if (index && *index < mChildren.size()) {
        mChildren.insert(mChildren.begin() + long(*index), child);
    } else {
        mChildren.push_back(child);
    }
    child->mParent = weak_from_this();
    addChild(child->mContainer);
}

void SgItem::remove(const SgItem* child) {
    auto it = std::find_if(mChildren.begin(), mChildren.end(), [&](const auto& c) { return c.get() == child; });
    if (it == mChildren.end()) return;
    auto removed = *it;
    mChildren.erase(it);
    removeChild(removed->mContainer.get());
    // The parent pointer is cleared only if it still points here, so a link to a newer parent
    // survives.
    if (removed->mParent.lock().get() == this) removed->mParent.reset();
}

void SgItem::addChild(const std::shared_ptr<render::Node>& node) {
    if (!mContainer) {
        logWarn("Cannot add object as child. This item has no container!");
        return;
    }
    mContainer->add(node);
}

void SgItem::removeChild(render::Node* node) {
    if (!mContainer) {
        logWarn("Cannot remove objects. This item has no container!");
        return;
    }
    mContainer->remove(node);
}

bool SgItem::isDescendantOf(const SgItem& node) const {
    // Goes through getParent, so a prefab's instance counts as an ancestor of the objects below
    // its hosted Scene.
    for (auto up = getParent(); up; up = up->getParent()) {
        if (up.get() == &node) return true;
    }
    return false;
}

bool SgItem::moveToParent(const std::shared_ptr<SgItem>& node, bool keepWorldPose) {
    std::shared_ptr<Block> target = node ? node->block() : nullptr;
    // Without a target item the block goes under the graph's root block. With neither, nothing
    // moves and false is returned.
    if (!target) {
        auto graph = getSceneGraph();
        target = graph ? graph->rootBlock() : nullptr;
    }
    if (!target) return false;
    // The world matrix is refreshed and handed to the services under this id before the block
    // moves.
    if (keepWorldPose) {
        mContainer->updateWorldMatrix(true, false);
        mServices->carryWorldMatrix(getId(), mContainer->matrixWorld());
    }
    return mBlock->moveBlockToParent(target);
}

bool SgItem::detachFromParent() {
    // Works on blocks only; returns false when the block has no parent or the removal fails.
    auto parent = mBlock->parent();
    return parent && parent->removeBlock(mBlock);
}

// --- activity, layers -----------------------------------------------------------------------------------------------

bool SgItem::allAncestorsAreActive() const {
    // The item itself counts: an inactive item gives false even under active ancestors.
    if (!isActive()) return false;
    for (auto up = getParent(); up; up = up->getParent()) {
        if (!up->isActive()) return false;
    }
    return true;
}

bool SgItem::isInLayer(int layer) const {
    // Reads the Layers field on each call, not the render nodes' masks, which setLayers may have
    // inverted.
    const auto indices = getLayerIndices();
    return std::find(indices.begin(), indices.end(), layer) != indices.end();
}

bool SgItem::isInOneLayer(const std::vector<int>& layers) const {
    const auto indices = getLayerIndices();
    // An empty query list gives false.
    return std::any_of(layers.begin(), layers.end(),
                       [&](int l) { return std::find(indices.begin(), indices.end(), l) != indices.end(); });
}

std::vector<int> SgItem::getLayerIndices() const { return layerIndices(getFieldValue("Layers", Value(Array{}))); }

// --- transforms ---------------------------------------------------------------------------------------------------------

TransformRecord SgItem::getTransform() const {
    // Local values taken from the container, which updateBlockTransform compares with the
    // Transform field.
    return {mContainer->position(), mContainer->quaternion(), mContainer->scale()};
}

Mat4 SgItem::getWorldMatrix() const {
    // Ancestors' world matrices are refreshed first, so the result includes pending local changes
    // up the chain.
    mContainer->updateWorldMatrix(true, false);
    return mContainer->matrixWorld();
}

Vec3 SgItem::getWorldPosition() const { return mContainer->getWorldPosition(); }

Quat SgItem::getWorldQuaternion() const { return mContainer->getWorldQuaternion(); }

Mat4 SgItem::getInverseParentWorldMatrix() const {
    render::Node* parent = mContainer->parent();
    // Identity for a container with no parent.
    if (!parent) return Mat4(1.0);
    parent->updateWorldMatrix(true, false);
    return render::invertMatrix(parent->matrixWorld());
}

// Uses the local rotation only, so a parent's rotation is not included; forward is -z.
Vec3 SgItem::getForward() const { return render::applyQuaternion(Vec3(0, 0, -1), mContainer->quaternion()); }
Vec3 SgItem::getRight() const { return render::applyQuaternion(Vec3(1, 0, 0), mContainer->quaternion()); }
Vec3 SgItem::getUp() const { return render::applyQuaternion(Vec3(0, 1, 0), mContainer->quaternion()); }

void SgItem::updateBlockTransform() {
    const TransformRecord current = getTransform();
    // Writes only when some component differs by 1e-5 or more, so an unmoved item causes no field
    // write.
    if (sameTransform(current, readTransform(getFieldValue("Transform")))) return;
    setFieldValue("Transform", transformToValue(current));
}

// --- bounds -------------------------------------------------------------------------------------------------------------

render::Box3 SgItem::getBoundingBox() {
    render::Box3 box;
    // Children's boxes first, then the item's own, all merged into one box.
    for (const auto& child : getChildren()) box.unionWith(child->getBoundingBox());
    box.unionWith(ownBoundingBox());
    return box;
}

// --- scripts --------------------------------------------------------------------------------------------------------------

void SgItem::addScript(const std::shared_ptr<Script>& script) {
    // A null script, or one whose id already has an attachment, is ignored.
    if (!script || findScript(script->id())) return;
    auto attachment = std::make_shared<SgItemScript>(script, this, mServices, getSceneGraph());
    mScripts.push_back(attachment);
    Promise<void> creating = attachment->create();
    // A failed creation is only logged, and the attachment stays in the list.
    creating.then([id = script->id()](const Settled<void>& s) {
        if (s.isRejected()) logError("Error creating script {}: {}", id, describeException(s.error()));
    });
}

void SgItem::removeScript(const std::shared_ptr<Script>& script) {
    if (!script) return;
    auto it = std::find_if(mScripts.begin(), mScripts.end(), [&](const auto& s) { return s->id() == script->id(); });
    if (it == mScripts.end()) return;
    auto attachment = *it;
    mScripts.erase(it);
    attachment->destroy();
}

std::shared_ptr<SgItemScript> SgItem::findScript(const std::string& id) const {
    for (const auto& s : mScripts) {
        if (s->id() == id) return s;
    }
    return nullptr;
}

void SgItem::rebuildScripts() {
    destroyScripts();
    if (!getSceneGraph()) return;
    // Without a scene graph the item is left with no scripts at all.
    for (const auto& script : mBlock->scripts().items()) addScript(script);
}

void SgItem::destroyScripts() {
    // Moving the list out first means anything reached from a script's destroy sees an empty list.
    auto scripts = std::move(mScripts);
    mScripts.clear();
    for (const auto& s : scripts) s->destroy();
}

// --- (re)creation ---------------------------------------------------------------------------------------------------------

Promise<void> SgItem::recreateObject(std::function<Promise<void>()> build) {
    // self keeps the item alive across the co_await.
    auto self = shared_from_this();
    ++mCreationCount;
    const bool wasPlaying = mIsPlaying;
    const bool autoRecreate = mAutoRecreate;
    // Play state is saved, then play stops before the teardown and resumes after the build.
    if (wasPlaying) stop();
    // Rebuild mode: the listener stays and mDisposed stays false.
    destroy(false, true);
    // Activity and visibility are re-read before the build.
    updateActive();
    updateRendered();

    Promise<void> building = build();
    co_await building;
    // If the item was disposed while building, nothing is reattached and no events fire.
    if (mDisposed) co_return;

    // Children's containers, the new render object and the container itself are put back; the
    // parent check avoids re-adding a container already in place.
    for (const auto& child : mChildren) addChild(child->mContainer);
    mContainer->setVisible(mActive && mRendered);
    if (mObject && mObject.get() != mContainer.get()) mContainer->add(mObject);
    if (auto parent = mParent.lock(); parent && mContainer->parent() != parent->mContainer.get()) {
        parent->addChild(mContainer);
    }
    rebuildScripts();
    if (wasPlaying) {
        play();
        // mAutoRecreate is put back after play().
        mAutoRecreate = autoRecreate;
    }
    // Created is set before SgItemRecreated fires, so waitForCreated calls made from its listeners
    // resolve at once.
    mState = SgItemState::Created;
    eventBus().emitSync(events::SceneUpdated, EventArgs{std::any(mScene), std::any(self)});
    emitSync(events::Updated);
    emitSync(events::SgItemRecreated);
}

Promise<void> SgItem::recreate(bool force) {
    // Without auto-recreation, only a forced call does anything.
    if (!mAutoRecreate && !force) return Promise<void>::resolved();
    // Each request takes a new ticket. While ticket 1's create runs, requests 2 and 3 queue on the
    // mutex. When 2 gets the lock the counter is 3, so 2 returns and only 3 calls create.
    return runRecreation(++mRecreateTicket);
}

Promise<void> SgItem::runRecreation(uint64_t ticket) {
    auto self = shared_from_this();
    Promise<AsyncMutex::Guard> locking = mRecreationMutex.lock();
    AsyncMutex::Guard guard = co_await locking;
    // A later request came in while this one waited: it replaces this one.
    if (ticket != mRecreateTicket || mDisposed) co_return;
    // A create() failure is logged, not rethrown, so the returned promise still resolves.
    try {
        Promise<void> creating = create();
        co_await creating;
    } catch (const std::exception& e) {
        logError("Error recreating {}: {}", getDisplayName(), e.what());
    }
}

Promise<void> SgItem::waitForCreated() {
    // Resolves at once when already created. Otherwise it resolves on the next SgItemRecreated, or
    // rejects if the 3000 timeout fires first.
    if (mState == SgItemState::Created) return Promise<void>::resolved();
    struct Wait {
        Deferred<void> done;
        ListenerHandle listener;
        EventLoop::TimerId timer = 0;
    };
    // The timer owns the wait record; the listener holds only the promise's resolver, so nothing is left in a
    // reference cycle once either side has fired.
    auto wait = std::make_shared<Wait>();
    std::weak_ptr<Wait> weakWait = wait;
    std::weak_ptr<SgItem> weak = weak_from_this();
    EventLoop* loop = EventLoop::current();
    Deferred<void> done = wait->done;
    wait->listener = once(events::SgItemRecreated, makeListener([weakWait, loop, done]() mutable {
        if (auto w = weakWait.lock(); w && loop && w->timer) loop->clearTimer(w->timer);
        done.resolve();
    }));
    // Without a current event loop there is no timeout, and the wait lasts until the item is
    // recreated.
    if (loop) {
        wait->timer = loop->setTimeout(
            [wait, weak] {
                // Whichever side fires first cancels the other: the listener clears the timer, and
                // the timer removes the listener.
                if (auto self = weak.lock()) self->off(events::SgItemRecreated, wait->listener);
                wait->done.reject(std::make_exception_ptr(std::runtime_error("Timeout waiting for created state.")));
            },
            3000);
    }
    return wait->done.promise();
}

// --- destruction ------------------------------------------------------------------------------------------------------------

void SgItem::destroy(bool withChildren, bool recreating) {
    mState = SgItemState::ToDestroy;
    // A rebuild keeps the change listener and leaves mDisposed false, so the same item can be
    // built again.
    if (!recreating) {
        mDisposed = true;
        if (!mUpdateListenerKey.empty()) {
            mServices->items().removeUpdateListener(mUpdateListenerKey);
            mUpdateListenerKey.clear();
        }
    }
    if (withChildren) {
        // Iterates a copy of the child list; children are destroyed but stay in mChildren.
        for (const auto& child : std::vector(mChildren)) child->destroy(true, false);
    }
    // The container leaves its parent and the render object leaves the container; children's
    // containers stay inside it.
    mContainer->removeFromParent();
    if (mObject && mObject.get() != mContainer.get()) mContainer->remove(mObject.get());
    mObject.reset();
    destroyScripts();
    freeAllResources();
    // State is ToDestroy during teardown and Destroyed after it.
    mState = SgItemState::Destroyed;
}

void SgItem::destroyAndRemove() {
    destroy(true, false);
    // Removal from the parent's list comes after the teardown.
    if (auto parent = mParent.lock()) parent->remove(this);
}

// --- copies -------------------------------------------------------------------------------------------------------------------

Promise<std::shared_ptr<SgItem>> SgItem::clone(std::optional<double> x, std::optional<double> y,
                                               std::optional<double> z, std::shared_ptr<SgItem> parent) {
    // A missing or non-object Transform is replaced by the identity record.
    Value transform = getFieldValue("Transform", transformToValue(TransformRecord{}));
    if (!transform.isObject()) transform = transformToValue(TransformRecord{});
    Value& position = transform["position"];
    // Only the given coordinates change: passing x 5 with no y or z keeps y and z and sets x to 5.
    if (x) position["x"] = *x;
    if (y) position["y"] = *y;
    if (z) position["z"] = *z;
    Value overrides = Value::object({{"Transform", transform}});
    return createFromThis(std::move(overrides), std::move(parent));
}

Promise<std::shared_ptr<SgItem>> SgItem::createFromThis(Value fieldOverrides, std::shared_ptr<SgItem> parent) {
    auto self = shared_from_this();
    // Without an explicit parent, the copy becomes a sibling under this block's parent.
    std::shared_ptr<Block> parentBlock = parent ? parent->block() : mBlock->parent();
    auto graph = getSceneGraph();
    // Throws InvalidStateException when there is no parent block or no scene graph.
    require<InvalidStateException>(parentBlock && graph, "createFromThis(): the object has no place in a tree");

    std::shared_ptr<Block> copy = mBlock->clone();
    IdMap ids;
    // Ids in the copy are renewed, and references inside it are rewritten through the same map so
    // they point at the copies.
    copy->makeIdsUnique(ids);
    copy->transformNodeIds(ids);
    // originals and copies are filled in the same descendant order, so index i pairs a block with
    // its copy.
    std::vector<std::shared_ptr<Block>> originals{mBlock};
    for (const auto& b : mBlock->getDescendantBlocks()) originals.push_back(b);
    std::vector<std::shared_ptr<Block>> copies{copy};
    for (const auto& b : copy->getDescendantBlocks()) copies.push_back(b);
    // During play the copies' scripts are added through the repository once the objects exist, so that the
    // player registers them as scripts added at run time.
    const bool scriptsLater = mServices->isPlaying();
    if (scriptsLater) {
        // During play, every copied block's scripts are dropped silently; copies are re-added
        // below.
        for (const auto& b : copies) {
            while (!b->scripts().empty()) b->scripts().eraseSilently(0);
        }
    }
    if (fieldOverrides.isObject()) {
        for (const auto& [name, value] : fieldOverrides.asObject()) {
            // Overrides go silently to the top copy only; names with no field there are ignored.
            if (auto field = copy->getField(name)) field->setValueSilently(value);
        }
    }

    parentBlock->addBlock(copy);

    std::shared_ptr<SgItem> result;
    for (const auto& block : copies) {
        auto finding = graph->findOrWaitForItemByBlockId(block->id());
        // Each copied block's item is awaited, then its creation; blocks that yield no item are
        // skipped.
        std::shared_ptr<SgItem> node = co_await finding;
        if (!node) continue;
        if (node->state() != SgItemState::Created) {
            auto created = node->waitForCreated();
            co_await created;
        }
        // The first item found is returned, normally the copy of this item, since its block comes
        // first.
        if (!result) result = node;
    }
    // Script attachments, block by block (the trees have the same shape). Their behaviours wait for the copy to be
    // whole: they are initialised here, one after another in attachment order, before the copy is handed back.
    std::vector<std::shared_ptr<Script>> deferred;
    for (size_t i = 0; scriptsLater && i < originals.size() && i < copies.size(); ++i) {
        for (const auto& script : originals[i]->scripts().items()) {
            auto scriptCopy = script->clone();
            // Script copies get new ids and use the same id map, so their references follow the
            // copied objects.
            scriptCopy->renewIds();
            scriptCopy->transformNodeIds(ids);
            scriptCopy->attach(copies[i]->item(), copies[i]);
            scriptCopy->deferInitCall = true;
            deferred.push_back(scriptCopy);
            copies[i]->scripts().push(scriptCopy);
        }
    }
    if (!deferred.empty() && mServices->scripts.initializeDeferred) {
        auto initialising = mServices->scripts.initializeDeferred(std::move(deferred));
        co_await initialising;
    } else {
        // Without the hook, the flags are just cleared. The result is null when no copied block
        // produced an item.
        for (const auto& script : deferred) script->deferInitCall = false;
    }
    co_return result;
}

} // namespace korvanix::scene
