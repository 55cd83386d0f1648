// The first draw through the assembled three.js programs: a lambert box lit by a directional and an ambient light,
// drawn off-screen, with its pixels checked against three's lambert shading computed by hand.

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlGeometry.h"
#include "engine/render/LightsState.h"
#include "engine/render/ProgramCache.h"
#include "engine/render/UniformUpload.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/OrthographicCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvanix::render {
namespace {

// three's sRGBTransferOETF then an 8-bit framebuffer.
int toSrgb8(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    const double encoded = v <= 0.0031308 ? v * 12.92 : std::pow(v, 0.41666) * 1.055 - 0.055;
    return int(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
}

struct Pixel {
    int r, g, b, a;
};

Pixel pixelAt(const RgbaImage& image, int x, int y) {
    const size_t i = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

TEST(LitBoxDraw, LambertBoxMatchesThreesShading) {
    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{64, 64, false});
    } catch (const HeadlessSurfaceError& e) {
        GTEST_SKIP() << e.what();
    }

    // Scene: a unit box turned 45 degrees about y, seen from +z by an orthographic camera. The light comes from
    // (1, 0, 1): the box's +z face (now facing (1, 0, 1) / sqrt 2) gets it fully, its -x face not at all.
    auto scene = std::make_shared<Node>();
    auto box = std::make_shared<Node>();
    box->setRotation(Euler{0, std::numbers::pi / 4, 0});
    scene->add(box);
    auto sun = std::make_shared<DirectionalLight>(Vec3(1.0), std::numbers::pi);
    sun->setPosition(Vec3(10, 0, 10));
    scene->add(sun);
    auto ambient = std::make_shared<AmbientLight>(Vec3(0.1, 0.2, 0.3), 1.0);
    scene->add(ambient);
    auto camera = std::make_shared<OrthographicCamera>(-1, 1, 1, -1, 0.1, 100);
    camera->setPosition(Vec3(0, 0, 5));
    scene->add(camera);
    scene->updateMatrixWorld();

    std::vector<const Light*> lights = {sun.get(), ambient.get()};
    LightsState lightsState;
    lightsState.setup(lights);
    lightsState.setupView(lights, *camera);

    ProgramParameters parameters;
    parameters.shaderId = "lambert";
    parameters.shaderType = "MeshLambertMaterial";
    parameters.outputColorSpace = "srgb";
    parameters.opaque = true;
    lightsState.applyTo(parameters);
    ProgramCache cache;
    ShaderProgram* program = cache.acquire(parameters);
    GlProgram* gl = program->gl();
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(gl->runnable()) << gl->fragmentLog();

    const Vec3 diffuse(0.8, 0.5, 0.2);
    surface->beginFrame();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    gl->use();
    setShaderLibDefaults(*gl, *ShaderLib::get("lambert"));
    gl->setUniform("diffuse", diffuse);
    setCameraUniforms(*gl, *camera);
    setObjectUniforms(*gl, *box, *camera);
    setLightUniforms(*gl, lightsState);

    const BufferGeometry geometry = BoxGeometry::create(1, 1, 1);
    GlGeometry glGeometry;
    glGeometry.update(geometry);
    glGeometry.bind(*gl);
    glGeometry.drawAll();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const RgbaImage image = surface->readPixels();
    ASSERT_EQ(image.width, 64);

    // Lambert: diffuse / pi * (ambient + dotNL * light colour), then sRGB.
    const Vec3 ambientTerm = Vec3(0.1, 0.2, 0.3);
    const Vec3 lit = diffuse / std::numbers::pi * (ambientTerm + Vec3(std::numbers::pi));
    const Vec3 unlit = diffuse / std::numbers::pi * ambientTerm;
    // The faces meet at x = 0 and reach +-0.707 in view: pixels 21 and 42 are well inside each.
    const Pixel right = pixelAt(image, 42, 32);
    const Pixel left = pixelAt(image, 21, 32);
    const Pixel background = pixelAt(image, 2, 2);
    constexpr int kTolerance = 2;
    EXPECT_NEAR(right.r, toSrgb8(lit.x), kTolerance);
    EXPECT_NEAR(right.g, toSrgb8(lit.y), kTolerance);
    EXPECT_NEAR(right.b, toSrgb8(lit.z), kTolerance);
    EXPECT_NEAR(left.r, toSrgb8(unlit.x), kTolerance);
    EXPECT_NEAR(left.g, toSrgb8(unlit.y), kTolerance);
    EXPECT_NEAR(left.b, toSrgb8(unlit.z), kTolerance);
    EXPECT_EQ(right.a, 255);
    EXPECT_EQ(background.r + background.g + background.b, 0);
    // Above and below the box: nothing drawn.
    EXPECT_EQ(pixelAt(image, 32, 4).r, 0);
    EXPECT_EQ(pixelAt(image, 32, 60).r, 0);
}

} // namespace
} // namespace korvanix::render
