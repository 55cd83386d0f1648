/*
 * Rebuilds field instances from an item's flat attribute maps and links, the inverse of
 * `ItemChangeProcessor`. `Context` wraps one source (an attribute map plus the links) with lazily
 * built indexes for exact and prefix lookups. `expand` makes one field per schema definition
 * through `makeField`. Container fields first register block templates in the process-wide
 * `TemplateFactory`, and `readBlocks` then walks indexed paths until the first gap, instantiating
 * a template per block and filling its values. Tree blocks recurse and read their scripts. Links
 * resolve through `mFetcher` when one is set, otherwise through the link's weak `item`.
 */
#include "engine/content/ItemPreparator.h"

#include "engine/content/AttributePath.h"
#include "engine/content/Block.h"
#include "engine/content/NkConnection.h"
#include "engine/content/RandomId.h"
#include "engine/content/Script.h"
#include "engine/content/Template.h"
#include "engine/core/Logger.h"

#include <algorithm>
#include <unordered_map>

namespace korvanix {

// What one expansion reads from: the attribute map, the links, and a sorted index of both for prefix
// questions ("does any key start with Scenegraph[3]?", "which keys lie under S->?").
struct ItemPreparator::Context {
    PreparedItemPtr item;
    // Not owned; the map must outlive the Context, because `sortedKeys` holds views into its keys.
    const Object* attributes = nullptr;
    const std::vector<ItemLink>* links = nullptr;
    std::string itemType;
    // In template mode no stored value is read.
    bool templateMode = false;

    struct Key {
        std::string_view text;
        size_t order;  // position in the attribute map (links after all attributes)
        bool isLink;
    };
    // Built once by `buildIndex`; the views point into attribute keys and link usages, so the map
    // and links must not change while the Context is used.
    std::vector<Key> sortedKeys;
    bool indexed = false;
    std::unordered_map<std::string_view, const ItemLink*> linkByUsage;
    bool linksIndexed = false;

    const Value* attribute(std::string_view key) const { return attributes ? attributes->find(key) : nullptr; }

    const ItemLink* link(std::string_view usage) {
        if (!links) return nullptr;
        if (!linksIndexed) {
            // Built on first use and never refreshed.
            for (const auto& l : *links) linkByUsage.emplace(l.usage, &l); // first one wins
            linksIndexed = true;
        }
        auto it = linkByUsage.find(usage);
        return it == linkByUsage.end() ? nullptr : it->second;
    }

    void buildIndex() {
        if (indexed) return;
        indexed = true;
        size_t order = 0;
        if (attributes) {
            // `order` numbers attributes first, then links, so `attributeKeysWithPrefix` can
            // return map order after the lexical sort.
            for (const auto& [key, value] : *attributes) sortedKeys.push_back({key, order++, false});
        }
        if (links) {
            for (const auto& l : *links) sortedKeys.push_back({l.usage, order++, true});
        }
        std::sort(sortedKeys.begin(), sortedKeys.end(),
                  [](const Key& a, const Key& b) { return a.text < b.text; });
    }

    // Any key equal to `prefix` or continuing it with "[", "#" or "->" (so "X[1]" is not found under "X[10]").
    bool anyKeyUnder(std::string_view prefix) {
        buildIndex();
        // Keys starting with `prefix` sort contiguously from the first key not less than it. For
        // example, with prefix "A", the key "A#x" has rest "#x" and counts, while "AB" has rest
        // "B" and is passed over.
        auto it = std::lower_bound(sortedKeys.begin(), sortedKeys.end(), prefix,
                                   [](const Key& k, std::string_view p) { return k.text < p; });
        for (; it != sortedKeys.end() && it->text.substr(0, prefix.size()) == prefix; ++it) {
            std::string_view rest = it->text.substr(prefix.size());
            if (rest.empty() || rest[0] == '[' || rest[0] == '#' || rest.substr(0, 2) == "->") return true;
        }
        return false;
    }

    // Attribute keys starting with `prefix`, in map order.
    std::vector<std::string_view> attributeKeysWithPrefix(std::string_view prefix) {
        buildIndex();
        std::vector<const Key*> found;
        auto it = std::lower_bound(sortedKeys.begin(), sortedKeys.end(), prefix,
                                   [](const Key& k, std::string_view p) { return k.text < p; });
        for (; it != sortedKeys.end() && it->text.substr(0, prefix.size()) == prefix; ++it) {
            // Links are skipped here; `readScripts` reads link-valued script fields separately.
            if (!it->isLink) found.push_back(&*it);
        }
        // Re-sorting by `order` undoes the lexical sort, so script fields keep the order the map
        // stored them in.
        std::sort(found.begin(), found.end(), [](const Key* a, const Key* b) { return a->order < b->order; });
        std::vector<std::string_view> out;
        for (const Key* k : found) out.push_back(k->text);
        return out;
    }
};

// Keeps a reference, so the schema must outlive the preparator.
ItemPreparator::ItemPreparator(const ContentSchema& schema) : mSchema(schema) {}

PreparedItemPtr ItemPreparator::prepare(const Value& record) {
    PreparedItemPtr item = PreparedItem::fromRecord(record);
    expand(item);
    return item;
}

void ItemPreparator::expand(const PreparedItemPtr& item) {
    // Everything built inside this scope is set without change notifications.
    ChangeSuspension quiet;
    auto compiled = mSchema.compiled(item->type);
    item->fields = compiled ? compiled->fields : Value(Array{});
    item->fieldSets = compiled ? compiled->fieldSets : Value(Array{});

    Context ctx;
    ctx.item = item;
    ctx.attributes = &item->attributes;
    ctx.links = &item->links;
    ctx.itemType = item->type;
    // Types missing from the schema get no schema fields, yet user and custom fields are still
    // read.
    item->fieldInstances = compiled ? expandFields(ctx, compiled->definitions, "") : FieldList{};

    // User definitions are compiled against `item->fieldSets`, which must therefore be assigned
    // above first. They read `userAttributes` but share the item's links.
    if (item->userFields.isArray() && !item->userFields.asArray().empty()) {
        Context userCtx;
        userCtx.item = item;
        userCtx.attributes = &item->userAttributes;
        userCtx.links = &item->links;
        userCtx.itemType = item->type;
        item->userFieldInstances = expandFields(userCtx, compileDefinitions(item->userFields, item->fieldSets), "");
    } else {
        item->userFieldInstances.clear();
    }
    // Reads `item.userAttributes` and `item.links` directly rather than `ctx.attributes`.
    readCustomFields(ctx);

    // Attaching runs only after all three lists are complete.
    for (const auto& field : item->fieldInstances) field->attach(item, nullptr);
    for (const auto& field : item->userFieldInstances) field->attach(item, nullptr);
    for (const auto& field : item->customFieldInstances) field->attach(item);
}

FieldList ItemPreparator::expandDefinitions(const DefinitionList& definitions, const PreparedItemPtr& item,
                                            const Object& attributes, const std::string& prefix, bool templateMode) {
    ChangeSuspension quiet;
    Context ctx;
    ctx.item = item;
    ctx.attributes = &attributes;
    // A null item gives no links and an empty type, so templates are registered under an empty
    // type name.
    ctx.links = item ? &item->links : nullptr;
    ctx.itemType = item ? item->type : std::string();
    ctx.templateMode = templateMode;
    return expandFields(ctx, definitions, prefix);
}

FieldList ItemPreparator::expandFields(Context& ctx, const DefinitionList& definitions, const std::string& prefix) {
    FieldList out;
    out.reserve(definitions.size());
    for (const auto& def : definitions) {
        // A null result from `makeField` is dropped, so the output can be shorter than
        // `definitions`.
        if (auto field = makeField(ctx, def, paths::field(prefix, def->name))) out.push_back(std::move(field));
    }
    return out;
}

std::shared_ptr<Field> ItemPreparator::makeField(Context& ctx, const DefinitionPtr& defPtr, const std::string& path) {
    const FieldDefinition& def = *defPtr;
    auto field = Field::make(def.kind, def.name, def.members);
    switch (def.kind) {
    case FieldKind::Separator:
        break;
    case FieldKind::Label:
        // A label's value comes from its definition's "text" member, or an empty value.
        field->setValueSilently(def.members->find("text") ? *def.members->find("text") : Value());
        break;
    case FieldKind::Link:
        if (!ctx.templateMode) readLinkValue(ctx, *field, path);
        break;
    case FieldKind::Attribute:
        // A missing stored value, or template mode, falls back to the field's default.
        if (const Value* stored = ctx.templateMode ? nullptr : ctx.attribute(path)) {
            field->setValueSilently(*stored);
        } else {
            field->setValueSilently(field->defaultValue());
        }
        break;
    case FieldKind::Tree:
        // Templates are registered even in template mode, so nested container fields inside a
        // template get their own templates too.
        registerTemplates(ctx, defPtr, false);
        if (!ctx.templateMode) readTree(ctx, *field, def, path);
        break;
    case FieldKind::List:
        registerTemplates(ctx, defPtr, true);
        if (!ctx.templateMode) readList(ctx, *field, def, path);
        break;
    case FieldKind::NodeGraph:
        registerTemplates(ctx, defPtr, false);
        if (!ctx.templateMode) readGraph(ctx, *field, def, path);
        break;
    }
    return field;
}

void ItemPreparator::readLinkValue(Context& ctx, Field& field, const std::string& path) {
    const ItemLink* link = ctx.link(path);
    if (!link) return;
    // A fetcher, when set, takes precedence over the link's cached weak pointer.
    PreparedItemPtr target = mFetcher ? mFetcher(*link) : link->item.lock();
    if (target) {
        field.setLinkItemSilently(target);
    } else if (link->stopRecursion) {
        field.setLinkItemSilently(nullptr, Value(link->to));
    }
}

void ItemPreparator::registerTemplates(Context& ctx, const DefinitionPtr& defPtr, bool list) {
    const FieldDefinition& def = *defPtr;
    auto& factory = TemplateFactory::instance();
    if (list) {
        const TemplateEntry* existing = factory.find(ctx.itemType, def.name, "Entry");
        // Compared by definition object identity, so a re-expansion with the same schema
        // re-registers nothing. A changed definition object replaces the template.
        if (existing && existing->source.get() == &def) return;
        // The template context has no attributes or links and is in template mode, so template
        // fields take their defaults.
        Context templateCtx;
        templateCtx.itemType = ctx.itemType;
        templateCtx.templateMode = true;
        TemplateEntry entry;
        entry.typeName = "Entry";
        // The entry label is the "elementName" member, or "Entry".
        entry.displayName = def.members->find("elementName") ? def.members->find("elementName")->stringOr("Entry")
                                                             : std::string("Entry");
        entry.fieldTemplate = std::make_shared<Template>(expandFields(templateCtx, def.fields, ""));
        entry.source = defPtr;
        factory.registerTemplate(ctx.itemType, def.name, std::move(entry));
        return;
    }
    for (const auto& child : def.childTypes) {
        const TemplateEntry* existing = factory.find(ctx.itemType, def.name, child.typeName);
        if (existing && existing->source.get() == &child) continue;
        Context templateCtx;
        templateCtx.itemType = ctx.itemType;
        templateCtx.templateMode = true;
        TemplateEntry entry;
        entry.typeName = child.typeName;
        entry.displayName = child.displayName;
        entry.mainItemField = child.mainItemField;
        entry.inputs = child.inputs;
        entry.outputs = child.outputs;
        entry.fieldTemplate = std::make_shared<Template>(expandFields(templateCtx, child.fields, ""));
        // Aliasing pointer: it keeps `defPtr` alive but points at `child`, so the identity check
        // above compares against the child entry.
        entry.source = std::shared_ptr<const void>(defPtr, &child);
        factory.registerTemplate(ctx.itemType, def.name, std::move(entry));
    }
}

void ItemPreparator::readTree(Context& ctx, Field& field, const FieldDefinition& def, const std::string& path) {
    // The root gets a new random id on every read, because the writer never stores it.
    auto root = Block::make(BlockRole::Root, randomHexId(), "");
    readBlocks(ctx, def.name, path, BlockRole::TreeBlock, [&](std::shared_ptr<Block> block) {
        root->blocks().pushSilently(std::move(block));
    });
    field.blocks().pushSilently(root);
}

void ItemPreparator::readList(Context& ctx, Field& field, const FieldDefinition& def, const std::string& path) {
    readBlocks(ctx, def.name, path, BlockRole::ListEntry,
               [&](std::shared_ptr<Block> block) { field.blocks().pushSilently(std::move(block)); });
}

void ItemPreparator::readGraph(Context& ctx, Field& field, const FieldDefinition& def, const std::string& path) {
    readBlocks(ctx, def.name, path, BlockRole::GraphNode,
               [&](std::shared_ptr<Block> block) { field.blocks().pushSilently(std::move(block)); });
    // Reads connections at indices 0, 1, 2 and so on until the first missing key.
    for (size_t k = 0;; ++k) {
        const Value* stored = ctx.attribute(paths::connection(path, k));
        if (!stored) break;
        field.connections().pushSilently(NkConnection::fromValue(*stored));
    }
}

void ItemPreparator::readBlocks(Context& ctx, const std::string& fieldName, const std::string& basePath,
                                BlockRole role, const std::function<void(std::shared_ptr<Block>)>& add) {
    auto& factory = TemplateFactory::instance();
    for (size_t i = 0;; ++i) {
        std::string blockPath = paths::indexed(basePath, i);
        // A stored usage other than "Block" ends the walk. List entries carry no usage, so they
        // continue only when some key lies under their path; an index with no keys at all ends the
        // walk.
        if (const Value* usage = ctx.attribute(paths::property(blockPath, "usage"))) {
            if (!(usage->isString() && usage->asString() == "Block")) break;
        } else if (!ctx.anyKeyUnder(blockPath)) {
            break;
        }
        std::string type = "Entry";
        // List entries always use the "Entry" template. Tree and graph blocks use their stored
        // type, or an empty string when none is stored.
        if (role != BlockRole::ListEntry) {
            const Value* storedType = ctx.attribute(paths::property(blockPath, "type"));
            type = storedType ? storedType->stringOr("") : std::string();
        }
        const TemplateEntry* entry = factory.find(ctx.itemType, fieldName, type);
        if (!entry) {
            logWarn("Block template not found: {}_{}", fieldName, type);
            // Skips only this index and goes on with the next, so the block is dropped from the
            // result.
            continue;
        }
        std::string id;
        if (role != BlockRole::ListEntry) {
            const Value* storedId = ctx.attribute(paths::property(blockPath, "id"));
            if (storedId && storedId->isString()) id = storedId->asString();
        }
        // A missing or non-string stored id, and every list entry, gets a new random id.
        if (id.empty()) id = randomHexId();
        auto block = Block::make(role, std::move(id), type);
        block->setDisplayNameSilently(entry->displayName);
        if (role == BlockRole::GraphNode) {
            block->inputs = entry->inputs;
            block->outputs = entry->outputs;
            const Value* x = ctx.attribute(paths::property(blockPath, "posx"));
            const Value* y = ctx.attribute(paths::property(blockPath, "posy"));
            // Silent: the block is not attached yet.
            block->setPosition(x ? x->numberOr(0) : 0, y ? y->numberOr(0) : 0);
        }
        instantiateFields(ctx, *block, *entry, blockPath);
        if (role == BlockRole::TreeBlock) {
            // Child blocks live at indexed paths under this block's own path, and scripts are read
            // after the children.
            readBlocks(ctx, fieldName, blockPath, BlockRole::TreeBlock,
                       [&](std::shared_ptr<Block> child) { block->blocks().pushSilently(std::move(child)); });
            readScripts(ctx, *block, blockPath);
        }
        add(std::move(block));
    }
}

void ItemPreparator::instantiateFields(Context& ctx, Block& block, const TemplateEntry& entry,
                                       const std::string& blockPath) {
    // Each block gets its own copy of the template's fields; stored values are then laid over the
    // defaults.
    block.fields() = entry.fieldTemplate->instantiate();
    for (const auto& field : block.fields()) {
        // Unnamed fields have no path, so they keep their template values.
        if (field->name().empty()) continue;
        std::string path = paths::field(blockPath, field->name());
        switch (field->kind()) {
        case FieldKind::Link:
            readLinkValue(ctx, *field, path);
            break;
        case FieldKind::Attribute:
            // With nothing stored, the field keeps the template default.
            if (const Value* stored = ctx.attribute(path)) field->setValueSilently(*stored);
            break;
        case FieldKind::List:
            // A nested list's template is looked up by the nested field's own name under the item
            // type.
            readBlocks(ctx, field->name(), path, BlockRole::ListEntry,
                       [&](std::shared_ptr<Block> b) { field->blocks().pushSilently(std::move(b)); });
            break;
        // Tree and node graph fields inside a block are not read here.
        default:
            break;
        }
    }
}

void ItemPreparator::readScripts(Context& ctx, Block& block, const std::string& blockPath) {
    for (size_t k = 0;; ++k) {
        std::string scriptPath = paths::script(blockPath, k);
        const Value* usage = ctx.attribute(paths::property(scriptPath, "usage"));
        // Stops at the first index with no "Script" usage marker.
        if (!usage || !(usage->isString() && usage->asString() == "Script")) break;
        const Value* storedId = ctx.attribute(paths::property(scriptPath, "id"));
        auto script = Script::make(storedId && storedId->isString() ? storedId->asString() : randomHexId());
        // The script item uses the same target resolution as link fields. The stored id is passed
        // along even when no target resolves.
        if (const ItemLink* link = ctx.link(paths::property(scriptPath, "item"))) {
            PreparedItemPtr target = mFetcher ? mFetcher(*link) : link->item.lock();
            script->setScriptItemSilently(target, link->to);
        }
        std::string fieldPrefix = scriptPath + "->";
        // Attribute fields come first, in map order; link-valued fields follow below.
        for (std::string_view key : ctx.attributeKeysWithPrefix(fieldPrefix)) {
            script->fields().pushSilently(
                std::make_shared<ScriptField>(std::string(key.substr(fieldPrefix.size())), *ctx.attribute(key)));
        }
        // Script fields that hold items are stored as links under the same prefix.
        if (ctx.links) {
            for (const auto& link : *ctx.links) {
                // The strict size check leaves out a link whose usage is exactly the prefix, which
                // would give a field with an empty name.
                if (link.usage.size() <= fieldPrefix.size() || link.usage.compare(0, fieldPrefix.size(), fieldPrefix) != 0) {
                    continue;
                }
                auto field = std::make_shared<ScriptField>(link.usage.substr(fieldPrefix.size()), Value(link.to));
                field->isLink = true;
                field->linkItem = mFetcher ? mFetcher(link) : link.item.lock();
                script->fields().pushSilently(std::move(field));
            }
        }
        block.scripts().pushSilently(std::move(script));
    }
}

// Builds the custom field list from "_"-prefixed entries: attribute entries first, then links,
// with the prefix removed from names. A lone "_" key is ignored.
void ItemPreparator::readCustomFields(Context& ctx) {
    auto& item = *ctx.item;
    std::vector<std::shared_ptr<CustomField>> fields;
    for (const auto& [key, value] : item.userAttributes) {
        if (key.size() > 1 && key[0] == '_') fields.push_back(std::make_shared<CustomField>(key.substr(1), "Attribute", value));
    }
    for (const auto& link : item.links) {
        if (link.usage.size() < 2 || link.usage[0] != '_') continue;
        auto field = std::make_shared<CustomField>(link.usage.substr(1), "Link", Value());
        PreparedItemPtr target = mFetcher ? mFetcher(link) : link.item.lock();
        if (target) {
            field->setLinkItemSilently(target);
        } else if (link.stopRecursion) {
            // A link with no target keeps its id only when it is flagged; otherwise the field
            // stays empty.
            field->setValueSilently(Value(link.to));
        }
        fields.push_back(std::move(field));
    }
    item.customFieldInstances.assignSilently(std::move(fields));
}

} // namespace korvanix
