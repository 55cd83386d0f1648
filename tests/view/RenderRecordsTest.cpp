// Render pass records and render options: required parts, resolution rules, copies, and the default sets.
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/view/RenderOptions.h"
#include "engine/view/RenderPassInfo.h"
#include "engine/scene/SceneGraphCollection.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

// Returns the message of the std::invalid_argument thrown by the constructor, or an empty string
// when construction succeeds; any other exception type escapes to the test.
std::string constructionError(scene::SceneGraphCollection* collection, std::shared_ptr<render::Camera> camera,
                              const RenderOptions* options) {
    try {
        RenderPassInfo pass(collection, std::move(camera), options);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(RenderPassInfo, NeedsACollectionACameraAndOptions) {
    scene::testing::SceneTestEngine engine;
    auto& collection = engine.services.mainCollection();
    auto camera = std::make_shared<render::PerspectiveCamera>();
    RenderOptions options;
    // Each case leaves out exactly one part, so each message is tied to one null argument; the
    // last case shows that a complete set raises nothing.
    EXPECT_EQ(constructionError(nullptr, camera, &options), "Need a sceneGraphCollection to construct RenderPassInfo");
    EXPECT_EQ(constructionError(&collection, nullptr, &options), "Need a camera to construct RenderPassInfo");
    EXPECT_EQ(constructionError(&collection, camera, nullptr), "Need a renderOptions object to construct RenderPassInfo");
    EXPECT_EQ(constructionError(&collection, camera, &options), "");
}

TEST(RenderPassInfo, ResolutionAspectAndCopies) {
    scene::testing::SceneTestEngine engine;
    auto camera = std::make_shared<render::PerspectiveCamera>(50, 1);
    RenderOptions options;
    RenderPassInfo pass(&engine.services.mainCollection(), camera, &options);
    // A freshly built record counts as moved and not still.
    EXPECT_TRUE(pass.didMove);
    EXPECT_FALSE(pass.cameraIsStill);

    // A zero height is accepted and yields aspect 1 rather than a division by zero; only negative
    // sizes throw.
    pass.setResolution(1280, 0);
    EXPECT_EQ(pass.aspect, 1) << "a zero height gives aspect 1";
    try {
        pass.setResolution(-1, 10);
        ADD_FAILURE() << "a negative size was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Resolution can not be negative!");
    }

    // withResolution returns a new record, here with aspect 1280/548 (about 2.34), while pass
    // keeps its 1280 by 0.
    RenderPassInfo wide = pass.withResolution(1280, 548);
    EXPECT_DOUBLE_EQ(wide.aspect, 1280.0 / 548);
    EXPECT_EQ(pass.resolutionX, 1280) << "copies leave the original alone";
    EXPECT_EQ(pass.resolutionY, 0);

    auto other = std::make_shared<render::PerspectiveCamera>(50, 1);
    // Changing the camera in a copy also pushes the copy's aspect into that camera, as the check
    // on other shows.
    RenderPassInfo moved = wide.withCamera(other);
    EXPECT_EQ(moved.camera, other);
    EXPECT_DOUBLE_EQ(other->aspect(), 1280.0 / 548) << "a perspective camera takes the record's aspect";
    // The camera passed in takes the new resolution's aspect, 400/300 = 1.33, even though pass was
    // already using it.
    RenderPassInfo both = pass.withCameraAndResolution(camera, 400, 300);
    EXPECT_DOUBLE_EQ(camera->aspect(), 400.0 / 300);

    RenderOptions wireframe;
    wireframe.showWireframe = true;
    // Options are held per record, so the wireframe flag of the copy does not reach the original.
    EXPECT_TRUE(pass.withOptions(wireframe).renderOptions.showWireframe);
    EXPECT_FALSE(pass.renderOptions.showWireframe);
}

TEST(RenderOptions, MissingKeysTakeTheDefaultsOfTheirSet) {
    struct Case {
        const char* what;
        RenderOptions options;
        RenderOptions expected;
    };
    auto make = [](bool wireframe, bool grid, bool axes, bool normals, bool helpers, bool background) {
        RenderOptions o;
        o.showWireframe = wireframe;
        o.showGrid = grid;
        o.showAxes = axes;
        o.showNormals = normals;
        o.showHelpers = helpers;
        o.showBackground = background;
        return o;
    };
    // showAxes is given as the string "yes" rather than a boolean, so it counts as missing and
    // takes the set's default, which is on.
    const Value partial = Value::object({{"showGrid", false}, {"showWireframe", true}, {"showAxes", "yes"}});
    const Case cases[] = {
        {"set(): background on", RenderOptions::set(Value::object()), make(false, true, true, false, true, true)},
        {"renderer: background off", RenderOptions::forRenderer(Value::object()),
         make(false, true, true, false, true, false)},
        {"given keys win, non-flags are missing", RenderOptions::forRenderer(partial),
         make(true, false, true, false, true, false)},
        {"play: aids off, background on", RenderOptions::forPlay(), make(false, false, false, false, false, true)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.options, c.expected) << c.what;
    // Converting the forPlay options to a Value and back through set() must return them unchanged,
    // which proves every flag survives toValue.
    EXPECT_EQ(RenderOptions::set(RenderOptions::forPlay().toValue()), RenderOptions::forPlay()) << "round trip";
}

} // namespace
} // namespace korvanix
