// The PMREM generator's CubeUV layout and filters: a uniform environment must come out uniform in every face of
// every level, blurred or not (the room scene against three's picture is in the parity tests).

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/PmremGenerator.h"
#include "engine/render/scene/Scene.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

// Level sizes and their regions as three lays them out: levels of 2^lodMax .. 2^4 texels per face in a column of
// 3 x 2 face blocks, then six more levels of 16 texels side by side at the bottom.
std::vector<Vec4> levelRegions(int lodMax) {
    std::vector<Vec4> regions;
    const int cubeSize = 1 << lodMax;
    int lod = lodMax;
    for (int i = 0; i < lodMax - 4 + 1 + 6; ++i) {
        const int size = 1 << lod;
        const int x = 3 * size * (i > lodMax - 4 ? i - lodMax + 4 : 0);
        regions.emplace_back(x, 4 * (cubeSize - size), 3 * size, 2 * size);
        if (lod > 4) --lod;
    }
    return regions;
}

TEST(PmremGenerator, UniformEnvironmentStaysUniformInEveryLevel) {
    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{4, 4, false});
    } catch (const HeadlessSurfaceError& e) {
        GTEST_SKIP() << e.what();
    }
    GlRenderer renderer(*surface);
    const Vec3 colour(0.25, 0.5, 2.0); // linear, above 1 too: the target holds half floats
    Scene scene;
    scene.background = colour;
    PmremGenerator pmrem(renderer);
    for (double sigma : {0.0, 0.05}) {
        SCOPED_TRACE(sigma);
        const std::shared_ptr<RenderTarget> target = pmrem.fromScene(scene, sigma, 0.1, 100, 32);
        ASSERT_EQ(target->texture()->mapping, TextureMapping::CubeUVReflection);
        ASSERT_EQ(target->width(), 3 * 112); // at least 7 levels of 16 texels wide
        ASSERT_EQ(target->height(), 4 * 32);
        EXPECT_FALSE(target->scissorTest);
        // The background came back.
        EXPECT_EQ(std::get<Vec3>(scene.background), colour);

        renderer.setRenderTarget(target);
        std::vector<float> texels(size_t(target->width() * target->height() * 4));
        glReadPixels(0, 0, target->width(), target->height(), GL_RGBA, GL_FLOAT, texels.data());
        renderer.setRenderTarget(nullptr);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        const std::vector<Vec4> regions = levelRegions(5);
        ASSERT_EQ(regions.size(), 8u);
        for (size_t level = 0; level < regions.size(); ++level) {
            const Vec4& r = regions[level];
            const int size = int(r.w) / 2;
            for (int face = 0; face < 6; ++face) {
                // The centre of the face's square.
                const int x = int(r.x) + (face % 3) * size + size / 2;
                const int y = int(r.y) + (face > 2 ? size : 0) + size / 2;
                const float* t = &texels[(size_t(y) * size_t(target->width()) + size_t(x)) * 4];
                SCOPED_TRACE(testing::Message() << "level " << level << " face " << face);
                // Half floats keep 11 significant bits.
                EXPECT_NEAR(t[0], colour.x, 2e-3);
                EXPECT_NEAR(t[1], colour.y, 2e-3);
                EXPECT_NEAR(t[2], colour.z, 4e-3);
            }
        }
    }
}

} // namespace
} // namespace korvanix::render
