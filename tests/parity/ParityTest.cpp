// Native renders of the parity scenes against three.js r182's committed references (tests/parity/README.md):
// each description is built with the native renderer on a HeadlessSurface of its size, drawn once, read back and
// compared; the PSNR is recorded (psnr_db) and must reach kMinimumPsnr. The native pictures and difference images
// land in <build>/bin/parity/.

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlRenderer.h"
#include "tests/parity/support/ParityFiles.h"
#include "tests/parity/support/SceneBuilder.h"
#include "tests/parity/support/SceneDescription.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <epoxy/gl.h>
#include <fstream>
#include <set>
#include <string>

namespace korvanix::parity {
namespace {

const ParityFiles& files() {
    static const ParityFiles instance(KORVANIX_SOURCE_DIR, std::filesystem::path(KORVANIX_BIN_DIR) / "parity");
    return instance;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

class ParityTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ParityTest, MatchesThree) {
    const std::string& name = GetParam();
    const SceneDescription scene = loadSceneDescription(files().sceneFile(name));
    const RgbaImage reference = readPng(files().referencePicture(name).string());
    ASSERT_EQ(reference.width, scene.width);
    ASSERT_EQ(reference.height, scene.height);

    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{scene.width, scene.height, false});
    } catch (const HeadlessSurfaceError& e) {
        GTEST_SKIP() << "no off-screen GL context: " << e.what();
    }
    render::GlRenderer renderer(*surface);
    const BuiltScene built = buildScene(scene, renderer);
    surface->beginFrame();
    renderer.render(*built.scene, *built.camera);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const RgbaImage picture = surface->readPixels();

    const ParityResult result = files().compare(name, picture);
    RecordProperty("psnr_db", std::to_string(result.comparison.psnr));
    EXPECT_GE(result.comparison.psnr, kMinimumPsnr)
        << name << " (" << joined(requiredFeatures(scene)) << "): " << result.comparison.differingPixels
        << " pixels differ, by up to " << result.comparison.maxDifference << "; see " << result.nativePicture << " and "
        << result.differencePicture;
    std::printf("[ PSNR     ] %s: %.2f dB\n", name.c_str(), result.comparison.psnr);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ParityTest, ::testing::ValuesIn(files().sceneNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Every description has a reference picture and a three.js frame time, and nothing is left over from a removed
// scene; make-references.mjs has to be rerun when a description is added, renamed or removed.
TEST(ParityReferences, CoverEveryScene) {
    const auto names = files().sceneNames();
    ASSERT_FALSE(names.empty());
    std::ifstream in(files().frameTimesFile());
    ASSERT_TRUE(in) << files().frameTimesFile();
    const auto times = nlohmann::json::parse(in);
    std::set<std::string> timed;
    for (const auto& [scene, entry] : times.at("scenes").items()) {
        timed.insert(scene);
        EXPECT_GT(entry.at("medianMs").get<double>(), 0) << scene;
    }
    EXPECT_EQ(timed, std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(times.at("three").get<std::string>(), "0.182.0");

    std::set<std::string> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(files().referencePicture("x").parent_path())) {
        if (entry.path().extension() == ".png") pictures.insert(entry.path().stem().string());
    }
    EXPECT_EQ(pictures, std::set<std::string>(names.begin(), names.end()));
}

} // namespace
} // namespace korvanix::parity
