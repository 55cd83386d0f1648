// Skins, morph targets and animations of the shared fixtures against three.js r182's reading of them: the clips
// (count, names, durations, tracks) each .three.json records, and the model's bounds after posing it at the
// recorded clip time, which three measured vertex by vertex with skinning and morph targets applied.

#include "engine/models/gltf/GltfLoader.h"
#include "engine/render/animation/AnimationMixer.h"
#include "engine/render/animation/PropertyBinding.h"
#include "engine/render/scene/SkinnedMesh.h"
#include "tests/models/GltfTestFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace korvanix::models::gltf {
namespace {

using testing::blobOf;
using testing::readFixture;

std::string interpolationName(render::Interpolation interpolation) {
    switch (interpolation) {
    case render::Interpolation::Discrete: return "STEP";
    case render::Interpolation::GltfCubicSpline: return "CUBICSPLINE";
    default: return "LINEAR";
    }
}

class GltfAnimationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GltfAnimationTest, ClipsAndPosedBoundsMatchThreeJs) {
    const std::string model = GetParam();
    const std::vector<uint8_t> json = readFixture(model + ".three.json");
    ASSERT_FALSE(json.empty());
    const Value reference = Value::parseJson(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
    GltfModel loaded = loadGltf(blobOf(readFixture(model + ".glb")));
    EXPECT_TRUE(loaded.errors.empty());

    // Meshes: skinned or not, morph target counts.
    std::vector<render::Mesh*> meshes;
    loaded.scene->traverse([&](render::Node& node) {
        if (node.isMesh()) meshes.push_back(static_cast<render::Mesh*>(&node));
    });
    const Value& wantMeshes = reference.get("meshes");
    ASSERT_EQ(meshes.size(), wantMeshes.size());
    for (size_t i = 0; i < meshes.size(); ++i) {
        EXPECT_EQ(meshes[i]->isSkinnedMesh() ? "SkinnedMesh" : "Mesh", wantMeshes.at(i).get("type").asString());
        EXPECT_EQ(double(meshes[i]->morphTargetInfluences.size()), wantMeshes.at(i).get("morphTargets").asNumber());
        if (meshes[i]->isSkinnedMesh()) {
            const auto& skinned = static_cast<render::SkinnedMesh&>(*meshes[i]);
            ASSERT_TRUE(skinned.skeleton());
            for (const auto& bone : skinned.skeleton()->bones()) EXPECT_TRUE(bone->isBone());
        }
    }

    // Clips: count, the posed clip's name, duration and tracks ("<target>.<property> <interpolation> <n> keys";
    // an unnamed target is named by its uuid, which must be a node of the model).
    const Value& animation = reference.get("animation");
    ASSERT_EQ(double(loaded.animations.size()), animation.get("clipCount").asNumber());
    const auto clip = loaded.animations.at(size_t(animation.get("clipIndex").asNumber()));
    EXPECT_EQ(clip->name(), animation.get("clipName").asString());
    EXPECT_NEAR(clip->duration(), animation.get("duration").asNumber(), 1e-6);
    ASSERT_EQ(clip->tracks().size(), animation.get("tracks").size());
    for (size_t i = 0; i < clip->tracks().size(); ++i) {
        const render::KeyframeTrack& track = *clip->tracks()[i];
        std::string want = animation.get("tracks").at(i).asString();
        const auto parsed = render::PropertyBinding::parseTrackName(track.name());
        ASSERT_TRUE(parsed);
        render::Node* target = render::PropertyBinding::findNode(*loaded.scene, parsed->nodeName);
        ASSERT_NE(target, nullptr) << track.name();
        if (target->name().empty()) {
            // three's uuids are random: compare the rest.
            want = want.substr(want.find('.'));
            const std::string got = track.name().substr(track.name().find('.'));
            EXPECT_EQ(fmt::format("{} {} {} keys", got, interpolationName(track.interpolation()), track.times().size()), want);
        } else {
            EXPECT_EQ(fmt::format("{} {} {} keys", track.name(), interpolationName(track.interpolation()),
                                  track.times().size()),
                      want);
        }
    }

    // Posed at the recorded time, the vertices span the box three measured.
    render::AnimationMixer mixer(loaded.scene);
    mixer.clipAction(clip)->play();
    mixer.update(animation.get("time").asNumber());
    loaded.scene->updateMatrixWorld(true);
    render::Box3 box;
    for (render::Mesh* mesh : meshes) {
        const size_t count = mesh->geometry()->attribute("position")->count();
        for (size_t v = 0; v < count; ++v)
            box.expandByPoint(render::applyMatrix4(mesh->getVertexPosition(v), mesh->matrixWorld()));
    }
    const Value& bounds = reference.get("bounds");
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(box.min[k], bounds.get("boxMin").at(size_t(k)).asNumber(), 1e-4) << "min " << k;
        EXPECT_NEAR(box.max[k], bounds.get("boxMax").at(size_t(k)).asNumber(), 1e-4) << "max " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GltfAnimationTest, ::testing::Values("BoxAnimated", "RiggedSimple", "SimpleMorph"));

} // namespace
} // namespace korvanix::models::gltf
