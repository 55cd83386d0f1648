/*
 * Tests the prepared item model built by ItemPreparator from the fixture records. It covers how
 * scene trees, child blocks, scripts, lists, node graphs and custom fields are read from flat
 * attribute keys, and how absent attributes fall back to defaults. It also checks that records
 * survive a write, read and flatten round trip through a package. Other tests cover the change
 * events that field setters and array operations emit on the global event bus, how they mark items
 * dirty, suspension and detached clones, copies that rewrite node ids, and script declarations.
 * BusRecorder is the shared tool for capturing those events in order.
 */
#include "engine/content/AttributePath.h"
#include "engine/content/Block.h"
#include "engine/content/ItemChangeProcessor.h"
#include "engine/content/ItemPreparator.h"
#include "engine/content/NkConnection.h"
#include "engine/content/PackageReader.h"
#include "engine/content/Script.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Logger.h"
#include "tests/content/ItemModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace korvanix {
namespace {

using testing::modelRecord;
using testing::modelRecords;
using testing::RecordSet;

// Records every event of the given names on the bus while it lives.
class BusRecorder {
public:
    // Each listener keeps its event name and this; the first argument is tried as a ProxyEvent and
    // then as a string, and any other type leaves the entry's event and text at their defaults.
    explicit BusRecorder(std::vector<std::string> names) : mNames(std::move(names)) {
        for (const auto& name : mNames) {
            mHandles.push_back(eventBus().on(name, makeListener([this, name](const EventArgs& args) {
                Entry entry{name, {}, {}};
                if (!args.empty()) {
                    if (auto* e = std::any_cast<ProxyEvent>(&args[0])) entry.event = *e;
                    if (auto* id = std::any_cast<std::string>(&args[0])) entry.text = *id;
                }
                entries.push_back(std::move(entry));
            })));
        }
    }
    // Handles were pushed in the same order as mNames, so index i pairs each name with its own
    // handle when unsubscribing.
    ~BusRecorder() {
        for (size_t i = 0; i < mNames.size(); ++i) eventBus().off(mNames[i], mHandles[i]);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }
    struct Entry {
        std::string name;
        ProxyEvent event;
        std::string text;
    };
    // Entries are appended in the order the bus delivers them, which is what the tests compare
    // against.
    std::vector<Entry> entries;

private:
    std::vector<std::string> mNames;
    std::vector<ListenerHandle> mHandles;
};

TEST(ItemModelTest, SceneTreeReadsBlocksChildrenScriptsAndLists) {
    RecordSet set(modelRecords());
    auto scene = set.get("s");
    ASSERT_TRUE(scene);
    // Prefab's field first (inheritance), then the scene's own.
    ASSERT_GE(scene->fieldInstances.size(), 2u);
    EXPECT_EQ(scene->fieldInstances[0]->name(), "Scenegraph");
    EXPECT_EQ(scene->fieldInstances[1]->kind(), FieldKind::Separator);

    // The root block is synthetic: it is named "Root", has an empty type, and holds the top-level
    // blocks Scenegraph[0] to [2] as its children.
    auto root = scene->getField("Scenegraph")->rootBlock();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "Root");
    EXPECT_EQ(root->type(), "");
    ASSERT_EQ(root->blocks().size(), 3u);
    auto group = root->blocks()[0];
    EXPECT_EQ(group->id(), "a1a1a1a1a1a1");
    EXPECT_EQ(group->getNameFieldValue().value_or(""), "Ship");
    ASSERT_EQ(group->blocks().size(), 1u);
    auto mesh = group->blocks()[0];
    EXPECT_EQ(mesh->type(), "Mesh");
    EXPECT_EQ(mesh->parent(), group);
    EXPECT_EQ(mesh->getRoot(), root);
    // The block's Mesh field reads the link whose usage is "Scenegraph[0][0]->Mesh" and holds the
    // item RecordSet prepared for "mesh".
    EXPECT_EQ(mesh->getField("Mesh")->linkItem(), set.get("mesh"));
    EXPECT_TRUE(mesh->getField("PhysicsEnabled")->value().asBool());
    EXPECT_EQ(mesh->getField("Mass")->value(), Value(1)); // from the Physics field set's default
    ASSERT_EQ(mesh->scripts().size(), 1u);
    auto script = mesh->scripts()[0];
    EXPECT_EQ(script->id(), "c3c3c3c3c3c3");
    EXPECT_EQ(script->scriptItem(), set.get("scr"));
    ASSERT_EQ(script->fields().size(), 2u);
    EXPECT_EQ(script->fields()[0]->name(), "ship");
    EXPECT_EQ(script->fields()[1]->displayName(), "Back Thruster");
    EXPECT_EQ(script->fields()[1]->type, ""); // no declaration yet

    auto vehicle = root->blocks()[2];
    auto wheels = vehicle->getField("Wheels");
    ASSERT_EQ(wheels->blocks().size(), 2u);
    // List entries are blocks of type "Entry"; the display name "Wheel" does not appear in the
    // record.
    EXPECT_EQ(wheels->blocks()[0]->type(), "Entry");
    EXPECT_EQ(wheels->blocks()[0]->displayName(), "Wheel");
    EXPECT_EQ(wheels->blocks()[1]->getField("Radius")->value(), Value(0.4));
    // Wheels[1] stored only Radius, so SuspensionStiffness reads 20 from the entry's defaults.
    EXPECT_EQ(wheels->blocks()[1]->getField("SuspensionStiffness")->value(), Value(20));

    // A link with stopRecursion and no prepared target reads as its id.
    auto environment = scene->getField("Environment");
    EXPECT_FALSE(environment->linkItem());
    EXPECT_EQ(environment->value(), Value("elsewhere"));
    // findBlock searches below the root, reaching the nested mesh block by its id.
    EXPECT_EQ(root->findBlock("b2b2b2b2b2b2"), mesh);
    EXPECT_EQ(scene->getField("Scenegraph")->findBlock("d4d4d4d4d4d4"), root->blocks()[1]);
}

TEST(ItemModelTest, ListsGraphsAndCustomFields) {
    RecordSet set(modelRecords());
    auto project = set.get("p");
    auto fonts = project->getField("CanvasFonts");
    // An entry that holds only a link exists.
    ASSERT_EQ(fonts->blocks().size(), 1u);
    EXPECT_EQ(fonts->blocks()[0]->getField("Font")->linkItem(), set.get("font"));
    const auto& scenes = project->getField("Scenes")->blocks();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_FALSE(scenes[0]->getField("Active")->value().asBool());
    // Primary was never stored for the scene entry, so it reads the default false.
    EXPECT_TRUE(scenes[0]->getField("Primary")->value() == Value(false));

    auto comp = set.get("comp");
    auto graph = comp->getField("NodeGraph");
    ASSERT_EQ(graph->blocks().size(), 3u);
    EXPECT_EQ(graph->blocks()[0]->posX(), 10);
    // The camera node's five outputs are not in the record, which stores only its fields and
    // position.
    EXPECT_EQ(graph->blocks()[0]->outputs.size(), 5u);
    EXPECT_EQ(graph->blocks()[1]->getField("Strength")->value(), Value(2));
    // Threshold was not stored for the bloom node and reads the default 0.8.
    EXPECT_EQ(graph->blocks()[1]->getField("Threshold")->value(), Value(0.8));
    ASSERT_EQ(graph->connections().size(), 2u);
    EXPECT_EQ(graph->connections()[1]->destNode(), "n2n2n2n2n2n2");

    auto material = set.get("mat");
    // One custom field comes from the user attribute "_speed" and one from the link usage "_tex";
    // both are looked up without the leading underscore.
    ASSERT_EQ(material->customFieldInstances.size(), 2u);
    EXPECT_EQ(material->getCustomField("speed")->value(), Value(2));
    EXPECT_EQ(material->getCustomField("tex")->type(), "Link");
    EXPECT_EQ(material->getCustomField("tex")->linkItem(), set.get("img"));
}

// The namespace rules of reading blocks, each case a small attribute map over the Scene type.
TEST(ItemModelTest, BlockNamespaceEdgeCases) {
    // fill writes the attribute map and links for one case; expectedIds lists the ids of the
    // root's direct children in order.
    struct Case {
        const char* what;
        std::function<void(Object&, Array&)> fill;
        std::vector<std::string> expectedIds;
    };
    // All cases use the Group type unless a case needs a type without a template.
    auto block = [](Object& a, std::string path, std::string id) { testing::putBlock(a, path, "Group", id); };
    std::vector<Case> cases = {
        {"a gap ends the tree",
         [&](Object& a, Array&) {
             // Scenegraph[2] is absent, so reading stops there and [3] is never reached.
             block(a, "Scenegraph[0]", "000000000000");
             block(a, "Scenegraph[1]", "111111111111");
             block(a, "Scenegraph[3]", "333333333333");
         },
         {"000000000000", "111111111111"}},
        {"keys under [10] do not make [1] exist",
         [&](Object& a, Array&) {
             block(a, "Scenegraph[0]", "000000000000");
             // Index matching is exact: keys under "[10]" do not count as keys under "[1]".
             block(a, "Scenegraph[10]", "aaaaaaaaaaaa");
         },
         {"000000000000"}},
        {"a marker other than Block ends the tree",
         [&](Object& a, Array&) {
             block(a, "Scenegraph[0]", "000000000000");
             block(a, "Scenegraph[1]", "111111111111");
             // Overwriting [1]'s "#usage" with "Script" ends the tree before [1], so only [0] is
             // read.
             a.set("Scenegraph[1]#usage", "Script");
         },
         {"000000000000"}},
        {"without a marker any key under the block makes it exist",
         [&](Object& a, Array&) {
             a.set("Scenegraph[0]#type", "Group");
             a.set("Scenegraph[0]#id", "000000000000");
         },
         {"000000000000"}},
        {"a block type without a template is skipped, the next index is still read",
         [&](Object& a, Array&) {
             testing::putBlock(a, "Scenegraph[0]", "Teapot", "000000000000");
             block(a, "Scenegraph[1]", "111111111111");
         },
         {"111111111111"}},
    };
    // Each case is prepared on its own with a fresh preparator and log capture, so log checks see
    // only that case's messages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Object attributes;
        Array links;
        c.fill(attributes, links);
        LogCapture log;
        ItemPreparator preparator;
        auto item = preparator.prepare(modelRecord("x", "X", "Scene", attributes, links));
        std::vector<std::string> ids;
        for (const auto& b : item->getField("Scenegraph")->rootBlock()->blocks()) ids.push_back(b->id());
        EXPECT_EQ(ids, c.expectedIds);
        // Only the case whose description mentions "template" expects the log line, which joins
        // the field name and the block type as "Scenegraph_Teapot".
        if (std::string(c.what).find("template") != std::string::npos) {
            EXPECT_TRUE(log.contains("Block template not found: Scenegraph_Teapot"));
        }
    }
}

TEST(ItemModelTest, AbsentAttributesReadDefaultsAndStoredNullStaysNull) {
    Object attributes;
    // A stored null is kept as null instead of being replaced by the field's default.
    attributes.set("CustomAspect", nullptr);
    ItemPreparator preparator;
    auto item = preparator.prepare(modelRecord("x", "X", "Project", attributes));
    EXPECT_TRUE(item->getField("CustomAspect")->value().isNull());
    EXPECT_EQ(item->getField("AspectRatio")->value(), Value("Not defined"));
    // LayerNames is absent and reads its four-element default.
    EXPECT_EQ(item->getField("LayerNames")->value().size(), 4u);
    // A type the table does not define has no fields at all.
    auto generated = preparator.prepare(modelRecord("t", "T", "Texture", attributes));
    EXPECT_TRUE(generated->fieldInstances.empty());
    EXPECT_TRUE(generated->fields.asArray().empty());
}

void expectRoundTrip(PreparedItem& item, const Value& record) {
    // ADD_FAILURE is non-fatal, so every problem of every item is reported instead of stopping at
    // the first.
    for (const auto& problem : testing::roundTripProblems(item, record)) ADD_FAILURE() << problem;
}

TEST(ItemModelTest, ExpandThenFlattenRoundTripsEveryItemOfTheTestPackage) {
    // The records pass through the package writer and reader first, so the round trip starts from
    // what the package stores.
    auto bytes = testing::modelPackageWriter().write();
    ParsedPackage package = readPackage(bytes, "root");
    std::vector<Value> records;
    for (const auto& [id, record] : package.metadata) records.push_back(record);
    // The count check makes sure the package kept every fixture record before each one is
    // compared.
    ASSERT_EQ(records.size(), modelRecords().size());
    RecordSet set(records);
    for (const auto& [id, record] : set.records()) {
        auto item = set.get(id);
        ASSERT_TRUE(item) << id;
        expectRoundTrip(*item, record);
    }
}

TEST(ItemModelTest, FieldChangesAreAnnouncedOnceAndMarkTheItemDirty) {
    RecordSet set(modelRecords());
    auto scene = set.get("s");
    auto mesh = scene->getField("Scenegraph")->findBlock("b2b2b2b2b2b2");
    BusRecorder bus({"itemRepo:fieldChanged", "itemRepo:linkChanged", "proxy:valueChange", "itemRepo:itemBecameDirty"});

    // Setting a value equal to the current one emits nothing and leaves the item clean.
    mesh->getField("Name")->setValue(Value("Hull")); // equal: nothing
    EXPECT_TRUE(bus.entries.empty());
    EXPECT_FALSE(scene->isDirty);

    mesh->getField("Name")->setValue(Value("Keel"));
    // A first change emits itemBecameDirty before fieldChanged and proxy:valueChange, so
    // entries[1] is the fieldChanged event.
    ASSERT_EQ(bus.names(),
              (std::vector<std::string>{"itemRepo:itemBecameDirty", "itemRepo:fieldChanged", "proxy:valueChange"}));
    const ProxyEvent& e = bus.entries[1].event;
    EXPECT_EQ(e.type, "blockFieldSetValue");
    EXPECT_EQ(e.itemId, "s");
    EXPECT_EQ(e.elementId, "b2b2b2b2b2b2");
    EXPECT_EQ(e.prop, "value");
    EXPECT_EQ(e.field, "Name");
    EXPECT_EQ(e.value, Value("Keel"));
    EXPECT_EQ(e.oldValue, Value("Hull"));
    EXPECT_TRUE(scene->isDirty);

    bus.entries.clear();
    // An item-level field has an empty elementId and type "itemFieldSetValue"; the item is already
    // dirty, so no second dirty event is emitted.
    scene->getField("ClearColor")->setValue(Value::object({{"r", 9}, {"g", 2}, {"b", 3}, {"a", 255}}));
    // Dirty once per item until saved.
    EXPECT_EQ(bus.names(), (std::vector<std::string>{"itemRepo:fieldChanged", "proxy:valueChange"}));
    EXPECT_EQ(bus.entries[0].event.type, "itemFieldSetValue");
    EXPECT_EQ(bus.entries[0].event.elementId, "");

    bus.entries.clear();
    // Clearing a link also emits linkChanged, and oldValue holds the previous target's id "comp".
    scene->getField("Composition")->setLinkItem(nullptr);
    EXPECT_EQ(bus.names(),
              (std::vector<std::string>{"itemRepo:fieldChanged", "itemRepo:linkChanged", "proxy:valueChange"}));
    EXPECT_TRUE(bus.entries[0].event.isLink);
    EXPECT_EQ(bus.entries[0].event.oldValue, Value("comp"));

    // Options never mark the item dirty, but are announced.
    scene->setDirty(false);
    bus.entries.clear();
    mesh->getField("MeshCollectionEntry")->setOptions(Value::array({"a", "b"}));
    EXPECT_EQ(bus.names(), (std::vector<std::string>{"itemRepo:fieldChanged", "proxy:valueChange"}));
    EXPECT_FALSE(scene->isDirty);
}

TEST(ItemModelTest, ArrayChangesAnnounceAddsDeletesAndMoves) {
    RecordSet set(modelRecords());
    auto scene = set.get("s");
    auto root = scene->getField("Scenegraph")->rootBlock();
    auto group = root->blocks()[0];
    auto light = root->blocks()[1];
    BusRecorder bus({"itemRepo:blockAdded", "itemRepo:blockDeleted", "itemRepo:blockMoved", "itemRepo:scriptAdded",
                     "itemRepo:listEntryDeleted", "itemRepo:graphConnectionDeleted", "itemRepo:scriptFieldChanged"});

    auto fresh = Block::make(BlockRole::TreeBlock, "f6f6f6f6f6f6", "Group");
    // prop holds the new child's index as text: group had one child, so the new block sits at
    // index 1. elementId names the parent, not the added block.
    group->addBlock(fresh);
    group->addBlock(fresh); // already a child: not added twice
    ASSERT_EQ(group->blocks().size(), 2u);
    EXPECT_EQ(fresh->parent(), group);
    ASSERT_EQ(bus.entries.size(), 1u);
    EXPECT_EQ(bus.entries[0].event.type, "arraySetValue");
    EXPECT_EQ(bus.entries[0].event.prop, "1");
    EXPECT_EQ(bus.entries[0].event.elementId, "a1a1a1a1a1a1");

    bus.entries.clear();
    // start is the block's index in its old parent, here 1 in the group.
    EXPECT_TRUE(fresh->moveBlockToParent(light));
    EXPECT_EQ(fresh->parent(), light);
    ASSERT_EQ(bus.names(), (std::vector<std::string>{"itemRepo:blockMoved"}));
    EXPECT_EQ(bus.entries[0].event.moveTargetElementId, "d4d4d4d4d4d4");
    EXPECT_EQ(bus.entries[0].event.start, std::optional<size_t>(1));

    {
        LogCapture log;
        // Moving a block under its own descendant is refused and logged, and the tree is left as
        // it was.
        EXPECT_FALSE(group->moveBlockToParent(group->blocks()[0])); // under its own child
        EXPECT_TRUE(log.contains("Cannot move block to a parent that is a child."));
        EXPECT_FALSE(fresh->moveToParent("nosuchblock0"));
        EXPECT_TRUE(log.contains("Cannot find the new parent block: nosuchblock0"));
        EXPECT_FALSE(fresh->moveBlockToParent(light));
        EXPECT_TRUE(log.contains("Node is already in parent d4d4d4d4d4d4"));
    }

    bus.entries.clear();
    EXPECT_TRUE(light->removeBlock(fresh));
    ASSERT_EQ(bus.names(), (std::vector<std::string>{"itemRepo:blockDeleted"}));
    // length is the number of removed blocks.
    EXPECT_EQ(bus.entries[0].event.length, std::optional<size_t>(1));

    bus.entries.clear();
    auto wheels = root->blocks()[2]->getField("Wheels");
    // Erasing from a list, erasing a graph connection and pushing a script each emit their own
    // event in call order.
    wheels->blocks().erase(0);
    auto graph = set.get("comp")->getField("NodeGraph");
    graph->connections().erase(0);
    group->blocks()[0]->scripts().push(Script::make("newscript001"));
    // push appended the new script, so scripts()[0] is still the stored script c3c3c3c3c3c3 and
    // its first field is "ship".
    group->blocks()[0]->scripts()[0]->fields()[0]->setValue(Value("d4d4d4d4d4d4"));
    EXPECT_EQ(bus.names(), (std::vector<std::string>{"itemRepo:listEntryDeleted", "itemRepo:graphConnectionDeleted",
                                                     "itemRepo:scriptAdded", "itemRepo:scriptFieldChanged"}));
    EXPECT_EQ(bus.entries[3].event.type, "itemScriptFieldSetValue");
    EXPECT_EQ(bus.entries[3].event.elementId, "c3c3c3c3c3c3");
}

TEST(ItemModelTest, NothingIsAnnouncedWhileSuspendedOrForDetachedCopies) {
    RecordSet set(modelRecords());
    auto scene = set.get("s");
    BusRecorder bus({"itemRepo:fieldChanged"});
    {
        // While the suspension is in scope, the value still changes but no event is emitted.
        ChangeSuspension quiet;
        scene->getField("CameraMode")->setValue(Value("Main camera"));
    }
    auto copy = scene->getField("Scenegraph")->clone();
    // A cloned field is detached from the item, so editing it is not announced and the original
    // keeps "Ship".
    copy->rootBlock()->blocks()[0]->getField("Name")->setValue(Value("Copy"));
    EXPECT_TRUE(bus.entries.empty());
    EXPECT_EQ(scene->getField("CameraMode")->value(), Value("Main camera"));
    EXPECT_EQ(scene->getField("Scenegraph")->rootBlock()->blocks()[0]->getNameFieldValue(), "Ship");
}

TEST(ItemModelTest, CopiesWithFreshIdsRewriteNodeReferences) {
    RecordSet set(modelRecords());
    auto scene = set.get("s");
    auto original = scene->getField("Scenegraph");
    auto copy = original->clone();
    // clone gives the copied field a new id but keeps block ids until makeIdsUnique runs.
    EXPECT_NE(copy->id(), original->id());
    IdMap ids;
    // makeIdsUnique fills the map from old to new ids; transformNodeIds then reads that map to
    // rewrite node references, so the two calls must run in this order.
    copy->makeIdsUnique(ids);
    copy->transformNodeIds(ids);

    auto copiedRoot = copy->rootBlock();
    std::vector<std::string> oldIds, newIds;
    for (const auto& b : original->rootBlock()->getDescendantBlocks()) oldIds.push_back(b->id());
    for (const auto& b : copiedRoot->getDescendantBlocks()) newIds.push_back(b->id());
    ASSERT_EQ(oldIds.size(), newIds.size());
    // Both trees are walked with getDescendantBlocks in the same order, so the ids pair up by
    // index.
    for (size_t i = 0; i < oldIds.size(); ++i) {
        EXPECT_NE(oldIds[i], newIds[i]);
        EXPECT_EQ(ids.at(oldIds[i]), newIds[i]);
    }
    // The light's Target (a Node field) and the script field naming the ship follow the copy.
    auto light = copiedRoot->blocks()[1];
    EXPECT_EQ(light->getField("Target")->value(), Value(ids.at("b2b2b2b2b2b2")));
    auto script = copiedRoot->blocks()[0]->blocks()[0]->scripts()[0];
    EXPECT_NE(script->id(), "c3c3c3c3c3c3");
    EXPECT_EQ(script->findField("ship")->value(), Value(ids.at("a1a1a1a1a1a1")));
    EXPECT_EQ(script->findField("back_thruster")->value(), Value(3)); // not an id: untouched
    // Links keep pointing at the same item; the original is untouched.
    EXPECT_EQ(copiedRoot->blocks()[0]->blocks()[0]->getField("Mesh")->linkItem(), set.get("mesh"));
    EXPECT_EQ(original->rootBlock()->blocks()[1]->getField("Target")->value(), Value("b2b2b2b2b2b2"));
    // The definition is shared until a member is set on the copy.
    auto field = copiedRoot->blocks()[0]->getField("Name");
    auto source = original->rootBlock()->blocks()[0]->getField("Name");
    EXPECT_EQ(field->definition(), source->definition());
    field->setDisplayName("Label");
    EXPECT_NE(field->definition(), source->definition());
    EXPECT_EQ(source->displayName(), "Name");
}

TEST(ItemModelTest, ScriptDeclarationTypesFieldsAndCustomFieldTypes) {
    RecordSet set(modelRecords());
    auto script = set.get("s")->getField("Scenegraph")->findBlock("b2b2b2b2b2b2")->scripts()[0];
    LogCapture log;
    // Declared names join the stored fields; "speed" has no stored value and takes its default 5,
    // and typeParams " 0 , 10 " becomes a minimum of 0 and a maximum of 10.
    script->applyDeclaration(Value::parseJson(R"([
        {"name": "speed", "type": "number", "defaultValue": 5, "typeParams": " 0 , 10 "},
        {"name": "back_thruster", "type": "string"},
        {"name": "ship", "type": "node"},
        {"name": "armed", "type": "Bool", "defaultValue": "false"},
        {"name": "label", "type": "separator"}])"));
    ASSERT_EQ(script->fields().size(), 5u);
    EXPECT_EQ(script->fields()[0]->name(), "speed");
    EXPECT_EQ(script->fields()[0]->value(), Value(5));
    EXPECT_EQ(script->fields()[0]->minValue, Value(0));
    EXPECT_EQ(script->fields()[0]->maxValue, Value(10));
    EXPECT_EQ(script->fields()[1]->value(), Value("3")); // the stored 3 as a string
    EXPECT_EQ(script->fields()[2]->datatype, "Node");
    // Type names are matched without regard to case: "Bool" gives "Boolean" and "node" gives
    // "Node".
    EXPECT_EQ(script->fields()[3]->datatype, "Boolean");
    // The unknown type "separator" is logged and the field falls back to "String", so it still
    // counts among the five fields.
    EXPECT_EQ(script->fields()[4]->datatype, "String");
    EXPECT_TRUE(log.contains("Unknown script field type: separator"));

    // A later declaration without "ship" strips its type but keeps its value.
    script->applyDeclaration(Value::parseJson(R"([{"name": "speed", "type": "number"}])"));
    auto ship = script->findField("ship");
    EXPECT_EQ(ship->type, "");
    EXPECT_EQ(ship->value(), Value("a1a1a1a1a1a1"));

    CustomField field("tex", "Attribute", Value());
    // The declared type "image" makes the field a link that only accepts Image items.
    field.applyDeclaredType("image");
    EXPECT_EQ(field.type(), "Link");
    EXPECT_EQ(field.linkableTypes, Value::array({"Image"}));
    CustomField count("count", "Attribute", Value(2.7));
    count.applyDeclaredType("int");
    EXPECT_EQ(count.datatype, "Integer");
    // Declaring "int" turns the stored 2.7 into the integer 2.
    EXPECT_EQ(count.value(), Value(2));
    // A camelCase name is split at its capitals, and each word starts with a capital letter.
    EXPECT_EQ(displayNameFromName("menuMusic"), "Menu Music");
}

} // namespace
} // namespace korvanix
