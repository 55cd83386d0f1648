// Native renders of the parity scenes against three.js r182's committed references (tests/parity/README.md).
//
// The renderer cannot draw a scene yet, so each scene is checked as far as it can be - its description loads and
// its reference picture exists with the description's size - and then skipped with the features the renderer
// lacks. When the renderer can draw a SceneDescription, the skip gives way to: a HeadlessSurface of the scene's
// size, one frame drawn, readPixels(), files().compare(name, picture), RecordProperty("psnr_db", ...) and
// EXPECT_GE(psnr, kMinimumPsnr); the pictures land in <build>/bin/parity/.

#include "tests/parity/support/ParityFiles.h"
#include "tests/parity/support/SceneDescription.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    GTEST_SKIP() << "renderer cannot draw " << joined(requiredFeatures(scene)) << " yet";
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
