// The main view draws through the camera its scene asks for while playing: the tagged main camera (also for
// compositions, which this build draws through it), or the free camera when there is none; fallbacks are logged
// once per play.
#include "engine/player/Player.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/view/RenderView.h"
#include "engine/view/Renderer.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SgCamera.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/view/ViewTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

using korvanix::testing::modelRecord;
using scene::testing::TreeWriter;

// The constructor makes the shared surface current, attaches the renderer to a new player and
// loads scene "s1". It fixes a square aspect before starting to render and then starts play. The
// destructor stops play again.
struct PlayingScene {
    explicit PlayingScene(Value record) : fixture({std::move(record)}) {
        sharedSurface().makeCurrent();
        player = std::make_unique<Player>(fixture.engine.clock, eventBus(), PlayerHooks{});
        renderer.attach(player.get(), &fixture.engine.services, {});
        renderer.initEditorCamera();
        item = fixture.load("s1");
        renderer.setTargetAspectRatio(1.0); // a 48 x 48 view
        renderer.startRendering();
        fixture.engine.run(player->play());
    }
    ~PlayingScene() { fixture.engine.run(player->stop()); }
    void frame() { fixture.engine.run(renderer.renderFrame()); }
    // The mode is the one the main render view would use for the main collection. This includes
    // any override set on the view.
    int cameraMode() { return renderer.mainRenderView().getCameraMode(fixture.engine.services.mainCollection()); }

    scene::testing::SceneFixture fixture;
    SizedSurface surface{sharedSurface()};
    Renderer renderer{surface, eventBus(), fixture.engine.clock};
    std::unique_ptr<Player> player;
    std::shared_ptr<scene::PrefabItem> item;
};

// With withCamera, an orthographic camera tagged mainCamera, 8 wide (-4..4) and 6 tall (-3..3),
// comes before the box, which moves the box's block index from [0] to [1].
Value sceneWithCamera(const char* cameraMode, bool withCamera) {
    Object scene;
    scene.set("CameraMode", cameraMode);
    TreeWriter tree(scene);
    if (withCamera) {
        tree.block("[0]", "Camera", "cm0000000001",
                   {{"Name", "Overview"}, {"Tags", scene::testing::tags({"mainCamera"})}, {"Type", "Orthographic"},
                    {"Left", -4}, {"Right", 4}, {"Top", 3}, {"Bottom", -3}});
    }
    tree.block(withCamera ? "[1]" : "[0]", "Box", "cm0000000002", {{"Name", "Crate"}});
    return modelRecord("s1", "Level", "Scene", scene);
}

TEST(CameraMode, ACompositionIsDrawnThroughTheMainCameraWhichKeepsItsWidth) {
    PlayingScene s(sceneWithCamera("Composer", true));
    ASSERT_TRUE(s.item);
    EXPECT_EQ(s.cameraMode(), int(scene::CameraMode::Composer));
    // Two frames are drawn, but the fallback warning must appear only once for this play.
    s.frame();
    s.frame();
    EXPECT_EQ(s.fixture.log.count("Composition camera mode requires a composition set. Falling back to rendering "
                                  "main camera."),
              1u);
    auto overview = std::dynamic_pointer_cast<scene::SgCamera>(s.item->getSceneGraph()->findItemByName("Overview"));
    ASSERT_TRUE(overview);
    auto* ortho = dynamic_cast<render::OrthographicCamera*>(overview->camera().get());
    ASSERT_TRUE(ortho);
    // On the square view the camera keeps its width of -4..4, and its vertical bounds are widened
    // from ±3 to ±4 to match.
    EXPECT_EQ(ortho->left(), -4);
    EXPECT_EQ(ortho->right(), 4);
    EXPECT_EQ(ortho->top(), 4) << "a square view: the height follows the width";
    EXPECT_EQ(ortho->bottom(), -4);
    EXPECT_EQ(s.renderer.editorCamera()->aspect(), 4.0 / 3.0) << "the free camera was not used";
}

TEST(CameraMode, WithoutAMainCameraTheFreeCameraDraws) {
    PlayingScene s(sceneWithCamera("Main camera", false));
    // Without a tagged camera, the free camera must draw and get the square view's aspect 1.
    s.frame();
    s.frame();
    EXPECT_EQ(s.fixture.log.count("There is no main camera to render! Falling back to auto camera."), 1u);
    EXPECT_EQ(s.renderer.editorCamera()->aspect(), 1) << "the free camera drew the square view";

    // The override replaces the scene's CameraMode in getCameraMode.
    s.renderer.mainRenderView().setCameraModeOverride(int(scene::CameraMode::AutomaticUserControllable));
    EXPECT_EQ(s.cameraMode(), int(scene::CameraMode::AutomaticUserControllable));
}

} // namespace
} // namespace korvanix
