/*
 * A Template hands out copies of its field list, or the list itself. TemplateFactory stores
 * entries under concatenated keys and, per item type and field, the keys in first-registration
 * order.
 */
#include "engine/content/Template.h"

namespace korvanix {

// With `original` the vector is copied but the fields are the template's own, so changing them
// changes the template.
FieldList Template::instantiate(bool original) const {
    if (original) return mFields;
    FieldList out;
    out.reserve(mFields.size());
    for (const auto& field : mFields) out.push_back(field->clone());
    return out;
}

// Names not among the template's fields are ignored; values are set silently, so nothing is
// announced.
void Template::specialize(const Object& defaults) {
    for (const auto& field : mFields) {
        if (const Value* value = defaults.find(field->name())) {
            field->setMember("defaultValue", *value);
            field->setValueSilently(*value);
        }
    }
}

TemplateFactory& TemplateFactory::instance() {
    static TemplateFactory factory;
    return factory;
}

// Plain concatenation: ("Scene", "tree", "Move") gives "Scene_tree_Move".
std::string TemplateFactory::key(std::string_view itemType, std::string_view fieldName, std::string_view blockType) {
    std::string out(itemType);
    out += '_';
    out += fieldName;
    out += '_';
    out += blockType;
    return out;
}

// A key already listed keeps its first position in the field's list while its entry is replaced.
void TemplateFactory::registerTemplate(std::string_view itemType, std::string_view fieldName, TemplateEntry entry) {
    std::string k = key(itemType, fieldName, entry.typeName);
    auto& types = mTypesByField[std::string(itemType) + "_" + std::string(fieldName)];
    bool listed = false;
    for (const auto& existing : types) listed = listed || existing == k;
    if (!listed) types.push_back(k);
    mTemplates.insert_or_assign(k, std::move(entry));
}

const TemplateEntry* TemplateFactory::find(std::string_view itemType, std::string_view fieldName,
                                           std::string_view blockType) const {
    auto it = mTemplates.find(key(itemType, fieldName, blockType));
    return it == mTemplates.end() ? nullptr : &it->second;
}

// The pointers point into the factory's map; clear() invalidates them.
std::vector<const TemplateEntry*> TemplateFactory::entries(std::string_view itemType, std::string_view fieldName) const {
    std::vector<const TemplateEntry*> out;
    auto it = mTypesByField.find(std::string(itemType) + "_" + std::string(fieldName));
    if (it == mTypesByField.end()) return out;
    for (const auto& k : it->second) {
        if (auto found = mTemplates.find(k); found != mTemplates.end()) out.push_back(&found->second);
    }
    return out;
}

void TemplateFactory::clear() {
    mTemplates.clear();
    mTypesByField.clear();
}

} // namespace korvanix
