#pragma once
// Expands an item's flat attribute map into field instances (Field, Block, Script, CustomField) according to
// its content type, resolving link fields to prepared items through a replaceable fetcher. Reading never
// fails for content reasons: unknown field sets, block templates and script field types are logged and
// skipped or defaulted.
//
// Main thread only (templates are registered process-wide).

#include "engine/content/ContentSchema.h"
#include "engine/content/Block.h"
#include "engine/content/PreparedItem.h"
#include "engine/content/Template.h"

#include <functional>
#include <memory>

namespace korvanix {

class ItemPreparator {
public:
    // Given a link, the prepared target (or null). The default uses the link's `item`.
    using ItemFetcher = std::function<PreparedItemPtr(const ItemLink&)>;

    explicit ItemPreparator(const ContentSchema& schema = ContentSchema::instance());

    void setItemFetcher(ItemFetcher fetcher) { mFetcher = std::move(fetcher); }

    // Makes a prepared item from a record: copies it, takes `fields`/`fieldSets` from the content type
    // (empty lists for types the table does not define) and builds fieldInstances, userFieldInstances and
    // customFieldInstances. Changes are not announced while preparing.
    PreparedItemPtr prepare(const Value& record);
    // Builds the field instances of an already made item (its `type`, `attributes`, `links`).
    void expand(const PreparedItemPtr& item);

    // Field instances of `definitions` over an attribute map, at path prefix `prefix`; in template mode no
    // value is read (attributes take defaults, links stay empty).
    FieldList expandDefinitions(const DefinitionList& definitions, const PreparedItemPtr& item,
                                const Object& attributes, const std::string& prefix, bool templateMode);

private:
    struct Context;
    FieldList expandFields(Context& ctx, const DefinitionList& definitions, const std::string& prefix);
    std::shared_ptr<Field> makeField(Context& ctx, const DefinitionPtr& def, const std::string& path);
    void readTree(Context& ctx, Field& field, const FieldDefinition& def, const std::string& path);
    void readList(Context& ctx, Field& field, const FieldDefinition& def, const std::string& path);
    void readGraph(Context& ctx, Field& field, const FieldDefinition& def, const std::string& path);
    void readBlocks(Context& ctx, const std::string& fieldName, const std::string& blockPath, BlockRole role,
                    const std::function<void(std::shared_ptr<Block>)>& add);
    void instantiateFields(Context& ctx, Block& block, const TemplateEntry& entry, const std::string& blockPath);
    void readScripts(Context& ctx, Block& block, const std::string& blockPath);
    void registerTemplates(Context& ctx, const DefinitionPtr& def, bool list);
    void readLinkValue(Context& ctx, Field& field, const std::string& path);
    void readCustomFields(Context& ctx);

    const ContentSchema& mSchema;
    ItemFetcher mFetcher;
};

} // namespace korvanix
