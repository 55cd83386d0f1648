#pragma once
// Editing operations on the block model, as the item repository offers them: new blocks, list entries,
// scripts and graph nodes made from the registered templates, their removal, graph links, and copying the
// scripts of one block tree onto a structurally equal one (objects created from prefabs and copies of
// objects get their scripts this way). Every change goes through the announced setters and arrays.
// Main thread only.

#include "engine/content/Block.h"
#include "engine/content/NkConnection.h"
#include "engine/content/PreparedItem.h"
#include "engine/content/Script.h"
#include "engine/content/Template.h"

#include <memory>
#include <optional>

namespace korvanix {

// A block of the entry's type with fresh fields (its template's defaults) and no scripts, appended to
// `parent`.
std::shared_ptr<Block> createNewBlock(const TemplateEntry& entry, const std::shared_ptr<Block>& parent);
// A new entry of a list field, appended.
std::shared_ptr<Block> createNewListEntry(const TemplateEntry& entry, Field& list);
// A new graph node of the entry's type, appended to the graph field.
std::shared_ptr<Block> createNewGraphNode(const TemplateEntry& entry, Field& graph, double x = 0, double y = 0);
// Removes a node and every connection from or to it.
bool removeGraphNode(Field& graph, const std::string& nodeId);
std::shared_ptr<NkConnection> addGraphLink(Field& graph, std::string srcNode, std::string srcSlot,
                                           std::string destNode, std::string destSlot);
// Logs "Could not find connection to remove: <src>, <srcSlot>, <destSlot>" when nothing matches.
bool removeGraphLink(Field& graph, const std::string& srcNode, const std::string& srcSlot,
                     const std::string& destNode, const std::string& destSlot);

// An empty script inserted at `index` (at the end when absent).
std::shared_ptr<Script> createNewScript(const std::shared_ptr<Block>& block, std::optional<size_t> index = {});
bool removeScript(const std::shared_ptr<Block>& block, const std::shared_ptr<Script>& script);

// Copies the scripts of the `source` tree onto the structurally equal `target` tree (child i onto child i,
// as far as both have children), with new ids; script field values that name a block of the source tree
// are rewritten to the corresponding target block. `defer` sets deferInitCall on the copies.
void copyScripts(const Block& source, const std::shared_ptr<Block>& target, bool defer);
// Rewrites script field values of the target tree that name source blocks to the corresponding target blocks.
void updateScriptFieldReferences(const Block& source, const Block& target);

// An independent copy of a prepared item: every field cloned with new ids for blocks, fields and scripts,
// Node fields and script fields that named the item's own blocks rewritten; custom and user fields are not
// copied. The copy has a new instanceId and shares only its link targets with the original.
PreparedItemPtr copyPreparedItem(const PreparedItem& original);

} // namespace korvanix
