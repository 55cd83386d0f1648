/*
 * Flattens a prepared item's field instances back into an attribute map, a user attribute map and
 * one links list, so that `ItemPreparator` can rebuild the same fields later. `Writer` walks the
 * fields recursively. Plain values become map entries at their path keys, and link values become
 * `ItemLink` entries. Lists, trees and node graphs recurse under indexed paths and also write
 * block and script properties. `flatten` runs the writer over the schema fields, then points it at
 * the user map for user fields, and adds the "_"-prefixed custom fields last.
 */
#include "engine/content/ItemChangeProcessor.h"

#include "engine/content/AttributePath.h"
#include "engine/content/Block.h"
#include "engine/content/NkConnection.h"
#include "engine/content/Script.h"

namespace korvanix {

namespace {

// Holds the output while walking: `item` gives the previously stored links, `attributes` is the
// map currently being written, which `flatten` swaps between passes, and `links` collects the
// links of every pass.
struct Writer {
    PreparedItem& item;
    const FlattenOptions& options;
    Object* attributes;
    std::vector<ItemLink>* links;

    // `stopRecursion` is copied only when the stored link has the same usage and the same target
    // id; a changed target starts fresh.
    void link(const std::string& usage, const std::string& to, const std::shared_ptr<PreparedItem>& target) {
        ItemLink out;
        out.usage = usage;
        out.to = to;
        out.item = target;
        // Keep the stored link's flag: it tells readers not to follow the link.
        if (const ItemLink* stored = item.findLink(usage); stored && stored->to == to) {
            out.stopRecursion = stored->stopRecursion;
        } else if (!target) {
            // Without a resolved target only the id is known; the flag makes `readLinkValue` and
            // `readCustomFields` keep that id as the field value on the next expansion.
            out.stopRecursion = true;
        }
        links->push_back(std::move(out));
    }

    void fields(const FieldList& list, const std::string& base) {
        for (const auto& field : list) writeField(*field, paths::field(base, field->name()));
    }

    void writeField(Field& field, const std::string& path) {
        switch (field.kind()) {
        case FieldKind::Attribute:
            attributes->set(path, field.value());
            break;
        case FieldKind::Link: {
            // An unset link field writes no entry at all, rather than a link with an empty target.
            if (!field.hasLinkValue()) break;
            if (options.skipHiddenLinks && field.hidden()) break;
            auto target = field.linkItem();
            // Uses the resolved item's id, otherwise the id still stored as the field's string
            // value.
            link(path, target ? target->id : field.value().asString(), target);
            break;
        }
        case FieldKind::List:
            // List entries get no "usage", "type" or "id" properties; `readBlocks` detects them by
            // any key under the indexed path and always treats them as "Entry".
            for (size_t k = 0; k < field.blocks().size(); ++k) {
                fields(field.blocks()[k]->fields(), paths::indexed(path, k));
            }
            break;
        case FieldKind::Tree:
            // The root block itself is not written, only its children; `readTree` makes a new root
            // on reading.
            if (auto root = field.rootBlock()) blocks(root->blocks().items(), path, true);
            break;
        case FieldKind::NodeGraph:
            blocks(field.blocks().items(), path, false);
            // Connections go to consecutive indices; `readGraph` stops at the first missing index.
            for (size_t k = 0; k < field.connections().size(); ++k) {
                attributes->set(paths::connection(path, k), field.connections()[k]->toValue());
            }
            break;
        case FieldKind::Separator:
        case FieldKind::Label:
            break;
        }
    }

    // The "Block" usage marker is what `readBlocks` checks to keep walking indices. Graph nodes
    // stop after their fields, and tree blocks add scripts and nested children.
    void blocks(const std::vector<std::shared_ptr<Block>>& list, const std::string& base, bool tree) {
        for (size_t i = 0; i < list.size(); ++i) {
            const Block& block = *list[i];
            std::string path = paths::indexed(base, i);
            attributes->set(paths::property(path, "usage"), Value("Block"));
            attributes->set(paths::property(path, "type"), Value(block.type()));
            attributes->set(paths::property(path, "id"), Value(block.id()));
            attributes->set(paths::property(path, "posx"), Value(block.posX()));
            attributes->set(paths::property(path, "posy"), Value(block.posY()));
            fields(block.fields(), path);
            if (!tree) continue;
            for (size_t k = 0; k < block.scripts().size(); ++k) script(*block.scripts()[k], paths::script(path, k));
            blocks(block.blocks().items(), path, true);
        }
    }

    void script(const Script& script, const std::string& path) {
        attributes->set(paths::property(path, "usage"), Value("Script"));
        attributes->set(paths::property(path, "id"), Value(script.id()));
        auto target = script.scriptItem();
        // The item link is written when either a resolved target or a stored id exists.
        if (target || !script.scriptItemId().empty()) {
            link(paths::property(path, "item"), target ? target->id : script.scriptItemId(), target);
        }
        for (const auto& field : script.fields()) {
            if (field->isLink) {
                auto linked = field->linkItem.lock();
                if (linked || (field->value().isString() && !field->value().asString().empty())) {
                    link(path + "->" + field->name(), linked ? linked->id : field->value().asString(), linked);
                }
                continue;
            }
            attributes->set(path + "->" + field->name(), field->value());
        }
    }
};

} // namespace

// Keeps the links' order; `withItem` is passed through to each link's own conversion.
Value FlatItem::linksValue(bool withItem) const {
    Array out;
    for (const auto& link : links) out.push_back(link.toValue(withItem));
    return Value(std::move(out));
}

FlatItem ItemChangeProcessor::flatten(PreparedItem& item, const FlattenOptions& options) {
    FlatItem flat;
    Writer writer{item, options, &flat.attributes, &flat.links};
    writer.fields(item.fieldInstances, "");
    // The pointer swap must come after the schema fields are written, so that user fields land
    // only in `userAttributes`.
    writer.attributes = &flat.userAttributes;
    writer.fields(item.userFieldInstances, "");
    for (const auto& custom : item.customFieldInstances) {
        // The "_" prefix is what `readCustomFields` strips when reading these back.
        if (custom->type() == "Link") {
            auto target = custom->linkItem();
            if (target || (custom->value().isString() && !custom->value().asString().empty())) {
                writer.link("_" + custom->name(), target ? target->id : custom->value().asString(), target);
            }
        } else {
            flat.userAttributes.set("_" + custom->name(), custom->value());
        }
    }
    return flat;
}

void ItemChangeProcessor::apply(PreparedItem& item, const FlattenOptions& options) {
    FlatItem flat = flatten(item, options);
    // `flatten` has already read the old `item.links` for their flags, so replacing them
    // afterwards is in the right order; keys that no field produced are dropped.
    item.attributes = std::move(flat.attributes);
    item.userAttributes = std::move(flat.userAttributes);
    item.links = std::move(flat.links);
}

} // namespace korvanix
