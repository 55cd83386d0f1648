// Per-frame engine cost of skinned, animated instances: for each instance its mixer advances one 60 Hz frame
// (two clips blended by weight, a position, rotation and scale track per bone), then the world matrices of the
// instances are brought up to date and every skeleton computes its skinning matrices into its bone texture -
// the work the engine does before a frame is drawn. Drawing is not included.
#include "engine/render/animation/AnimationMixer.h"
#include "engine/render/scene/Bone.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/SkinnedMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace korvanix::render;

namespace {

constexpr int kKeys = 30;

// A clip moving every bone of a `bones`-long chain named "bone<i>": sway (position), twist (rotation) and pulse
// (scale), with `phase` making the two clips differ.
std::shared_ptr<AnimationClip> rigClip(const std::string& name, int bones, double phase) {
    std::vector<std::shared_ptr<KeyframeTrack>> tracks;
    std::vector<float> times;
    for (int k = 0; k < kKeys; ++k) times.push_back(float(k) / float(kKeys - 1) * 2.0f);
    for (int b = 0; b < bones; ++b) {
        std::vector<float> positions, rotations, scales;
        for (int k = 0; k < kKeys; ++k) {
            const double a = phase + k * 0.2 + b * 0.1;
            positions.insert(positions.end(), {float(0.1 * std::sin(a)), 0.5f, 0.0f});
            const double half = 0.2 * std::sin(a) / 2;
            rotations.insert(rotations.end(), {0.0f, 0.0f, float(std::sin(half)), float(std::cos(half))});
            const float s = float(1 + 0.05 * std::cos(a));
            scales.insert(scales.end(), {s, s, s});
        }
        const std::string bone = "bone" + std::to_string(b);
        tracks.push_back(std::make_shared<KeyframeTrack>(TrackValueType::Vector, bone + ".position", times, positions));
        tracks.push_back(std::make_shared<KeyframeTrack>(TrackValueType::Quaternion, bone + ".quaternion", times, rotations));
        tracks.push_back(std::make_shared<KeyframeTrack>(TrackValueType::Vector, bone + ".scale", times, scales));
    }
    return std::make_shared<AnimationClip>(name, -1, std::move(tracks));
}

struct Instance {
    std::shared_ptr<Group> root;
    std::shared_ptr<SkinnedMesh> mesh;
    std::unique_ptr<AnimationMixer> mixer;
};

} // namespace

static void BM_SkinnedInstancesFrame(benchmark::State& state) {
    const int instances = int(state.range(0));
    const int bones = int(state.range(1));
    const auto walk = rigClip("walk", bones, 0);
    const auto idle = rigClip("idle", bones, 1.5);
    auto geometry = std::make_shared<BufferGeometry>();
    geometry->setAttribute("position", {std::vector<float>(size_t(bones) * 3, 0.0f), 3, false});
    auto material = std::make_shared<MeshStandardMaterial>();
    auto scene = std::make_shared<Group>();

    std::vector<Instance> all;
    for (int i = 0; i < instances; ++i) {
        Instance instance;
        instance.root = std::make_shared<Group>();
        instance.root->setPosition(Vec3(i % 10, 0, i / 10));
        instance.mesh = std::make_shared<SkinnedMesh>(geometry, material);
        instance.root->add(instance.mesh);
        std::vector<std::shared_ptr<Node>> chain;
        std::shared_ptr<Node> parent = instance.root;
        for (int b = 0; b < bones; ++b) {
            auto bone = std::make_shared<Bone>();
            bone->setName("bone" + std::to_string(b));
            bone->setPosition(Vec3(0, 0.5, 0));
            parent->add(bone);
            chain.push_back(bone);
            parent = bone;
        }
        scene->add(instance.root);
        instance.mesh->bind(std::make_shared<Skeleton>(chain));
        instance.mesh->skeleton()->computeBoneTexture();
        instance.mixer = std::make_unique<AnimationMixer>(instance.root);
        AnimationAction* a = instance.mixer->clipAction(walk);
        AnimationAction* b = instance.mixer->clipAction(idle);
        a->setEffectiveWeight(0.7).play();
        b->setEffectiveWeight(0.3).play();
        instance.mixer->update(0.01 * i); // out of step with each other
        all.push_back(std::move(instance));
    }
    for (auto _ : state) {
        for (Instance& instance : all) instance.mixer->update(1.0 / 60);
        scene->updateMatrixWorld();
        for (Instance& instance : all) instance.mesh->skeleton()->update();
        benchmark::DoNotOptimize(all.front().mesh->skeleton()->boneMatrices().data());
    }
    state.counters["tracks"] = double(instances) * bones * 3 * 2;
}
BENCHMARK(BM_SkinnedInstancesFrame)->Args({100, 24})->Args({100, 64})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
