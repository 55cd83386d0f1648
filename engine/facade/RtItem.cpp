/*
 * Registers the script libraries "item", "loader", "video" and "material", plus link functions for
 * "sceneobject", and turns engine items into script handles. Items reach scripts through
 * itemHandle, which registers the item with a lowercase class name under the "item" kind. They
 * come back through itemOf, which resolves a numeric handle of that kind. Every function resolves
 * its handles per call and answers nothing for an unknown one. Creations and path loads run as
 * coroutines on the LoadingManager under the "ScriptLoader" reference, and their promises are
 * returned as bridge results that resolve to the item's handle. Deletion unloads through the same
 * reference.
 */
#include "engine/facade/RtItem.h"

#include "engine/assets/MaterialItem.h"
#include "engine/assets/VideoItem.h"
#include "engine/content/Field.h"
#include "engine/content/Item.h"
#include "engine/content/ItemRepo.h"
#include "engine/core/Logger.h"
#include "engine/loading/LoadingManager.h"
#include "engine/scene/SgItem.h"
#include "engine/script/SceneObjectLibrary.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace korvanix {

namespace {

using script::BridgeCall;
using script::BridgeResult;

// Scripts' loads and creations hold their items under this reference.
constexpr const char* kScriptRef = "ScriptLoader";

// Maps an item type to its script class: "Image" becomes "texture", and any other type loses its
// spaces and is lowercased, so "GridMap" becomes "gridmap" and a type such as "Particle System"
// would become "particlesystem".
std::string scriptClassOf(const std::string& type) {
    if (type == "Image") return "texture";
    std::string out = type;
    std::erase(out, ' ');
    // The cast through unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A non-number id yields null without a lookup; otherwise the runtime resolves it only as an
// "item" handle.
std::shared_ptr<Item> itemOf(script::ScriptRuntime& runtime, const Value& id) {
    return id.isNumber() ? runtime.getObjectAs<Item>(id.asInt(), "item") : nullptr;
}

// Declared deleted, so a call of toHandle with a loading promise does not compile;
// handleOnceLoaded awaits the promise instead.
Value toHandle(script::ScriptRuntime& runtime, Promise<std::shared_ptr<Item>> loading) = delete;

// The runtime comes as a pointer because a coroutine keeps reference parameters as references
// across suspension. Once the load resolves, a null item becomes a null handle through itemHandle.
Promise<Value> handleOnceLoaded(script::ScriptRuntime* runtime, Promise<std::shared_ptr<Item>> loading) {
    std::shared_ptr<Item> item = co_await loading;
    co_return itemHandle(*runtime, item);
}

// The item of a project path, loaded completely as `type` (nothing, logged, when missing or of another type).
Promise<Value> loadByPath(script::ScriptRuntime* runtime, LoadingManager* loading, ItemRepo* repo, std::string path,
                          std::string type, bool highestLodOnly) {
    // Relative paths resolve against the active item: the id of its package content when it has
    // one, else its record's own id.
    std::string baseId;
    if (auto active = repo->activeItem()) {
        baseId = active->packageContent ? active->packageContent->get("_id").stringOr("")
                                        : active->record.get("_id").stringOr("");
    }
    RecordPtr record;
    // Without an active item or an id the lookup is skipped, and the path is reported as not
    // found.
    if (!baseId.empty()) {
        auto finding = repo->loadItemByRelativePath(baseId, path);
        record = co_await finding;
    }
    if (!record) {
        logError("Item was not found: {}", path);
        co_return Value();
    }
    // The type check uses the prepared item's type when there is one, else the record's type. A
    // record without a prepared item fails even when that type matches.
    PreparedItemPtr prepared = repo->getPreparedItem(record->get("_id").stringOr(""));
    const std::string actual = prepared ? prepared->type : record->get("type").stringOr("");
    if (!prepared || actual != type) {
        logError("Item has not the expected type '{}' but is of type '{}': {}", type, actual, path);
        co_return Value();
    }
    // waitUntilFinished makes the promise resolve only once the item is loaded completely; images
    // additionally load only their highest level of detail.
    Value options = Value::object({{"waitUntilFinished", true}});
    if (highestLodOnly) options["lodMode"] = "OnlyHighestLod";
    auto instance = loading->loadAs(kScriptRef, prepared, {type}, options);
    std::shared_ptr<Item> item = co_await instance;
    co_return itemHandle(*runtime, item);
}

} // namespace

// The handle carries the script class from scriptClassOf, the "item" kind that itemOf resolves
// against, and the item's id.
Value itemHandle(script::ScriptRuntime& runtime, const std::shared_ptr<Item>& item) {
    if (!item) return Value(nullptr);
    return runtime.makeObjectHandle(item, scriptClassOf(item->getType()), "item", item->getId());
}

void registerItemLibraries(script::ScriptRuntime& runtime, LoadingManager& loading, ItemRepo& repo) {
    // The lambdas capture raw pointers to the runtime, the manager and the repository, so all
    // three must outlive the registered functions.
    script::ScriptRuntime* rt = &runtime;
    LoadingManager* manager = &loading;
    ItemRepo* items = &repo;
    auto add = [rt](const char* library, const char* name, script::BridgeFunction fn) {
        rt->addFunction(library, name, std::move(fn));
    };

    add("item", "getId", [rt](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        // Each getter answers a default Value for an unknown handle.
        return item ? Value(item->getId()) : Value();
    });
    add("item", "getName", [rt](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        return item ? Value(item->getName()) : Value();
    });
    add("item", "getType", [rt](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        return item ? Value(item->getType()) : Value();
    });
    // The loaded item a link field points to, or nothing.
    auto linked = [rt, manager](const Item& item, const std::string& name) -> Value {
        // An empty link id answers nothing. So does a target with no weak instance, meaning one
        // that is not loaded now.
        const std::string id = item.getLinkItemId(name);
        if (id.empty()) return Value();
        auto target = manager->getWeakItemInstance(id);
        return target ? itemHandle(*rt, target) : Value();
    };
    add("item", "get", [rt, linked](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        const std::string name = call.payload.get("name").stringOr("");
        if (!item) return {};
        // A name without a field falls back to the link lookup: a linked item answers {value: its
        // handle, type: "Item"}, and no link answers nothing.
        auto field = item->getField(name);
        if (!field) {
            Value link = linked(*item, name);
            return link.isNullish() ? Value() : Value::object({{"value", link}, {"type", "Item"}});
        }
        // A field found as a Link answers nothing; any other field answers {value, type: its
        // datatype}.
        if (field->kind() == FieldKind::Link) return {};
        return Value::object({{"value", field->value()}, {"type", field->datatype()}});
    });
    add("item", "set", [rt](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        const std::string name = call.payload.get("name").stringOr("");
        if (!item) return {};
        auto field = item->getField(name);
        if (!field) {
            logError("Field {} not found!", name);
            return {};
        }
        Value converted;
        // The script value is converted to the field's datatype and options first; when conversion
        // fails the field keeps its value.
        if (script::convertFieldValue(name, field->datatype(), field->options(), call.payload.get("value"), converted))
            item->setFieldValue(name, converted);
        return {};
    });
    add("item", "getLinkItem", [rt, linked](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        return item ? linked(*item, call.payload.get("name").stringOr("")) : Value();
    });
    add("item", "setLinkItem", [rt](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        if (!item) return {};
        auto target = itemOf(*rt, call.payload.get("item"));
        // A missing or unknown "item" handle passes null, which clears the link.
        item->setLinkItem(call.payload.get("name").stringOr(""), target ? target->item() : nullptr);
        return {};
    });
    add("item", "create", [rt, manager](const BridgeCall& call) -> BridgeResult {
        const std::string type = call.payload.get("type").stringOr("");
        std::vector<std::pair<std::string, Item::FieldOrLinkValue>> values;
        if (call.payload.get("attributes").isObject()) {
            for (const auto& [key, value] : call.payload.get("attributes").asObject()) {
                std::string field = key;
                // Attribute keys become field names with their first letter uppercased, so "color"
                // becomes "Color"; the rest of the key is kept as given.
                if (!field.empty()) field[0] = char(std::toupper(static_cast<unsigned char>(field[0])));
                values.emplace_back(field, value);
            }
        }
        // The new item is created under the script reference; the answer is a promise of its
        // handle.
        return BridgeResult(handleOnceLoaded(rt, manager->create(kScriptRef, type, std::move(values))));
    });
    add("item", "delete", [rt, manager](const BridgeCall& call) -> BridgeResult {
        auto item = itemOf(*rt, call.payload.get("obj"));
        if (!item) {
            logError("Item unknown!");
            return {};
        }
        // Releases the item under the script reference.
        manager->unload(kScriptRef, item);
        return {};
    });

    // Each loader function stands for one item type; only loadImage asks for the highest level of
    // detail alone.
    const std::pair<const char*, const char*> loads[] = {{"loadImage", "Image"}, {"loadMaterial", "Material"},
                                                         {"loadMesh", "Mesh"},   {"loadPrefab", "Prefab"},
                                                         {"loadFont", "Font"},   {"loadGridMap", "GridMap"}};
    for (const auto& [name, type] : loads) {
        add("loader", name, [rt, manager, items, type = std::string(type)](const BridgeCall& call) -> BridgeResult {
            const Value& path = call.payload.get("path");
            // Unlike the other functions, a non-string path throws instead of answering nothing.
            if (!path.isString()) throw std::invalid_argument("the path must be a string");
            return BridgeResult(loadByPath(rt, manager, items, path.asString(), type, type == "Image"));
        });
    }
    add("loader", "getItemCountToLoad", [manager](const BridgeCall&) -> BridgeResult {
        // The count reaches scripts as a double.
        return Value(double(manager->getItemCountToLoad()));
    });

    // Link fields of scene objects (their material, a prefab's scene, ...).
    add("sceneobject", "getLinkItem", [rt, manager](const BridgeCall& call) -> BridgeResult {
        const Value& id = call.payload.get("obj");
        auto object = id.isNumber() ? rt->getObjectAs<scene::SgItem>(id.asInt(), "sceneobject") : nullptr;
        if (!object) return {};
        PreparedItemPtr target = object->getLinkedItem(call.payload.get("name").stringOr(""));
        // The linked item is answered only while a weak instance of it exists, meaning while it is
        // loaded.
        auto instance = target ? manager->getWeakItemInstance(target->id) : nullptr;
        return instance ? itemHandle(*rt, instance) : Value();
    });
    add("sceneobject", "setLinkItem", [rt](const BridgeCall& call) -> BridgeResult {
        const Value& id = call.payload.get("obj");
        auto object = id.isNumber() ? rt->getObjectAs<scene::SgItem>(id.asInt(), "sceneobject") : nullptr;
        if (!object) return {};
        const std::string name = call.payload.get("name").stringOr("");
        auto field = object->getField(name);
        // Only a Link field can be set here. A missing field and a field of another kind both log
        // "Field <name> not found!".
        if (!field || field->kind() != FieldKind::Link) {
            logError("Field {} not found!", name);
            return {};
        }
        auto target = itemOf(*rt, call.payload.get("item"));
        field->setLinkItem(target ? target->item() : nullptr);
        return {};
    });

    // Narrows an item handle to a VideoItem; other items give null, so the video functions ignore
    // them.
    auto video = [rt](const BridgeCall& call) { return std::dynamic_pointer_cast<assets::VideoItem>(itemOf(*rt, call.payload.get("obj"))); };
    add("video", "play", [video](const BridgeCall& call) -> BridgeResult {
        if (auto v = video(call)) v->vPlay();
        return {};
    });
    add("video", "pause", [video](const BridgeCall& call) -> BridgeResult {
        if (auto v = video(call)) v->vPause();
        return {};
    });
    add("video", "setTimeAbsolute", [video](const BridgeCall& call) -> BridgeResult {
        // setTimeAbsolute gets the payload value as given, while setTimeRelative gets a number
        // with 0 as the fallback.
        if (auto v = video(call)) v->setTimeAbsolute(call.payload.get("value"));
        return {};
    });
    add("video", "setTimeRelative", [video](const BridgeCall& call) -> BridgeResult {
        if (auto v = video(call)) v->setTimeRelative(call.payload.get("value").numberOr(0));
        return {};
    });

    add("material", "setUniform", [rt](const BridgeCall& call) -> BridgeResult {
        auto material = std::dynamic_pointer_cast<assets::MaterialItem>(itemOf(*rt, call.payload.get("obj")));
        if (!material) return {};
        const std::string type = call.payload.get("type").stringOr("");
        const Value& value = call.payload.get("value");
        Value converted;
        if (type == "Number") {
            // A Number uniform gets a finite number, or 0 for anything else.
            converted = Value(value.isNumber() && std::isfinite(value.asNumber()) ? value.asNumber() : 0.0);
        } else if (type == "Vector2" || type == "Vector3" || type == "Vector4" || type == "Color" || type == "Quaternion") {
            converted = Value::object();
            // Vector2 keeps x and y, Vector3 keeps x, y and z, and the others keep all four
            // components. A missing component becomes 0, so {x: 1} as a Vector3 becomes {x: 1, y:
            // 0, z: 0}.
            for (const char* key : {"x", "y", "z", "w"}) {
                if (type == "Vector2" && (key[0] == 'z' || key[0] == 'w')) continue;
                if (type == "Vector3" && key[0] == 'w') continue;
                converted[key] = value.get(key).numberOr(0);
            }
        } else if (type == "Texture") {
            // A texture arrives as an object whose "_handle" is an item handle; the uniform gets
            // that item's id, or null for an unknown handle.
            auto texture = itemOf(*rt, value.get("_handle"));
            converted = texture ? Value(texture->getId()) : Value(nullptr);
        } else if (type == "Matrix3x3" || type == "Matrix4x4") {
            const size_t n = type == "Matrix3x3" ? 9 : 16;
            // Matrices must be flat arrays of exactly 9 or 16 entries and are passed on unchanged;
            // the entries themselves are not checked.
            if (!value.isArray() || value.asArray().size() != n)
                throw std::invalid_argument(type + " needs " + std::to_string(n) + " numbers");
            converted = value;
        } else {
            // Any other uniform type throws, so the material is never given a value it cannot use.
            throw std::invalid_argument("Unsupported type " + type);
        }
        material->setUniform(call.payload.get("name").stringOr(""), converted);
        return {};
    });
}

} // namespace korvanix
