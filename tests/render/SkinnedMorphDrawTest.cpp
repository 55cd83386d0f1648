// Skinned and morphed meshes drawn off-screen through three's skinning and morph target programs: a quad bound to
// two bones follows them (through the bone texture), and morph targets move positions and blend colours by
// their influences (through the morph target texture).

#include "engine/render/animation/AnimationMixer.h"
#include "engine/render/scene/Bone.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Raycaster.h"
#include "engine/render/scene/SkinnedMesh.h"

#include "OffscreenRenderTest.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba pixelAt(const RgbaImage& image, double x, double y) {
    // Scene coordinates of the fixture's camera (-1 .. 1 both ways, +y up) to the image's top-first rows.
    const int px = std::clamp(int((x + 1) / 2 * image.width), 0, image.width - 1);
    const int py = std::clamp(int((1 - (y + 1) / 2) * image.height), 0, image.height - 1);
    const size_t i = (size_t(py) * size_t(image.width) + size_t(px)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

bool isRed(const Rgba& p) {
    return p.r > 200 && p.g < 30 && p.b < 30;
}

bool isBlack(const Rgba& p) {
    return p.r < 30 && p.g < 30 && p.b < 30;
}

// A quad from (-0.5, -0.5) to (0.5, 0.5) in z = 0, two triangles, indexed.
std::shared_ptr<BufferGeometry> quad() {
    auto geometry = std::make_shared<BufferGeometry>();
    geometry->setAttribute("position", {{-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0}, 3, false});
    geometry->setIndex({0, 1, 2, 0, 2, 3});
    return geometry;
}

std::shared_ptr<MeshBasicMaterial> redMaterial() {
    auto material = std::make_shared<MeshBasicMaterial>();
    material->color = Vec3(1, 0, 0);
    return material;
}

using SkinnedMorphDrawTest = testing::OffscreenRenderTest;

TEST_F(SkinnedMorphDrawTest, SkinnedQuadFollowsItsBones) {
    // The left edge hangs on the root bone, the right edge on its child; weights are given unnormalised.
    auto geometry = quad();
    geometry->setAttribute("skinIndex", {{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 4, false});
    geometry->setAttribute("skinWeight", {{2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}, 4, false});
    auto mesh = std::make_shared<SkinnedMesh>(geometry, redMaterial());
    mesh->normalizeSkinWeights();
    EXPECT_EQ(geometry->attribute("skinWeight")->array[0], 1.0f);
    auto root = std::make_shared<Bone>();
    auto tip = std::make_shared<Bone>();
    root->setName("root");
    tip->setName("tip");
    tip->setPosition(Vec3(0.5, 0, 0));
    root->add(tip);
    mesh->add(root);
    mesh->bind(std::make_shared<Skeleton>(std::vector<std::shared_ptr<Node>>{root, tip}));
    mScene->add(mesh);

    RgbaImage image = draw();
    EXPECT_TRUE(isRed(pixelAt(image, 0, 0)));
    EXPECT_TRUE(isBlack(pixelAt(image, 0.75, 0)));

    // The tip bone moves right by 0.4 (through an animation clip): the right edge follows, the left stays.
    auto clip = std::make_shared<AnimationClip>(
        "stretch", -1,
        std::vector{std::make_shared<KeyframeTrack>(TrackValueType::Vector, "tip.position", std::vector<float>{0, 1},
                                                    std::vector<float>{0.5f, 0, 0, 0.9f, 0, 0})});
    AnimationMixer mixer(mesh);
    AnimationAction* stretch = mixer.clipAction(clip);
    stretch->setLoop(LoopMode::Once, 1);
    stretch->clampWhenFinished = true; // hold the last frame
    stretch->play();
    mixer.update(1);
    image = draw();
    EXPECT_TRUE(isRed(pixelAt(image, 0.75, 0)));
    EXPECT_TRUE(isBlack(pixelAt(image, 0.95, 0)));
    EXPECT_TRUE(isRed(pixelAt(image, -0.45, 0)));
    EXPECT_TRUE(isBlack(pixelAt(image, -0.6, 0)));
    // Picking meets the skin where it is drawn (the posed bounds are refreshed first: they are kept from the
    // first frame, as in three).
    mesh->computeBoundingSphere();
    EXPECT_EQ(Raycaster(Vec3(0.75, 0, 5), Vec3(0, 0, -1)).intersectObject(*mesh).size(), 1u);
    EXPECT_TRUE(Raycaster(Vec3(0.95, 0, 5), Vec3(0, 0, -1)).intersectObject(*mesh).empty());

    // Attached bind mode: moving the mesh together with its bones moves the whole skin.
    mesh->setPosition(Vec3(0, 0.4, 0));
    image = draw();
    EXPECT_TRUE(isRed(pixelAt(image, 0, 0.8)));
    EXPECT_TRUE(isBlack(pixelAt(image, 0, -0.3)));
    // The skinned bounds follow the pose they were computed from (the first culled frame).
    ASSERT_TRUE(mesh->boundingSphere());
    mesh->computeBoundingBox();
    EXPECT_NEAR(mesh->boundingBox()->max.x, 0.9, 1e-6);
}

TEST_F(SkinnedMorphDrawTest, MorphTargetsMovePositionsAndBlendColours) {
    auto geometry = quad();
    // Absolute targets: the whole quad 0.5 to the right; and the same as an offset (relative).
    std::vector<float> moved = geometry->attribute("position")->array;
    for (size_t i = 0; i < moved.size(); i += 3) moved[i] += 0.5f;
    geometry->setMorphAttribute("position", {{moved, 3, false}, {moved, 3, false}});
    const std::vector<float> red = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    const std::vector<float> green = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    geometry->setAttribute("color", {red, 3, false});
    geometry->setMorphAttribute("color", {{green, 3, false}, {red, 3, false}});
    geometry->morphTargetNames = {"moved", "same"};
    auto material = std::make_shared<MeshBasicMaterial>();
    material->vertexColors = true;
    auto mesh = std::make_shared<Mesh>(geometry, material);
    ASSERT_EQ(mesh->morphTargetInfluences.size(), 2u);
    EXPECT_EQ(mesh->morphTargetDictionary.at("moved"), 0);
    mScene->add(mesh);

    RgbaImage image = draw();
    EXPECT_TRUE(isRed(pixelAt(image, -0.25, 0)));
    EXPECT_TRUE(isBlack(pixelAt(image, 0.75, 0)));

    mesh->morphTargetInfluences[0] = 1; // fully the first target: moved right, green
    image = draw();
    EXPECT_TRUE(isBlack(pixelAt(image, -0.25, 0)));
    const Rgba moved0 = pixelAt(image, 0.75, 0);
    EXPECT_LT(moved0.r, 30);
    EXPECT_GT(moved0.g, 200);

    mesh->morphTargetInfluences[0] = 0.5; // halfway, half red and half green (linear 0.5 each, sRGB-encoded)
    image = draw();
    const Rgba half = pixelAt(image, 0.35, 0);
    EXPECT_NEAR(half.r, 188, 3);
    EXPECT_NEAR(half.g, 188, 3);

    // Relative targets hold offsets: an influence of 1 adds the whole target to the base.
    geometry->setMorphTargetsRelative(true);
    std::vector<float> offsets(12, 0.0f);
    for (size_t i = 0; i < offsets.size(); i += 3) offsets[i] = 0.5f;
    geometry->setMorphAttribute("position", {{offsets, 3, false}, {std::vector<float>(12, 0.0f), 3, false}});
    geometry->setMorphAttribute("color", {{std::vector<float>(12, 0.0f), 3, false}, {std::vector<float>(12, 0.0f), 3, false}});
    mesh->morphTargetInfluences = {1, 0};
    image = draw();
    EXPECT_TRUE(isBlack(pixelAt(image, -0.25, 0)));
    EXPECT_TRUE(isRed(pixelAt(image, 0.75, 0)));
    // The bounds widen by the targets, so the moved quad is not culled.
    EXPECT_NEAR(geometry->boundingBox().max.x, 1.0, 1e-6);
}

} // namespace
} // namespace korvanix::render
