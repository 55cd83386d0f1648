/*
 * Tests the runtime Item built over a prepared record: levels of detail, field and link access
 * with defaults, colour conversion, state aggregation over children, update listeners, and file
 * lookup through the engine cache. It also tests MappingSetup on an ImageOwningItem. Records come
 * from modelRecord and pass through ItemPreparator before an Item wraps them. Each Item talks to a
 * TestItemEngine that holds listeners and answers cache requests. ParentItem adds a child list
 * that can be set and records every updateEvent, so the state and update tests can see what the
 * base class sends it.
 */
#include "engine/content/Block.h"
#include "engine/content/ImageOwningItem.h"
#include "engine/content/Item.h"
#include "engine/content/ItemPreparator.h"
#include "engine/content/MappingSetup.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Logger.h"
#include "tests/content/ItemModelFixtures.h"
#include "tests/content/ItemTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvanix {
namespace {

using testing::modelRecord;
using testing::TestItemEngine;

// Runs a raw record through a fresh ItemPreparator, giving the prepared form that Item's
// constructor takes.
PreparedItemPtr prepared(Value record) {
    ItemPreparator preparator;
    return preparator.prepare(record);
}

// An Image record whose own file has size 100 and hash "full", so the full file follows any lod
// attachments as the last level.
PreparedItemPtr imageWithLods(std::vector<Value> attachments) {
    Value record = modelRecord("img", "Sky", "Image", {});
    record["filesize"] = 100;
    record["hash"] = "full";
    record["attachments"] = Value(Array(attachments.begin(), attachments.end()));
    return prepared(record);
}

// Leaves the hash out when given nullptr; such an attachment is not counted as a level.
Value lod(double query, const char* hash) {
    Value a = Value::object({{"name", "lod"}, {"queryParam", query}});
    if (hash) a["hash"] = hash;
    return a;
}

// A runtime item kind with children, as scenes and projects have them.
class ParentItem : public Item {
public:
    using Item::Item;
    // Returned as is by enumerateChildren, so tests can swap in items, plain records or bare ids
    // between state checks.
    std::vector<ItemChild> children;
    std::vector<ItemChild> enumerateChildren() const override { return children; }
    std::vector<std::string> updates;
    // Appends "field=json" for each change. A change to "Explode" throws instead, letting tests
    // see how the caller reports the failure.
    void updateEvent(const std::string& field, const Value& value, const std::string&, const Value&) override {
        if (field == "Explode") throw std::runtime_error("boom");
        updates.push_back(field + "=" + value.toJson());
    }
};

TEST(ItemTest, LevelsOfDetailRunFromTheSmallestCopyToTheFullFile) {
    TestItemEngine engine;
    // Attachment 0 is no level, one without hash neither; larger query parameters are smaller copies.
    auto item = imageWithLods({lod(0, "h0"), lod(1, "h1"), lod(2, "h2"), lod(3, nullptr)});
    Item image(item, &engine);
    // Queries 2 and 1 remain, smallest copy first, then the full file; so index 2 leads and the
    // full file sits at position 2.
    ASSERT_EQ(image.lodLevels().size(), 3u);
    EXPECT_EQ(image.lodLevels()[0].index, 2);
    EXPECT_EQ(image.lodLevels()[1].index, 1);
    EXPECT_EQ(image.lodLevels()[2].type, "item");
    EXPECT_EQ(image.lodLevels()[2].hash, "full");
    EXPECT_EQ(image.activeLodLevel(), 2u); // OnlyHighestLod
    EXPECT_FALSE(image.hasMoreLodLevels());

    // Every mode other than OnlyHighestLod starts at level 0 and has higher levels left to load.
    for (LodMode mode : {LodMode::OnlyLowestLod, LodMode::LowestThenHighest, LodMode::StartLowAndIncrement}) {
        Item low(item, &engine, mode);
        EXPECT_EQ(low.activeLodLevel(), 0u);
        EXPECT_TRUE(low.hasMoreLodLevels());
    }
    // A Scene record has no file, so it has no levels at all.
    Item noFile(prepared(modelRecord("s", "Scene", "Scene", {})), &engine);
    EXPECT_TRUE(noFile.lodLevels().empty());
    EXPECT_FALSE(noFile.hasMoreLodLevels());
}

TEST(ItemTest, ConstructionNeedsAPreparedItemWithAnId) {
    // A null prepared item and a record whose id is empty are both refused with
    // std::invalid_argument.
    EXPECT_THROW(Item(nullptr, nullptr), std::invalid_argument);
    EXPECT_THROW(Item(prepared(modelRecord("", "X", "Scene", {})), nullptr), std::invalid_argument);
}

TEST(ItemTest, FieldAccessDefaultsAndLinks) {
    TestItemEngine engine;
    // RecordSet serves the shared model records by id, so links can be compared with the very
    // records set.get returns.
    testing::RecordSet set(testing::modelRecords());
    Item project(set.get("p"), &engine);
    EXPECT_TRUE(project.getFieldValue("NoSuchField").isNull()); // null, not a default
    EXPECT_EQ(project.getFieldValue("AspectRatio"), Value("Custom"));

    project.setFieldValueDefault("AspectRatio", Value("Not defined")); // existing: untouched
    EXPECT_EQ(project.getFieldValue("AspectRatio"), Value("Custom"));
    // A field the record lacks is created as an Attribute holding the given value.
    project.setFieldValueDefault("RuntimeOnly", Value(3));
    EXPECT_EQ(project.getFieldValue("RuntimeOnly"), Value(3));
    EXPECT_EQ(project.getField("RuntimeOnly")->kind(), FieldKind::Attribute);

    EXPECT_EQ(project.getFieldList("Scenes").size(), 1u);
    // A field that is not a list reads as an empty list.
    EXPECT_TRUE(project.getFieldList("AspectRatio").empty());
    // Link paths index into list fields: here the first entry of Scenes and its Scene link.
    EXPECT_EQ(project.getLinkItem("Scenes[0]->Scene"), set.get("s"));
    EXPECT_EQ(project.getLinkItemId("VariableSets[0]->VariableSet"), "vs");

    LogCapture log;
    // Mixes a plain field, a link path and an unknown name in one call. The first two are applied;
    // the unknown one is only logged.
    project.setFieldAndLinkValues({{"CustomAspect", Value(1.5)},
                                   {"Scenes[0]->Scene", set.get("comp")},
                                   {"Nothing", Value(1)}});
    EXPECT_EQ(project.getFieldValue("CustomAspect"), Value(1.5));
    EXPECT_EQ(project.getLinkItemId("Scenes[0]->Scene"), "comp");
    EXPECT_TRUE(log.contains("Link or field not found: Nothing"));

    project.setLinkItemDefault("Extra", set.get("img"));
    project.setLinkItemDefault("Extra", set.get("mesh")); // exists: untouched
    EXPECT_EQ(project.getLinkItem("Extra"), set.get("img"));

    Item scene(set.get("s"), &engine);
    Value c = scene.getFieldValueVec3("ClearColor"); // not a vector: components read 0
    EXPECT_EQ(c, Value::object({{"x", 0}, {"y", 0}, {"z", 0}}));
}

TEST(ItemTest, ColoursBecomeLinear) {
    // Full 255 channels map to exactly 1 each, alpha included.
    auto white = Item::toColorObjRgba(Value::object({{"r", 255}, {"g", 255}, {"b", 255}, {"a", 255}}));
    EXPECT_EQ(white, (LinearColor{1, 1, 1, 1}));
    auto mid = Item::toColorObjRgb(Value::object({{"r", 128}, {"g", 0}, {"b", 10}, {"a", 0}}));
    ASSERT_TRUE(mid);
    // 128/255 is about 0.50196, above the knee, so it takes the power curve: ((0.50196 + 0.055) /
    // 1.055)^2.4 is about 0.21586.
    EXPECT_NEAR(mid->r, 0.2158605, 1e-6);
    EXPECT_NEAR(mid->b, 10.0 / 255.0 / 12.92, 1e-9); // below the sRGB knee
    // A null value gives no colour from toColorObjRgb, while toColorObjRgba returns the fallback
    // passed in.
    EXPECT_FALSE(Item::toColorObjRgb(Value()));
    EXPECT_EQ(Item::toColorObjRgba(Value(), LinearColor{0, 0, 0, 1}), (LinearColor{0, 0, 0, 1}));
}

TEST(ItemTest, StatesAreAnnouncedAndAggregatedOverChildren) {
    TestItemEngine engine;
    auto root = std::make_shared<ParentItem>(prepared(modelRecord("p", "P", "Project", {})), &engine);
    auto child = std::make_shared<ParentItem>(prepared(modelRecord("s", "S", "Scene", {})), &engine);
    // Only the child is listed; the root's state combines its own with what enumerateChildren
    // returns.
    root->children = {child};

    std::vector<std::pair<std::string, ItemState>> seen;
    // Each setState announces on the shared event bus; the handler keeps the item's id and the
    // state the item reports.
    auto handle = eventBus().on("item:stateChanged", [&](const ItemStateRecord& r) {
        seen.emplace_back(r.item->getId(), r.item->state());
    });
    struct Row {
        ItemState own, child;
        ItemState expected;
    };
    // Each row gives the root's own state, the child's state and the combined result. For example,
    // Alive over a Finished child stays Alive, Finished over an Alive child becomes Alive, and
    // Finished over a None child becomes Created.
    const Row rows[] = {
        {ItemState::Alive, ItemState::Created, ItemState::Created},
        {ItemState::Alive, ItemState::Alive, ItemState::Alive},
        {ItemState::Alive, ItemState::Finished, ItemState::Alive},
        {ItemState::Finished, ItemState::Finished, ItemState::Finished},
        {ItemState::Finished, ItemState::Alive, ItemState::Alive},
        {ItemState::Finished, ItemState::None, ItemState::Created},
        {ItemState::Created, ItemState::Finished, ItemState::Created},
        // A child that ended in error counts as settled.
        {ItemState::Finished, ItemState::Error, ItemState::Finished},
        {ItemState::Error, ItemState::Finished, ItemState::Error},
    };
    for (const auto& row : rows) {
        root->setState(row.own);
        child->setState(row.child);
        EXPECT_EQ(itemStateToString(root->getState()), itemStateToString(row.expected))
            << itemStateToString(row.own) << "/" << itemStateToString(row.child);
    }
    // Each row makes two setState calls and yields two announcements, even in rows that repeat an
    // earlier state, so every call announces whether or not the state changed.
    EXPECT_EQ(seen.size(), 2 * std::size(rows));
    // The last call set the child "s" to Finished.
    EXPECT_EQ(seen.back(), std::make_pair(std::string("s"), ItemState::Finished));
    // Removes the handler, so later announcements no longer reach this test's vector.
    eventBus().off("item:stateChanged", handle);

    // Plain records: one that loads counts as None, others and ids as Finished.
    root->setState(ItemState::Finished);
    // A record with load false and a bare id both count as Finished, leaving the root Finished.
    root->children = {Value::object({{"_id", "a"}, {"load", false}}), std::string("b")};
    EXPECT_EQ(root->getState(), ItemState::Finished);
    // A record with load true counts as None, and Finished over None gives Created, as in the
    // table above.
    root->children.push_back(Value::object({{"_id", "c"}, {"load", true}}));
    std::vector<ItemStateEntry> tree;
    // The optional vector receives the state tree: one root entry with a single child entry, whose
    // type reads "Unknown".
    EXPECT_EQ(root->getState(&tree), ItemState::Created);
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), 1u);
    EXPECT_EQ(tree[0].children[0].type, "Unknown");
    // An int outside the enum is printed with its number.
    EXPECT_EQ(itemStateToString(7), "<unknown(7)>");
}

TEST(ItemTest, UpdateListenersReachTheItemAndFailuresAreLogged) {
    TestItemEngine engine;
    {
        ParentItem item(prepared(modelRecord("p", "P", "Project", {})), &engine);
        std::vector<Value> seen;
        item.listenUpdates("AspectRatio", [&](const Value& v) { seen.push_back(v); });
        item.listenItemUpdates("other", "Name", [&](const Value& v) { seen.push_back(v); }, "k");
        // Two listeners watch "p": the registration that feeds updateEvent, which records into
        // updates, and the callback from listenUpdates.
        EXPECT_EQ(engine.notify("p", "AspectRatio", Value("Custom")), 2u);
        // Only the listenItemUpdates callback watches "other"; updateEvent is not reached, since
        // updates later holds just the AspectRatio entry.
        EXPECT_EQ(engine.notify("other", "Name", Value("x")), 1u);
        // Removal uses the key "k" given at registration.
        item.removeItemUpdateListener("k");
        EXPECT_EQ(engine.notify("other", "Name", Value("y")), 0u);
        EXPECT_EQ(item.updates, std::vector<std::string>{"AspectRatio=\"Custom\""});
        EXPECT_EQ(seen, (std::vector<Value>{Value("Custom"), Value("x")}));

        LogCapture log;
        // The throw from updateEvent does not escape notify; it is logged with the item id and the
        // exception text.
        engine.notify("p", "Explode", Value(1));
        EXPECT_TRUE(log.contains("Error in Item.updateEvent(): p boom"));

        int refreshed = 0;
        // The callback runs once per updateReferences call.
        item.listenReferenceUpdates("", [&] { ++refreshed; });
        item.updateReferences();
        EXPECT_EQ(refreshed, 1);
    }
    // Destroying the item removed every registration it made.
    EXPECT_EQ(engine.listenerCount(), 0u);
}

TEST(ItemTest, FilesComeThroughTheItemCacheAtTheActiveLevel) {
    TestItemEngine engine;
    // Marks "img" as present, so addItemToCache answers for it with URLs.
    engine.files["img"] = true;
    auto item = imageWithLods({lod(1, "h1")});
    Item high(item, &engine);
    PreloadOptions withObjectUrl;
    withObjectUrl.returnObjectUrlAlso = true;
    // At the default highest level the request is for the full file. The object URL comes back
    // only because returnObjectUrlAlso is set.
    auto url = high.preloadAndReturnUrl({}, withObjectUrl);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->url, "item:img");
    EXPECT_EQ(url->objectUrl, "blob:img");
    Item low(item, &engine, LodMode::OnlyLowestLod);
    EXPECT_TRUE(low.preloadAndReturnUrl());
    // The high item asked for "img" with hash "full" and the low one for lod 1 with hash "h1", in
    // that order.
    EXPECT_EQ(engine.requests, (std::vector<std::string>{"img#full", "img_lod1#h1"}));
    Item noFile(prepared(modelRecord("s", "S", "Scene", {})), &engine);
    EXPECT_FALSE(noFile.preloadAndReturnUrl());
    // Without an engine there is no cache to ask, so no URL.
    Item missing(imageWithLods({}), nullptr);
    EXPECT_FALSE(missing.preloadAndReturnUrl());
}

TEST(ItemTest, MappingSetupConvertsAndFollowsFields) {
    TestItemEngine engine;
    // The material record starts without any mapping fields.
    ImageOwningItem material(prepared(modelRecord("m", "M", "Material", {})), &engine);
    auto texture = std::make_shared<ItemTexture>();
    {
        // Before the fields exist every setting reads as invalid and falls back.
        LogCapture log;
        // "Custom" prefixes field names the material lacks, so every setting reads as null.
        MappingSetup fallback("Custom", material, texture);
        EXPECT_EQ(fallback.sampling(), (TextureSampling{TextureWrap::Repeat, TextureWrap::Repeat, TextureFilter::Linear,
                                                        TextureFilter::Linear, 1}));
        EXPECT_TRUE(log.contains("Invalid wrap mode: null. Defaulting to Repeat."));
        EXPECT_TRUE(log.contains("Invalid anisotropy value: null. Defaulting to 1x"));
    }
    // The schema's defaults for the albedo map.
    MappingSetup albedo("Albedo", material, texture);
    // Constructing the setup applies the sampling to the texture at once and marks it for update.
    EXPECT_EQ(texture->sampling.minFilter, TextureFilter::LinearMipmapLinear);
    EXPECT_TRUE(texture->needsUpdate);

    struct Row {
        const char* field;
        const char* value;
        TextureSampling expected;
    };
    // Rows are applied in order to the same texture, so each expected sampling carries every
    // change from the rows before it.
    const TextureSampling base = albedo.sampling();
    auto with = [&](auto change) {
        TextureSampling s = base;
        change(s);
        return s;
    };
    const Row rows[] = {
        {"AlbedoWrapS", "Clamp to edge", with([](auto& s) { s.wrapS = TextureWrap::ClampToEdge; })},
        {"AlbedoWrapT", "Mirrored repeat", with([](auto& s) { s.wrapS = TextureWrap::ClampToEdge; s.wrapT = TextureWrap::MirroredRepeat; })},
        {"AlbedoMagFilter", "Nearest", with([](auto& s) { s.wrapS = TextureWrap::ClampToEdge; s.wrapT = TextureWrap::MirroredRepeat; s.magFilter = TextureFilter::Nearest; })},
        {"AlbedoAnisotropy", "16x", with([](auto& s) { s.wrapS = TextureWrap::ClampToEdge; s.wrapT = TextureWrap::MirroredRepeat; s.magFilter = TextureFilter::Nearest; s.anisotropy = 16; })},
    };
    for (const auto& row : rows) {
        // Cleared before each row, so the flag shows that this row's change set it.
        texture->needsUpdate = false;
        EXPECT_TRUE(albedo.updateEvent(row.field, Value(row.value)));
        EXPECT_EQ(texture->sampling, row.expected) << row.field;
        EXPECT_TRUE(texture->needsUpdate);
    }
    // A field with another prefix is not this setup's, so updateEvent reports false.
    EXPECT_FALSE(albedo.updateEvent("NormalWrapS", Value("Repeat")));
    LogCapture log;
    // An unknown filter name is logged and replaced by Linear.
    albedo.updateEvent("AlbedoMinFilter", Value("Bilinear"));
    EXPECT_TRUE(log.contains("Invalid filter model: Bilinear. Defaulting to Linear."));
    EXPECT_EQ(texture->sampling.minFilter, TextureFilter::Linear);

    ImageOwningItem shader(prepared(modelRecord("sh", "S", "Pixel Shader", {})), &engine);
    // Writes the default mapping fields under the "Tex" prefix onto the shader item.
    shader.setMappingSetupDefaults("Tex");
    EXPECT_EQ(shader.getFieldValue("TexMinFilter"), Value("Linear"));
    EXPECT_EQ(shader.getFieldValue("TexAnisotropy"), Value("1x"));
}

} // namespace
} // namespace korvanix
