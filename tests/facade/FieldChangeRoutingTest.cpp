// Field changes made through the item model reach the running items and scene objects through the engine:
// a block's field goes to its scene object (else to the item), list entries to the item, custom fields to the
// item's custom-field listeners with their action.
#include "engine/facade/Engine.h"

#include "engine/content/Block.h"
#include "engine/content/CustomField.h"
#include "engine/content/Field.h"
#include "engine/content/Item.h"
#include "engine/core/Logger.h"
#include "tests/content/ItemModelFixtures.h"

#include <gtest/gtest.h>

using namespace korvanix;

namespace {

class RecordingItem : public Item {
public:
    using Item::Item;
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override {
        seen.push_back("update " + field + "=" + value.toJson() + " " + type + " old " + oldValue.toJson());
    }
    void customFieldEvent(const std::string& field, FieldAction action, const Value& value, const std::string& type,
                          const Value& oldValue) override {
        seen.push_back("custom " + std::to_string(int(action)) + " " + field + "=" + value.toJson() + " " + type +
                       " old " + oldValue.toJson());
    }
    std::vector<std::string> seen;
};

struct FieldChangeRoutingTest : ::testing::Test {
    VirtualClock clock;
    EventLoop loop{clock};
    LogCapture log;
    Engine engine;
    korvanix::testing::RecordSet records{korvanix::testing::modelRecords()};
};

TEST_F(FieldChangeRoutingTest, ValueChangesReachTheBlocksSceneObjectElseTheItem) {
    PreparedItemPtr scene = records.get("s");
    ASSERT_TRUE(scene);
    // The item is built with the engine, and it receives every routed change that no update
    // listener claims.
    RecordingItem item(scene, &engine);
    std::vector<std::string> hull;
    // Listeners are keyed by block id. The returned key is what removeUpdateListener later takes,
    // and this listener records field, new value and old value as JSON.
    const std::string key = engine.addUpdateListener(
        "b2b2b2b2b2b2", [&](const std::string& field, const Value& value, const std::string&, const Value& old) {
            hull.push_back(field + "=" + value.toJson() + " old " + old.toJson());
        });

    // The first block of the Scenegraph list is the tree's root. findBlock searches below it by
    // block id.
    std::shared_ptr<Block> tree = scene->getField("Scenegraph")->blocks()[0];
    tree->findBlock("b2b2b2b2b2b2")->getField("Name")->setValue(Value("Keel"));
    // Only the change to the listened block reaches `hull`, with the old name "Hull" as its
    // previous value.
    EXPECT_EQ(hull, std::vector<std::string>{"Name=\"Keel\" old \"Hull\""});
    // Nobody shows the group block: its change goes to the item.
    tree->findBlock("a1a1a1a1a1a1")->getField("Name")->setValue(Value("Boat"));
    // CameraMode is a field of the scene item itself, not of a block, so it goes to the item with
    // its type Enum.
    scene->getField("CameraMode")->setValue(Value("Scene"));
    EXPECT_EQ(item.seen, (std::vector<std::string>{"update Name=\"Boat\" String old \"Ship\"",
                                                    "update CameraMode=\"Scene\" Enum old \"Composer\""}));
    // The group block's rename did not reach the hull listener, so `hull` still holds one entry.
    EXPECT_EQ(hull.size(), 1u);

    // Setting the same value again is no change; a listener removed hears nothing more.
    scene->getField("CameraMode")->setValue(Value("Scene"));
    // removeUpdateListener answers true for a key it knew.
    EXPECT_TRUE(engine.removeUpdateListener(key));
    tree->findBlock("b2b2b2b2b2b2")->getField("Name")->setValue(Value("Hull"));
    EXPECT_EQ(hull.size(), 1u);
    // The expected count is 3: the two earlier item events plus this rename. The repeated
    // CameraMode value added none.
    EXPECT_EQ(item.seen.size(), 3u) << "without a listener of its own the block's change reaches the item";
}

TEST_F(FieldChangeRoutingTest, ListEntriesAndCustomFieldsReachTheItem) {
    PreparedItemPtr project = records.get("p");
    ASSERT_TRUE(project);
    RecordingItem projectItem(project, &engine);
    // A reference to the field's own list, so erase and push act on the entries that the item
    // watches.
    auto& scenes = project->getField("Scenes")->blocks();
    std::shared_ptr<Block> entry = scenes[0];
    scenes.erase(0);
    scenes.push(entry);
    // Removing an entry reports arraySpliceRemove and pushing one reports arraySetValue. Both
    // arrive under the list's field name with null as value and old value.
    EXPECT_EQ(projectItem.seen, (std::vector<std::string>{"update Scenes=null arraySpliceRemove old null",
                                                           "update Scenes=null arraySetValue old null"}));

    PreparedItemPtr material = records.get("mat");
    ASSERT_TRUE(material);
    RecordingItem materialItem(material, &engine);
    std::shared_ptr<CustomField> speed = material->getCustomField("speed");
    ASSERT_TRUE(speed);
    // The datatype set here is the type string the custom-field event reports, Float below.
    speed->datatype = "Float";
    speed->setValue(Value(3));
    auto glow = std::make_shared<CustomField>("glow", "Attribute", Value(1));
    glow->datatype = "Float";
    glow->attach(material);
    // The push reports action 0 with old value null. Erasing at the index found by indexOf (it
    // takes the raw pointer) reports action 1 with value null and old value 1.
    material->customFieldInstances.push(glow);
    material->customFieldInstances.erase(material->customFieldInstances.indexOf(glow.get()));
    // The action is printed as its integer: 2 for speed's value change from 2 to 3, 0 for glow's
    // arrival, 1 for its removal.
    EXPECT_EQ(materialItem.seen, (std::vector<std::string>{"custom 2 speed=3 Float old 2",
                                                            "custom 0 glow=1 Float old null",
                                                            "custom 1 glow=null Float old 1"}));
}

} // namespace
