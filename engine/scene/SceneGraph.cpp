/*
 * Builds and drives a tree of SgItem nodes whose root is an SgRoot made from a root Block,
 * creating one node per child block through the BlockTypes factories. createFromSceneItem or
 * createFromScene must run first: they set the root that createElements, the walks and the lookups
 * start from, and they call shared_from_this, so the graph must already be held by a shared_ptr.
 * The walks are pre-order, children-first and prefab-last, and each can also enter the graph
 * hosted by a prefab instance. Every lookup is built on collect over the pre-order walk. Callers
 * can wait for a block id: createElement runs those waiters once the node's create() has finished.
 */
#include "engine/scene/SceneGraph.h"
#include "engine/core/ErrorText.h"

#include "engine/content/ChangeEvents.h"
#include "engine/content/ItemPreparator.h"
#include "engine/content/RandomId.h"
#include "engine/content/Template.h"
#include "engine/core/Logger.h"
#include "engine/scene/BlockTypes.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgItemScript.h"
#include "engine/scene/SgRoot.h"

#include <set>
#include <unordered_map>

namespace korvanix::scene {

namespace {

// Pre-order: the node, the graph it hosts (prefab instances), its own children. Indexed loops: a visitor may
// remove objects of the walk's later part without invalidating it.
template <class Visitor>
bool walkPreOrder(SgItem& node, Visitor& visitor, bool intoPrefabs) {
    // A false result from the visitor stops the whole walk, because false is passed up through
    // every recursive call.
    if (!visitor(node)) return false;
    if (intoPrefabs) {
        // Only the children of the hosted root are visited, never the hosted root itself.
        if (auto hosted = node.getHostedRoot()) {
            const auto& hostedChildren = hosted->ownChildren();
            for (size_t i = 0; i < hostedChildren.size(); ++i) {
                // The shared_ptr copy keeps the child alive even if the visitor removes it from
                // its parent during the visit.
                std::shared_ptr<SgItem> child = hostedChildren[i];
                if (!walkPreOrder(*child, visitor, intoPrefabs)) return false;
            }
        }
    }
    const auto& children = node.ownChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        std::shared_ptr<SgItem> child = children[i];
        if (!walkPreOrder(*child, visitor, intoPrefabs)) return false;
    }
    return true;
}

// Post-order, and it always enters hosted graphs. For a root with child A, which has child B, the
// visit order is B, A, root.
template <class Visitor>
bool walkChildrenFirst(SgItem& node, Visitor& visitor) {
    if (auto hosted = node.getHostedRoot()) {
        const auto& hostedChildren = hosted->ownChildren();
        for (size_t i = 0; i < hostedChildren.size(); ++i) {
            std::shared_ptr<SgItem> child = hostedChildren[i];
            if (!walkChildrenFirst(*child, visitor)) return false;
        }
    }
    const auto& children = node.ownChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        std::shared_ptr<SgItem> child = children[i];
        if (!walkChildrenFirst(*child, visitor)) return false;
    }
    return visitor(node);
}

// Unlike the other walks, fn cannot stop this one. An exception from fn is logged for that node
// and the walk goes on. Hosted children come after the node's own children.
void forEachPreOrderPrefabLast(SgItem& node, const std::function<void(SgItem&)>& fn, bool intoPrefabs) {
    try {
        fn(node);
    } catch (const std::exception& e) {
        logError("Error in scene graph walk at {}: {}", node.getDisplayName(), e.what());
    }
    const auto& children = node.ownChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        std::shared_ptr<SgItem> child = children[i];
        forEachPreOrderPrefabLast(*child, fn, intoPrefabs);
    }
    if (intoPrefabs) {
        if (auto hosted = node.getHostedRoot()) {
            const auto& hostedChildren = hosted->ownChildren();
            for (size_t i = 0; i < hostedChildren.size(); ++i) {
                std::shared_ptr<SgItem> child = hostedChildren[i];
                forEachPreOrderPrefabLast(*child, fn, intoPrefabs);
            }
        }
    }
}

// The block templates are registered when the first item of a type is read; read an empty one if none was yet.
const TemplateEntry* blockTemplate(const std::string& itemType, const std::string& blockType) {
    auto& factory = TemplateFactory::instance();
    if (const TemplateEntry* entry = factory.find(itemType, "Scenegraph", blockType)) return entry;
    ItemPreparator preparator;
    preparator.prepare(Value::object({{"_id", "template_" + itemType}, {"name", itemType}, {"type", itemType},
                                      {"attributes", Value::object()}, {"links", Value(Array{})}}));
    // This can still return null if preparing the item registered no template for blockType; every
    // caller checks for that.
    return factory.find(itemType, "Scenegraph", blockType);
}

} // namespace

// The id is "sg-" followed by two random hex ids joined together.
SceneGraph::SceneGraph(SceneServices& services) : mServices(services), mId("sg-" + randomHexId() + randomHexId()) {}

SceneGraph::~SceneGraph() = default;

// --- building ---------------------------------------------------------------------------------------------------

void SceneGraph::createFromSceneItem(const std::shared_ptr<Item>& sceneItem, std::shared_ptr<ExtendedScene> scene,
                                     std::shared_ptr<Block> rootBlock) {
    // A missing item is only logged; construction still goes on.
    if (!sceneItem) logError("Item must be set to create a scenegraph");
    mSceneItem = sceneItem;
    mScene = scene ? std::move(scene) : std::make_shared<ExtendedScene>();
    mRootBlock = rootBlock ? std::move(rootBlock) : Block::make(BlockRole::Root, randomHexId(), "");
    // Duplicate ids are resolved before any SgItem is built from the blocks, so a lookup by block
    // id matches a single node.
    makeBlockIdsUnique();
    SgItemInit init;
    init.block = mRootBlock;
    init.scene = mScene;
    init.services = &mServices;
    // shared_from_this throws unless a shared_ptr already owns this graph.
    init.sceneGraph = shared_from_this();
    mRoot = SgItem::make<SgRoot>(init);
}

// There is no item here, and the root block is fresh and empty, so no id check is needed.
void SceneGraph::createFromScene(std::shared_ptr<ExtendedScene> scene) {
    mScene = scene ? std::move(scene) : std::make_shared<ExtendedScene>();
    mRootBlock = Block::make(BlockRole::Root, randomHexId(), "");
    SgItemInit init;
    init.block = mRootBlock;
    init.scene = mScene;
    init.services = &mServices;
    init.sceneGraph = shared_from_this();
    mRoot = SgItem::make<SgRoot>(init);
}

void SceneGraph::makeBlockIdsUnique() {
    // Not an edit of the item: nothing is announced and the item does not become modified.
    ChangeSuspension quiet;
    // Block ids and script ids are tracked separately, so a script may share an id with a block.
    std::set<std::string, std::less<>> seenBlocks, seenScripts;
    IdMap replaced;
    std::function<void(Block&)> visit = [&](Block& block) {
        // The first occurrence keeps its id. For two blocks "a", the second is given a fresh id,
        // and replaced records "a" → fresh.
        if (!seenBlocks.insert(block.id()).second) {
            std::string fresh = randomHexId();
            replaced[block.id()] = fresh;
            block.setId(fresh);
            seenBlocks.insert(fresh);
        }
        for (const auto& field : block.fields()) {
            // Blocks held inside fields are visited before the block's scripts and child blocks.
            for (const auto& inner : field->blocks().items()) visit(*inner);
        }
        for (const auto& script : block.scripts().items()) {
            if (!seenScripts.insert(script->id()).second) {
                // A duplicate script gets new ids from renewIds, and the renewed id is recorded in
                // turn.
                script->renewIds();
                seenScripts.insert(script->id());
            }
        }
        for (const auto& child : block.blocks().items()) visit(*child);
    };
    visit(*mRootBlock);
    // The old-to-new map is passed to the root's transformNodeIds only when at least one duplicate
    // was found.
    if (!replaced.empty()) mRootBlock->transformNodeIds(replaced);
}

Promise<void> SceneGraph::createElements(std::shared_ptr<SgItem> node) {
    // Holding self keeps the graph alive across the co_await suspensions below.
    auto self = shared_from_this();
    if (!node) node = mRoot;
    if (!node) co_return;
    // The block list is copied, so blocks added while creating do not disturb the loop.
    const std::vector<std::shared_ptr<Block>> blocks = node->block()->blocks().items();
    for (const auto& block : blocks) {
        try {
            // Objects are created and awaited one at a time, in block order. Deeper blocks are
            // built inside createElement.
            auto creating = createElement(block->type(), Value(), node, block);
            co_await creating;
        } catch (...) {
            // One broken object must not leave the rest of the scene unbuilt.
            logError("Error creating scene object {} ({}): {}", block->id(), block->type(),
                     describeException(std::current_exception()));
        }
    }
}

// Steps: look the type up; construct (registering with the parent at the index); fill a block made without a tree
// entry from the schema's template; apply the configure values; create(); run the block-id waiters; play when the
// player plays; refresh the renderer's camera list for cameras; build the child blocks.
Promise<std::shared_ptr<SgItem>> SceneGraph::createElement(std::string typeName, Value configureValues,
                                                           std::shared_ptr<SgItem> parentNode,
                                                           std::shared_ptr<Block> block, std::optional<size_t> index) {
    auto self = shared_from_this();
    // An unknown type returns null. A known type without a factory is logged once per type under
    // the key "block:" plus the type name.
    const BlockTypes::Entry* entry = BlockTypes::instance().find(typeName);
    if (!entry) {
        logError("createSceneGraphElement(): Unknown element type: {}", typeName);
        co_return nullptr;
    }
    if (!entry->factory) {
        mServices.logOnce("block:" + typeName, "createSceneGraphElement(): " + typeName + " objects (" +
                                                   entry->className + ") are not part of this build; skipping them");
        co_return nullptr;
    }

    const bool madeWithoutBlock = !block;
    // The new block gets a random id and has no fields until the template fill below.
    if (madeWithoutBlock) block = Block::make(BlockRole::TreeBlock, randomHexId(), typeName);
    SgItemInit init;
    init.block = block;
    // With no parent given, the node hangs under the root.
    init.parent = parentNode ? parentNode : std::static_pointer_cast<SgItem>(mRoot);
    init.scene = mScene;
    init.services = &mServices;
    init.index = index;
    init.sceneGraph = self;
    std::shared_ptr<SgItem> node = entry->factory(init);

    if (madeWithoutBlock) {
        // If the template fill fails, the error is logged and the node goes on with whatever
        // fields the block has.
        try {
            auto item = sceneItem();
            // Templates are looked up by the scene item's type, or by "Scene" when there is no
            // item.
            const TemplateEntry* fields = blockTemplate(item ? item->item()->type : "Scene", typeName);
            if (!fields || !fields->fieldTemplate) throw std::runtime_error("no template for " + typeName);
            for (const auto& field : fields->fieldTemplate->instantiate()) block->fields().push_back(field);
        } catch (const std::exception& e) {
            logError("Couldnt set fields on the newly created scenegraph item: {}", e.what());
        }
    }
    if (configureValues.isObject()) {
        // The values are applied after the template fields exist, so each key can match a field.
        for (const auto& [key, value] : configureValues.asObject()) node->setFieldValue(key, value);
    }

    auto creating = node->create();
    co_await creating;

    // Waiters run only after create() has finished, and before the node plays.
    notifyCreated(node);
    if (mServices.isPlaying()) node->play();
    if (typeName == "Camera" && mServices.renderer.refreshOutputOptions) mServices.renderer.refreshOutputOptions();
    // Child blocks are built only after their parent node has been created.
    if (!block->blocks().empty()) {
        auto children = createElements(node);
        co_await children;
    }
    co_return node;
}

Promise<std::shared_ptr<SgItem>> SceneGraph::createBlock(std::string typeName, Value values,
                                                         std::shared_ptr<Block> parentBlock,
                                                         FieldValueConverter convert) {
    auto self = shared_from_this();
    auto item = sceneItem();
    // The type must be known to BlockTypes and must have a field template. Whether it has a
    // factory is not checked here.
    const TemplateEntry* fields =
        BlockTypes::instance().find(typeName) ? blockTemplate(item ? item->item()->type : "Scene", typeName) : nullptr;
    if (!fields || !fields->fieldTemplate) {
        logError("Unknown type {}. Cannot create!", typeName);
        co_return nullptr;
    }
    auto block = Block::make(BlockRole::TreeBlock, randomHexId(), typeName);
    for (const auto& field : fields->fieldTemplate->instantiate()) {
        // Only fields named in values are set. A converter that returns false leaves the
        // template's value in place.
        if (const Value* v = values.isObject() ? values.asObject().find(field->name()) : nullptr) {
            Value converted;
            if (!convert) field->setValueSilently(*v);
            else if (convert(*field, *v, converted)) field->setValueSilently(std::move(converted));
        }
        block->fields().push_back(field);
    }
    if (!parentBlock) parentBlock = mRootBlock;
    parentBlock->addBlock(block);
    // The node is looked up by the new block's id right after addBlock. If none is found, the
    // error is logged and null is returned.
    auto found = findItemByBlockId(block->id());
    if (!found) {
        logError("Created type {} but cannot find it in scenegraph!", typeName);
        co_return nullptr;
    }
    std::shared_ptr<SgItem> node = found->node;
    // A node that is found but not yet Created is awaited before it is returned.
    if (node->state() != SgItemState::Created) {
        auto created = node->waitForCreated();
        co_await created;
    }
    co_return node;
}

void SceneGraph::destroy() {
    if (!mRoot) return;
    // The children are copied because destroyAndRemove changes the root's child list. The root
    // itself stays.
    for (const auto& child : std::vector(mRoot->ownChildren())) child->destroyAndRemove();
}

// --- play state -------------------------------------------------------------------------------------------------

namespace {

// Every node is visited. An exception is logged with the walk's name and the node's display name,
// and the walk goes on.
template <class Fn>
void eachChildrenFirst(const SceneGraph& graph, const char* what, Fn fn) {
    auto visitor = [&](SgItem& node) {
        try {
            fn(node);
        } catch (const std::exception& e) {
            logError("Error in {} of {}: {}", what, node.getDisplayName(), e.what());
        }
        return true;
    };
    if (auto root = graph.root()) walkChildrenFirst(*root, visitor);
}

} // namespace

// play, stop, pause, resume and update all visit children before their parents, hosted graphs
// included.
void SceneGraph::play() { eachChildrenFirst(*this, "play", [](SgItem& n) { n.play(); }); }
void SceneGraph::stop() { eachChildrenFirst(*this, "stop", [](SgItem& n) { n.stop(); }); }
void SceneGraph::pause() { eachChildrenFirst(*this, "pause", [](SgItem& n) { n.pause(); }); }
void SceneGraph::resume() { eachChildrenFirst(*this, "resume", [](SgItem& n) { n.resume(); }); }
void SceneGraph::update(double deltaMs) {
    eachChildrenFirst(*this, "update", [deltaMs](SgItem& n) { n.update(deltaMs); });
}

// --- walks --------------------------------------------------------------------------------------------------------

bool SceneGraph::traverse(const std::function<bool(SgItem&)>& visitor, SgItem* start, bool intoPrefabs) const {
    // A null start means the root. With no root, nothing is visited and the result is true.
    SgItem* from = start ? start : mRoot.get();
    if (!from) return true;
    auto v = [&](SgItem& n) { return visitor(n); };
    return walkPreOrder(*from, v, intoPrefabs);
}

Promise<void> SceneGraph::traverseAsync(std::function<Promise<bool>(std::shared_ptr<SgItem>)> visitor,
                                        std::shared_ptr<SgItem> start) const {
    // The order is fixed up front and includes prefab contents. Nodes added later are not visited;
    // removed nodes are still visited because the vector holds them.
    std::vector<std::shared_ptr<SgItem>> order = collect([](SgItem&) { return true; }, true, start.get());
    for (const auto& node : order) {
        auto visiting = visitor(node);
        // A false from the visitor ends the loop early.
        bool more = co_await visiting;
        if (!more) break;
    }
}

bool SceneGraph::traverseChildrenFirst(const std::function<bool(SgItem&)>& visitor, SgItem* start) const {
    SgItem* from = start ? start : mRoot.get();
    if (!from) return true;
    auto v = [&](SgItem& n) { return visitor(n); };
    return walkChildrenFirst(*from, v);
}

void SceneGraph::forEachItem(const std::function<void(SgItem&)>& fn, SgItem* start, bool intoPrefabs) const {
    SgItem* from = start ? start : mRoot.get();
    if (from) forEachPreOrderPrefabLast(*from, fn, intoPrefabs);
}

// --- lookups --------------------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<SgItem>> SceneGraph::collect(const std::function<bool(SgItem&)>& match, bool intoPrefabs,
                                                         SgItem* start, bool firstOnly) const {
    std::vector<std::shared_ptr<SgItem>> out;
    traverse(
        [&](SgItem& node) {
            // Returning true for a non-match lets the walk continue. With firstOnly set, the walk
            // stops at the first match.
            if (!match(node)) return true;
            out.push_back(node.shared_from_this());
            return !firstOnly;
        },
        start, intoPrefabs);
    return out;
}

namespace {
// Returns null when nothing matched, else the earliest match in walk order.
std::shared_ptr<SgItem> first(std::vector<std::shared_ptr<SgItem>> found) {
    return found.empty() ? nullptr : found.front();
}
} // namespace

std::optional<SgLookup> SceneGraph::findItemByBlockId(const std::string& id) const {
    // The block-id search enters prefab instances and stops at the first match. The lookup's
    // script part is null.
    auto node = first(collect([&](SgItem& n) { return n.getId() == id; }, true, nullptr, true));
    if (!node) return std::nullopt;
    return SgLookup{node, node->getSceneGraph(), nullptr};
}

Promise<std::shared_ptr<SgItem>> SceneGraph::findOrWaitForItemByBlockId(const std::string& id) {
    // If the node already exists, the promise resolves at once. Otherwise it resolves when
    // notifyCreated sees that id, and never if no such node is created.
    if (auto found = findItemByBlockId(id)) return Promise<std::shared_ptr<SgItem>>::resolved(found->node);
    Deferred<std::shared_ptr<SgItem>> waiter;
    auto promise = waiter.promise();
    waitForBlockId(id, [waiter](const std::shared_ptr<SgItem>& node) mutable { waiter.resolve(node); });
    return promise;
}

std::optional<SgLookup> SceneGraph::findItemByScriptId(const std::string& id) const {
    std::optional<SgLookup> result;
    // The walk stops at the first node whose findScript returns a script for the id.
    traverse([&](SgItem& node) {
        if (auto script = node.findScript(id)) {
            result = SgLookup{node.shared_from_this(), node.getSceneGraph(), script};
            return false;
        }
        return true;
    });
    return result;
}

std::shared_ptr<SgItem> SceneGraph::findItemById(const std::string& id) const {
    auto found = findItemByBlockId(id);
    return found ? found->node : nullptr;
}

std::shared_ptr<SgItem> SceneGraph::findItemByName(const std::string& name, SgItem* start) const {
    // The name and tag searches below pass false, so they skip prefab contents. The type, layer,
    // tags and tag-plus-type searches pass true.
    return first(collect([&](SgItem& n) { return n.getName() == name; }, false, start, true));
}

std::vector<std::shared_ptr<SgItem>> SceneGraph::findItemsByName(const std::string& name, SgItem* start) const {
    return collect([&](SgItem& n) { return n.getName() == name; }, false, start);
}

std::shared_ptr<SgItem> SceneGraph::findItemByTag(const std::string& tag) const {
    return first(collect([&](SgItem& n) { return n.hasTag(tag); }, false, nullptr, true));
}

std::vector<std::shared_ptr<SgItem>> SceneGraph::findItemsByTag(const std::string& tag, SgItem* start) const {
    return collect([&](SgItem& n) { return n.hasTag(tag); }, false, start);
}

std::shared_ptr<SgItem> SceneGraph::findItemByTagAndType(const std::string& tag, const std::string& type) const {
    return first(collect([&](SgItem& n) { return n.getType() == type && n.hasTag(tag); }, true, nullptr, true));
}

std::vector<std::shared_ptr<SgItem>> SceneGraph::findItemsByTags(const std::vector<std::string>& tags) const {
    return collect([&](SgItem& n) { return n.hasOneTag(tags); }, true);
}

std::shared_ptr<SgItem> SceneGraph::findFirstItemByType(const std::string& type) const {
    return first(collect([&](SgItem& n) { return n.getType() == type; }, true, nullptr, true));
}

std::vector<std::shared_ptr<SgItem>> SceneGraph::findItemsByType(const std::string& type) const {
    return collect([&](SgItem& n) { return n.getType() == type; }, true);
}

std::vector<std::shared_ptr<SgItem>> SceneGraph::findItemsByLayer(int layer) const {
    return collect([&](SgItem& n) { return n.isInLayer(layer); }, true);
}

std::vector<std::shared_ptr<SgItem>> SceneGraph::findItemsByLayers(const std::vector<int>& layers) const {
    return collect([&](SgItem& n) { return n.isInOneLayer(layers); }, true);
}

std::shared_ptr<SgItem> SceneGraph::findItemByContainingObject(const render::Node* object) const {
    if (!object) return nullptr;
    // Each object's own render object; the nearest one above `object` names its owner (an object inside a prefab
    // instance belongs to the hosted object, not to the prefab whose render object holds the hosted scene).
    std::unordered_map<const render::Node*, std::shared_ptr<SgItem>> owners;
    // The owner map is rebuilt from the whole graph on every call.
    traverse([&](SgItem& node) {
        if (auto own = node.getObject()) owners.emplace(own.get(), node.shared_from_this());
        return true;
    });
    // The climb goes through parents from object upward, so the nearest owning node wins. An
    // object deep under A's render object returns A, not the root.
    for (const render::Node* at = object; at; at = at->parent()) {
        if (auto it = owners.find(at); it != owners.end()) return it->second;
    }
    return nullptr;
}

std::vector<std::shared_ptr<SgItemScript>> SceneGraph::getItemScripts() const {
    std::vector<std::shared_ptr<SgItemScript>> out;
    traverse([&](SgItem& node) {
        out.insert(out.end(), node.getScripts().begin(), node.getScripts().end());
        return true;
    });
    return out;
}

render::Box3 SceneGraph::getBoundingBox() const {
    if (!mRoot) return {};
    // World matrices are refreshed first, so the box reflects the current transforms.
    mRoot->getContainer()->updateMatrixWorld(true);
    return mRoot->getBoundingBox();
}

void SceneGraph::waitForBlockId(const std::string& blockId,
                                std::function<void(const std::shared_ptr<SgItem>&)> callback) {
    // Several callbacks may wait for one id; they run in the order they were added.
    mWaitForBlockListeners[blockId].push_back(std::move(callback));
}

void SceneGraph::notifyCreated(const std::shared_ptr<SgItem>& node) {
    auto it = mWaitForBlockListeners.find(node->getId());
    if (it == mWaitForBlockListeners.end()) return;
    // The callbacks are taken out and erased before any runs, so each runs once. A callback that
    // waits again on the same id is kept for a later creation.
    auto callbacks = std::move(it->second);
    mWaitForBlockListeners.erase(it);
    for (auto& callback : callbacks) {
        try {
            callback(node);
        } catch (const std::exception& e) {
            logError("Error in waiting callback for block {}: {}", node->getId(), e.what());
        }
    }
}

} // namespace korvanix::scene
