// Shadow maps are kept from frame to frame while nothing they show changes, and drawn again on every change that
// can alter them: the picture is always the one a fresh drawing of the maps gives.

#include "tests/render/OffscreenRenderTest.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/SphereGeometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

namespace korvanix::render {
namespace {

// A ground, a ball and a box seen from above, the ball and box casting shadows onto the ground.
class ShadowMapReuseTest : public testing::OffscreenRenderTest {
protected:
    // When the base setup leaves no surface, the scene is not built and the camera, ball and box
    // pointers stay null.
    void SetUp() override {
        OffscreenRenderTest::SetUp();
        if (!mSurface) return;
        // The camera sits at (0, 6, 2) and looks at the origin, so the ground is seen from above
        // at a slant, with a square aspect and planes 0.1 and 50.
        mPerspective = std::make_shared<PerspectiveCamera>(50, 1, 0.1, 50);
        mPerspective->setPosition(Vec3(0, 6, 2));
        mPerspective->lookAt(Vec3(0.0));
        auto ground = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(PlaneGeometry::create(6, 6)),
                                             std::make_shared<MeshStandardMaterial>());
        // Turning the plane by -pi/2 about x lays it flat as the ground beneath the ball and box.
        ground->setRotation(Euler{-std::numbers::pi / 2, 0, 0});
        ground->setReceiveShadow(true);
        mScene->add(ground);
        mBall = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(SphereGeometry::create(0.5)),
                                       std::make_shared<MeshStandardMaterial>());
        mBall->setPosition(Vec3(-0.5, 1, 0));
        mBall->setCastShadow(true);
        mScene->add(mBall);
        mBox = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(BoxGeometry::create(0.6, 0.6, 0.6)),
                                      std::make_shared<MeshStandardMaterial>());
        mBox->setPosition(Vec3(1, 0.8, -0.5));
        mBox->setCastShadow(true);
        mScene->add(mBox);
        // Turning automatic info reset off lets the draw calls of the shadow passes and the main
        // pass add up in one count, which frame() clears itself.
        mRenderer->shadowMap.enabled = true;
        mRenderer->infoAutoReset = false;
    }

    // Every light type is placed at (2, 4, 1) and casts shadows; the directional light gets
    // intensity 3, while the spot and point lights get 60.
    std::shared_ptr<Light> addLight(LightType type) {
        std::shared_ptr<Light> light;
        switch (type) {
        case LightType::Directional: light = std::make_shared<DirectionalLight>(Vec3(1.0), 3); break;
        case LightType::Spot: light = std::make_shared<SpotLight>(Vec3(1.0), 60); break;
        default: light = std::make_shared<PointLight>(Vec3(1.0), 60); break;
        }
        light->setPosition(Vec3(2, 4, 1));
        light->setCastShadow(true);
        mScene->add(light);
        return light;
    }

    // One frame; `calls` gets the draw calls of all its passes (shadow maps included).
    RgbaImage frame(int* calls = nullptr) {
        // With auto reset off, this reset keeps calls from earlier frames out of this frame's
        // count.
        mRenderer->resetInfo();
        mSurface->beginFrame();
        mRenderer->render(*mScene, *mPerspective);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (calls != nullptr) *calls = mRenderer->info().calls;
        return mSurface->readPixels();
    }

    // The same frame with every map drawn anew.
    RgbaImage redrawnFrame() {
        // Forcing every map to be drawn again gives the reference picture that a kept map must
        // match.
        mRenderer->shadowMap.needsUpdate = true;
        return frame();
    }

    std::shared_ptr<PerspectiveCamera> mPerspective;
    std::shared_ptr<Mesh> mBall;
    std::shared_ptr<Mesh> mBox;
};

class ShadowMapReuseByLight : public ShadowMapReuseTest, public ::testing::WithParamInterface<LightType> {};

// Three meshes are drawn in the main pass, so any count above 3 means at least one shadow map was
// drawn.
TEST_P(ShadowMapReuseByLight, AnUnchangedSceneKeepsItsMapsAndItsPicture) {
    addLight(GetParam());
    int first = 0;
    const RgbaImage drawn = frame(&first);
    for (int i = 0; i < 3; ++i) {
        int calls = 0;
        EXPECT_EQ(frame(&calls).pixels, drawn.pixels);
        EXPECT_EQ(calls, 3) << "only the main pass's ground, ball and box";
    }
    EXPECT_GT(first, 3) << "the first frame draws the maps";
    EXPECT_EQ(redrawnFrame().pixels, drawn.pixels);
    // The maps do show something: without them the ground is lit where the shadows were.
    mRenderer->shadowMap.enabled = false;
    mScene->traverse([](Node& node) {
        if (node.isMesh()) static_cast<Mesh&>(node).material()->needsUpdate();
    });
    EXPECT_NE(frame().pixels, drawn.pixels);
}

INSTANTIATE_TEST_SUITE_P(Lights, ShadowMapReuseByLight,
                         ::testing::Values(LightType::Directional, LightType::Spot, LightType::Point));

TEST_F(ShadowMapReuseTest, EveryChangeAMapCanShowDrawsItAgain) {
    // Cases run in order on one shared scene, so each expectation counts what the earlier cases
    // left behind.
    struct Case {
        const char* name;
        std::function<void(SpotLight&)> change;
        // For example, hiding the box's material leaves 2 draws, and after "caster added" the
        // extra mesh stays, so every later case expects 4.
        int mainCalls; // the main pass's draws after the change
        // False when the change makes the map be drawn on every frame, not only on the frame right
        // after the change.
        bool keptAfterwards = true;
    };
    const std::vector<Case> cases = {
        {"caster moved", [&](SpotLight&) { mBall->setPosition(Vec3(0.3, 1, 0.4)); }, 3},
        {"caster turned", [&](SpotLight&) { mBox->setRotation(Euler{0.3, 0.6, 0}); }, 3},
        {"caster's geometry edited", [&](SpotLight&) {
             // The attribute is copied, scaled by 1.4 and set back, so the geometry records it as
             // a new attribute value.
             BufferAttribute position = *mBall->geometry()->attribute("position");
             for (float& v : position.array) v *= 1.4f;
             mBall->geometry()->setAttribute("position", std::move(position));
         }, 3},
        {"caster's geometry replaced", [&](SpotLight&) {
             mBox->setGeometry(std::make_shared<BufferGeometry>(BoxGeometry::create(1.2, 0.3, 0.3)));
         }, 3},
        {"caster's draw range", [&](SpotLight&) { mBall->geometry()->drawCount = 300; }, 3},
        {"caster's material side", [&](SpotLight&) { mBox->material()->side = Side::Double; }, 3},
        {"caster's shadow side", [&](SpotLight&) { mBox->material()->shadowSide = Side::Front; }, 3},
        {"caster's material hidden", [&](SpotLight&) { mBox->material()->visible = false; }, 2},
        {"caster's material shown", [&](SpotLight&) { mBox->material()->visible = true; }, 3},
        {"caster hidden", [&](SpotLight&) { mBall->setVisible(false); }, 2},
        {"caster shown", [&](SpotLight&) { mBall->setVisible(true); }, 3},
        {"caster on another layer", [&](SpotLight&) { mBox->layers().set(2); }, 2},
        {"caster back on its layer", [&](SpotLight&) { mBox->layers().set(0); }, 3},
        {"caster stops casting", [&](SpotLight&) { mBall->setCastShadow(false); }, 3},
        {"caster added", [&](SpotLight&) {
             auto extra = std::make_shared<Mesh>(mBox->geometry(), mBox->material());
             extra->setPosition(Vec3(-1, 1.5, 1));
             extra->setCastShadow(true);
             mScene->add(extra);
         }, 4},
        {"light moved", [&](SpotLight& light) { light.setPosition(Vec3(-2, 4, 1)); }, 4},
        {"light's target moved", [&](SpotLight& light) { light.target()->setPosition(Vec3(0.5, 0, 0)); }, 4},
        {"light's cone", [&](SpotLight& light) { light.setAngle(0.4); }, 4},
        {"shadow camera's focus", [&](SpotLight& light) { light.shadow()->focus = 0.5; }, 4},
        {"shadow camera's planes", [&](SpotLight& light) {
             // Changing the near plane only reaches the projection after updateProjectionMatrix,
             // and both steps are needed for the change to count.
             static_cast<PerspectiveCamera&>(light.shadow()->camera()).setNearPlane(2);
             light.shadow()->camera().updateProjectionMatrix();
         }, 4},
        {"map size", [&](SpotLight& light) { light.shadow()->mapSize = glm::dvec2(64, 64); }, 4},
        {"light's needsUpdate", [&](SpotLight& light) { light.shadow()->needsUpdate = true; }, 4},
        {"shadow type", [&](SpotLight&) { mRenderer->shadowMap.type = ShadowMapType::Basic; }, 4},
        {"custom depth material (always drawn)", [&](SpotLight&) {
             // A custom depth material is expected to redraw the map on every frame, which is why
             // keptAfterwards is false here.
             mBox->customDepthMaterial = std::make_shared<MeshDepthMaterial>();
         }, 4, false},
    };

    // The target's world matrix is updated and the target is added to the scene, so later moves of
    // the target are tracked with the scene graph.
    auto light = std::static_pointer_cast<SpotLight>(addLight(LightType::Spot));
    light->target()->updateMatrixWorld();
    mScene->add(light->target()->shared_from_this());
    // The first frame draws the maps and the second reuses them, so the loop starts from a settled
    // state; previous keeps the first picture.
    RgbaImage previous = frame();
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*light);
        int calls = 0;
        const RgbaImage changed = frame(&calls);
        // The frame right after a change must draw more than the main pass, and its picture must
        // equal one drawn with every map fresh.
        EXPECT_GT(calls, c.mainCalls) << "the map is drawn again";
        EXPECT_EQ(redrawnFrame().pixels, changed.pixels) << "the picture of a fresh map";
        // One more frame checks whether the map is reused again, or drawn again when
        // keptAfterwards is false.
        frame(&calls);
        if (c.keptAfterwards) {
            EXPECT_EQ(calls, c.mainCalls) << "and kept afterwards";
        } else {
            EXPECT_GT(calls, c.mainCalls);
        }
        // Only the moved ball is required to change the picture; previous then follows each
        // changed picture.
        if (std::string_view(c.name) == "caster moved") {
            EXPECT_NE(changed.pixels, previous.pixels);
        }
        previous = changed;
    }
}

TEST_F(ShadowMapReuseTest, WithoutAutoUpdateOnlyNeedsUpdateDrawsAndAChangeWaitsForIt) {
    addLight(LightType::Directional);
    const RgbaImage before = frame();
    // With autoUpdate off, moving the ball leaves the map as it was: the next frame draws only the
    // 3 main meshes and shows a stale shadow.
    mRenderer->shadowMap.autoUpdate = false;
    mBall->setPosition(Vec3(0.5, 1, 0.5));
    int calls = 0;
    const RgbaImage stale = frame(&calls);
    EXPECT_EQ(calls, 3);
    // Only needsUpdate redraws the map here, so the shadow moves with the ball and the picture
    // differs from both the stale frame and the first one.
    mRenderer->shadowMap.needsUpdate = true;
    const RgbaImage updated = frame(&calls);
    EXPECT_GT(calls, 3);
    EXPECT_NE(updated.pixels, stale.pixels) << "the shadow follows the ball only now";
    EXPECT_NE(updated.pixels, before.pixels);
}

} // namespace
} // namespace korvanix::render
