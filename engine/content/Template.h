#pragma once
// Block templates: the field instances (with default values) a new block of one type starts with.
// TemplateFactory keeps them process-wide under item type + "_" + field name + "_" + block type, and per
// item type and field the list of block types (trees and node graphs in the order of their display names,
// a list its single "Entry"). A later registration under the same key replaces the earlier one.
// Main thread only.

#include "engine/content/Field.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvanix {

class Template {
public:
    explicit Template(FieldList fields) : mFields(std::move(fields)) {}

    // Copies of the template's fields (or, when `original`, the template's own instances).
    FieldList instantiate(bool original = false) const;
    // Overwrites the defaults (and values) of the named fields.
    void specialize(const Object& defaults);
    const FieldList& fields() const { return mFields; }

private:
    FieldList mFields;
};

struct TemplateEntry {
    std::string typeName;
    std::string displayName;
    std::string mainItemField;
    Value inputs = Value(Array{});
    Value outputs = Value(Array{});
    std::shared_ptr<Template> fieldTemplate;
    // The definition it was made from, kept alive so that re-registering the same one is a cheap no-op.
    std::shared_ptr<const void> source;
};

class TemplateFactory {
public:
    static TemplateFactory& instance();

    static std::string key(std::string_view itemType, std::string_view fieldName, std::string_view blockType);

    void registerTemplate(std::string_view itemType, std::string_view fieldName, TemplateEntry entry);
    // Null when not registered.
    const TemplateEntry* find(std::string_view itemType, std::string_view fieldName,
                              std::string_view blockType) const;
    // The block types of a field, in registration order (see above).
    std::vector<const TemplateEntry*> entries(std::string_view itemType, std::string_view fieldName) const;
    void clear();

private:
    std::map<std::string, TemplateEntry, std::less<>> mTemplates;
    std::map<std::string, std::vector<std::string>, std::less<>> mTypesByField; // itemType_field -> keys
};

} // namespace korvanix
