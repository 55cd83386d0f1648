/*
 * Fixture data and helpers for the item-model tests. modelRecords builds the raw item records, and
 * RecordSet prepares them with ItemPreparator, filling links depth first by id. roundTripProblems
 * compares ItemChangeProcessor::flatten output with the stored record. modelPackageWriter packs
 * the same records into a package with placeholder file bytes. All records share folder "f0",
 * which the writer also registers.
 */
#pragma once
// Item records that exercise the whole attribute-path grammar: a project with lists (one entry holding only a
// link), a scene with a block tree, child blocks, scripts and a list inside a block, a composition with a node
// graph and connections, a material with custom fields, a variable set, and the assets they link.

#include "engine/content/AttributePath.h"
#include "engine/content/ItemChangeProcessor.h"
#include "engine/content/ItemPreparator.h"
#include "engine/content/PackageWriter.h"
#include "engine/core/Value.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace korvanix::testing {

// stopRecursion is written only when true, so ordinary links have no such key and the round trip
// expects none.
inline Value modelLink(std::string to, std::string usage, bool stopRecursion = false) {
    Value l = Value::object({{"to", to}, {"usage", usage}});
    if (stopRecursion) l["stopRecursion"] = true;
    return l;
}

// Every record gets the same folder value, and attributes, userAttributes and links are always
// present, even when empty.
inline Value modelRecord(std::string id, std::string name, std::string type, Object attributes, Array links = {},
                         Object userAttributes = {}) {
    return Value::object({{"_id", id},
                          {"name", name},
                          {"type", type},
                          {"folder", Value::object({{"_id", "f0"}, {"name", "Game"}})},
                          {"attributes", Value(std::move(attributes))},
                          {"userAttributes", Value(std::move(userAttributes))},
                          {"links", Value(std::move(links))}});
}

// Only the x position varies; rotation is the identity quaternion with w set to 1, and scale is 1.
inline Value transformValue(double x) {
    return Value::object({{"position", Value::object({{"x", x}, {"y", 0}, {"z", 0}})},
                          {"rotation", Value::object({{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}})},
                          {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}});
}

// Block keys as the engine writes them.
inline void putBlock(Object& a, const std::string& path, const std::string& type, const std::string& id) {
    // A "#usage" of "Block" marks the key group as a block; BlockNamespaceEdgeCases shows that any
    // other marker ends the tree.
    a.set(path + "#usage", "Block");
    a.set(path + "#type", type);
    a.set(path + "#id", id);
    a.set(path + "#posx", 0);
    a.set(path + "#posy", 0);
}

// Nine records, keyed by "_id". The scene's "elsewhere" link has no record, so it stays unresolved
// and exercises stopRecursion.
inline std::vector<Value> modelRecords() {
    std::vector<Value> records;

    Object project;
    // Scenes[0] holds fields while its Scene value comes from a link. CanvasFonts[0] appears only
    // in a link, which makes it the entry that holds only a link.
    project.set("Scenes[0]->Load", true);
    project.set("Scenes[0]->Active", false);
    project.set("Scenes[0]->Transform", transformValue(2));
    project.set("VariableSets[0]->Name", "Global");
    project.set("AspectRatio", "Custom");
    project.set("CustomAspect", 2);
    records.push_back(modelRecord("p", "Game", "Project", project,
                                  {modelLink("s", "Scenes[0]->Scene"), modelLink("vs", "VariableSets[0]->VariableSet"),
                                   modelLink("font", "CanvasFonts[0]->Font")}));

    Object scene;
    // "Scenegraph[0][0]" nests one index deeper, which makes the Hull mesh a child of the Ship
    // group.
    putBlock(scene, "Scenegraph[0]", "Group", "a1a1a1a1a1a1");
    scene.set("Scenegraph[0]->Name", "Ship");
    putBlock(scene, "Scenegraph[0][0]", "Mesh", "b2b2b2b2b2b2");
    scene.set("Scenegraph[0][0]->Name", "Hull");
    scene.set("Scenegraph[0][0]->PhysicsEnabled", true);
    // Script keys sit under the block as "#scripts[0]#"; the "ship" value is a block id, so
    // id-rewriting copies remap it, while back_thruster's 3 is left as it is.
    scene.set("Scenegraph[0][0]#scripts[0]#usage", "Script");
    scene.set("Scenegraph[0][0]#scripts[0]#id", "c3c3c3c3c3c3");
    scene.set("Scenegraph[0][0]#scripts[0]->ship", "a1a1a1a1a1a1");
    scene.set("Scenegraph[0][0]#scripts[0]->back_thruster", 3);
    putBlock(scene, "Scenegraph[1]", "Lightsource", "d4d4d4d4d4d4");
    scene.set("Scenegraph[1]->Type", "Spot");
    // Target holds a block id rather than a link, so copies must rewrite it along with the block
    // ids.
    scene.set("Scenegraph[1]->Target", "b2b2b2b2b2b2");
    putBlock(scene, "Scenegraph[2]", "Vehicle", "e5e5e5e5e5e5");
    scene.set("Scenegraph[2]->ChassisNode", "b2b2b2b2b2b2");
    // Wheels is a list inside a block. Wheels[1] stores only Radius, so its other fields must come
    // from defaults.
    scene.set("Scenegraph[2]->Wheels[0]->WheelNode", "a1a1a1a1a1a1");
    scene.set("Scenegraph[2]->Wheels[0]->IsFront", true);
    scene.set("Scenegraph[2]->Wheels[1]->Radius", 0.4);
    scene.set("CameraMode", "Composer");
    scene.set("ClearColor", Value::object({{"r", 1}, {"g", 2}, {"b", 3}, {"a", 255}}));
    records.push_back(modelRecord("s", "Main", "Scene", scene,
                                  {modelLink("mesh", "Scenegraph[0][0]->Mesh"),
                                   modelLink("scr", "Scenegraph[0][0]#scripts[0]#item"),
                                   modelLink("comp", "Composition"), modelLink("elsewhere", "Environment", true)}));

    Object comp;
    putBlock(comp, "NodeGraph[0]", "camera", "n0n0n0n0n0n0");
    comp.set("NodeGraph[0]#posx", 10);
    comp.set("NodeGraph[0]#posy", 20);
    comp.set("NodeGraph[0]->Tag", "main");
    putBlock(comp, "NodeGraph[1]", "bloom", "n1n1n1n1n1n1");
    comp.set("NodeGraph[1]->Strength", 2);
    putBlock(comp, "NodeGraph[2]", "output", "n2n2n2n2n2n2");
    // Connections are stored beside the nodes under "NodeGraph#connection[i]" and name nodes by
    // their "#id" values.
    comp.set("NodeGraph#connection[0]", Value::object({{"srcNode", "n0n0n0n0n0n0"}, {"srcSlot", "ColorOutput"},
                                                        {"destNode", "n1n1n1n1n1n1"}, {"destSlot", "ColorInput"}}));
    comp.set("NodeGraph#connection[1]", Value::object({{"srcNode", "n1n1n1n1n1n1"}, {"srcSlot", "ColorOutput"},
                                                        {"destNode", "n2n2n2n2n2n2"}, {"destSlot", "ColorInput"}}));
    records.push_back(modelRecord("comp", "Post", "Composition", comp));

    Object material;
    material.set("MaterialType", "Shader");
    Object materialUser;
    // The leading underscore of "_speed", and of the link usage "_tex" below, is what the tests
    // read back as custom fields "speed" and "tex".
    materialUser.set("_speed", 2);
    records.push_back(modelRecord("mat", "Glow", "Material", material, {modelLink("img", "_tex")}, materialUser));

    Object vars;
    vars.set("Variables[0]->Name", "score");
    vars.set("Variables[0]->IntegerValue", 3);
    vars.set("Variables[1]->Name", "name");
    vars.set("Variables[1]->Type", "String");
    records.push_back(modelRecord("vs", "Vars", "Variable Set", vars));

    Value mesh = modelRecord("mesh", "Hull", "Mesh", {}, {modelLink("mat", "Material"), modelLink("img", "USDZ")});
    // filesize is used by modelPackageWriter to size the item's file and is removed before the
    // record is written; mimeType stays in the record.
    mesh["filesize"] = 4;
    mesh["mimeType"] = "model/gltf-binary";
    records.push_back(mesh);
    Value image = modelRecord("img", "Sky", "Image", {});
    image["filesize"] = 3;
    image["mimeType"] = "image/png";
    records.push_back(image);
    records.push_back(modelRecord("scr", "ShipControl", "Script", {}));
    records.push_back(modelRecord("font", "Title", "Font", {}));
    return records;
}

// Prepares records depth first along links, the way the repository does, resolving links by id.
class RecordSet {
public:
    // Records are moved into the map by "_id". The fetcher captures this, so a RecordSet must stay
    // at its address while its preparator is in use.
    explicit RecordSet(std::vector<Value> records) {
        for (auto& r : records) mRecords.emplace(r.get("_id").asString(), std::move(r));
        mPreparator.setItemFetcher([this](const ItemLink& link) { return get(link.to); });
    }
    // A prepared item is returned from the memo. An unknown id returns nullptr, and so does an id
    // still in mPreparing, which stops a fetch from looping back into an item that is
    // mid-preparation. For example, get("s") prepares s, then its links fetch "mesh", which in
    // turn fetches "mat" and "img".
    PreparedItemPtr get(const std::string& id) {
        if (auto it = mPrepared.find(id); it != mPrepared.end()) return it->second;
        auto record = mRecords.find(id);
        if (record == mRecords.end() || mPreparing.count(id)) return nullptr;
        mPreparing[id] = true;
        auto item = mPreparator.prepare(record->second);
        mPreparing.erase(id);
        // The item is stored before its links are filled, so a link that leads back to it finds
        // the prepared item instead of preparing it again.
        mPrepared[id] = item;
        // Every link.item is overwritten with the fetched item, or with nullptr when the target
        // has no record.
        for (auto& link : item->links) link.item = get(link.to);
        return item;
    }
    const std::map<std::string, Value>& records() const { return mRecords; }

private:
    std::map<std::string, Value> mRecords;
    std::map<std::string, PreparedItemPtr> mPrepared;
    // Only ids currently being prepared are present; each is erased as soon as prepare returns.
    std::map<std::string, bool> mPreparing;
    ItemPreparator mPreparator;
};

// What flattening a freshly read item does not give back: every stored key with its value, every stored
// link, and no structure key that was not stored (absent attributes come back as their defaults, which is
// the only addition). Empty when the round trip holds.
inline std::vector<std::string> roundTripProblems(PreparedItem& item, const Value& record) {
    std::vector<std::string> problems;
    // Each message is prefixed with the item's id and type, so failures from different items can
    // be told apart.
    auto problem = [&](std::string text) { problems.push_back(item.id + " (" + item.type + "): " + text); };
    FlatItem flat = ItemChangeProcessor::flatten(item);
    const Value& stored = record.get("attributes");
    // First pass: every stored key must come back from flatten with an equal value.
    if (stored.isObject()) {
        for (const auto& [key, value] : stored.asObject()) {
            const Value* written = flat.attributes.find(key);
            if (!written) {
                problem("missing key " + key);
            } else if (!(*written == value)) {
                problem("changed value of " + key + ": " + written->toJson() + " for " + value.toJson());
            }
        }
    }
    // Second pass: every written key must parse as a path. Keys outside the three field roles,
    // such as block markers, are allowed only if they were stored.
    for (const auto& [key, value] : flat.attributes) {
        auto path = AttributePath::parse(key);
        if (!path) {
            problem("written key is no path: " + key);
            continue;
        }
        auto role = path->role();
        if (role != AttributePath::Role::ItemField && role != AttributePath::Role::BlockOrEntryField &&
            role != AttributePath::Role::ScriptField && !stored.has(key)) {
            problem("unexpected structure key " + key);
        }
    }
    const Value& storedUser = record.get("userAttributes");
    if (storedUser.isObject()) {
        for (const auto& [key, value] : storedUser.asObject()) {
            const Value* written = flat.userAttributes.find(key);
            // Only stored user attributes are checked; extra written ones are not reported.
            if (!written || !(*written == value)) problem("user attribute " + key);
        }
    }
    // Links are compared as sorted (usage, to) pairs, so order does not matter but duplicates do;
    // a missing usage or target counts as an empty string.
    std::vector<std::pair<std::string, std::string>> storedLinks, writtenLinks;
    if (record.get("links").isArray()) {
        for (const auto& l : record.get("links").asArray()) {
            storedLinks.emplace_back(l.get("usage").stringOr(""), l.get("to").stringOr(""));
        }
    }
    for (const auto& l : flat.links) writtenLinks.emplace_back(l.usage, l.to);
    std::sort(storedLinks.begin(), storedLinks.end());
    std::sort(writtenLinks.begin(), writtenLinks.end());
    if (storedLinks != writtenLinks) {
        std::string text = "links differ: stored";
        for (const auto& [u, t] : storedLinks) text += " " + u + "=" + t;
        text += "; written";
        for (const auto& [u, t] : writtenLinks) text += " " + u + "=" + t;
        problem(text);
    }
    return problems;
}

inline PackageWriter modelPackageWriter() {
    PackageWriter writer;
    // The root is the project record "p" in folder "f0".
    writer.setRoot("p", "Project", "f0");
    for (const Value& record : modelRecords()) {
        const Value& size = record.get("filesize");
        // The file is filesize bytes of 'x', or empty when a record has no number under filesize.
        std::vector<uint8_t> file(size.isNumber() ? size_t(size.asNumber()) : 0, uint8_t('x'));
        Value copy = record;
        if (copy.has("filesize")) copy.asObject().erase("filesize");
        writer.addItem(copy, file);
    }
    // The folder names a parent id that is not among the written items.
    writer.addFolder(Value::object({{"_id", "f0"}, {"name", "Game"}, {"parent", "outside"}}));
    return writer;
}

} // namespace korvanix::testing
