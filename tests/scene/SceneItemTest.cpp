// The scene item's own settings: the background colour as stored, and environment maps that follow their link.
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/render/scene/Texture.h"
#include "engine/scene/SceneItem.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;

TEST(SceneItem, BackgroundColourIsComponentsOver255WithoutDecoding) {
    Object attributes;
    attributes.set("BackgroundMode", "Color");
    // 51, 102 and 204 over 255 are exactly 0.2, 0.4 and 0.8, which are expected as the linear
    // values, with no sRGB decoding.
    attributes.set("BackgroundColor", Value::object({{"r", 51}, {"g", 102}, {"b", 204}, {"a", 255}}));
    testing::SceneFixture f({modelRecord("scene", "Blue", "Scene", attributes)});
    auto item = std::dynamic_pointer_cast<SceneItem>(f.load("scene"));
    ASSERT_TRUE(item);
    // background is a variant. get_if yields null when it holds something other than a colour, and
    // the assert then stops the test.
    const auto* colour = std::get_if<Vec3>(&item->getObject()->background);
    ASSERT_TRUE(colour);
    EXPECT_NEAR(colour->x, 0.2, 1e-12);
    EXPECT_NEAR(colour->y, 0.4, 1e-12);
    EXPECT_NEAR(colour->z, 0.8, 1e-12);
}

// An environment map kind for the test: finished at once, its texture handed out by the scene services.
class EnvironmentItem : public Item {
public:
    using Item::Item;
    // create reports Finished at once and makes no texture: the scene services' textureOf hook
    // supplies it.
    Promise<void> create(const Value&) override {
        setState(ItemState::Finished);
        return Promise<void>::resolved();
    }
};

TEST(SceneItem, ARunTimeChangeOfTheEnvironmentLinkLoadsAndAppliesTheNewMap) {
    // The factory is registered in the global registry for this test and removed at its end.
    ItemTypeRegistry::instance().add("HDRImage", [](PreparedItemPtr item, ItemEngine* engine, auto lod) {
        return std::make_shared<EnvironmentItem>(std::move(item), engine, lod);
    });
    Object attributes;
    attributes.set("BackgroundMode", "Environment map");
    testing::SceneFixture f({modelRecord("scene", "Lit", "Scene", attributes, {modelLink("dawn", "Environment")}),
                             modelRecord("dawn", "Dawn", "HDR Image", {}), modelRecord("dusk", "Dusk", "HDR Image", {})});
    std::map<std::string, std::shared_ptr<render::Texture>> textures = {
        {"dawn", std::make_shared<render::Texture>()}, {"dusk", std::make_shared<render::Texture>()}};
    // The texture is looked up by the item's id. at throws for an id that is not in the map.
    f.engine.services.textureOf = [&](const std::shared_ptr<Item>& item) { return textures.at(item->getId()); };

    auto item = std::dynamic_pointer_cast<SceneItem>(f.load("scene"));
    ASSERT_TRUE(item);
    auto scene = item->getObject();
    EXPECT_EQ(scene->environment, textures["dawn"]);

    // Relinking to dusk during run time must load the new item and apply its texture both as the
    // environment and as the background.
    item->getField("Environment")->setLinkItem(f.records.get("dusk"));
    f.engine.settle();
    EXPECT_EQ(scene->environment, textures["dusk"]) << "the new map lights the scene";
    const auto* background = std::get_if<std::shared_ptr<render::Texture>>(&scene->background);
    ASSERT_TRUE(background);
    EXPECT_EQ(*background, textures["dusk"]) << "and is its background";

    // Unlinking must clear the environment.
    item->getField("Environment")->setLinkItem(nullptr);
    f.engine.settle();
    EXPECT_EQ(scene->environment, nullptr) << "an unlinked environment lights nothing";
    ItemTypeRegistry::instance().remove("HDRImage");
}

} // namespace
} // namespace korvanix::scene
