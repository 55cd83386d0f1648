/*
 * A named custom field value that reports its own changes. Setters compare with the current value,
 * store the new one and announce through the change module only while the field is attached to a
 * live item. applyDeclaredType maps a declared type name onto datatype, type and linkable types.
 */
#include "engine/content/CustomField.h"

#include "engine/content/ChangeEvents.h"
#include "engine/content/PreparedItem.h"
#include "engine/content/RandomId.h"
#include "engine/content/Script.h"
#include "engine/core/Logger.h"

#include <cctype>
#include <cmath>

namespace korvanix {

CustomField::CustomField(std::string name, std::string type, Value value)
    : mId(randomHexId()),
      mName(std::move(name)),
      mDisplayName(displayNameFromName(mName)),
      mType(std::move(type)),
      mValue(std::move(value)) {}

void CustomField::announce(Value value, Value oldValue) {
    auto owner = mItem.lock();
    if (!owner) return;
    ProxyEvent e;
    // shared_from_this needs the field to be held by a shared_ptr.
    e.target = std::any(shared_from_this());
    e.prop = "value";
    e.value = std::move(value);
    e.oldValue = std::move(oldValue);
    e.field = mName;
    e.fieldId = mId;
    e.isLink = mType == "Link";
    changes::announceMember(ChangeSource::CustomField, owner, std::move(e), true);
}

void CustomField::setValue(Value value) {
    if (changes::sameValue(mValue, value)) return;
    Value old = std::exchange(mValue, value);
    announce(std::move(value), std::move(old));
}

void CustomField::setLinkItem(const std::shared_ptr<PreparedItem>& target) {
    auto current = mLinkItem.lock();
    if (current == target) return;
    // The old value is the current target's id, or the stored value when no target is alive.
    Value old = current ? Value(current->id) : mValue;
    mLinkItem = target;
    mValue = Value();
    announce(target ? Value(target->id) : Value(), std::move(old));
}

void CustomField::applyDeclaredType(std::string_view declaredType) {
    std::string kind(declaredType);
    // Lowercased first, so "Vec3" and "vec3" match.
    for (char& c : kind) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Reset before matching so a former "image" type leaves no link settings behind.
    mType = "Attribute";
    linkableTypes = Value();
    if (kind == "boolean" || kind == "bool") {
        datatype = "Boolean";
    } else if (kind == "float") {
        datatype = "Float";
    } else if (kind == "int") {
        datatype = "Integer";
        // Truncation is toward zero: 3.7 becomes 3 and -3.7 becomes -3.
        if (mValue.isNumber()) mValue = Value(std::trunc(mValue.asNumber()));
    } else if (kind == "string") {
        datatype = "String";
    } else if (kind == "vec2") {
        datatype = "Vector2d";
    } else if (kind == "vec3") {
        datatype = "Vector3d";
    } else if (kind == "vec4") {
        datatype = "Vector4d";
    } else if (kind == "mat3") {
        datatype = "Mat3";
    } else if (kind == "mat4") {
        datatype = "Mat4";
    } else if (kind == "color") {
        datatype = "Color";
    } else if (kind == "image") {
        // "image" is the one declared type that becomes a link, restricted to Image items; unknown
        // names warn and fall back to String.
        mType = "Link";
        datatype.clear();
        linkableTypes = Value::array({"Image"});
    } else {
        logWarn("Unknown script field type: {}", declaredType);
        datatype = "String";
    }
}

} // namespace korvanix
