/*
 * Tests for the canvas texture item. A fresh one is loaded through the test engine without a
 * worker pool. Its size fields are then changed silently and announced with updateEvent, to check
 * that resizing replaces and clears the texture, rebinds the materials and clamps sizes out of
 * range.
 */
#include "engine/assets/CanvasTextureItem.h"
#include "engine/content/Field.h"
#include "tests/assets/AssetTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix::assets {
namespace {

std::shared_ptr<CanvasTextureItem> load(testing::AssetTestEngine& engine, const PreparedItemPtr& item) {
    // Loading accepts only the "CanvasTexture" kind; run() drives the loop until the promise
    // settles, and the cast yields null when another type comes back.
    auto loading = engine.loading.loadAs("test", item, {"CanvasTexture"}, Value::object());
    return std::dynamic_pointer_cast<CanvasTextureItem>(engine.run(loading));
}

TEST(CanvasTextureItemTest, ClearedTextureOfTheItemsSizeWithTwoMaterials) {
    testing::AssetTestEngine engine(false);
    korvanix::testing::RecordSet records({korvanix::testing::modelRecord("c", "Hud", "Canvas Texture", {})});
    auto canvas = load(engine, records.get("c"));
    ASSERT_TRUE(canvas && canvas->texture());
    EXPECT_EQ(canvas->getType(), "CanvasTexture");
    EXPECT_EQ(canvas->state(), ItemState::Finished);
    const auto& t = *canvas->texture();
    EXPECT_EQ(t.width, 1000); // "Width" and "Height" created with 1000
    EXPECT_EQ(t.height, 1000);
    EXPECT_TRUE(std::all_of(t.data.begin(), t.data.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(t.minFilter, render::TextureFilter::Linear);
    auto basic = std::dynamic_pointer_cast<render::MeshBasicMaterial>(canvas->getMaterial("mesh"));
    auto sprite = std::dynamic_pointer_cast<render::SpriteMaterial>(canvas->getMaterial("sprite"));
    ASSERT_TRUE(basic && sprite);
    EXPECT_EQ(basic->map, canvas->texture());
    EXPECT_EQ(sprite->map, canvas->texture());
    EXPECT_TRUE(basic->transparent);
    EXPECT_DOUBLE_EQ(sprite->alphaTest(), 0.01);
}

TEST(CanvasTextureItemTest, ResizingDiscardsWhatWasDrawnAndRebindsTheMaterials) {
    LogCapture log;
    testing::AssetTestEngine engine(false);
    korvanix::testing::RecordSet records(
        {korvanix::testing::modelRecord("c", "Hud", "Canvas Texture", Object{{"Width", 64}, {"Height", 32}})});
    auto canvas = load(engine, records.get("c"));
    ASSERT_TRUE(canvas && canvas->texture());
    // setValueSilently stores the new size without notifying anyone, so the item reacts only when
    // updateEvent is called by hand.
    records.get("c")->getField("Width")->setValueSilently(Value(64));
    records.get("c")->getField("Height")->setValueSilently(Value(32));
    canvas->updateEvent("Height", Value(32), "Integer", Value(1000));
    EXPECT_EQ(canvas->texture()->width, 64);
    canvas->texture()->data.assign(canvas->texture()->data.size(), 200); // stands in for drawing
    canvas->clearRect(-10, 30, 20, 100);                                  // clamped to the surface
    // The rectangle spans x −10 to 10 and y 30 to 130. Clamped to the 64 × 32 surface, it clears
    // columns 0–9 of rows 30–31, so texel (31, 9) is cleared while column 10 and row 29 keep the
    // drawn 200.
    EXPECT_EQ(canvas->texture()->data[(31 * 64 + 9) * 4], 0);
    EXPECT_EQ(canvas->texture()->data[(31 * 64 + 10) * 4], 200);
    EXPECT_EQ(canvas->texture()->data[(29 * 64 + 0) * 4], 200);
    const auto before = canvas->texture();
    records.get("c")->getField("Width")->setValueSilently(Value(128));
    canvas->updateEvent("Width", Value(128), "Integer", Value(64));
    ASSERT_NE(canvas->texture(), before);
    EXPECT_EQ(canvas->texture()->width, 128);
    EXPECT_TRUE(std::all_of(canvas->texture()->data.begin(), canvas->texture()->data.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(std::dynamic_pointer_cast<render::MeshBasicMaterial>(canvas->getMaterial(""))->map, canvas->texture());

    // A height of 1e9 ends up clamped to 16384, and the clamp is logged as out of range.
    records.get("c")->getField("Height")->setValueSilently(Value(1e9));
    canvas->updateEvent("Height", Value(1e9), "Integer", Value(32));
    EXPECT_EQ(canvas->texture()->height, 16384);
    EXPECT_TRUE(log.contains("is out of range"));
}

} // namespace
} // namespace korvanix::assets
