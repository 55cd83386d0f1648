/*
 * Free functions for editing the block model. New blocks come from a `TemplateEntry` through
 * `blockFrom`, are wired with `attach`, and only then pushed into an observable list, so the push
 * is reported for the right item. Graph edits work on a graph field's `blocks()` and
 * `connections()` lists. Script copying walks a source tree and a target tree in lockstep by child
 * index. `copyPreparedItem` clones every field and renews ids in two passes over all fields.
 */
#include "engine/content/BlockOperations.h"

#include "engine/content/RandomId.h"
#include "engine/core/Logger.h"

namespace korvanix {

namespace {

std::shared_ptr<Block> blockFrom(const TemplateEntry& entry, BlockRole role, std::string type) {
    // The block gets a random id and the template's fields, or no fields when the entry has no
    // template. It is returned unattached.
    auto block = Block::make(role, randomHexId(), std::move(type));
    block->setDisplayNameSilently(entry.displayName);
    block->fields() = entry.fieldTemplate ? entry.fieldTemplate->instantiate() : FieldList{};
    block->inputs = entry.inputs;
    block->outputs = entry.outputs;
    return block;
}

// Pairs of (source block id, target block id) over two trees walked in parallel.
void pairIds(const Block& source, const Block& target, IdMap& map) {
    // Trees are paired index by index, and children beyond the shorter list are left out. For
    // source S with children [s1, s2] and target T with children [t1], the map becomes S→T and
    // s1→t1.
    map[source.id()] = target.id();
    const size_t n = std::min(source.blocks().size(), target.blocks().size());
    for (size_t i = 0; i < n; ++i) pairIds(*source.blocks()[i], *target.blocks()[i], map);
}

void rewriteScriptFields(const Block& target, const IdMap& map) {
    for (const auto& script : target.scripts()) {
        for (const auto& field : script->fields()) {
            // Only string values equal in full to a mapped id are replaced. Every script in the
            // target tree is scanned, not only the copied ones.
            if (!field->value().isString()) continue;
            auto it = map.find(field->value().asString());
            if (it != map.end()) field->setValue(Value(it->second));
        }
    }
    for (const auto& child : target.blocks()) rewriteScriptFields(*child, map);
}

void copyScriptsOnto(const Block& source, const std::shared_ptr<Block>& target, bool defer) {
    for (const auto& script : source.scripts()) {
        // Each copy gets new ids and is attached to the target's item and block before the push
        // reports it.
        auto copy = script->clone();
        copy->renewIds();
        copy->deferInitCall = defer;
        copy->attach(target->item(), target);
        target->scripts().push(copy);
    }
    const size_t n = std::min(source.blocks().size(), target->blocks().size());
    for (size_t i = 0; i < n; ++i) copyScriptsOnto(*source.blocks()[i], target->blocks()[i], defer);
}

} // namespace

std::shared_ptr<Block> createNewBlock(const TemplateEntry& entry, const std::shared_ptr<Block>& parent) {
    auto block = blockFrom(entry, BlockRole::TreeBlock, entry.typeName);
    // Without a parent, the block is returned detached.
    if (parent) parent->addBlock(block);
    return block;
}

std::shared_ptr<Block> createNewListEntry(const TemplateEntry& entry, Field& list) {
    auto block = blockFrom(entry, BlockRole::ListEntry, "Entry");
    // List entries have an owning field but no parent block.
    block->attach(list.item(), list.shared_from_this(), nullptr);
    list.blocks().push(block);
    return block;
}

std::shared_ptr<Block> createNewGraphNode(const TemplateEntry& entry, Field& graph, double x, double y) {
    auto block = blockFrom(entry, BlockRole::GraphNode, entry.typeName);
    // The position is set before `attach`, so no change event is sent for it.
    block->setPosition(x, y);
    block->attach(graph.item(), graph.shared_from_this(), nullptr);
    graph.blocks().push(block);
    return block;
}

bool removeGraphNode(Field& graph, const std::string& nodeId) {
    long index = -1;
    for (size_t i = 0; i < graph.blocks().size(); ++i) {
        // The scan does not stop at a match, so with duplicate ids the last node is removed.
        if (graph.blocks()[i]->id() == nodeId) index = long(i);
    }
    if (index < 0) return false;
    // Iterating backwards keeps the indices that are still to be visited valid after an erase.
    // `k-- > 0` visits size-1 down to 0 and does nothing when the list is empty.
    for (size_t k = graph.connections().size(); k-- > 0;) {
        const auto& c = graph.connections()[k];
        if (c->srcNode() == nodeId || c->destNode() == nodeId) graph.connections().erase(k);
    }
    graph.blocks().erase(size_t(index));
    return true;
}

std::shared_ptr<NkConnection> addGraphLink(Field& graph, std::string srcNode, std::string srcSlot,
                                           std::string destNode, std::string destSlot) {
    auto connection = std::make_shared<NkConnection>(std::move(srcNode), std::move(srcSlot), std::move(destNode),
                                                     std::move(destSlot));
    connection->attach(graph.shared_from_this());
    graph.connections().push(connection);
    return connection;
}

bool removeGraphLink(Field& graph, const std::string& srcNode, const std::string& srcSlot, const std::string& destNode,
                     const std::string& destSlot) {
    // Only the first connection matching all four values is removed.
    for (size_t k = 0; k < graph.connections().size(); ++k) {
        const auto& c = graph.connections()[k];
        if (c->srcNode() == srcNode && c->srcSlot() == srcSlot && c->destNode() == destNode &&
            c->destSlot() == destSlot) {
            graph.connections().erase(k);
            return true;
        }
    }
    logWarn("Could not find connection to remove: {}, {}, {}", srcNode, srcSlot, destSlot);
    return false;
}

std::shared_ptr<Script> createNewScript(const std::shared_ptr<Block>& block, std::optional<size_t> index) {
    auto script = Script::make(randomHexId());
    script->attach(block->item(), block);
    // An index at or past the end appends.
    if (index && *index < block->scripts().size()) {
        block->scripts().insert(*index, {script});
    } else {
        block->scripts().push(script);
    }
    return script;
}

bool removeScript(const std::shared_ptr<Block>& block, const std::shared_ptr<Script>& script) {
    long index = block->scripts().indexOf(script.get());
    if (index < 0) return false;
    block->scripts().erase(size_t(index));
    return true;
}

void copyScripts(const Block& source, const std::shared_ptr<Block>& target, bool defer) {
    // Scripts are copied first, so the reference rewrite also reaches the newly copied script
    // fields.
    copyScriptsOnto(source, target, defer);
    updateScriptFieldReferences(source, *target);
}

void updateScriptFieldReferences(const Block& source, const Block& target) {
    IdMap map;
    pairIds(source, target, map);
    rewriteScriptFields(target, map);
}

PreparedItemPtr copyPreparedItem(const PreparedItem& original) {
    // `quiet` lives for the whole copy, including the final `attach` calls.
    ChangeSuspension quiet;
    auto copy = std::make_shared<PreparedItem>();
    copy->id = original.id;
    copy->name = original.name;
    copy->type = original.type;
    copy->packageType = original.packageType;
    copy->mimeType = original.mimeType;
    copy->hash = original.hash;
    copy->filesize = original.filesize;
    copy->folder = original.folder;
    copy->attachments = original.attachments;
    copy->properties = original.properties;
    copy->record = original.record;
    copy->attributes = original.attributes;
    copy->userAttributes = original.userAttributes;
    copy->links = original.links;
    copy->fields = original.fields;
    copy->fieldSets = original.fieldSets;
    copy->readOnly = original.readOnly;
    copy->isPackaged = original.isPackaged;
    copy->isGenerated = original.isGenerated;
    copy->packageItem = original.packageItem;
    IdMap ids;
    // All fields renew their ids into one shared map before any references are rewritten. This
    // lets a reference from one field to a block in another field resolve. The fields are attached
    // to the copy last, with no owning field.
    for (const auto& field : original.fieldInstances) {
        auto clone = field->clone();
        clone->makeIdsUnique(ids);
        copy->fieldInstances.push_back(std::move(clone));
    }
    for (const auto& field : copy->fieldInstances) {
        field->transformNodeIds(ids);
        field->attach(copy, nullptr);
    }
    return copy;
}

} // namespace korvanix
