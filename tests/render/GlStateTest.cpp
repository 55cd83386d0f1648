// Render state: a material's custom blending reaches GL as its own equation and factors, and the state cache
// applies them again after another blending mode has replaced them.

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlState.h"
#include "engine/render/scene/Materials.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

GLint glInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

TEST(GlStateTest, CustomBlendingAppliesTheMaterialsEquationAndFactorsEachTimeItReturns) {
    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{8, 8, false});
    } catch (const HeadlessSurfaceError& e) {
        GTEST_SKIP() << e.what();
    }
    GlState state;
    state.reset();

    auto custom = std::make_shared<MeshBasicMaterial>();
    custom->blending = Blending::Custom;
    custom->blendEquation = BlendEquation::ReverseSubtract;
    custom->blendSrc = BlendFactor::DstColor;
    custom->blendDst = BlendFactor::OneMinusSrcAlpha;
    auto additive = std::make_shared<MeshBasicMaterial>();
    additive->blending = Blending::Additive;

    auto expectCustom = [&] {
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(glInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
        EXPECT_EQ(glInteger(GL_BLEND_EQUATION_ALPHA), GL_FUNC_REVERSE_SUBTRACT);
        EXPECT_EQ(glInteger(GL_BLEND_SRC_RGB), GL_DST_COLOR);
        EXPECT_EQ(glInteger(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(glInteger(GL_BLEND_SRC_ALPHA), GL_DST_COLOR);
        EXPECT_EQ(glInteger(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
    };
    state.setMaterial(*custom, false);
    expectCustom();

    state.setMaterial(*additive, false);
    EXPECT_EQ(glInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
    EXPECT_EQ(glInteger(GL_BLEND_DST_RGB), GL_ONE);

    state.setMaterial(*custom, false);
    expectCustom();

    // A change of factors on the same material is applied although the mode stays Custom.
    custom->blendDst = BlendFactor::Zero;
    state.setMaterial(*custom, false);
    EXPECT_EQ(glInteger(GL_BLEND_DST_RGB), GL_ZERO);
}

} // namespace
} // namespace korvanix::render
