// The forward renderer's frame on small off-screen scenes: what is drawn (frustum, layers, visibility), in which
// order and how (opaque before transparent, blending, backgrounds in the output colour space), programs shared
// between equal materials, textures and render targets sampled, shadow-map quirks of three r182, and GL objects
// freed once their scene objects are gone.

#include "engine/core/Logger.h"
#include "tests/render/OffscreenRenderTest.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/render/PmremGenerator.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/Points.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "engine/render/scene/SphereGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace korvanix::render {
namespace {

struct Pixel {
    int r, g, b, a;
};

Pixel pixelAt(const RgbaImage& image, int x, int y) {
    const size_t i = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Pixels whose red is darker in `darker` than in `lighter` by more than 20.
int darkenedPixels(const RgbaImage& darker, const RgbaImage& lighter) {
    int count = 0;
    for (size_t i = 0; i < darker.pixels.size(); i += 4) count += darker.pixels[i] + 20 < lighter.pixels[i];
    return count;
}

std::shared_ptr<MeshBasicMaterial> basic(const Vec3& color) {
    auto m = std::make_shared<MeshBasicMaterial>();
    m->color = color;
    return m;
}

// 2 x 2 sRGB texels sampled nearest, top row first: red, green / blue, grey (sRGB 188 = linear 0.5).
std::shared_ptr<Texture> srgbChecker() {
    auto texture = std::make_shared<Texture>();
    texture->width = 2;
    texture->height = 2;
    texture->data = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 188, 188, 188, 255};
    texture->colorSpace = std::string(kSrgbColorSpace);
    texture->magFilter = TextureFilter::Nearest;
    texture->minFilter = TextureFilter::Nearest;
    texture->needsUpdate();
    return texture;
}

class RendererTest : public testing::OffscreenRenderTest {
protected:
    std::shared_ptr<Mesh> addQuad(const std::shared_ptr<Material>& material, double z, double size = 2) {
        auto mesh = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(PlaneGeometry::create(size, size)), material);
        mesh->setPosition(Vec3(0, 0, z));
        mScene->add(mesh);
        return mesh;
    }
};

TEST_F(RendererTest, DrawsWhatIsVisibleInTheFrustumOnTheCamerasLayers) {
    auto material = basic(Vec3(1.0));
    addQuad(material, 0, 0.5);                                       // in view
    addQuad(material, 20, 0.5);                                      // behind the camera
    addQuad(material, 0, 0.5)->setPosition(Vec3(5, 0, 0));          // beside the view
    addQuad(material, 0, 0.5)->layers().set(1);                      // on another layer
    auto hidden = std::make_shared<Group>();
    hidden->setVisible(false);
    hidden->add(std::make_shared<Mesh>(std::make_shared<BufferGeometry>(BoxGeometry::create()), material));
    mScene->add(hidden);                                             // under an invisible parent
    draw();
    EXPECT_EQ(mRenderer->info().calls, 1);
    EXPECT_EQ(mRenderer->info().triangles, 2);

    mCamera->layers().enable(1);
    draw();
    EXPECT_EQ(mRenderer->info().calls, 2);
}

TEST_F(RendererTest, MultiMaterialMeshesDrawEachGroupWithItsMaterial) {
    // A box's groups are its sides +x, -x, +y, -y, +z, -z; the camera looks at +z.
    std::vector<std::shared_ptr<Material>> sides;
    for (int i = 0; i < 6; ++i) sides.push_back(basic(i == 4 ? Vec3(1, 0, 0) : Vec3(0, 0, 1)));
    sides[5] = nullptr; // a missing material leaves its group out
    auto box = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(BoxGeometry::create(1, 1, 1)), nullptr);
    box->setMaterials(sides);
    mScene->add(box);
    const Pixel p = pixelAt(draw(), 16, 16);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(mRenderer->info().calls, 5);
    EXPECT_EQ(mRenderer->info().triangles, 10);
}

TEST_F(RendererTest, WireframesDrawTheTrianglesEdgesWithinTheDrawRange) {
    // Two triangles over (-0.75, -0.75) .. (0.75, 0.75): the square's outline and one diagonal, 6 edges.
    const std::vector<float> corners = {-0.75f, -0.75f, 0, 0.75f, -0.75f, 0, 0.75f, 0.75f, 0, -0.75f, 0.75f, 0};
    auto indexed = std::make_shared<BufferGeometry>();
    indexed->setAttribute("position", BufferAttribute{corners});
    indexed->setIndex({0, 1, 2, 0, 2, 3});
    auto flat = std::make_shared<BufferGeometry>();
    std::vector<float> unrolled;
    for (int v : {0, 1, 2, 0, 2, 3}) unrolled.insert(unrolled.end(), corners.begin() + v * 3, corners.begin() + v * 3 + 3);
    unrolled.insert(unrolled.end(), {0, 0, 0, 0.5f, 0, 0}); // a trailing partial triangle draws nothing
    flat->setAttribute("position", BufferAttribute{unrolled});

    auto material = basic(Vec3(1));
    auto mesh = std::make_shared<Mesh>(indexed, material);
    mScene->add(mesh);
    const auto litPixels = [](const RgbaImage& image) {
        int count = 0;
        for (size_t i = 0; i < image.pixels.size(); i += 4) count += image.pixels[i] > 128;
        return count;
    };
    const int filled = litPixels(draw());
    EXPECT_GT(filled, 500); // 24 x 24

    struct Case {
        const char* name;
        std::shared_ptr<BufferGeometry> geometry;
        int drawCount;
        long long lines;
    };
    for (const Case& c : {Case{"indexed", indexed, std::numeric_limits<int>::max(), 6},
                          Case{"not indexed", flat, std::numeric_limits<int>::max(), 6},
                          Case{"first triangle only", indexed, 3, 3}}) {
        SCOPED_TRACE(c.name);
        c.geometry->drawCount = c.drawCount;
        mesh->setGeometry(c.geometry);
        material->wireframe = true;
        const RgbaImage image = draw();
        EXPECT_EQ(mRenderer->info().lines, c.lines);
        EXPECT_EQ(mRenderer->info().triangles, 0);
        const int lit = litPixels(image);
        EXPECT_GT(lit, 30);
        EXPECT_LT(lit, filled / 3);
        // Inside the square and off the diagonal: not drawn.
        EXPECT_EQ(pixelAt(image, 22, 10).r, 0);
        EXPECT_EQ(pixelAt(image, 10, 22).r, 0);
    }

    // The same geometry and program filled again: the edge index does not stay bound in its place.
    indexed->drawCount = std::numeric_limits<int>::max();
    mesh->setGeometry(indexed);
    material->wireframe = false;
    EXPECT_EQ(litPixels(draw()), filled);
    EXPECT_EQ(mRenderer->info().triangles, 2);
    EXPECT_EQ(mRenderer->info().lines, 0);
}

TEST_F(RendererTest, PointsDrawEachVertexAsASquareOfTheMaterialsSize) {
    // Four vertices at (+-0.5, +-0.5): pixels (8, 8), (24, 8), (8, 24), (24, 24) of the 32 x 32 view.
    auto geometry = std::make_shared<BufferGeometry>();
    geometry->setAttribute("position", BufferAttribute{std::vector<float>{-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0,
                                                                          -0.5f, 0.5f, 0}});
    auto material = std::make_shared<PointsMaterial>();
    material->color = Vec3(1, 0, 0);
    material->size = 4;
    material->wireframe = true; // means nothing for points
    auto points = std::make_shared<Points>(geometry, material);
    mScene->add(points);
    RgbaImage image = draw();
    EXPECT_EQ(mRenderer->info().points, 4);
    EXPECT_EQ(mRenderer->info().triangles, 0);
    EXPECT_EQ(mRenderer->info().lines, 0);
    int lit = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) lit += image.pixels[i] > 128;
    EXPECT_EQ(lit, 4 * 4 * 4) << "four squares of 4 x 4 pixels";
    for (auto [x, y] : {std::pair{8, 8}, {23, 8}, {8, 23}, {23, 23}}) EXPECT_EQ(pixelAt(image, x, y).r, 255) << x << "," << y;
    EXPECT_EQ(pixelAt(image, 16, 16).r, 0);

    // An index picks the vertices drawn; the draw range limits them.
    geometry->setIndex({0, 2});
    draw();
    EXPECT_EQ(mRenderer->info().points, 2);
    geometry->drawCount = 1;
    image = draw();
    EXPECT_EQ(mRenderer->info().points, 1);
    EXPECT_EQ(pixelAt(image, 8, 23).r, 255) << "the first vertex, bottom left";
}

TEST_F(RendererTest, ClearsWithTheBackgroundInTheOutputColourSpace) {
    mScene->background = Vec3(0.5);
    Pixel p = pixelAt(draw(), 16, 16);
    EXPECT_EQ(p.r, 188); // sRGB encoding of 0.5
    EXPECT_EQ(p.a, 255);
    mRenderer->outputColorSpace = std::string(kLinearSrgbColorSpace);
    p = pixelAt(draw(), 16, 16);
    EXPECT_EQ(p.r, 128);
    // No background: the renderer's clear colour.
    mScene->background = std::monostate();
    mRenderer->setClearColor(Vec3(0.25, 0, 0), 1);
    EXPECT_EQ(pixelAt(draw(), 16, 16).r, 64);
}

TEST_F(RendererTest, TransparentMeshesAreBlendedOverOpaqueOnesWhateverTheSceneOrder) {
    auto glass = basic(Vec3(1, 0, 0));
    glass->transparent = true;
    glass->opacity = 0.5;
    addQuad(glass, 1);                  // in front, added first
    addQuad(basic(Vec3(0, 0, 1)), -1);  // behind
    const Pixel p = pixelAt(draw(), 16, 16);
    // Blending happens on output (sRGB) values: half of 255 red over 255 blue.
    EXPECT_NEAR(p.r, 128, 1);
    EXPECT_EQ(p.g, 0);
    EXPECT_NEAR(p.b, 127, 1);
}

TEST_F(RendererTest, OpaqueMeshesKeepThreesOrderWhereTheOrderShows) {
    // three draws the far red quad first (its material is older), then the depth-only occluder in front of it:
    // the red stays. Drawn nearest first, the occluder would hide it.
    addQuad(basic(Vec3(1, 0, 0)), -2);
    auto occluder = basic(Vec3(0, 1, 0));
    occluder->colorWrite = false;
    addQuad(occluder, 1);
    Pixel p = pixelAt(draw(), 16, 16);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
    // With colour written it covers the red, whichever is drawn first.
    occluder->colorWrite = true;
    p = pixelAt(draw(), 16, 16);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 255);
}

TEST_F(RendererTest, MaterialsWithEqualParametersShareOnePrograms) {
    for (int i = 0; i < 5; ++i) {
        auto m = std::make_shared<MeshStandardMaterial>();
        m->color = Vec3(i / 5.0);
        m->roughness = i / 5.0;
        addQuad(m, -i * 0.1, 0.2)->setPosition(Vec3(-0.8 + i * 0.3, 0, 0));
    }
    mScene->add(std::make_shared<DirectionalLight>());
    draw();
    EXPECT_EQ(mRenderer->programCache().size(), 1u);

    // A map changes the program once its material says so.
    auto textured = std::make_shared<MeshStandardMaterial>();
    addQuad(textured, 0.5, 0.2);
    draw();
    EXPECT_EQ(mRenderer->programCache().size(), 1u);
    textured->map = std::make_shared<DataTexture>(std::vector<uint8_t>{255, 255, 255, 255}, 1, 1);
    textured->needsUpdate();
    draw();
    EXPECT_EQ(mRenderer->programCache().size(), 2u);
}

TEST_F(RendererTest, MapsAreSampledUpsideUpAndDecodedFromSrgb) {
    auto texture = srgbChecker();
    auto material = basic(Vec3(1.0));
    material->map = texture;
    addQuad(material, 0);
    const RgbaImage image = draw();
    // readPixels gives the top row first.
    const Pixel topLeft = pixelAt(image, 8, 8);
    const Pixel topRight = pixelAt(image, 24, 8);
    const Pixel bottomLeft = pixelAt(image, 8, 24);
    const Pixel bottomRight = pixelAt(image, 24, 24);
    EXPECT_EQ(topLeft.r, 255);
    EXPECT_EQ(topRight.g, 255);
    EXPECT_EQ(bottomLeft.b, 255);
    // Decoded to linear 0.5 by the sampler, encoded again on output.
    EXPECT_NEAR(bottomRight.r, 188, 1);
}

TEST_F(RendererTest, RenderTargetsCanBeDrawnIntoAndSampled) {
    auto target = std::make_shared<RenderTarget>(8, 8);
    auto inner = std::make_shared<Scene>();
    inner->background = Vec3(0, 1, 0);
    mRenderer->setRenderTarget(target);
    mRenderer->render(*inner, *mCamera);
    mRenderer->setRenderTarget(nullptr);

    auto material = basic(Vec3(1.0));
    material->map = target->texture();
    addQuad(material, 0);
    const Pixel p = pixelAt(draw(), 16, 16);
    // Drawn into the target in linear space (a target's output is linear), shown in sRGB: green stays 255.
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 255);
}

TEST_F(RendererTest, ToneMappingAndExposureApplyOnScreenOnly) {
    addQuad(basic(Vec3(0.25)), 0);
    mRenderer->toneMapping = ToneMapping::Linear;
    mRenderer->toneMappingExposure = 2;
    EXPECT_NEAR(pixelAt(draw(), 16, 16).r, 188, 1); // 0.25 x 2 = 0.5, sRGB-encoded

    // Into a target: neither tone mapping nor the output colour space (linear 0.25 in 8 bits).
    auto target = std::make_shared<RenderTarget>(4, 4);
    mRenderer->setRenderTarget(target);
    mRenderer->render(*mScene, *mCamera);
    uint8_t texel[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    mRenderer->setRenderTarget(nullptr);
    EXPECT_NEAR(texel[0], 64, 1);

    // A material can opt out of tone mapping.
    static_cast<Mesh&>(*mScene->children()[0]).material()->toneMapped = false;
    static_cast<Mesh&>(*mScene->children()[0]).material()->needsUpdate();
    EXPECT_NEAR(pixelAt(draw(), 16, 16).r, 137, 1); // 0.25 as it is
}

TEST_F(RendererTest, FogBlendsIntoTheFogColourInOutputSpace) {
    addQuad(basic(Vec3(0, 0, 1)), 0);
    // The quad is 10 units from the camera: linear fog from 5 to 15 covers it halfway.
    mScene->fog = Fog{Vec3(1, 0, 0), false, 5, 15};
    Pixel p = pixelAt(draw(), 16, 16);
    EXPECT_NEAR(p.r, 128, 1); // mixed in output (sRGB) values, as three's fog_fragment runs after encoding
    EXPECT_NEAR(p.b, 128, 1);
    mScene->fog = Fog{Vec3(1, 0, 0), false, 1, 5}; // beyond the fog's far end
    p = pixelAt(draw(), 16, 16);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.b, 0);
}

TEST_F(RendererTest, PrefilteredBackgroundsSurroundTheCamera) {
    Scene environment;
    environment.background = Vec3(0.5, 0.25, 0.125);
    PmremGenerator pmrem(*mRenderer);
    const std::shared_ptr<RenderTarget> target = pmrem.fromScene(environment, 0, 0.1, 100, 32);
    mScene->background = target->texture();
    auto perspective = std::make_shared<PerspectiveCamera>(60, 1, 0.1, 100);
    perspective->setPosition(Vec3(3, 1, 2));
    perspective->lookAt(Vec3(-1, 2, 0));
    mSurface->beginFrame();
    mRenderer->render(*mScene, *perspective);
    const RgbaImage image = mSurface->readPixels();
    for (const auto& [x, y] : {std::pair{2, 2}, {16, 16}, {29, 30}}) {
        const Pixel p = pixelAt(image, x, y);
        EXPECT_NEAR(p.r, 188, 1); // sRGB of 0.5
        EXPECT_NEAR(p.g, 137, 1); // of 0.25
        EXPECT_NEAR(p.b, 99, 1);  // of 0.125
    }
}

TEST_F(RendererTest, TextureBackgroundsFillTheView) {
    // Shown as the texels are (sRGB, not tone mapped).
    auto texture = srgbChecker();
    mScene->background = texture;
    mRenderer->toneMapping = ToneMapping::ACESFilmic;
    const RgbaImage image = draw();
    EXPECT_EQ(pixelAt(image, 4, 4).r, 255);
    EXPECT_EQ(pixelAt(image, 28, 4).g, 255);
    EXPECT_EQ(pixelAt(image, 4, 28).b, 255);
    EXPECT_NEAR(pixelAt(image, 28, 28).r, 188, 1);
}

// An equirectangular picture: the upper half (looking up) one colour, the lower half another.
std::shared_ptr<Texture> twoToneEquirect(const uint8_t (&up)[3], const uint8_t (&down)[3]) {
    auto texture = std::make_shared<Texture>();
    texture->width = 64;
    texture->height = 32;
    texture->mapping = TextureMapping::EquirectangularReflection;
    texture->colorSpace = std::string(kSrgbColorSpace);
    for (int y = 0; y < texture->height; ++y) {
        const uint8_t* c = y < texture->height / 2 ? up : down; // top row first
        for (int x = 0; x < texture->width; ++x) texture->data.insert(texture->data.end(), {c[0], c[1], c[2], 255});
    }
    texture->needsUpdate();
    return texture;
}

TEST_F(RendererTest, EquirectangularBackgroundsAndEnvironmentsArePrefilteredFirst) {
    LogCapture log;
    const uint8_t sky[3] = {188, 137, 99};
    const uint8_t ground[3] = {40, 90, 40};
    auto equirect = twoToneEquirect(sky, ground);
    mScene->background = equirect;
    auto perspective = std::make_shared<PerspectiveCamera>(30, 1, 0.1, 100);
    for (const auto& [direction, expected] : {std::pair{Vec3(0, 1, 0), sky}, {Vec3(0, -1, 0), ground}}) {
        perspective->setUp(Vec3(0, 0, 1));
        perspective->lookAt(direction);
        mSurface->beginFrame();
        mRenderer->render(*mScene, *perspective);
        const Pixel p = pixelAt(mSurface->readPixels(), 16, 16);
        EXPECT_NEAR(p.r, expected[0], 3) << direction.y;
        EXPECT_NEAR(p.g, expected[1], 3) << direction.y;
        EXPECT_NEAR(p.b, expected[2], 3) << direction.y;
    }
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<Texture>>(mScene->background));
    EXPECT_EQ(std::get<std::shared_ptr<Texture>>(mScene->background), equirect) << "the scene keeps its texture";

    // New texels in the same texture are pre-filtered again: the sky (still in view) turns to the ground colour.
    equirect->data = twoToneEquirect(ground, ground)->data;
    equirect->needsUpdate();
    perspective->lookAt(Vec3(0, 1, 0));
    mSurface->beginFrame();
    mRenderer->render(*mScene, *perspective);
    EXPECT_NEAR(pixelAt(mSurface->readPixels(), 16, 16).g, ground[1], 3) << "a stale pre-filtered copy was drawn";

    // As the only light, a white equirectangular environment lights a rough white surface.
    const uint8_t white[3] = {255, 255, 255};
    mScene->background = Vec3(0.0);
    mScene->environment = twoToneEquirect(white, white);
    auto surface = std::make_shared<MeshStandardMaterial>();
    surface->roughness = 1;
    addQuad(surface, 0);
    const Pixel lit = pixelAt(draw(), 16, 16);
    EXPECT_GT(lit.r, 150);
    EXPECT_FALSE(log.contains("cannot be used yet")) << "the environment was converted";
}

TEST_F(RendererTest, ShaderCodeThatDoesNotCompileDrawsTheFallbackSurfaceAndSaysWhyOnce) {
    LogCapture log;
    mRenderer->setClearColor(Vec3(0, 0, 1));
    mScene->add(std::make_shared<AmbientLight>(Vec3(1.0), 3.0));
    auto broken = std::make_shared<ShaderMaterial>(
        "", "void main() { gl_FragColor = vec4( 1.0 ) + undeclaredLavaGlow; }\n");
    broken->name = "Lava Pool";
    addQuad(broken, 0);
    const Pixel first = pixelAt(draw(), 16, 16);
    EXPECT_FALSE(first.r == 0 && first.g == 0 && first.b == 255) << "nothing was drawn where the quad is";
    EXPECT_GT(first.r + first.g + first.b, 60) << "the fallback is the lit default surface";
    draw();
    EXPECT_EQ(log.count("Shader Error"), 1u) << "the failure is reported once, not every frame";
    EXPECT_TRUE(log.contains("Lava Pool"));
    EXPECT_TRUE(log.contains("undeclaredLavaGlow")) << "the compiler's message is part of the report";

    // Code that compiles again is drawn as written (with three's default vertex code, as none was given).
    broken->fragmentShader = "void main() { gl_FragColor = vec4( 1.0, 0.0, 0.0, 1.0 ); }\n";
    broken->needsUpdate();
    const Pixel fixed = pixelAt(draw(), 16, 16);
    EXPECT_EQ(fixed.r, 255);
    EXPECT_EQ(fixed.g, 0);
}

TEST_F(RendererTest, GlObjectsAreFreedAfterTheirObjectsAreGone) {
    addQuad(std::make_shared<MeshLambertMaterial>(), 0);
    mScene->add(std::make_shared<AmbientLight>());
    draw();
    EXPECT_EQ(mRenderer->info().geometries, 1u);
    EXPECT_EQ(mRenderer->programCache().size(), 1u);
    mScene->clear();
    for (int i = 0; i < 60; ++i) draw();
    EXPECT_EQ(mRenderer->info().geometries, 0u);
    EXPECT_EQ(mRenderer->programCache().size(), 0u);
}

// A sphere over a plane, lit by a shadow-casting spot light from above.
class ShadowTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        if (!mSurface) return;
        auto camera = std::make_shared<PerspectiveCamera>(50, 1, 0.1, 50);
        camera->setPosition(Vec3(0, 6, 2));
        camera->lookAt(Vec3(0.0));
        mPerspective = camera;
        auto ground = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(PlaneGeometry::create(6, 6)),
                                             std::make_shared<MeshStandardMaterial>());
        ground->setRotation(Euler{-std::numbers::pi / 2, 0, 0});
        ground->setReceiveShadow(true);
        mScene->add(ground);
        auto ball = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(SphereGeometry::create(0.5)),
                                           std::make_shared<MeshStandardMaterial>());
        ball->setPosition(Vec3(0, 1, 0));
        ball->setCastShadow(true);
        mScene->add(ball);
    }

    // As in three, programs keep their shadow code until their materials are updated (a change of type does
    // that by itself).
    void disableShadows() {
        mRenderer->shadowMap.enabled = false;
        mScene->traverse([](Node& node) {
            if (node.isMesh()) static_cast<Mesh&>(node).material()->needsUpdate();
        });
    }

    RgbaImage drawPerspective() {
        mSurface->beginFrame();
        mRenderer->render(*mScene, *mPerspective);
        return mSurface->readPixels();
    }

    std::shared_ptr<PerspectiveCamera> mPerspective;
};

TEST_F(ShadowTest, PcfSoftShadowsAreDrawnExactlyLikeBasicOnes) {
    auto spot = std::make_shared<SpotLight>(Vec3(1.0), 40);
    spot->setPosition(Vec3(2.5, 5, 0)); // the ball's shadow falls beside it
    spot->setCastShadow(true);
    mScene->add(spot);
    mRenderer->shadowMap.enabled = true;

    mRenderer->shadowMap.type = ShadowMapType::Basic;
    const RgbaImage basicShadows = drawPerspective();
    mRenderer->shadowMap.type = ShadowMapType::PCFSoft;
    const RgbaImage softShadows = drawPerspective();
    mRenderer->shadowMap.type = ShadowMapType::PCF;
    const RgbaImage pcfShadows = drawPerspective();
    disableShadows();
    const RgbaImage noShadows = drawPerspective();

    EXPECT_EQ(softShadows.pixels, basicShadows.pixels);
    // Beside the ball the ground is in shadow, and PCF filters differently.
    EXPECT_GE(darkenedPixels(basicShadows, noShadows), 10);
    EXPECT_NE(pcfShadows.pixels, basicShadows.pixels);
}

TEST_F(ShadowTest, PointLightsCastNoVsmShadowsAndSayItOnce) {
    auto point = std::make_shared<PointLight>(Vec3(1.0), 40);
    point->setPosition(Vec3(2, 3, 0));
    point->setCastShadow(true);
    mScene->add(point);
    mRenderer->shadowMap.enabled = true;
    mRenderer->shadowMap.type = ShadowMapType::VSM;
    LogCapture log;
    const RgbaImage vsm = drawPerspective();
    drawPerspective();
    EXPECT_EQ(log.count("VSM shadow maps are not supported for PointLights"), 1u);
    EXPECT_EQ(point->shadow()->map, nullptr);
    disableShadows();
    EXPECT_EQ(drawPerspective().pixels, vsm.pixels);

    // Basic shadows of the same light darken the ground under the ball.
    mRenderer->shadowMap.enabled = true;
    mRenderer->shadowMap.type = ShadowMapType::Basic;
    const RgbaImage basicShadows = drawPerspective();
    EXPECT_NE(point->shadow()->map, nullptr);
    EXPECT_GE(darkenedPixels(basicShadows, vsm), 10);
}

} // namespace
} // namespace korvanix::render
