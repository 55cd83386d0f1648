// The animation system against three.js r182's own: animation_reference.mjs samples three's interpolants and
// plays scripted scenarios (loops, clamping, ping-pong, weights, fades, warps, additive clips, morph targets,
// bones) through three's AnimationMixer, recording every node value, action state and event after each update.
// These tests replay the same scripts here and compare; the glTF cubic spline, which three keeps in its loader,
// is checked against the Hermite formula.

#include "engine/core/Exceptions.h"
#include "engine/render/animation/AnimationMixer.h"
#include "engine/render/animation/KeyframeTrack.h"
#include "engine/render/animation/PropertyBinding.h"
#include "engine/render/scene/Bone.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/NodeClone.h"
#include "engine/render/scene/SkinnedMesh.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace korvanix::render {
namespace {

using Json = nlohmann::ordered_json;

// Maps the reference's type strings to track value types. Any other string throws, so a reference
// entry with an unknown type fails loudly instead of being read as some default.
TrackValueType trackType(const std::string& type) {
    if (type == "number") return TrackValueType::Number;
    if (type == "vector") return TrackValueType::Vector;
    if (type == "quaternion") return TrackValueType::Quaternion;
    if (type == "bool") return TrackValueType::Boolean;
    throw std::runtime_error("unknown track type " + type);
}

// Only "discrete" and "smooth" are matched. "linear" and any unrecognised name both come out as
// Linear.
Interpolation interpolation(const std::string& name) {
    if (name == "discrete") return Interpolation::Discrete;
    if (name == "smooth") return Interpolation::Smooth;
    return Interpolation::Linear;
}

// Booleans become 1 or 0, so boolean and numeric track values share one float vector. Every value
// is narrowed to float.
std::vector<float> numbers(const Json& values) {
    std::vector<float> out;
    for (const Json& v : values) out.push_back(v.is_boolean() ? (v.get<bool>() ? 1.0f : 0.0f) : v.get<float>());
    return out;
}

// Builds a track from a reference object's type, name, times, values and interpolation fields.
std::shared_ptr<KeyframeTrack> makeTrack(const Json& t) {
    return std::make_shared<KeyframeTrack>(trackType(t["type"]), t["name"].get<std::string>(), numbers(t["times"]),
                                           numbers(t["values"]), interpolation(t["interpolation"]));
}

// The size is asserted first so the loop never indexes past either side. ASSERT_EQ here returns
// only from this helper, not from the calling test. Expected booleans compare as 1 or 0, matching
// numbers().
void expectNear(const Json& expected, const double* actual, size_t n, double tolerance, const std::string& what) {
    ASSERT_EQ(expected.size(), n) << what;
    for (size_t i = 0; i < n; ++i) {
        const double e = expected[i].is_boolean() ? (expected[i].get<bool>() ? 1.0 : 0.0) : expected[i].get<double>();
        EXPECT_NEAR(actual[i], e, tolerance) << what << " [" << i << "]";
    }
}

TEST(AnimationInterpolants, SampleAsThreeDoes) {
    const Json reference = testing::loadReference("animation_reference.json");
    for (const Json& c : reference["interpolants"]) {
        // The track name plays no part here: only the interpolant built from the times and values
        // is sampled.
        const KeyframeTrack track(trackType(c["type"]), "x.position", numbers(c["times"]), numbers(c["values"]),
                                  interpolation(c["interpolation"]));
        const auto interpolant = track.createInterpolant();
        for (size_t i = 0; i < c["samples"].size(); ++i) {
            const double t = c["samples"][i];
            // The returned pointer reads sampleSize() values from the interpolant's buffer.
            const double* value = interpolant->evaluate(t);
            // three's own result buffer is single precision.
            expectNear(c["results"][i], value, track.sampleSize(), 2e-6,
                       c["name"].get<std::string>() + " at " + std::to_string(t));
        }
    }
}

TEST(AnimationInterpolants, GltfCubicSplineIsHermiteWithScaledTangents) {
    struct Case {
        const char* what;
        std::vector<float> times;
        std::vector<float> values; // per key: in-tangent, value, out-tangent
        double t;
        double expected;
    };
    // Worked values: with flat tangents, s = 0.25 gives -2s³ + 3s² = 0.15625. Tangents of 1 on
    // both sides make the curve linear. On a 2-long interval the 0.5 tangents scale to 1, so s =
    // 0.25 gives 0.25. Times outside the keys clamp to the end values 3 and 5. At t = 2 in [1,3],
    // s = 0.5 gives midway between 2 and 4.
    const Case cases[] = {
        {"flat tangents ease", {0, 1}, {0, 0, 0, 0, 1, 0}, 0.25, 0.15625},
        {"flat tangents midpoint", {0, 1}, {0, 0, 0, 0, 1, 0}, 0.5, 0.5},
        {"unit tangents are linear", {0, 1}, {0, 0, 1, 1, 1, 0}, 0.25, 0.25},
        {"tangents scale with the interval", {0, 2}, {0, 0, 0.5, 0.5, 1, 0}, 0.5, 0.25},
        {"before the first key", {1, 2}, {9, 3, 9, 9, 5, 9}, 0, 3},
        {"after the last key", {1, 2}, {9, 3, 9, 9, 5, 9}, 7, 5},
        {"second interval", {0, 1, 3}, {0, 0, 0, 0, 2, 0, 0, 4, 0}, 2, 3},
    };
    for (const Case& c : cases) {
        const KeyframeTrack track(TrackValueType::Number, "x.morphTargetInfluences", c.times, c.values,
                                  Interpolation::GltfCubicSpline);
        EXPECT_EQ(track.sampleSize(), 1u) << c.what;
        EXPECT_NEAR(track.createInterpolant()->evaluate(c.t)[0], c.expected, 1e-6) << c.what;
    }
    // Quaternions are normalised: halfway between identity and 90 degrees about z with flat tangents is the
    // 45 degree rotation.
    std::vector<float> values = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    // sqrt(0.5) is both sin and cos of 45 degrees, so (0, 0, s, s) is 90 degrees about z. Each key
    // holds 12 floats: in-tangent, value and out-tangent quaternions.
    const float s = float(std::sqrt(0.5));
    std::vector<float> second = {0, 0, 0, 0, 0, 0, s, s, 0, 0, 0, 0};
    values.insert(values.end(), second.begin(), second.end());
    const KeyframeTrack rotation(TrackValueType::Quaternion, "x.quaternion", {0, 1}, values,
                                 Interpolation::GltfCubicSpline);
    // The result lives in the interpolant's buffer: keep the interpolant while reading it.
    const auto interpolant = rotation.createInterpolant();
    const double* q = interpolant->evaluate(0.5);
    // The unnormalised midpoint (0, 0, s/2, (1+s)/2) has length about 0.924. Dividing by it gives
    // about 0.383, which is sin(π/8).
    EXPECT_NEAR(q[2], std::sin(M_PI / 8), 1e-6);
    EXPECT_NEAR(q[3], std::cos(M_PI / 8), 1e-6);
}

// Boolean tracks stay Discrete and quaternion tracks refuse Smooth, falling back to Linear. A
// track with no keys throws.
TEST(AnimationTracks, UnsupportedInterpolationKeepsTheDefault) {
    const KeyframeTrack flag = KeyframeTrack::booleans("x.visible", {0, 1}, {true, false});
    // The copy is mutable so the setter can run. The const original cannot be changed.
    KeyframeTrack copy = flag;
    copy.setInterpolation(Interpolation::Linear);
    EXPECT_EQ(copy.interpolation(), Interpolation::Discrete);
    const KeyframeTrack rotation(TrackValueType::Quaternion, "x.quaternion", {0}, {0, 0, 0, 1}, Interpolation::Smooth);
    EXPECT_EQ(rotation.interpolation(), Interpolation::Linear);
    EXPECT_THROW(KeyframeTrack(TrackValueType::Number, "x.y", {}, {}), InvalidArgumentException);
}

TEST(AnimationBinding, ParsesTrackNamesAsThreeDoes) {
    struct Case {
        const char* name;
        std::optional<std::string> node, object, objectIndex;
        std::string property;
        std::optional<std::string> propertyIndex;
    };
    // The node part may itself hold dots, since the last dot splits off the property. A prefix
    // ending in '/' or ':' is dropped. A bracket after the property gives propertyIndex, while one
    // after an object name gives objectIndex.
    const Case cases[] = {
        {"a.position", "a", {}, {}, "position", {}},
        {".position", {}, {}, {}, "position", {}},
        {"arm.l.quaternion", "arm.l", {}, {}, "quaternion", {}},
        {"face.morphTargetInfluences[smile]", "face", {}, {}, "morphTargetInfluences", "smile"},
        {"body.bones[hand].position", "body", "bones", "hand", "position", {}},
        {"dir/sub:rig.scale", "rig", {}, {}, "scale", {}},
        {"7C3A0DA4-5B9E-4D6A-9F0B-3A4C5D6E7F80.visible", "7C3A0DA4-5B9E-4D6A-9F0B-3A4C5D6E7F80", {}, {}, "visible", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = PropertyBinding::parseTrackName(c.name);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->nodeName, c.node) << c.name;
        EXPECT_EQ(parsed->objectName, c.object) << c.name;
        EXPECT_EQ(parsed->objectIndex, c.objectIndex) << c.name;
        EXPECT_EQ(parsed->propertyName, c.property) << c.name;
        EXPECT_EQ(parsed->propertyIndex, c.propertyIndex) << c.name;
    }
    // A name with no dot has no property, so parsing yields nothing.
    EXPECT_FALSE(PropertyBinding::parseTrackName("noProperty"));
    // Spaces become underscores, and '.', '[', ']', '/' and ':' are removed.
    EXPECT_EQ(PropertyBinding::sanitizeNodeName("Left Arm.001[x]/y:z"), "Left_Arm001xyz");
}

TEST(AnimationBinding, FindsNodesByNameOrUuidAndIgnoresUnknownOnes) {
    auto root = std::make_shared<Group>();
    auto child = std::make_shared<Node>();
    auto grandChild = std::make_shared<Node>();
    child->add(grandChild);
    root->add(child);
    grandChild->setName("target");
    // The name lookup reaches the grandchild, so the search goes deeper than the root's direct
    // children.
    PropertyBinding byName(root, "target.position");
    PropertyBinding byUuid(root, child->uuid() + ".position");
    PropertyBinding unknown(root, "missing.position");
    const double value[3] = {1, 2, 3};
    byName.setValue(value, 3);
    byUuid.setValue(value, 3);
    unknown.setValue(value, 3); // warns and does nothing
    EXPECT_EQ(grandChild->position(), Vec3(1, 2, 3));
    EXPECT_EQ(child->position(), Vec3(1, 2, 3));
    // A position write through a binding flags the node's world matrix as needing an update.
    EXPECT_TRUE(child->matrixWorldNeedsUpdate());
    EXPECT_EQ(root->position(), Vec3(0.0));
}

// Holds the root and the named nodes that the records are read from. The map's shared pointers
// keep every named node alive, including the hand bone when it is not in the tree.
struct ReplayScene {
    std::shared_ptr<Node> root;
    std::map<std::string, std::shared_ptr<Node>> nodes;
};

// Every scenario gets the same scene: nodes a and b, mesh m with two position morph targets, and
// the bone "hand". The hand is put in the tree only when the root is a skinned mesh. Otherwise it
// stays outside the root, and its position comes only from setup.
ReplayScene buildScene(const Json& scenario) {
    ReplayScene scene;
    auto geometry = std::make_shared<BufferGeometry>();
    geometry->setAttribute("position", {{0, 0, 0}, 3, false});
    geometry->setMorphAttribute("position", {{{0, 1, 0}, 3, false}, {{0, -1, 0}, 3, false}});
    // The names follow the morph attribute order, so "smile" is target 0 and "frown" is target 1.
    geometry->morphTargetNames = {"smile", "frown"};
    auto hand = std::make_shared<Bone>();
    hand->setName("hand");
    if (scenario.value("rootIsSkinned", false)) {
        auto skinned = std::make_shared<SkinnedMesh>(geometry, nullptr);
        skinned->add(hand);
        // In the skinned case the hand is a child of the root mesh and the skeleton's only bone.
        skinned->bind(std::make_shared<Skeleton>(std::vector<std::shared_ptr<Node>>{hand}));
        scene.root = skinned;
    } else {
        scene.root = std::make_shared<Group>();
    }
    scene.root->setName("root");
    auto a = std::make_shared<Node>();
    auto b = std::make_shared<Node>();
    auto m = std::make_shared<Mesh>(geometry, nullptr);
    a->setName("a");
    b->setName("b");
    m->setName("m");
    scene.root->add(a);
    scene.root->add(b);
    scene.root->add(m);
    scene.nodes = {{"a", a}, {"b", b}, {"m", m}, {"hand", hand}};
    // Only "position" entries under setup are read. Any other setup key is ignored.
    if (scenario.contains("setup"))
        for (const auto& [name, values] : scenario["setup"].items())
            if (values.contains("position"))
                scene.nodes[name]->setPosition(Vec3(values["position"][0], values["position"][1], values["position"][2]));
    return scene;
}

// Any mode other than "once" or "pingpong", including a missing one, means Repeat.
LoopMode loopMode(const std::string& mode) {
    if (mode == "once") return LoopMode::Once;
    if (mode == "pingpong") return LoopMode::PingPong;
    return LoopMode::Repeat;
}

TEST(AnimationMixer, ReplaysThreesScenarios) {
    const Json reference = testing::loadReference("animation_reference.json");
    // Each scenario gets a fresh scene and mixer, so no action state or binding carries over
    // between scenarios.
    for (const Json& scenario : reference["scenarios"]) {
        const std::string name = scenario["name"];
        SCOPED_TRACE(name);
        ReplayScene scene = buildScene(scenario);
        AnimationMixer mixer(scene.root);
        std::vector<AnimationAction*> actions;
        for (const Json& c : scenario["clips"]) {
            std::vector<std::shared_ptr<KeyframeTrack>> tracks;
            for (const Json& t : c["tracks"]) tracks.push_back(makeTrack(t));
            auto clip = std::make_shared<AnimationClip>(c["name"].get<std::string>(), c["duration"].get<double>(),
                                                        std::move(tracks),
                                                        c.value("additive", false) ? AnimationBlendMode::Additive
                                                                                   : AnimationBlendMode::Normal);
            // Actions are stored in clip order, so a step's "action" index and the record's
            // "actions" array both refer to clips by position.
            actions.push_back(mixer.clipAction(clip));
        }
        // Collects the listener events between two comparisons. compare clears it, so each record
        // holds only the events raised by the update or setTime just before it.
        Json events = Json::array();
        auto indexOf = [&](const AnimationAction* action) {
            // An action not in the list maps to actions.size().
            return int(std::find(actions.begin(), actions.end(), action) - actions.begin());
        };
        mixer.addEventListener(AnimationEvent::Type::Finished, [&](const AnimationEvent& e) {
            events.push_back({{"type", "finished"}, {"action", indexOf(e.action)}, {"direction", e.direction}});
        });
        mixer.addEventListener(AnimationEvent::Type::Loop, [&](const AnimationEvent& e) {
            events.push_back({{"type", "loop"}, {"action", indexOf(e.action)}, {"loopDelta", e.loopDelta}});
        });
        // Counts the records consumed. The check after the steps requires every record to be used
        // exactly once.
        size_t recordIndex = 0;
        auto compare = [&](const std::string& step) {
            // On overrun, ASSERT_LT ends only this lambda call, and the scenario goes on.
            ASSERT_LT(recordIndex, scenario["records"].size());
            const Json& r = scenario["records"][recordIndex++];
            // recordIndex is already incremented, so the label counts records from 1.
            const std::string at = step + " #" + std::to_string(recordIndex);
            const Node& a = *scene.nodes["a"];
            const double position[3] = {a.position().x, a.position().y, a.position().z};
            const double quaternion[4] = {a.quaternion().x, a.quaternion().y, a.quaternion().z, a.quaternion().w};
            const double scale[3] = {a.scale().x, a.scale().y, a.scale().z};
            expectNear(r["a"]["position"], position, 3, 1e-6, at + " a.position");
            expectNear(r["a"]["quaternion"], quaternion, 4, 1e-6, at + " a.quaternion");
            expectNear(r["a"]["scale"], scale, 3, 1e-6, at + " a.scale");
            const Node& b = *scene.nodes["b"];
            const double bPosition[3] = {b.position().x, b.position().y, b.position().z};
            expectNear(r["b"]["position"], bPosition, 3, 1e-6, at + " b.position");
            EXPECT_EQ(b.visible(), r["b"]["visible"].get<bool>()) << at;
            // The cast holds because buildScene creates "m" as a Mesh.
            const auto& influences = static_cast<const Mesh&>(*scene.nodes["m"]).morphTargetInfluences;
            expectNear(r["m"]["influences"], influences.data(), influences.size(), 1e-6, at + " influences");
            const Node& hand = *scene.nodes["hand"];
            const double handPosition[3] = {hand.position().x, hand.position().y, hand.position().z};
            expectNear(r["hand"]["position"], handPosition, 3, 1e-6, at + " hand.position");
            EXPECT_NEAR(mixer.time, r["mixerTime"].get<double>(), 1e-9) << at;
            for (size_t i = 0; i < actions.size(); ++i) {
                const Json& e = r["actions"][i];
                const AnimationAction& x = *actions[i];
                const std::string which = at + " action " + std::to_string(i);
                EXPECT_NEAR(x.time, e["time"].get<double>(), 1e-6) << which;
                EXPECT_EQ(x.enabled, e["enabled"].get<bool>()) << which;
                EXPECT_EQ(x.paused, e["paused"].get<bool>()) << which;
                EXPECT_EQ(x.isRunning(), e["running"].get<bool>()) << which;
                EXPECT_NEAR(x.getEffectiveWeight(), e["weight"].get<double>(), 1e-6) << which;
                EXPECT_NEAR(x.getEffectiveTimeScale(), e["timeScale"].get<double>(), 1e-6) << which;
            }
            // The event lists compare as whole JSON, so order matters and so does each field:
            // direction for finished, loopDelta for loop.
            EXPECT_EQ(events, r["events"]) << at;
            events = Json::array();
        };
        for (const Json& step : scenario["steps"]) {
            const std::string op = step["op"];
            // Null when the step names no action. Every op except mixerTimeScale, setTime and
            // update dereferences it.
            AnimationAction* action = step.contains("action") ? actions[step["action"].get<size_t>()] : nullptr;
            if (op == "play") action->play();
            else if (op == "stop") action->stop();
            else if (op == "reset") action->reset();
            else if (op == "setLoop") action->setLoop(loopMode(step["mode"]), step["repetitions"].get<double>());
            else if (op == "set") {
                const std::string field = step["field"];
                const Json& v = step["value"];
                if (field == "clampWhenFinished") action->clampWhenFinished = v.get<bool>();
                else if (field == "paused") action->paused = v.get<bool>();
                else if (field == "weight") action->weight = v.get<double>();
                else if (field == "timeScale") action->timeScale = v.get<double>();
                else FAIL() << "unknown field " << field;
            } else if (op == "setEffectiveWeight") action->setEffectiveWeight(step["value"].get<double>());
            else if (op == "setEffectiveTimeScale") action->setEffectiveTimeScale(step["value"].get<double>());
            else if (op == "fadeIn") action->fadeIn(step["duration"].get<double>());
            else if (op == "fadeOut") action->fadeOut(step["duration"].get<double>());
            else if (op == "crossFadeFrom")
                action->crossFadeFrom(*actions[step["from"].get<size_t>()], step["duration"].get<double>(),
                                      step["warp"].get<bool>());
            else if (op == "halt") action->halt(step["duration"].get<double>());
            else if (op == "warp")
                action->warp(step["start"].get<double>(), step["end"].get<double>(), step["duration"].get<double>());
            else if (op == "startAt") action->startAt(step["time"].get<double>());
            else if (op == "mixerTimeScale") mixer.timeScale = step["value"].get<double>();
            else if (op == "setTime") {
                // Only setTime and update produce a record. Every other op just changes state for
                // the next one.
                mixer.setTime(step["time"].get<double>());
                compare(op);
            } else if (op == "update") {
                mixer.update(step["dt"].get<double>());
                compare(op);
            } else FAIL() << "unknown op " << op;
        }
        EXPECT_EQ(recordIndex, scenario["records"].size());
    }
}

TEST(AnimationMixer, StoppingRestoresAndListenersMayStopActions) {
    auto root = std::make_shared<Group>();
    auto node = std::make_shared<Node>();
    node->setName("n");
    node->setPosition(Vec3(5, 5, 5));
    root->add(node);
    auto clip = std::make_shared<AnimationClip>(
        "c", -1, std::vector{std::make_shared<KeyframeTrack>(TrackValueType::Vector, "n.position", std::vector<float>{0, 1},
                                                             std::vector<float>{0, 0, 0, 1, 1, 1})});
    AnimationMixer mixer(root);
    AnimationAction* action = mixer.clipAction(clip);
    EXPECT_EQ(mixer.clipAction(clip), action); // one action per clip
    action->setLoop(LoopMode::Once, 1);
    int finished = 0;
    mixer.addEventListener(AnimationEvent::Type::Finished, [&](const AnimationEvent& e) {
        ++finished;
        e.action->stop(); // a listener may stop the action that finished
    });
    action->play();
    // Halfway between (0,0,0) and (1,1,1) is (0.5, 0.5, 0.5).
    mixer.update(0.5);
    EXPECT_EQ(node->position(), Vec3(0.5));
    EXPECT_EQ(mixer.actionsInUse(), 1u);
    // The action's time reaches 1.5, past the end of the once-loop. It finishes, and the listener
    // stops it during the update.
    mixer.update(1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(mixer.actionsInUse(), 0u);
    // Stopping frees the action and puts back the position the node had before the animation:
    // (5,5,5).
    EXPECT_EQ(node->position(), Vec3(5, 5, 5));
    // A node removed and destroyed while bound is no longer written.
    action->play();
    root->remove(node.get());
    node.reset();
    mixer.update(0.25);
    // The update must not write to the released node, yet the binding still counts as in use.
    EXPECT_EQ(mixer.bindingsInUse(), 1u);
}

// Cloning must share the geometry and copy the morph influences. It must also give the copy its
// own skeleton made of the copied bones, so animating the copy leaves the source pose and its
// skinned vertices untouched.
TEST(AnimationMixer, SkinnedCloneAnimatesIndependentlyOfItsSource) {
    auto geometry = std::make_shared<BufferGeometry>();
    // Two vertices at x = -1 and x = 1. The skin attributes have four entries per vertex, binding
    // vertex 0 wholly to bone 0 (hip) and vertex 1 wholly to bone 1 (tip).
    geometry->setAttribute("position", {{-1, 0, 0, 1, 0, 0}, 3, false});
    geometry->setAttribute("skinIndex", {{0, 0, 0, 0, 1, 0, 0, 0}, 4, false});
    geometry->setAttribute("skinWeight", {{1, 0, 0, 0, 1, 0, 0, 0}, 4, false});
    auto source = std::make_shared<Group>();
    auto skin = std::make_shared<SkinnedMesh>(geometry, nullptr);
    skin->morphTargetInfluences = {0.25};
    auto hip = std::make_shared<Bone>();
    auto tip = std::make_shared<Bone>();
    hip->setName("hip");
    tip->setName("tip");
    tip->setPosition(Vec3(1, 0, 0));
    hip->add(tip);
    source->add(skin);
    source->add(hip);
    // World matrices are updated first, so binding sees the bones' current world transforms, with
    // the tip at (1,0,0).
    source->updateMatrixWorld(true);
    skin->bind(std::make_shared<Skeleton>(std::vector<std::shared_ptr<Node>>{hip, tip}));

    const std::shared_ptr<Node> copy = cloneNode(*source);
    // The skinned mesh was added to the source first, so it is the copy's first child.
    auto& copySkin = static_cast<SkinnedMesh&>(*copy->children()[0]);
    ASSERT_TRUE(copySkin.isSkinnedMesh());
    EXPECT_EQ(copySkin.geometry(), geometry); // shared
    EXPECT_EQ(copySkin.morphTargetInfluences, skin->morphTargetInfluences);
    ASSERT_NE(copySkin.skeleton(), skin->skeleton());
    Node* copyTip = copy->getObjectByName("tip");
    ASSERT_NE(copyTip, nullptr);
    EXPECT_TRUE(copyTip->isBone());
    // The copied skeleton points at the copied tip, not at the source's bone.
    EXPECT_EQ(copySkin.skeleton()->bones()[1].get(), copyTip);

    auto clip = std::make_shared<AnimationClip>(
        "lift", -1, std::vector{std::make_shared<KeyframeTrack>(TrackValueType::Vector, "tip.position", std::vector<float>{0, 1},
                                                                std::vector<float>{1, 0, 0, 1, 2, 0})});
    AnimationMixer mixer(copy);
    mixer.clipAction(clip)->play();
    // Halfway from (1,0,0) to (1,2,0) puts the copied tip at (1,1,0).
    mixer.update(0.5);
    // Both hierarchies are refreshed so the skinned positions below use current bone matrices.
    copy->updateMatrixWorld(true);
    source->updateMatrixWorld(true);
    EXPECT_EQ(copyTip->position(), Vec3(1, 1, 0));
    EXPECT_EQ(tip->position(), Vec3(1, 0, 0));
    // Vertex 1 follows the tip up by 1 in the copy. The source's vertex stays at y = 0.
    EXPECT_NEAR(copySkin.getVertexPosition(1).y, 1, 1e-9);
    EXPECT_NEAR(skin->getVertexPosition(1).y, 0, 1e-9);
}

} // namespace
} // namespace korvanix::render
