// The shared glTF fixtures drawn by the native renderer from the view three.js r182 recorded in each fixture's
// .three.json (camera, directional light, room environment pre-filtered with PMREM, background, tone mapping) and
// compared with the fixture's .three.png. The PSNR of each model is printed and must reach kMinimumPsnr; the
// native picture and the difference image land in <build>/bin/parity/gltf-<model>.png and -diff.png.
//
// Rows marked `posed` are drawn at the animation time the fixture names: the recorded clip is played to that time
// (skins and morph targets included) before drawing.

#include "engine/models/gltf/GltfLoader.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/platform/PngWriter.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/PmremGenerator.h"
#include "engine/render/animation/AnimationMixer.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/RoomEnvironment.h"
#include "engine/render/scene/Scene.h"
#include "tests/parity/support/ImageComparison.h"
#include "tests/parity/support/ParityFiles.h"
#include "tests/parity/support/SceneDescription.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <epoxy/gl.h>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvanix::parity {
namespace {

using Json = nlohmann::json;

struct ModelRow {
    const char* model;
    bool posed; // drawn at an animation time
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when printing the
// parameter, so failure output shows the model name instead of the struct's raw bytes.
void PrintTo(const ModelRow& row, std::ostream* out) { *out << row.model; }

// Fixture files live under KORVANIX_FIXTURES_DIR/gltf, a path fixed when the test is compiled.
std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KORVANIX_FIXTURES_DIR) / "gltf" / name;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector rather than an
// exception, so the failure shows up later in loading.
std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Takes the first three entries of a JSON array as doubles; at() throws on a shorter array, and
// any extra entries are ignored.
render::Vec3 vec3(const Json& j) { return render::Vec3(j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()); }

// Maps the tone-mapping names stored in the view file onto the renderer's enum; the map is built
// once, and at() throws std::out_of_range on an unknown name, which fails the test.
render::ToneMapping toneMapping(const std::string& name) {
    static const std::map<std::string, render::ToneMapping> names = {
        {"NoToneMapping", render::ToneMapping::None},        {"LinearToneMapping", render::ToneMapping::Linear},
        {"ReinhardToneMapping", render::ToneMapping::Reinhard}, {"CineonToneMapping", render::ToneMapping::Cineon},
        {"ACESFilmicToneMapping", render::ToneMapping::ACESFilmic}, {"AgXToneMapping", render::ToneMapping::AgX},
        {"NeutralToneMapping", render::ToneMapping::Neutral}};
    return names.at(name);
}

// An empty fixture is enough; it exists only so TEST_P can draw its parameter from ModelRow.
class GltfParityTest : public ::testing::TestWithParam<ModelRow> {};

TEST_P(GltfParityTest, MatchesThree) {
    const ModelRow row = GetParam();
    const std::string model = row.model;
    std::ifstream viewFile(fixture(model + ".three.json"));
    // A missing view file stops the test here, with the model named, before the JSON parse could
    // throw on an empty stream.
    ASSERT_TRUE(viewFile) << model;
    const Json view = Json::parse(viewFile);
    const RgbaImage reference = readPng(fixture(model + ".three.png").string());
    const int width = view.at("canvas").at("width").get<int>();
    const int height = view.at("canvas").at("height").get<int>();
    // The reference must have the canvas size, because the native picture is drawn at that size
    // and compareImages throws ImageError on any size mismatch.
    ASSERT_EQ(reference.width, width);
    ASSERT_EQ(reference.height, height);

    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{width, height, false});
    } catch (const HeadlessSurfaceError& e) {
        // Machines without an off-screen GL context skip the test rather than fail it.
        GTEST_SKIP() << "no off-screen GL context: " << e.what();
    }
    render::GlRenderer renderer(*surface);
    const Json& settings = view.at("renderer");
    renderer.toneMapping = toneMapping(settings.at("toneMapping").get<std::string>());
    renderer.outputColorSpace = settings.at("outputColorSpace").get<std::string>();

    auto scene = std::make_shared<render::Scene>();
    // "#808080 (sRGB)": the hex part is an sRGB colour.
    scene->background = linearFromHex(settings.at("background").get<std::string>().substr(0, 7));
    const Json& environment = view.at("environment");
    std::shared_ptr<render::RenderTarget> pmremTarget;
    // A null environment leaves the scene without an environment texture and without PMREM work.
    if (!environment.is_null()) {
        render::PmremGenerator pmrem(renderer);
        auto room = render::RoomEnvironment::create();
        // pmremTarget is declared outside the branch so that the render target behind
        // scene->environment is still held when the scene is drawn; only the generator and the
        // room are local.
        pmremTarget = pmrem.fromScene(*room, environment.at("sigma").get<double>(), environment.at("near").get<double>(),
                                      environment.at("far").get<double>());
        scene->environment = pmremTarget->texture();
        scene->environmentIntensity = environment.at("environmentIntensity").get<double>();
    }
    const Json& lightView = view.at("light");
    // Unlike the background, the light colour is passed whole, so the file must hold a bare
    // "#rrggbb" here.
    auto light = std::make_shared<render::DirectionalLight>(linearFromHex(lightView.at("color").get<std::string>()),
                                                            lightView.at("intensity").get<double>());
    light->setPosition(vec3(lightView.at("position")));
    // The light aims at this node, which is also added to the scene next to the light.
    auto target = std::make_shared<render::Node>();
    target->setPosition(vec3(lightView.at("target")));
    light->setTarget(target);
    scene->add(light);
    scene->add(target);

    // Loader problems are collected in gltf.errors rather than thrown; EXPECT lets the render and
    // the written pictures still happen when there are errors.
    models::gltf::GltfModel gltf = models::gltf::loadGltf(Blob::fromBytes(readBytes(fixture(model + ".glb"))));
    EXPECT_TRUE(gltf.errors.empty());
    scene->add(gltf.scene);
    // Posed rows: the recorded clip played to the recorded time.
    std::unique_ptr<render::AnimationMixer> mixer;
    if (row.posed) {
        const Json& animation = view.at("animation");
        // This check guards the unchecked vector index on the next lines, so a bad clipIndex fails
        // cleanly instead of reading out of bounds.
        ASSERT_LT(animation.at("clipIndex").get<size_t>(), gltf.animations.size()) << model;
        mixer = std::make_unique<render::AnimationMixer>(gltf.scene);
        mixer->clipAction(gltf.animations[animation.at("clipIndex").get<size_t>()])->play();
        // The freshly played action starts at time zero, so one update by the recorded time leaves
        // the pose at that time.
        mixer->update(animation.at("time").get<double>());
    }

    const Json& cameraView = view.at("camera");
    // The aspect is taken from the file, not worked out from the canvas size, so it matches what
    // was recorded.
    auto camera = std::make_shared<render::PerspectiveCamera>(
        cameraView.at("fovYDeg").get<double>(), cameraView.at("aspect").get<double>(),
        cameraView.at("near").get<double>(), cameraView.at("far").get<double>());
    camera->setPosition(vec3(cameraView.at("position")));
    camera->setUp(vec3(cameraView.at("up")));
    camera->lookAt(vec3(cameraView.at("target")));
    // The projection is rebuilt after fov, aspect, near and far are set, so the draw uses those
    // values.
    camera->updateProjectionMatrix();

    surface->beginFrame();
    renderer.render(*scene, *camera);
    // Any GL error raised while drawing fails the test before the picture is read back.
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const RgbaImage picture = surface->readPixels();
    // The native picture is passed first and the reference second, in the same order as the other
    // compareImages calls.
    const ImageComparison comparison = compareImages(picture, reference);
    const std::filesystem::path out = std::filesystem::path(KORVANIX_BIN_DIR) / "parity";
    // The output directory may not exist yet on a first run.
    std::filesystem::create_directories(out);
    writePng((out / ("gltf-" + model + ".png")).string(), picture);
    writePng((out / ("gltf-" + model + "-diff.png")).string(), comparison.difference);
    RecordProperty("psnr_db", std::to_string(comparison.psnr));
    // EXPECT rather than ASSERT, so the PSNR line below is printed even for a model that fails.
    EXPECT_GE(comparison.psnr, kMinimumPsnr) << model << ": " << comparison.differingPixels
                                             << " pixels differ, by up to " << comparison.maxDifference;
    std::printf("[ PSNR     ] gltf %s: %.2f dB\n", model.c_str(), comparison.psnr);
}

// The name generator turns each row into a test name such as
// Fixtures/GltfParityTest.MatchesThree/Box; this needs every model name to be made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Fixtures, GltfParityTest,
                         ::testing::Values(ModelRow{"Box", false}, ModelRow{"BoxTextured", false},
                                           ModelRow{"Triangle", false}, ModelRow{"SimpleSparseAccessor", false},
                                           ModelRow{"BoxAnimated", true}, ModelRow{"RiggedSimple", true},
                                           ModelRow{"SimpleMorph", true}),
                         [](const auto& info) { return std::string(info.param.model); });

} // namespace
} // namespace korvanix::parity
