/*
 * Implements the "sceneobject" bridge library and the two helpers it exports. convertFieldValue
 * checks and reshapes a script value for a field's datatype, and sceneObjectHandle wraps a scene
 * object for scripts. addSceneObjectLibrary registers closures that resolve handles back to SgItem
 * objects through objectOf. They read or write fields and transforms, search the main collection
 * or a subtree, and create, clone or delete objects. Asynchronous creation promises are chained so
 * they either yield the new object's handle or pass on the rejection.
 */
#include "engine/script/SceneObjectLibrary.h"

#include "engine/content/Field.h"
#include "engine/core/Logger.h"
#include "engine/render/scene/Euler.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SceneValues.h"
#include "engine/scene/SgItem.h"
#include "engine/script/ScriptRuntime.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace korvanix::script {

using scene::SgItem;
using render::Vec3;

namespace {

// Lower-cases ASCII letters on its own copy of the string; it is used to build handle type names.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Value vec3(const Vec3& v) { return Value::object({{"x", v.x}, {"y", v.y}, {"z", v.z}}); }

// True only for an object that has every listed key as a number. A missing key, a string such as
// "1", or a non-object fails.
bool numeric(const Value& record, std::initializer_list<const char*> keys) {
    if (!record.isObject()) return false;
    for (const char* key : keys) {
        if (!record.get(key).isNumber()) return false;
    }
    return true;
}

// Copies only the listed keys into a fresh object, so extra members such as a w on a Vector3 are
// dropped.
Value pick(const Value& record, std::initializer_list<const char*> keys) {
    Value out = Value::object();
    for (const char* key : keys) out.asObject().set(key, record.get(key));
    return out;
}

// Lenient coercion of a script value to a number. true is 1 and false is 0. A string gives its
// leading number, so "12abc" gives 12 and "abc" gives 0. NaN, infinities and anything else give 0.
double parseNumber(const Value& v) {
    if (v.isNumber()) return std::isfinite(v.asNumber()) ? v.asNumber() : 0;
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (v.isString()) {
        try {
            size_t used = 0;
            double d = std::stod(v.asString(), &used);
            return std::isfinite(d) ? d : 0;
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// Names values in Lua terms for error messages; arrays, objects and every other type are all
// called table.
std::string luaTypeName(const Value& v) {
    switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null: return "nil";
    case Value::Type::Bool: return "boolean";
    case Value::Type::Number: return "number";
    case Value::Type::String: return "string";
    default: return "table";
    }
}

} // namespace

// out is written only when the function returns true. On every failure it logs an error naming the
// field and leaves out unchanged. Numbers, booleans and vectors are coerced or reshaped, while
// enums and strings pass through only if valid.
bool convertFieldValue(const std::string& name, const std::string& datatype, const Value& options, const Value& value,
                       Value& out) {
    auto wrongFormat = [&](const char* type, const char* example) {
        logError("The field '{}' has type '{}'. Your submitted value has the wrong format. Use {} to create a suitable "
                 "value.",
                 name, type, example);
        return false;
    };
    if (datatype == "Float") {
        out = Value(parseNumber(value));
    } else if (datatype == "Integer") {
        // Truncates toward zero: 3.9 gives 3, -2.5 gives -2, and "7.2" gives 7.
        out = Value(std::trunc(parseNumber(value)));
    } else if (datatype == "Boolean") {
        // This follows Lua truthiness: only nil, null and false become false, so 0 and the empty
        // string give true.
        out = Value(!value.isNullish() && !(value.isBool() && !value.asBool()));
    } else if (datatype == "Layers") {
        if (!value.isArray()) {
            logError("The field '{}' has type 'Layers' which needs to be an array of numbers. Your submitted value has "
                     "type {}",
                     name, luaTypeName(value));
            return false;
        }
        Array layers;
        // Script layers count from 1, stored layers from 0 within 0..31. Layer 1 stores 0, 40
        // stores 31, and 0 or a non-number stores 0.
        for (const Value& entry : value.asArray()) layers.push_back(Value(std::clamp(parseNumber(entry) - 1, 0.0, 31.0)));
        out = Value(std::move(layers));
    } else if (datatype == "Tags") {
        if (!value.isArray()) {
            logError("The field '{}' has type 'Tags' which needs to be a list. Your submitted value has type {}", name,
                     luaTypeName(value));
            return false;
        }
        Array tags;
        // A non-string tag is kept as its JSON text, so a numeric tag 5 is stored as text rather
        // than as a number.
        for (const Value& entry : value.asArray()) tags.push_back(Value(entry.isString() ? entry.asString() : entry.toJson()));
        out = Value(std::move(tags));
    } else if (datatype == "Enum") {
        bool found = false;
        if (options.isArray()) {
            for (const Value& option : options.asArray()) {
                // An option matches either itself or, when it is an object, its value member. The
                // submitted value is stored unchanged, not the option it matched.
                if (option == value || (option.isObject() && option.get("value") == value)) found = true;
            }
        }
        if (!found) {
            logError("The field '{}' has type 'Enum' which needs a valid entry of the enum options. Your submitted value "
                     "is invalid.",
                     name);
            return false;
        }
        out = value;
    } else if (datatype == "Vector2d") {
        if (!numeric(value, {"x", "y"})) return wrongFormat("Vector2", "Vector2.new(x, y)");
        out = pick(value, {"x", "y"});
    } else if (datatype == "Vector3d") {
        if (!numeric(value, {"x", "y", "z"})) return wrongFormat("Vector3", "Vector3.new(x, y, z)");
        out = pick(value, {"x", "y", "z"});
    } else if (datatype == "Vector4d") {
        if (!numeric(value, {"x", "y", "z", "w"})) return wrongFormat("Vector4", "Vector4.new(x, y, z, w)");
        out = pick(value, {"x", "y", "z", "w"});
    } else if (datatype == "Quaternion") {
        if (!numeric(value, {"x", "y", "z", "w"})) return wrongFormat("Quaternion", "Quaternion.new(x, y, z, w)");
        out = pick(value, {"x", "y", "z", "w"});
    } else if (datatype == "Color") {
        // Only r, g and b are kept; any alpha in the value is dropped.
        if (!numeric(value, {"r", "g", "b"})) return wrongFormat("Color", "Color.new(r, g, b, a)");
        out = pick(value, {"r", "g", "b"});
    } else if (datatype == "Transform") {
        const Value& p = value.get("position");
        const Value& r = value.get("rotation");
        const Value& s = value.get("scale");
        // Each part is checked on its own, and the rotation must be a quaternion with x, y, z and
        // w, not Euler angles.
        if (!numeric(p, {"x", "y", "z"}) || !numeric(r, {"x", "y", "z", "w"}) || !numeric(s, {"x", "y", "z"})) {
            logError("The field '{}' has type 'Transform'. Your submitted value has the wrong format. Use "
                     "Transform.new(pos, rot, scale) to create a suitable value.",
                     name);
            return false;
        }
        out = Value::object({{"position", pick(p, {"x", "y", "z"})}, {"rotation", pick(r, {"x", "y", "z", "w"})},
                             {"scale", pick(s, {"x", "y", "z"})}});
    } else if (datatype == "String" || datatype == "Formula" || datatype == "Text") {
        // String, Formula and Text fields accept strings only; numbers are not turned into text.
        if (!value.isString()) {
            logError("The field '{}' has type 'string'. Your submitted value is of type {}", name, luaTypeName(value));
            return false;
        }
        out = value;
    } else {
        logError("The field '{}' has unknown datatype '{}' and cannot be set through script", name, datatype);
        return false;
    }
    return true;
}

// The handle type is the lower-cased object type, with an "sg" prefix added unless already
// present. Type "Box" gives "sgbox" and "SgCamera" gives "sgcamera". A null object gives null.
Value sceneObjectHandle(ScriptRuntime& runtime, const std::shared_ptr<SgItem>& object) {
    if (!object) return Value(nullptr);
    std::string type = lower(object->getType());
    if (type.rfind("sg", 0) != 0) type = "sg" + type;
    return runtime.makeObjectHandle(object, type, "sceneobject", object->getId());
}

void addSceneObjectLibrary(ScriptRuntime& runtime, scene::SceneServices& scenes) {
    ScriptRuntime* rt = &runtime;
    scene::SceneServices* services = &scenes;
    // The object a call is about; a handle whose object was destroyed fails the call (the script gets nil and the
    // log names the call and the script).
    auto objectOf = [rt](const Value& payload, const char* key = "obj") -> std::shared_ptr<SgItem> {
        // A missing or non-numeric id yields null without throwing, even for the obj key.
        const Value& id = payload.get(key);
        if (!id.isNumber()) return nullptr;
        auto object = rt->getObjectAs<SgItem>(id.asInt(), "sceneobject");
        // Only the obj key throws. A root handle whose object is gone yields null, so collect then
        // searches the whole main collection.
        if (!object && std::string_view(key) == "obj")
            throw std::runtime_error("the scene object of this handle no longer exists");
        return object;
    };
    auto handleOf = [rt](const std::shared_ptr<SgItem>& object) { return sceneObjectHandle(*rt, object); };
    // Null objects become null handles in the list, so list positions match the input.
    auto handles = [handleOf](const std::vector<std::shared_ptr<SgItem>>& objects) {
        Array list;
        for (const auto& object : objects) list.push_back(handleOf(object));
        return Value(std::move(list));
    };
    // Objects under `root` (the whole main collection without one), in traversal order.
    auto collect = [services, objectOf](const Value& payload, const std::function<bool(SgItem&)>& match, bool first) {
        std::vector<std::shared_ptr<SgItem>> found;
        auto root = objectOf(payload, "root");
        std::function<void(SgItem&)> visit = [&](SgItem& item) {
            // Once a match is found with first set, later matches are ignored, but the traversal
            // still visits every remaining item.
            if (first && !found.empty()) return;
            if (match(item)) found.push_back(item.shared_from_this());
        };
        if (root) {
            // Depth-first, with each parent tested before its children; the root itself is never
            // tested, only its descendants.
            std::function<void(const std::shared_ptr<SgItem>&)> walk = [&](const std::shared_ptr<SgItem>& node) {
                for (const auto& child : node->getChildren()) {
                    visit(*child);
                    walk(child);
                }
            };
            walk(root);
        } else {
            services->mainCollection().forEachItem(visit);
        }
        return found;
    };
    auto add = [rt](const char* name, BridgeFunction fn) { rt->addFunction("sceneobject", name, std::move(fn)); };

    add("findById", [services, handleOf](const BridgeCall& call) {
        const std::string id = call.payload.get("id").stringOr("");
        // An empty or missing id answers nothing without searching.
        if (id.empty()) return BridgeResult();
        // A lookup that finds nothing yields nil through sceneObjectHandle's null case.
        return BridgeResult(handleOf(services->mainCollection().findItemById(id)));
    });
    add("findByName", [collect, handleOf](const BridgeCall& call) {
        const std::string name = call.payload.get("name").stringOr("");
        // A missing name becomes the empty string, which matches items whose name is empty.
        auto found = collect(call.payload, [&](SgItem& item) { return item.getName() == name; }, true);
        return BridgeResult(found.empty() ? Value(nullptr) : handleOf(found.front()));
    });
    add("findAllByName", [collect, handles](const BridgeCall& call) {
        const std::string name = call.payload.get("name").stringOr("");
        return BridgeResult(handles(collect(call.payload, [&](SgItem& item) { return item.getName() == name; }, false)));
    });
    add("findByTag", [collect, handles](const BridgeCall& call) {
        const std::string tag = call.payload.get("tag").stringOr("");
        return BridgeResult(handles(collect(call.payload, [&](SgItem& item) { return item.hasTag(tag); }, false)));
    });
    add("getId", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        return object ? BridgeResult(Value(object->getId())) : BridgeResult();
    });
    add("getName", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        return object ? BridgeResult(Value(object->getName())) : BridgeResult();
    });
    add("getDisplayName", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        if (!object) return BridgeResult();
        const std::string name = object->getName();
        // An unnamed object is shown as its type, a space, and its id.
        return BridgeResult(Value(name.empty() ? object->getType() + " " + object->getId() : name));
    });
    add("getType", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        // Unlike the handle type, this keeps the type's case and always prefixes "Sg", so type
        // "Box" gives "SgBox".
        return object ? BridgeResult(Value("Sg" + object->getType())) : BridgeResult();
    });
    add("get", [objectOf, rt](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        if (!object) return BridgeResult();
        auto field = object->getField(call.payload.get("name").stringOr(""));
        if (!field) return BridgeResult();
        // Link fields are not read from field->value(). The answer comes from the getLinkItem
        // message, sent with the same payload and script id, and is labelled type "Item".
        if (field->kind() == FieldKind::Link) {
            // The linked item's handle, from the item library that knows the loaded items (nothing when unset).
            Value linked;
            try {
                linked = rt->sendMessage("sceneobject.getLinkItem", call.payload, {}, call.scriptId).value;
            } catch (const std::exception&) {
                return BridgeResult(); // no item library in this build
            }
            if (linked.isNullish()) return BridgeResult();
            return BridgeResult(Value::object({{"value", std::move(linked)}, {"type", "Item"}}));
        }
        // Other fields answer their stored value together with their datatype name, for example
        // {value = 2, type = "Integer"}.
        return BridgeResult(Value::object({{"value", field->value()}, {"type", field->datatype()}}));
    });
    // Shared by set, setFieldEnumValue, enable and disable, so every write is converted and logged
    // the same way. A failed conversion leaves the field as it was.
    auto setField = [](SgItem& object, const std::string& name, const Value& value) {
        auto field = object.getField(name);
        if (!field) {
            logError("Field {} not found!", name);
            return;
        }
        Value converted;
        if (!convertFieldValue(name, field->datatype(), field->options(), value, converted)) return;
        object.setFieldValue(name, converted);
        // The running object follows its own transform and activity at once.
        if (name == "Transform") object.setTransform(converted);
        if (name == "Active") object.updateEvent(name, converted, "", Value());
    };
    add("set", [objectOf, setField](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) {
            setField(*object, call.payload.get("name").stringOr(""), call.payload.get("value"));
        }
        return BridgeResult();
    });
    // Identical to set; the Enum branch of convertFieldValue already checks the value against the
    // field's options.
    add("setFieldEnumValue", [objectOf, setField](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) {
            setField(*object, call.payload.get("name").stringOr(""), call.payload.get("value"));
        }
        return BridgeResult();
    });
    add("getFieldOptions", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        auto field = object ? object->getField(call.payload.get("name").stringOr("")) : nullptr;
        return field ? BridgeResult(field->options()) : BridgeResult();
    });

    // Transforms: read the running container, write the Transform field (and the container).
    auto writeTransform = [](SgItem& object, const scene::TransformRecord& t) {
        // Both the field and the running container are written, so a later read of either one
        // agrees.
        Value value = scene::transformToValue(t);
        object.setFieldValue("Transform", value);
        object.setTransform(value);
    };
    auto xyz = [](const BridgeCall& call) {
        // Coordinates go through parseNumber, so "2" counts as 2 and a missing axis as 0. For
        // example, setPosition without z puts the object at z = 0.
        return Vec3(parseNumber(call.payload.get("x")), parseNumber(call.payload.get("y")),
                    parseNumber(call.payload.get("z")));
    };
    add("setPosition", [objectOf, writeTransform, xyz](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) {
            auto t = object->getTransform();
            t.position = xyz(call);
            writeTransform(*object, t);
        }
        return BridgeResult();
    });
    add("translate", [objectOf, writeTransform, xyz](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) {
            auto t = object->getTransform();
            // Adds to the local position: position (1, 0, 0) translated by (0, 2, 0) becomes (1,
            // 2, 0).
            t.position += xyz(call);
            writeTransform(*object, t);
        }
        return BridgeResult();
    });
    add("scale", [objectOf, writeTransform, xyz](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) {
            auto t = object->getTransform();
            // Replaces the scale rather than multiplying it, so scale(2, 2, 2) on a scale of 3
            // gives 2.
            t.scale = xyz(call);
            writeTransform(*object, t);
        }
        return BridgeResult();
    });
    add("rotate", [objectOf, writeTransform, xyz](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) {
            auto t = object->getTransform();
            const Vec3 degrees = xyz(call);
            // Euler angles in degrees, order XYZ, replacing the rotation.
            Value record = scene::transformToValue(t);
            record["rotation"] = Value::object({{"x", degrees.x}, {"y", degrees.y}, {"z", degrees.z}});
            writeTransform(*object, scene::readTransform(record));
        }
        return BridgeResult();
    });
    add("getTransform", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        return object ? BridgeResult(scene::transformToValue(object->getTransform())) : BridgeResult();
    });
    add("getWorldTransform", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        if (!object) return BridgeResult();
        // Decomposes the world matrix into the same record shape that getTransform answers.
        return BridgeResult(scene::transformToValue(scene::decomposeTransform(object->getWorldMatrix())));
    });
    add("setTransform", [objectOf, writeTransform](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) {
            Value converted;
            // Validated like a write to a Transform field, so a malformed value logs the Transform
            // format error and changes nothing.
            if (convertFieldValue("Transform", "Transform", Value(), call.payload.get("transform"), converted)) {
                writeTransform(*object, scene::readTransform(converted));
            }
        }
        return BridgeResult();
    });
    add("getForward", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        // Only a non-numeric obj reaches this branch, since a destroyed object's handle throws in
        // objectOf. The answer is then the zero vector rather than nothing.
        return object ? BridgeResult(vec3(object->getForward())) : BridgeResult(vec3(Vec3(0.0)));
    });
    add("getRight", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        return object ? BridgeResult(vec3(object->getRight())) : BridgeResult(vec3(Vec3(0.0)));
    });
    add("getUp", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        return object ? BridgeResult(vec3(object->getUp())) : BridgeResult(vec3(Vec3(0.0)));
    });

    // Hierarchy and state.
    add("getParent", [objectOf, handleOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        // A null parent becomes nil through sceneObjectHandle.
        return object ? BridgeResult(handleOf(object->getParent())) : BridgeResult();
    });
    add("getChildren", [objectOf, handles](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        // Children come back as a list of handles in the order getChildren gives them.
        return object ? BridgeResult(handles(object->getChildren())) : BridgeResult();
    });
    add("isEnabled", [objectOf](const BridgeCall& call) {
        auto object = objectOf(call.payload);
        return object ? BridgeResult(Value(object->isActive())) : BridgeResult();
    });
    add("enable", [objectOf, setField](const BridgeCall& call) {
        // Goes through setField, so the Active value is converted and the running object receives
        // its Active update event.
        if (auto object = objectOf(call.payload)) setField(*object, "Active", Value(true));
        return BridgeResult();
    });
    add("disable", [objectOf, setField](const BridgeCall& call) {
        if (auto object = objectOf(call.payload)) setField(*object, "Active", Value(false));
        return BridgeResult();
    });
    add("delete", [objectOf](const BridgeCall& call) {
        // Removing the block from its tree removes the running object, its descendants and their behaviours.
        if (auto object = objectOf(call.payload)) {
            // The object is removed by detaching its block from the parent block. An object with
            // no block, or at the root of its tree, logs an error and stays.
            auto block = object->block();
            auto parent = block ? block->parent() : nullptr;
            if (parent) parent->removeBlock(block);
            else logError("Scene object {} cannot be deleted: it is the root of its tree", object->getId());
        }
        return BridgeResult();
    });
    add("clone", [objectOf, rt](const BridgeCall& call) -> BridgeResult {
        auto object = objectOf(call.payload);
        if (!object) return BridgeResult();
        // Each missing or non-numeric coordinate is passed as empty, leaving that axis to clone.
        auto coord = [&](const char* key) -> std::optional<double> {
            const Value& v = call.payload.get(key);
            return v.isNumber() ? std::optional<double>(v.asNumber()) : std::nullopt;
        };
        // A missing or non-numeric parent asks the runtime for id 0.
        auto parent = rt->getObjectAs<SgItem>(call.payload.get("parent").isNumber() ? call.payload.get("parent").asInt() : 0,
                                              "sceneobject");
        auto copying = object->clone(coord("x"), coord("y"), coord("z"), parent);
        // A rejected copy is rethrown, so the script's promise rejects with the same error; a
        // success becomes the new object's handle.
        return BridgeResult(copying.then([rt](const Settled<std::shared_ptr<SgItem>>& settled) {
            if (settled.isRejected()) std::rethrow_exception(settled.error());
            return sceneObjectHandle(*rt, settled.value());
        }));
    });
    add("create", [services, rt](const BridgeCall& call) -> BridgeResult {
        // "SgBox" makes a "Box" block: under the parent's block in the parent's graph, else under the primary
        // scene's root. Options name fields with a lower-case initial and are converted as by `set`.
        std::string type = call.payload.get("type").stringOr("");
        // Drops the first two characters whatever they are: "SgBox" becomes "Box". A type of two
        // characters or fewer is kept whole.
        if (type.size() > 2) type.erase(0, 2);
        auto parent = rt->getObjectAs<SgItem>(call.payload.get("parent").isNumber() ? call.payload.get("parent").asInt() : 0,
                                              "sceneobject");
        std::shared_ptr<scene::SceneGraph> graph =
            parent ? parent->getSceneGraph() : services->mainCollection().getPrimarySceneGraph();
        if (!graph) {
            logError("Cannot create a {} object: there is no scene to create it in", type);
            return BridgeResult();
        }
        Value values = Value::object();
        if (call.payload.get("options").isObject()) {
            for (const auto& [key, value] : call.payload.get("options").asObject()) {
                std::string field = key;
                // Upper-casing the first letter matches option keys to field names, so "mass"
                // becomes "Mass".
                if (!field.empty()) field[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
                values.asObject().set(field, value);
            }
        }
        // Handed to createBlock as the per-field converter. Link fields are refused with an error,
        // and every other field is converted as by set.
        auto convert = [](const Field& field, const Value& value, Value& out) {
            if (field.kind() == FieldKind::Link) {
                logError("The field {} is a link and cannot be given when creating an object; set it afterwards",
                         field.name());
                return false;
            }
            return convertFieldValue(field.name(), field.datatype(), field.options(), value, out);
        };
        auto creating = graph->createBlock(type, values, parent ? parent->block() : nullptr, convert);
        return BridgeResult(creating.then([rt](const Settled<std::shared_ptr<SgItem>>& settled) {
            if (settled.isRejected()) std::rethrow_exception(settled.error());
            return sceneObjectHandle(*rt, settled.value());
        }));
    });
    add("createFromThis", [objectOf, rt](const BridgeCall& call) -> BridgeResult {
        auto object = objectOf(call.payload);
        if (!object) return BridgeResult();
        Value overrides = Value::object();
        // Options are capitalised as in create, but they go to createFromThis as raw overrides
        // without passing through convertFieldValue here.
        if (call.payload.get("options").isObject()) {
            for (const auto& [key, value] : call.payload.get("options").asObject()) {
                std::string field = key;
                if (!field.empty()) field[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
                overrides.asObject().set(field, value);
            }
        }
        auto parent = rt->getObjectAs<SgItem>(call.payload.get("parent").isNumber() ? call.payload.get("parent").asInt() : 0,
                                              "sceneobject");
        // The promise is mapped to a handle, or its rejection rethrown, exactly as in clone.
        auto copying = object->createFromThis(overrides, parent);
        return BridgeResult(copying.then([rt](const Settled<std::shared_ptr<SgItem>>& settled) {
            if (settled.isRejected()) std::rethrow_exception(settled.error());
            return sceneObjectHandle(*rt, settled.value());
        }));
    });
}

} // namespace korvanix::script
