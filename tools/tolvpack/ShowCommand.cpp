/*
 * Reads the whole package file, parses it under the key "root", prepares items on demand through a
 * memoising `prepare` lambda, then turns the chosen prepared item into a Value tree and prints it
 * as JSON. `describePreparedItem` covers the item's own fields and custom fields. `describeFields`
 * and `describeBlock` recurse into each other for lists, trees and node graphs. `linkValue` gives
 * every link the same shape wherever it appears.
 */
#include "tools/tolvpack/ShowCommand.h"

#include "engine/content/Block.h"
#include "engine/content/ItemPreparator.h"
#include "engine/content/NkConnection.h"
#include "engine/content/PackageError.h"
#include "engine/content/PackageReader.h"
#include "engine/content/Script.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace korvanix::tolvpack {

namespace {

// A resolved target gives its id, name and type. An unresolved link with a non-empty string id
// still shows that id, with null name and type. Anything else becomes null.
Value linkValue(const std::shared_ptr<PreparedItem>& target, const Value& id) {
    if (target) return Value::object({{"link", target->id}, {"name", target->name}, {"type", target->type}});
    if (id.isString() && !id.asString().empty()) return Value::object({{"link", id}, {"name", nullptr}, {"type", nullptr}});
    return Value(nullptr);
}

// Forward declaration, because `describeFields` and `describeBlock` call each other.
Value describeBlock(const Block& block);

// Separators and labels produce no key. An undefined attribute becomes null so the key is still
// printed. List entries are emitted as bare field objects with no id or type. A tree emits the
// root block's children but not the root itself.
Value describeFields(const FieldList& fields) {
    Object out;
    for (const auto& field : fields) {
        switch (field->kind()) {
        case FieldKind::Separator:
        case FieldKind::Label:
            break;
        case FieldKind::Attribute:
            out.set(field->name(), field->value().isUndefined() ? Value(nullptr) : field->value());
            break;
        case FieldKind::Link:
            out.set(field->name(), linkValue(field->linkItem(), field->value()));
            break;
        case FieldKind::List: {
            Array entries;
            for (const auto& entry : field->blocks()) entries.push_back(describeFields(entry->fields()));
            out.set(field->name(), Value(std::move(entries)));
            break;
        }
        case FieldKind::Tree: {
            Array blocks;
            if (auto root = field->rootBlock()) {
                for (const auto& block : root->blocks()) blocks.push_back(describeBlock(*block));
            }
            out.set(field->name(), Value(std::move(blocks)));
            break;
        }
        case FieldKind::NodeGraph: {
            Array nodes, connections;
            for (const auto& node : field->blocks()) nodes.push_back(describeBlock(*node));
            for (const auto& c : field->connections()) connections.push_back(c->toValue());
            out.set(field->name(),
                    Value::object({{"nodes", Value(std::move(nodes))}, {"connections", Value(std::move(connections))}}));
            break;
        }
        }
    }
    return Value(std::move(out));
}

// Position keys appear only for graph nodes. Scripts and children appear only for tree blocks, so
// a list or graph block carries just id, type and fields.
Value describeBlock(const Block& block) {
    Value out = Value::object({{"id", block.id()}, {"type", block.type()}});
    if (block.role() == BlockRole::GraphNode) {
        out["posx"] = block.posX();
        out["posy"] = block.posY();
    }
    out["fields"] = describeFields(block.fields());
    if (block.role() == BlockRole::TreeBlock) {
        Array scripts;
        for (const auto& script : block.scripts()) {
            Object properties;
            for (const auto& field : script->fields()) {
                // A script link whose target can no longer be locked falls back through
                // `linkValue` to its stored id.
                properties.set(field->name(), field->isLink ? linkValue(field->linkItem.lock(), field->value())
                                                            : field->value());
            }
            auto target = script->scriptItem();
            scripts.push_back(Value::object({{"id", script->id()},
                                             {"script", linkValue(target, Value(script->scriptItemId()))},
                                             {"properties", Value(std::move(properties))}}));
        }
        out["scripts"] = Value(std::move(scripts));
        Array children;
        for (const auto& child : block.blocks()) children.push_back(describeBlock(*child));
        out["children"] = Value(std::move(children));
    }
    return out;
}

} // namespace

Value describePreparedItem(const PreparedItem& item) {
    Object custom;
    for (const auto& field : item.customFieldInstances) {
        // Only custom fields whose type is exactly "Link" are described as links; every other
        // custom field keeps its raw value.
        custom.set(field->name(), field->type() == "Link" ? linkValue(field->linkItem(), field->value()) : field->value());
    }
    return Value::object({{"id", item.id},
                          {"name", item.name},
                          {"type", item.type},
                          {"fields", describeFields(item.fieldInstances)},
                          {"customFields", Value(std::move(custom))}});
}

int showPackageItem(const std::filesystem::path& package, const std::string& itemId, bool json, std::ostream& out) {
    std::ifstream in(package, std::ios::binary);
    if (!in) throw PackageError(package.string(), fmt::format("cannot be opened ({})", std::strerror(errno)));
    // The whole file is read into memory before parsing.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ParsedPackage parsed;
    try {
        parsed = readPackage(bytes, "root");
    } catch (const PackageError& error) {
        // Rethrown so the message names the package file instead of the in-memory bytes.
        throw PackageError(package.string(), error.reason());
    }

    // Prepare depth first along links, as the item repository does, so link fields hold prepared targets.
    std::map<std::string, PreparedItemPtr> prepared;
    std::set<std::string> underway;
    ItemPreparator preparator;
    // The memo returns an item that has already been prepared. An id with no record, or one still
    // inside `preparator.prepare`, yields null, which breaks cycles that the fetcher re-enters
    // during preparation. The item is stored before its links are resolved, so an A→B→A cycle met
    // in the link loop finds A in `prepared`.
    std::function<PreparedItemPtr(const std::string&)> prepare = [&](const std::string& id) -> PreparedItemPtr {
        if (auto it = prepared.find(id); it != prepared.end()) return it->second;
        const Value* record = parsed.metadata.find(id);
        if (!record || underway.count(id)) return nullptr;
        underway.insert(id);
        PreparedItemPtr item = preparator.prepare(*record);
        underway.erase(id);
        prepared[id] = item;
        for (auto& link : item->links) link.item = prepare(link.to);
        return item;
    };
    // The preparator asks for linked items through the same memo, so targets are prepared once and
    // shared.
    preparator.setItemFetcher([&](const ItemLink& link) { return prepare(link.to); });

    // The id "root" means the package's root item. A plain id such as "abc" becomes "root/abc"
    // when only the qualified form exists in the metadata.
    std::string id = itemId == "root" ? parsed.rootId : itemId;
    if (!parsed.metadata.find(id) && parsed.metadata.find("root/" + id)) id = "root/" + id;
    if (!parsed.metadata.find(id)) {
        throw std::runtime_error(fmt::format("{}: no item with the id {}", package.string(), itemId));
    }
    // Every item first, so that cycles of links resolve the way they do in the player.
    for (const auto& [key, record] : parsed.metadata) prepare(key);
    Value description = describePreparedItem(*prepare(id));
    // Indent -1 gives compact single-line JSON; 2 gives indented output.
    out << description.toJson(json ? -1 : 2) << '\n';
    return 0;
}

} // namespace korvanix::tolvpack
