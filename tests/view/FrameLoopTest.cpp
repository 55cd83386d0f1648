// The engine's frame loop on an off-screen surface: drawing only when something changed, a failing frame that
// does not stop the next, render options around play, views and their rectangles, layers, renderer settings
// and screenshots.
#include "engine/core/EventNames.h"
#include "engine/player/Player.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "engine/view/Renderer.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/view/StatisticsOverlay.h"
#include "tests/content/ItemModelFixtures.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/view/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvanix {
namespace {

// The player hooks read and write the renderer's render options, which lets the player swap them
// at play and restore them at stop. The destructor stops play with runUntilSettled so that no play
// state outlives the test.
struct FrameLoop : ::testing::Test {
    FrameLoop() {
        sharedSurface().makeCurrent();
        PlayerHooks hooks;
        hooks.getRenderOptions = [this] { return renderer.renderOptions().toValue(); };
        hooks.setRenderOptions = [this](const Value& options) { renderer.setRenderOptions(options); };
        player = std::make_unique<Player>(engine.clock, eventBus(), std::move(hooks));
        renderer.attach(player.get(), &engine.services, {});
        renderer.initEditorCamera();
        renderer.startRendering();
    }
    ~FrameLoop() override { runUntilSettled(engine.loop, player->stop()); }

    // Returns whether the frame actually drew, which is what most checks here look at.
    bool frame() { return engine.run(renderer.renderFrame()); }

    LogCapture log;
    scene::testing::SceneTestEngine engine;
    SizedSurface surface{sharedSurface()};
    Renderer renderer{surface, eventBus(), engine.clock};
    std::unique_ptr<Player> player;
};

TEST_F(FrameLoop, DrawsOnlyWhenSomethingChanged) {
    EXPECT_TRUE(frame()) << "the first frame draws";
    EXPECT_FALSE(frame()) << "nothing changed";
    renderer.requestUpdate();
    EXPECT_TRUE(frame()) << "a redraw was requested";
    EXPECT_FALSE(frame());

    // Half a second after the last movement the camera counts as still: one more picture.
    engine.clock.advance(600);
    // 600 ms is past the half-second mark, so exactly one more frame draws and the next one does
    // not.
    EXPECT_TRUE(frame());
    EXPECT_FALSE(frame());

    // A new layout size counts as a change and triggers one draw.
    surface.setLayoutSize(60, 40);
    EXPECT_TRUE(frame()) << "the view was resized";
    EXPECT_FALSE(frame());

    ASSERT_TRUE(engine.run(player->play()));
    // While playing every frame draws, and after stop setAlwaysRender keeps them drawing.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame()) << "during play every frame draws";
    engine.run(player->stop());
    renderer.setAlwaysRender(true);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(frame());
}

TEST_F(FrameLoop, AFailingFrameIsLoggedAndTheNextOneRuns) {
    int resizes = 0;
    // Only the first call of the resize handler throws, so the error affects just the frame that
    // detects the resize.
    renderer.listenOnResize([&](int, int) {
        if (++resizes == 1) throw std::runtime_error("resize handler broke");
    });
    // The first frame uses the initial size, so the later setLayoutSize is a real resize.
    frame();
    surface.setLayoutSize(50, 40);
    // The frame whose resize handler threw is logged and reports no draw.
    EXPECT_FALSE(frame());
    EXPECT_TRUE(log.contains("Error in render loop: resize handler broke"));
    renderer.requestUpdate();
    EXPECT_TRUE(frame()) << "the loop goes on";

    // Callbacks queued for the next frame fail one by one.
    bool secondRan = false;
    renderer.requestFrame([] { throw std::runtime_error("queued callback broke"); });
    // The second callback must still run after the first one throws in the same frame.
    renderer.requestFrame([&] { secondRan = true; });
    frame();
    EXPECT_TRUE(secondRan);
}

TEST_F(FrameLoop, PlayRunsWithThePlayOptionsAndStopRestoresTheOnesBefore) {
    renderer.setRenderOptions(Value::object({{"showGrid", false}, {"showWireframe", true}}));
    const RenderOptions before = renderer.renderOptions();
    // The snapshot differs from the play options, so the check after play can tell the two sets
    // apart.
    EXPECT_FALSE(before.showBackground) << "the renderer's defaults leave the background off";

    ASSERT_TRUE(engine.run(player->play()));
    // play installs RenderOptions::forPlay(), and stop restores the snapshot taken through the
    // hook.
    EXPECT_EQ(renderer.renderOptions(), RenderOptions::forPlay());
    engine.run(player->stop());
    EXPECT_EQ(renderer.renderOptions(), before);

    // With keepRenderOptions, play leaves the current options in place, and stop has nothing to
    // restore.
    PlayOptions keep;
    keep.keepRenderOptions = true;
    ASSERT_TRUE(engine.run(player->play(keep)));
    EXPECT_EQ(renderer.renderOptions(), before);
    engine.run(player->stop());
    EXPECT_EQ(renderer.renderOptions(), before);
}

TEST_F(FrameLoop, MainRectangleAndViewCoordinates) {
    surface.setLayoutSize(1280, 720);
    renderer.checkResize();
    // checkResize applies the 1280 x 720 layout before any rectangle is computed.
    auto clickedView = renderer.addRenderView("inset", {0, 0, 100, 100}, [](const RenderPassInfo&) {});
    struct Case {
        const char* what;
        std::optional<double> aspect;
        double x, y;
        std::optional<ViewPoint> expected;
    };
    // At 21:9 the main view is 1280 wide and 548 tall (720 - 548) / 2 = 86 from the top, so y 50
    // is above it and y 100 maps to 14. At 4:3 it is 960 wide from x 160, so x 140 is in the bar
    // and x 200 maps to 40. (50, 60) lies outside the 4:3 main view, so the inset answers with its
    // own coordinates. With no aspect, the main view covers (5, 5) and answers first although the
    // inset overlaps it.
    const Case cases[] = {
        {"21:9, above the view: no script sees it", 21.0 / 9, 640, 50, std::nullopt},
        {"21:9, inside: relative to the view", 21.0 / 9, 640, 100, ViewPoint{640, 14, true}},
        {"4:3, left bar outside the inset", 4.0 / 3, 140, 300, std::nullopt},
        {"4:3, inside", 4.0 / 3, 200, 300, ViewPoint{40, 300, true}},
        {"4:3, in the additional view", 4.0 / 3, 50, 60, ViewPoint{50, 60, false}},
        {"no aspect: the whole surface", std::nullopt, 5, 5, ViewPoint{5, 5, true}},
    };
    for (const auto& c : cases) {
        renderer.setTargetAspectRatio(c.aspect);
        auto point = renderer.transformCoordsToRenderView(c.x, c.y);
        ASSERT_EQ(point.has_value(), c.expected.has_value()) << c.what;
        if (!point) continue;
        EXPECT_EQ(point->x, c.expected->x) << c.what;
        EXPECT_EQ(point->y, c.expected->y) << c.what;
        EXPECT_EQ(point->isMain, c.expected->isMain) << c.what;
    }
    renderer.setTargetAspectRatio(21.0 / 9);
    EXPECT_EQ(renderer.calculateMainCanvasRect(), (ViewRect{0, 86, 1280, 548}));
    // Once removed, the inset no longer claims points in the left bar.
    clickedView->remove();
    renderer.setTargetAspectRatio(4.0 / 3);
    EXPECT_FALSE(renderer.transformCoordsToRenderView(50, 60)) << "a removed view takes no input";
}

TEST_F(FrameLoop, AdditionalViewsDrawInOrderAndTheirErrorsStayTheirs) {
    std::vector<std::string> drawn;
    // Each view's callback gets its rectangle as its resolution, 32 x 24 here.
    renderer.addRenderView("first", {0, 0, 32, 24}, [&](const RenderPassInfo& pass) {
        drawn.push_back("first " + std::to_string(int(pass.resolutionX)) + "x" + std::to_string(int(pass.resolutionY)));
    });
    renderer.addRenderView("broken", {0, 0, 10, 10}, [](const RenderPassInfo&) { throw std::runtime_error("no"); });
    renderer.addRenderView("empty", {0, 0, 0, 10}, [&](const RenderPassInfo&) { drawn.push_back("empty"); });
    renderer.addRenderView("last", {32, 24, 32, 24}, [&](const RenderPassInfo&) { drawn.push_back("last"); });
    frame();
    // Views draw in the order they were added. "broken" throws and is only logged, and "empty" has
    // zero width and is not drawn.
    EXPECT_EQ(drawn, (std::vector<std::string>{"first 32x24", "last"}));
    EXPECT_TRUE(log.contains("Error rendering additional render view."));
    const ViewRect tiny{0, 0, 1, 1};
    // Adding a view with no draw callback throws invalid_argument.
    EXPECT_THROW(renderer.addRenderView("none", tiny, nullptr), std::invalid_argument);
}

// The statistics of a frame count every draw in it: the main view's and those of the additional views.
TEST_F(FrameLoop, StatisticsCountEveryViewOfTheFrame) {
    // A box at the origin, seen from z 5 by the editor camera, makes the main view issue at least
    // one draw call.
    auto box = std::make_shared<render::Mesh>(std::make_shared<render::BufferGeometry>(render::BoxGeometry::create()),
                                              std::make_shared<render::MeshBasicMaterial>());
    engine.services.mainCollection().getRootScene()->add(box);
    auto camera = renderer.editorCamera();
    camera->setPosition({0, 0, 5});
    camera->lookAt({0, 0, 0});
    camera->updateMatrixWorld();

    ASSERT_TRUE(frame());
    const double mainOnly = renderer.info().get("calls").asNumber();
    const double mainTriangles = renderer.info().get("triangles").asNumber();
    ASSERT_GE(mainOnly, 1);

    // The inset draws the same scene through the same camera, so the frame's calls and triangles
    // come out at exactly twice the main view's.
    auto inset = renderer.addRenderView("inset", {0, 0, 16, 12}, [&](const RenderPassInfo&) {
        auto scene = engine.services.mainCollection().getRootScene();
        renderer.webGlRenderer().render(*scene, *camera);
    });
    renderer.requestUpdate();
    ASSERT_TRUE(frame());
    EXPECT_EQ(renderer.info().get("calls").asNumber(), 2 * mainOnly) << "the inset's draws count too";
    EXPECT_EQ(renderer.info().get("triangles").asNumber(), 2 * mainTriangles);

    // The next frame starts counting anew.
    inset->remove();
    renderer.requestUpdate();
    ASSERT_TRUE(frame());
    EXPECT_EQ(renderer.info().get("calls").asNumber(), mainOnly);
}

TEST_F(FrameLoop, LayersAndRendererSettings) {
    // The renderer starts with 30 layers named "Layer 1" to "Layer 30".
    EXPECT_EQ(renderer.layers()[0], "Layer 1");
    EXPECT_EQ(renderer.layers()[29], "Layer 30");
    Value announced;
    auto listener = eventBus().on(events::RendererLayersChanged, makeListener([&](const EventArgs& args) {
        announced = std::any_cast<Value>(args[0]);
    }));
    // Three names fill the first three layers and leave the rest up to MaxLayerCount empty.
    // RendererLayersChanged announces the full 30-entry list.
    renderer.setLayers(Value::array({Value("Ground"), Value("Players"), Value("Effects")}));
    eventBus().off(events::RendererLayersChanged, listener);
    EXPECT_EQ(renderer.layers()[2], "Effects");
    for (int i = 3; i < Renderer::MaxLayerCount; ++i) EXPECT_EQ(renderer.layers()[size_t(i)], "") << i;
    ASSERT_TRUE(announced.isArray());
    EXPECT_EQ(announced.asArray().size(), 30u);
    try {
        // A single string is not a layer list. It must throw invalid_argument with this exact
        // message.
        renderer.setLayers(Value("Ground"));
        ADD_FAILURE() << "a string was taken as the layer list";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Layers has to be an array of string entries!");
    }

    // "sRGB" and "ACESFilmic" select the output color space and tone mapping, and the exposure
    // becomes 1.5.
    renderer.setRendererSettings(nullptr, "sRGB", "ACESFilmic", 1.5);
    EXPECT_EQ(renderer.webGlRenderer().toneMapping, render::ToneMapping::ACESFilmic);
    EXPECT_EQ(renderer.webGlRenderer().outputColorSpace, render::kSrgbColorSpace);
    // Each unknown name is logged. After both calls tone mapping is still ACESFilmic and exposure
    // still 1.5, although neither call passes an exposure.
    renderer.setRendererSettings(nullptr, "Gamma", "Reinhard");
    renderer.setRendererSettings(nullptr, "Linear", "Filmic");
    EXPECT_TRUE(log.contains("Unknown output encoding"));
    EXPECT_TRUE(log.contains("Unknown tone mapping mode"));
    EXPECT_EQ(renderer.webGlRenderer().toneMapping, render::ToneMapping::ACESFilmic) << "unknown names change nothing";
    EXPECT_EQ(renderer.webGlRenderer().toneMappingExposure, 1.5);
}

TEST_F(FrameLoop, ShaderVerificationReturnsTheCompilerLog) {
    // verifyShader returns an empty string for source that compiles and the compiler's log
    // otherwise, which here mentions the bad identifier.
    EXPECT_EQ(renderer.verifyShader("Vertex", "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"), "");
    const std::string log =
        renderer.verifyShader("Fragment", "#version 300 es\nprecision mediump float;\nvoid main() { nonsense; }\n");
    EXPECT_NE(log.find("nonsense"), std::string::npos) << log;
}

TEST_F(FrameLoop, RegisteredShaderMaterialsGetTheGameTimeAndViewSizeEachFrame) {
    auto shader = std::make_shared<render::ShaderMaterial>();
    shader->uniforms["iTime"] = 0.0;
    shader->uniforms["iResolution"] = glm::dvec2(0.0);
    shader->uniforms["speed"] = 2.0;
    auto plain = std::make_shared<render::MeshBasicMaterial>();
    renderer.addMaterial(shader);
    // Registering the same material twice keeps a single entry, so two materials are counted.
    renderer.addMaterial(shader);
    renderer.addMaterial(plain);
    EXPECT_EQ(renderer.materialCount(), 2u) << "a material registered twice is fed once";

    ASSERT_TRUE(engine.run(player->play()));
    // After 1500 ms of play, iTime must hold the game time in seconds (milliseconds / 1000), and
    // iResolution the main rectangle times the pixel ratio.
    engine.clock.advance(1500);
    frame();
    const double gameTime = player->getGameTime();
    ASSERT_GT(gameTime, 0);
    EXPECT_DOUBLE_EQ(std::get<double>(shader->uniforms["iTime"]), gameTime / 1000);
    const ViewRect main = renderer.calculateMainCanvasRect();
    EXPECT_EQ(std::get<glm::dvec2>(shader->uniforms["iResolution"]),
              glm::dvec2(main.width, main.height) * renderer.pixelRatio());
    EXPECT_DOUBLE_EQ(std::get<double>(shader->uniforms["speed"]), 2.0) << "only the two internal uniforms are fed";
    // Feeding the uniforms also sets uniformsNeedUpdate.
    EXPECT_TRUE(shader->uniformsNeedUpdate);

    // A shadow-type change recompiles every registered material.
    const int version = plain->version();
    renderer.setShadowType(ShadowMode::Vsm);
    EXPECT_GT(plain->version(), version);

    // removeMaterial drops one entry, leaving the shader.
    renderer.removeMaterial(plain);
    EXPECT_EQ(renderer.materialCount(), 1u);
    // The list does not keep materials alive: once the last shared_ptr to the shader is dropped,
    // the count falls to 0, and the following frame runs with the expired entry gone.
    shader.reset();
    EXPECT_EQ(renderer.materialCount(), 0u) << "a material that is gone leaves the list by itself";
    frame();
}

TEST_F(FrameLoop, BuiltInEnvironmentAndShadowTexturesAreMadeOnce) {
    // Each ensure call creates its texture on first use and returns the same pointer afterwards.
    const auto environment = renderer.ensureDefaultEnvMap();
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->mapping, render::TextureMapping::CubeUVReflection) << "pre-filtered for lighting";
    EXPECT_EQ(renderer.ensureDefaultEnvMap(), environment);

    const auto shadow = renderer.ensureShadowTexture();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->width, 256);
    EXPECT_EQ(shadow->height, 256);
    EXPECT_EQ(renderer.ensureShadowTexture(), shadow);
    // Reads the first channel of the RGBA pixel at (x, y) in the row-major 256 x 256 data.
    const auto grey = [&](int x, int y) { return shadow->data[(size_t(y) * 256 + size_t(x)) * 4]; };
    EXPECT_GT(grey(128, 128), 240) << "bright in the middle";
    EXPECT_LT(grey(0, 0), 5) << "dark in the corners";
}

TEST_F(FrameLoop, ScreenshotsReadTheNextDrawnViewBack) {
    frame();
    renderer.setTargetAspectRatio(1.0); // a 48 x 48 view in the middle of the 64 x 48 surface
    ScreenshotRequest request;
    request.format = "image/png";
    Promise<Value> shot = renderer.renderScreenshot(request);
    Value frameBuffer;
    auto listener = eventBus().on(events::EngineFrameBufferResult, makeListener([&](const EventArgs& args) {
        frameBuffer = std::any_cast<Value>(args[0]);
    }));
    // A pending screenshot forces the next frame to draw. The frame buffer event carries the 48 x
    // 48 main view as RGBA, 48 * 48 * 4 = 9216 bytes.
    EXPECT_TRUE(frame()) << "a screenshot request draws";
    eventBus().off(events::EngineFrameBufferResult, listener);
    EXPECT_EQ(frameBuffer.get("width").asNumber(), 48);
    EXPECT_EQ(frameBuffer.get("height").asNumber(), 48);
    EXPECT_EQ(frameBuffer.get("pixels").asBytes().size(), 48u * 48u * 4u);
    Value png = engine.run(shot);
    ASSERT_TRUE(png.isBytes());
    ASSERT_GT(png.asBytes().size(), 8u);
    // The leading bytes are compared with the PNG signature bytes.
    EXPECT_EQ(std::memcmp(png.asBytes().data(), "\x89PNG", 4), 0);

    request.format = "image/jpeg";
    request.asBase64 = true;
    request.resizeWidth = 16;
    // JPEG with asBase64 and a 16-pixel resize width resolves to a data URL string with a fixed
    // prefix instead of bytes.
    Promise<Value> jpeg = renderer.renderScreenshot(request);
    frame();
    Value url = engine.run(jpeg);
    ASSERT_TRUE(url.isString());
    EXPECT_EQ(url.asString().rfind("data:image/jpeg;base64,/9j/", 0), 0u) << url.asString().substr(0, 40);
}

TEST_F(FrameLoop, AScreenshotWithoutADrawnFrameFailsAfterThreeSeconds) {
    // With rendering stopped no frame is drawn, so the promise rejects with the timeout message.
    renderer.stopRendering();
    Promise<Value> shot = renderer.renderScreenshot();
    try {
        engine.run(shot);
        ADD_FAILURE() << "the screenshot resolved without a frame";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No screenshot event received within 3 seconds!");
    }
}

// Builds a left-button SDL event for one click, with the pressed or released state taken from the
// event type.
SDL_Event mouseButton(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

TEST_F(FrameLoop, WindowInputReachesThePlayerAndAStillClickPicksTheScene) {
    auto box = std::make_shared<render::Mesh>(std::make_shared<render::BufferGeometry>(render::BoxGeometry::create()),
                                              std::make_shared<render::MeshBasicMaterial>());
    box->setName("crate");
    engine.services.mainCollection().getRootScene()->add(box);
    auto camera = renderer.editorCamera();
    camera->setPosition({0, 0, 5});
    camera->lookAt({0, 0, 0});
    camera->updateMatrixWorld();

    std::vector<Value> records;
    player->addEventReceiver([&](const Value& record) { records.push_back(record); });
    // A press before play yields no records.
    renderer.handleInputEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 32, 24));
    EXPECT_TRUE(records.empty()) << "nothing reaches the game before play";

    ASSERT_TRUE(engine.run(player->play()));
    // On the 64 x 48 surface a square view is 48 x 48 from x 8, so x 32 maps to 24.
    renderer.setTargetAspectRatio(1.0); // the main view: 48 x 48 from x = 8
    renderer.handleInputEvent(mouseButton(SDL_MOUSEBUTTONUP, 32, 24));
    renderer.handleInputEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 32, 24));
    renderer.handleInputEvent(mouseButton(SDL_MOUSEBUTTONUP, 32, 24));
    // The release of the press made before play gives pick, pointerup, pointerclick. The next
    // press and release add pointerdown, pick, pointerup, pointerclick.
    std::vector<std::string> types;
    for (const auto& record : records) types.push_back(record.get("type").asString());
    // The press before play still counts: its release is a click.
    ASSERT_EQ(types, (std::vector<std::string>{"pick", "pointerup", "pointerclick", "pointerdown", "pick", "pointerup",
                                               "pointerclick"}));
    EXPECT_EQ(records[3].get("x").asNumber(), 24) << "positions are relative to the letterboxed view";
    const Value& hits = records[4].get("intersections");
    ASSERT_TRUE(hits.isArray());
    ASSERT_FALSE(hits.asArray().empty()) << "the ray through the view's centre hits the box";
    EXPECT_EQ(hits.asArray()[0].get("object").get("name").asString(), "crate");
    // With the camera at z 5, a distance of 4.5 puts the hit on the face at z 0.5.
    EXPECT_NEAR(hits.asArray()[0].get("distance").asNumber(), 4.5, 1e-9);

    // Outside the letterboxed view: no records, and no hits for a raycast there.
    records.clear();
    // x 2 lies in the bar left of the view, which starts at x 8.
    renderer.handleInputEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 2, 24));
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(renderer.raycast(std::pair{2.0, 24.0}).asArray().empty());
    // With the third argument true, (0, 0) is read as the normalised centre of the view.
    EXPECT_FALSE(renderer.raycast(std::pair{0.0, 0.0}, nullptr, true).asArray().empty()) << "normalised centre";
}

TEST(StatisticsOverlay, ShowsTheFrameCounters) {
    Value info = Value::object({{"fps", 59.6}, {"frameMs", 1.234}, {"calls", 1002}, {"triangles", 12000},
                                {"programs", 3}, {"geometries", 2}, {"textures", 4}});
    // Frames per second are rounded to a whole number (59.6 to 60) and milliseconds to two
    // decimals (1.234 to 1.23).
    EXPECT_EQ(StatisticsOverlay::linesFor(info),
              (std::vector<std::string>{"60 FPS  1.23 ms", "calls 1002  triangles 12000",
                                        "programs 3  geometries 2  textures 4"}));
}

// A pick names the scene object that was hit, inside a prefab placement the placed object rather than the
// placement.
TEST(Picking, HitsNameTheSceneObjectTheyBelongTo) {
    sharedSurface().makeCurrent();
    Object level;
    scene::testing::TreeWriter(level).block("[0]", "Prefab", "c00000000001", {{"Name", "Placed"}});
    Object crate;
    scene::testing::TreeWriter(crate).block("[0]", "Box", "b00000000001", {{"Name", "Inner"}});
    // The level's Prefab block at Scenegraph[0] is linked to record p1, whose tree holds the box
    // "Inner".
    scene::testing::SceneFixture f({korvanix::testing::modelRecord("s1", "Level", "Scene", level,
                                                                   {korvanix::testing::modelLink("p1", "Scenegraph[0]->Prefab")}),
                                    korvanix::testing::modelRecord("p1", "Crate", "Prefab", crate)});
    auto levelItem = f.load("s1");
    ASSERT_TRUE(levelItem);
    auto placed = levelItem->getSceneGraph()->findItemById("c00000000001");
    ASSERT_TRUE(placed && placed->getHostedRoot());
    // Each placement builds its own objects, with ids of their own.
    auto inner = placed->getHostedRoot()->ownChildren().at(0);
    SizedSurface surface{sharedSurface()};
    Renderer renderer{surface, eventBus(), f.engine.clock};
    // The renderer is attached without a player. Picking only needs the services and a camera.
    renderer.attach(nullptr, &f.engine.services, {});
    auto camera = renderer.initEditorCamera();
    camera->setPosition({0, 0, 5});
    camera->lookAt({0, 0, 0});
    camera->updateMatrixWorld();

    const Value hits = renderer.raycast(std::pair{0.0, 0.0}, camera, true);
    ASSERT_TRUE(hits.isArray());
    ASSERT_FALSE(hits.asArray().empty()) << "the ray through the centre hits the placed box";
    const Value& hit = hits.asArray()[0];
    // sceneObject must hold the id, name and type of the placed copy of the box, compared as JSON.
    EXPECT_EQ(hit.get("sceneObject").toJson(),
              Value::object({{"id", Value(inner->getId())}, {"name", Value("Inner")}, {"type", Value("Box")}}).toJson());

    // The hit names the object as it is now.
    inner->setFieldValue("Name", "Lid");
    const Value renamed = renderer.raycast(std::pair{0.0, 0.0}, camera, true);
    ASSERT_FALSE(renamed.asArray().empty());
    EXPECT_EQ(renamed.asArray()[0].get("sceneObject").get("name").asString(), "Lid");
}

} // namespace
} // namespace korvanix
