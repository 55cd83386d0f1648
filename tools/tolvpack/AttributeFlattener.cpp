/*
 * Turns an item's authored fields into flat attribute keys and link records, checking their shape
 * as it goes. flattenFields passes each top-level field to flattenField, which stores plain values
 * as they are and dispatches objects with "$" keys to the $link, $list, $tree and $graph handling.
 * Trees and graphs go through flattenBlocks, which recurses into children and calls flattenScripts
 * for tree blocks. All steps append to the same attributes object and links array, and every block
 * or script id passes through blockId, which records it in mBlockIds. Any error throws SourceError
 * carrying the source name and a dotted location such as "attributes.Scenegraph[0].fields".
 */
#include "tools/tolvpack/AttributeFlattener.h"

#include "engine/core/Sha256.h"
#include "tools/tolvpack/SourceError.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

namespace korvanix::tolvpack {

namespace {

// Only ASCII letters, digits and '_' are allowed, and an empty name is rejected. A name can
// therefore never contain the '[', '#' or "->" that the flattened keys use as separators.
bool isFieldName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A single "$" key is enough, so {"$link": ..., "x": 1} counts as a directive and is then rejected
// by onlyKeys. Objects without any "$" key are stored whole as plain values.
bool isDirective(const Value& value) {
    if (!value.isObject()) return false;
    for (const auto& [key, member] : value.asObject())
        if (key.starts_with("$")) return true;
    return false;
}

} // namespace

// Takes the first 12 hex characters of the SHA-256 digest, which is 48 bits.
std::string derivedBlockId(std::string_view seed) {
    return Sha256::hex(std::span(reinterpret_cast<const uint8_t*>(seed.data()), seed.size())).substr(0, 12);
}

AttributeFlattener::AttributeFlattener(std::string itemId, std::string sourceName, LinkResolver resolve)
    : mItemId(std::move(itemId)), mSourceName(std::move(sourceName)), mResolve(std::move(resolve)) {}

void AttributeFlattener::fail(const std::string& where, const std::string& what) const {
    throw SourceError(fmt::format("{}: {}: {}", mSourceName, where, what));
}

void AttributeFlattener::flattenFields(const Value& fields, const std::string& where, Object& attributes,
                                       Array& links) {
    // An absent fields value adds nothing; any other non-object fails.
    if (fields.isUndefined()) return;
    if (!fields.isObject()) fail(where, "must be an object that maps field names to values");
    for (const auto& [name, value] : fields.asObject()) {
        if (!isFieldName(name)) fail(where, fmt::format("\"{}\" is no field name (letters, digits and _ only)", name));
        // Top-level keys are the bare field name, while locations grow from `where`: "attributes"
        // and "Speed" become "attributes.Speed".
        flattenField(name, value, where + "." + name, attributes, links);
    }
}

void AttributeFlattener::flattenField(const std::string& path, const Value& value, const std::string& where,
                                      Object& attributes, Array& links) {
    if (!isDirective(value)) {
        attributes.set(path, value);
        return;
    }
    const Object& directive = value.asObject();
    // The error message names the first allowed key as the directive, e.g. unexpected key "$list"
    // beside "$link".
    auto onlyKeys = [&](std::initializer_list<std::string_view> allowed) {
        for (const auto& [key, member] : directive)
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
                fail(where, fmt::format("unexpected key \"{}\" beside \"{}\"", key, *allowed.begin()));
    };
    // Directives are tried in a fixed order: $link, $list, $tree, $graph. An object holding both
    // "$link" and "$list" therefore fails as an unexpected "$list" beside "$link".
    if (const Value* target = directive.find("$link")) {
        onlyKeys({"$link", "stopRecursion"});
        if (!target->isString()) fail(where, "\"$link\" must be the path of the linked file");
        // The resolver runs before stopRecursion is checked and may itself throw for an unknown
        // path. The usage is this field's full path, e.g. "Scenes[0]->Scene".
        Value link = Value::object({{"to", mResolve(target->asString())}, {"usage", path}});
        const Value& stop = value.get("stopRecursion");
        if (!stop.isUndefined() && !stop.isBool()) fail(where, "\"stopRecursion\" must be true or false");
        // The flag is stored only when true, so false and an absent value produce the same link.
        if (stop.boolOr(false)) link["stopRecursion"] = true;
        links.push_back(std::move(link));
    } else if (const Value* entries = directive.find("$list")) {
        onlyKeys({"$list"});
        if (!entries->isArray()) fail(where, "\"$list\" must be an array of entries");
        // For path "Scenes", entry 0 and field "Load", the key is "Scenes[0]->Load". Entry fields
        // may be directives themselves and flatten recursively.
        for (size_t k = 0; k < entries->size(); ++k) {
            const Value& entry = entries->at(k);
            std::string entryWhere = fmt::format("{}[{}]", where, k);
            // An empty entry would leave no key at all, so its index could not be seen in the
            // flattened output.
            if (!entry.isObject() || entry.size() == 0)
                fail(entryWhere, "a list entry must be an object with at least one field");
            std::string entryPath = fmt::format("{}[{}]->", path, k);
            for (const auto& [name, member] : entry.asObject()) {
                if (!isFieldName(name)) fail(entryWhere, fmt::format("\"{}\" is no field name", name));
                flattenField(entryPath + name, member, entryWhere + "." + name, attributes, links);
            }
        }
    } else if (const Value* blocks = directive.find("$tree")) {
        onlyKeys({"$tree"});
        // Here "$tree" exists, so flattenBlocks with tree=true requires it to be an array.
        flattenBlocks(path, *blocks, where, true, attributes, links);
    } else if (const Value* graph = directive.find("$graph")) {
        onlyKeys({"$graph"});
        if (!graph->isObject()) fail(where, "\"$graph\" must be an object with \"nodes\" and \"connections\"");
        for (const auto& [key, member] : graph->asObject())
            if (key != "nodes" && key != "connections") fail(where, fmt::format("unexpected key \"{}\" in a graph", key));
        // Nodes may be absent (tree=false accepts undefined). Nodes are flattened before any
        // connection, which keeps the key order.
        flattenBlocks(path, graph->get("nodes"), where + ".nodes", false, attributes, links);
        const Value& connections = graph->get("connections");
        if (!connections.isUndefined() && !connections.isArray()) fail(where, "\"connections\" must be an array");
        for (size_t k = 0; k < connections.size(); ++k) {
            const Value& c = connections.at(k);
            Value stored = Value::object();
            // Each of the four keys must be a string; this is checked before the size test, so a
            // missing key is reported by name. The test at size 4 then rejects any extra keys.
            for (const char* key : {"srcNode", "srcSlot", "destNode", "destSlot"}) {
                if (!c.get(key).isString())
                    fail(fmt::format("{}.connections[{}]", where, k), fmt::format("needs a string \"{}\"", key));
                stored[key] = c.get(key);
            }
            if (c.size() != 4)
                fail(fmt::format("{}.connections[{}]", where, k),
                     "a connection has exactly srcNode, srcSlot, destNode and destSlot");
            // Connections are keyed under the graph's own path, e.g. "Graph#connection[0]", not
            // under a node.
            attributes.set(fmt::format("{}#connection[{}]", path, k), std::move(stored));
        }
    } else {
        fail(where, "unknown directive; values with \"$\" keys are \"$link\", \"$list\", \"$tree\" or \"$graph\"");
    }
}

void AttributeFlattener::flattenBlocks(const std::string& path, const Value& blocks, const std::string& where,
                                       bool tree, Object& attributes, Array& links) {
    // An absent value is accepted only for graph nodes; a tree value is always present when this
    // is called.
    if (blocks.isUndefined() && !tree) return;
    if (!blocks.isArray()) fail(where, tree ? "\"$tree\" must be an array of blocks" : "\"nodes\" must be an array");
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Value& block = blocks.at(i);
        std::string blockWhere = fmt::format("{}[{}]", where, i);
        // For tree path "Scenegraph" and index 2 the block path is "Scenegraph[2]"; its first
        // child becomes "Scenegraph[2][0]".
        std::string blockPath = fmt::format("{}[{}]", path, i);
        if (!block.isObject()) fail(blockWhere, "a block must be an object");
        for (const auto& [key, member] : block.asObject()) {
            // Trees allow scripts and children, and graphs allow posx and posy; any other key in a
            // block fails.
            static constexpr std::string_view treeKeys[] = {"type", "id", "fields", "scripts", "children"};
            static constexpr std::string_view graphKeys[] = {"type", "id", "posx", "posy", "fields"};
            bool known = tree ? std::find(std::begin(treeKeys), std::end(treeKeys), key) != std::end(treeKeys)
                              : std::find(std::begin(graphKeys), std::end(graphKeys), key) != std::end(graphKeys);
            if (!known) fail(blockWhere, fmt::format("unexpected key \"{}\" in a {}", key, tree ? "block" : "node"));
        }
        const Value& type = block.get("type");
        if (!type.isString() || type.asString().empty()) fail(blockWhere, "a block needs its \"type\"");
        // Keys are written in this sequence: #usage, #type, #id, #posx, #posy, then fields,
        // scripts and children. The header requires this order to match the engine's own
        // flattening, so reordering these steps changes the output.
        attributes.set(blockPath + "#usage", "Block");
        attributes.set(blockPath + "#type", type);
        // Ids are claimed in document order, parent before its fields, scripts and children, so
        // derived ids and duplicate errors follow that walk.
        attributes.set(blockPath + "#id", blockId(block.get("id"), blockPath, blockWhere));
        for (const char* position : {"posx", "posy"}) {
            const Value& given = block.get(position);
            if (!given.isUndefined() && !given.isNumber()) fail(blockWhere, fmt::format("\"{}\" must be a number", position));
            // Both positions are always written, as 0 when absent. Tree blocks always get 0,
            // because their key check rejects posx and posy.
            attributes.set(blockPath + "#" + position, given.isNumber() ? given : Value(0));
        }
        const Value& fields = block.get("fields");
        if (!fields.isUndefined() && !fields.isObject()) fail(blockWhere + ".fields", "must be an object of fields");
        if (fields.isObject()) {
            for (const auto& [name, value] : fields.asObject()) {
                if (!isFieldName(name)) fail(blockWhere + ".fields", fmt::format("\"{}\" is no field name", name));
                flattenField(blockPath + "->" + name, value, blockWhere + ".fields." + name, attributes, links);
            }
        }
        // Graph nodes stop here and never get scripts or children.
        if (!tree) continue;
        flattenScripts(blockPath, block.get("scripts"), blockWhere + ".scripts", attributes, links);
        const Value& children = block.get("children");
        // Recursion depth follows the authored nesting, and each child's path is nested under its
        // parent's path.
        if (!children.isUndefined()) flattenBlocks(blockPath, children, blockWhere + ".children", true, attributes, links);
    }
}

void AttributeFlattener::flattenScripts(const std::string& blockPath, const Value& scripts, const std::string& where,
                                        Object& attributes, Array& links) {
    if (scripts.isUndefined()) return;
    if (!scripts.isArray()) fail(where, "must be an array of scripts");
    for (size_t k = 0; k < scripts.size(); ++k) {
        const Value& script = scripts.at(k);
        std::string scriptWhere = fmt::format("{}[{}]", where, k);
        // E.g. "Scenegraph[4]#scripts[0]"; its fields become "Scenegraph[4]#scripts[0]->name".
        std::string scriptPath = fmt::format("{}#scripts[{}]", blockPath, k);
        if (!script.isObject()) fail(scriptWhere, "a script must be an object");
        for (const auto& [key, member] : script.asObject())
            if (key != "script" && key != "id" && key != "fields")
                fail(scriptWhere, fmt::format("unexpected key \"{}\" in a script", key));
        const Value& file = script.get("script");
        if (!file.isString()) fail(scriptWhere, "a script needs \"script\": the path of its Lua file");
        attributes.set(scriptPath + "#usage", "Script");
        // Scripts draw from the same mBlockIds set as blocks, so a script and a block cannot share
        // an id.
        attributes.set(scriptPath + "#id", blockId(script.get("id"), scriptPath, scriptWhere));
        // The script's own link is appended before any links that come from its fields.
        links.push_back(Value::object({{"to", mResolve(file.asString())}, {"usage", scriptPath + "#item"}}));
        const Value& fields = script.get("fields");
        if (fields.isUndefined()) continue;
        if (!fields.isObject()) fail(scriptWhere + ".fields", "must be an object of script fields");
        for (const auto& [name, value] : fields.asObject()) {
            if (!isFieldName(name)) fail(scriptWhere + ".fields", fmt::format("\"{}\" is no field name", name));
            // Only plain values or "$link" are allowed here; "$list", "$tree" and "$graph" are
            // rejected before flattening.
            if (isDirective(value) && !value.has("$link"))
                fail(scriptWhere + ".fields." + name, "script fields hold plain values or a \"$link\"");
            flattenField(scriptPath + "->" + name, value, scriptWhere + ".fields." + name, attributes, links);
        }
    }
}

// A missing id is derived from "itemId:path". For item "abc" and path "Scenegraph[0]", the id is
// hashed from "abc:Scenegraph[0]", so it stays the same as long as the block keeps its position.
// An explicit id needs only to be non-empty and free of whitespace and quotes; its format is not
// checked otherwise.
std::string AttributeFlattener::blockId(const Value& explicitId, const std::string& path, const std::string& where) {
    std::string id;
    if (explicitId.isUndefined()) {
        id = derivedBlockId(mItemId + ":" + path);
    } else {
        if (!explicitId.isString() || explicitId.asString().empty() ||
            explicitId.asString().find_first_of(" \t\r\n\"'") != std::string::npos)
            fail(where, "\"id\" must be a non-empty string without spaces or quotes (12 lowercase hex digits are usual)");
        id = explicitId.asString();
    }
    // Derived and explicit ids share this check, so an explicit id equal to another block's
    // derived id also fails. Uniqueness holds only for the lifetime of this flattener.
    if (!mBlockIds.insert(id).second) fail(where, fmt::format("the id \"{}\" is used twice in this item", id));
    return id;
}

} // namespace korvanix::tolvpack
