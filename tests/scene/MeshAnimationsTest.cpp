// The animation controls of mesh objects on a hand-built model and a virtual wall clock: every clip plays silent
// and frozen until a script changes it, the Animations field mirrors every change, blends run on wall-clock time,
// and the bad inputs warn and change nothing.

#include "engine/scene/MeshAnimations.h"

#include "engine/render/scene/Node.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvanix {
namespace {

using render::AnimationClip;
using render::KeyframeTrack;
using render::TrackValueType;
using render::Vec3;

std::shared_ptr<AnimationClip> slide(const std::string& name, double seconds, Vec3 to) {
    auto track = std::make_shared<KeyframeTrack>(
        TrackValueType::Vector, "part.position", std::vector<float>{0, float(seconds)},
        std::vector<float>{0, 0, 0, float(to.x), float(to.y), float(to.z)});
    return std::make_shared<AnimationClip>(name, -1, std::vector{track});
}

class MeshAnimationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_shared<render::Group>();
        part = std::make_shared<render::Node>();
        part->setName("part");
        part->setPosition(Vec3(5, 5, 5)); // the bind pose
        root->add(part);
        animations.writeField = [this](const Value& value) {
            field = value;
            ++writes;
        };
        animations.setUp(root, {slide("Idle", 1, Vec3(1, 0, 0)), slide("Walk", 2, Vec3(0, 2, 0))}, Value::array());
    }

    Value record(const std::string& name) const {
        for (const Value& r : field.asArray())
            if (r.get("name").stringOr("") == name) return r;
        return Value();
    }

    VirtualClock clock;
    MeshAnimations animations{clock};
    std::shared_ptr<render::Group> root;
    std::shared_ptr<render::Node> part;
    Value field;
    int writes = 0;
};

TEST_F(MeshAnimationsTest, ClipsStartSilentAndFrozenAndTheFieldMirrorsThem) {
    ASSERT_TRUE(animations.isAnimated());
    const Value expected = Value::parseJson(
        R"([{"name":"Idle","weight":0,"timeScale":0,"clampWhenFinished":false},
            {"name":"Walk","weight":0,"timeScale":0,"clampWhenFinished":false}])");
    EXPECT_EQ(field, expected);
    animations.animate(0.5);
    EXPECT_EQ(part->position(), Vec3(5, 5, 5));
    // A model without clips has no mixer and an empty field.
    MeshAnimations none(clock);
    Value noneField = Value::array({Value(1)});
    none.writeField = [&](const Value& v) { noneField = v; };
    none.setUp(root, {}, Value::array());
    EXPECT_FALSE(none.isAnimated());
    EXPECT_EQ(noneField, Value::array());
}

TEST_F(MeshAnimationsTest, PlayAndStopSetWeightAndTimeScale) {
    animations.playAnimation("Idle");
    EXPECT_EQ(record("Idle").get("weight"), Value(1));
    EXPECT_EQ(record("Idle").get("timeScale"), Value(1));
    animations.animate(0.25);
    EXPECT_NEAR(part->position().x, 0.25, 1e-6);
    animations.stopAnimation("Idle");
    EXPECT_EQ(record("Idle").get("weight"), Value(0));
    EXPECT_EQ(record("Idle").get("timeScale"), Value(0));
    animations.animate(0.25);
    EXPECT_EQ(part->position(), Vec3(5, 5, 5)); // no weight left: the bind pose
    EXPECT_EQ(animations.getAnimationDuration("Walk"), 2.0);
    EXPECT_EQ(animations.getAnimationWeight("Nope"), std::nullopt);
}

TEST_F(MeshAnimationsTest, WeightBlendsRunOnTheWallClockAndReplaceEachOther) {
    animations.setAnimationWeight("Idle", Value(1), Value(2));
    ASSERT_EQ(animations.activeTweens().size(), 1u);
    clock.advance(1000);
    animations.animate(0.016);
    EXPECT_NEAR(*animations.getAnimationWeight("Idle"), 0.5, 1e-9);
    EXPECT_NEAR(record("Idle").get("weight").asNumber(), 0.5, 1e-9);
    // A second blend of the same clip's weight replaces the first, starting from the current weight.
    animations.setAnimationWeight("Idle", Value(0), Value(1));
    ASSERT_EQ(animations.activeTweens().size(), 1u);
    EXPECT_EQ(animations.activeTweens().begin()->second.startValue, 0.5);
    EXPECT_EQ(animations.activeTweens().begin()->second.endMs, 2000);
    // Blends move only when animation runs; the value then is the one of the wall clock.
    clock.advance(1500);
    animations.animate(0.016);
    EXPECT_EQ(*animations.getAnimationWeight("Idle"), 0);
    EXPECT_TRUE(animations.activeTweens().empty());
    // A start value is taken first; a zero duration sets at once.
    animations.setAnimationWeight("Walk", Value(0.75), Value(0), Value(0.1));
    EXPECT_EQ(*animations.getAnimationWeight("Walk"), 0.75);
}

TEST_F(MeshAnimationsTest, ReversingAFinishedClampedClipPlaysItBackwards) {
    animations.clampAnimation("Idle");
    EXPECT_EQ(record("Idle").get("clampWhenFinished"), Value(true));
    animations.playAnimation("Idle");
    animations.animate(1.5); // runs out and holds the last frame
    render::AnimationAction& idle = *animations.getAnimations()[0];
    EXPECT_TRUE(idle.paused);
    EXPECT_NEAR(part->position().x, 1, 1e-6);
    animations.setAnimationTimeScale("Idle", Value(-1));
    EXPECT_FALSE(idle.paused);
    animations.animate(0.25);
    EXPECT_NEAR(part->position().x, 0.75, 1e-6);
    // A time-scale blend that crosses zero un-pauses as well.
    animations.animate(1);
    EXPECT_TRUE(idle.paused);
    animations.setAnimationTimeScale("Idle", Value(1), Value(1));
    clock.advance(750); // -1 -> 0.5
    animations.animate(0.1);
    EXPECT_FALSE(idle.paused);
}

TEST_F(MeshAnimationsTest, BadInputsWarnAndChangeNothing) {
    const Value before = field;
    const int writesBefore = writes;
    animations.setAnimationTime("Idle", Value(1.5));
    animations.setAnimationTime("Idle", Value("half"));
    animations.setAnimationWeight("Idle", Value("loud"));
    animations.setAnimationTimeScale("Idle", Value());
    animations.playAnimation("Nope");
    animations.clampAnimation("Nope");
    animations.setAnimationWeight("Nope", Value(1), Value(1));
    EXPECT_EQ(field, before);
    EXPECT_EQ(writes, writesBefore);
    EXPECT_TRUE(animations.activeTweens().empty());
}

TEST_F(MeshAnimationsTest, SetTimeApplyFieldAndStop) {
    animations.playAnimation("Walk");
    animations.setAnimationTime("Walk", Value(0.5));
    EXPECT_NEAR(part->position().y, 1, 1e-6); // the pose follows at once
    animations.animate(0.5);
    EXPECT_NEAR(part->position().y, 1.5, 1e-6);
    // The field's records set weight, time scale and clamping; unknown names are ignored.
    animations.applyField(Value::parseJson(
        R"([{"name":"Walk","weight":0.5,"timeScale":2,"clampWhenFinished":true},{"name":"Ghost","weight":1}])"));
    const render::AnimationAction& walk = *animations.getAnimations()[1];
    EXPECT_EQ(walk.weight, 0.5);
    EXPECT_EQ(walk.timeScale, 2);
    EXPECT_EQ(walk.loop, render::LoopMode::Once);
    EXPECT_EQ(walk.repetitions, 1);
    // Stopping the player rewinds every clip to its first frame.
    animations.stop();
    for (const render::AnimationAction* action : animations.getAnimations()) EXPECT_EQ(action->time, 0);
    animations.applyField(Value::parseJson(R"([{"name":"Walk","weight":1,"timeScale":0,"clampWhenFinished":false}])"));
    EXPECT_EQ(walk.loop, render::LoopMode::Repeat);
    EXPECT_EQ(walk.repetitions, std::numeric_limits<double>::infinity());
    EXPECT_NEAR(part->position().y, 0, 1e-6);
}

} // namespace
} // namespace korvanix
