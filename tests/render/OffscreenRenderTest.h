#pragma once
// A fixture for renderer tests that draw small scenes off-screen: a 32 x 32 headless surface, a renderer on it,
// an empty scene and an orthographic camera looking down -z at the square (-1, -1) .. (1, 1). Skips when no
// headless GL context can be made.

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvanix::render::testing {

class OffscreenRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            mSurface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{32, 32, false});
        } catch (const HeadlessSurfaceError& e) {
            GTEST_SKIP() << e.what();
        }
        mRenderer = std::make_unique<GlRenderer>(*mSurface);
        mScene = std::make_shared<Scene>();
        mCamera = std::make_shared<OrthographicCamera>(-1, 1, 1, -1, 0.1, 100);
        mCamera->setPosition(Vec3(0, 0, 10));
    }

    // One frame of the scene through the camera, read back (no GL error expected).
    RgbaImage draw() {
        mSurface->beginFrame();
        mRenderer->render(*mScene, *mCamera);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return mSurface->readPixels();
    }

    std::unique_ptr<HeadlessSurface> mSurface;
    std::unique_ptr<GlRenderer> mRenderer;
    std::shared_ptr<Scene> mScene;
    std::shared_ptr<OrthographicCamera> mCamera;
};

} // namespace korvanix::render::testing
