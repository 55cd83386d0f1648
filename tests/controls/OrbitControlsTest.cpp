// The orbit controls against three.js r182's own OrbitControls: orbit_reference.mjs feeds the same input records
// to three's class (through a stand-in page element) and prints the resulting camera, target, zoom and what each
// frame's update() reported.

#include "engine/render/controls/OrbitControls.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace korvanix::render {
namespace {

// Reads the values recorded from three's OrbitControls. The path is built from
// KORVANIX_SOURCE_DIR, so the file is found whatever the working directory is.
Value loadReference() {
    std::ifstream in(std::string(KORVANIX_SOURCE_DIR) + "/tests/controls/orbit_reference.json");
    std::stringstream text;
    text << in.rdbuf();
    return Value::parseJson(text.str());
}

// Reads a three-element array [x, y, z], the form the reference uses for positions, targets and up
// vectors.
Vec3 vec3(const Value& v) {
    return Vec3(v.at(0).asNumber(), v.at(1).asNumber(), v.at(2).asNumber());
}

// Builds the camera a case describes. The type "perspective" takes fov, aspect, near and far; any
// other type is built as orthographic from left, right, top, bottom, near and far.
std::shared_ptr<Camera> makeCamera(const Value& c) {
    std::shared_ptr<Camera> camera;
    if (c["type"].asString() == "perspective") {
        camera = std::make_shared<PerspectiveCamera>(c["fov"].asNumber(), c["aspect"].asNumber(),
                                                     c["near"].asNumber(), c["far"].asNumber());
    } else {
        camera = std::make_shared<OrthographicCamera>(c["left"].asNumber(), c["right"].asNumber(),
                                                      c["top"].asNumber(), c["bottom"].asNumber(),
                                                      c["near"].asNumber(), c["far"].asNumber());
    }
    // The up vector is set only when the case has one. The world matrix is updated after the
    // position so it matches the case's pose before the controls are built on the camera.
    if (c.has("up")) camera->setUp(vec3(c["up"]));
    camera->setPosition(vec3(c["position"]));
    camera->updateMatrixWorld();
    return camera;
}

// Maps each option name a case may carry to the OrbitControls field it sets. The map is static, so
// it is built once and shared by all cases.
void setOption(OrbitControls& controls, const std::string& name, const Value& value) {
    static const std::map<std::string, std::function<void(OrbitControls&, const Value&)>> setters = {
        {"enabled", [](OrbitControls& o, const Value& v) { o.enabled = v.asBool(); }},
        {"rotateSpeed", [](OrbitControls& o, const Value& v) { o.rotateSpeed = v.asNumber(); }},
        {"zoomSpeed", [](OrbitControls& o, const Value& v) { o.zoomSpeed = v.asNumber(); }},
        {"panSpeed", [](OrbitControls& o, const Value& v) { o.panSpeed = v.asNumber(); }},
        {"keyPanSpeed", [](OrbitControls& o, const Value& v) { o.keyPanSpeed = v.asNumber(); }},
        {"minDistance", [](OrbitControls& o, const Value& v) { o.minDistance = v.asNumber(); }},
        {"maxDistance", [](OrbitControls& o, const Value& v) { o.maxDistance = v.asNumber(); }},
        {"maxZoom", [](OrbitControls& o, const Value& v) { o.maxZoom = v.asNumber(); }},
        {"minPolarAngle", [](OrbitControls& o, const Value& v) { o.minPolarAngle = v.asNumber(); }},
        {"maxPolarAngle", [](OrbitControls& o, const Value& v) { o.maxPolarAngle = v.asNumber(); }},
        {"minAzimuthAngle", [](OrbitControls& o, const Value& v) { o.minAzimuthAngle = v.asNumber(); }},
        {"maxAzimuthAngle", [](OrbitControls& o, const Value& v) { o.maxAzimuthAngle = v.asNumber(); }},
        {"enableDamping", [](OrbitControls& o, const Value& v) { o.enableDamping = v.asBool(); }},
        {"dampingFactor", [](OrbitControls& o, const Value& v) { o.dampingFactor = v.asNumber(); }},
        {"screenSpacePanning", [](OrbitControls& o, const Value& v) { o.screenSpacePanning = v.asBool(); }},
    };
    const auto it = setters.find(name);
    // An option with no setter fails the test. ASSERT_NE returns only from setOption, so the rest
    // of that case still runs.
    ASSERT_NE(it, setters.end()) << "no setter for option " << name;
    it->second(controls, value);
}

::testing::AssertionResult near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-9) {
    // The allowed distance scales with the expected vector's length but never drops below the
    // tolerance itself. With the default 1e-9, an expected length of 200 allows 2e-7, and an
    // expected origin allows 1e-9.
    if (glm::length(actual - expected) <= tolerance * std::max(1.0, glm::length(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") != ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// For each case, the test builds the camera and controls, sets the view size and the options,
// places the target and syncs with one update. It then replays the steps and compares the final
// pose, the orthographic zoom and the list of update() results with three's.
TEST(OrbitControls, InputSequencesMoveTheCameraAsThreesDo) {
    const Value reference = loadReference();
    // Requiring version 182 and at least 15 cases keeps a stale or truncated reference file from
    // passing with little or nothing checked.
    ASSERT_EQ(reference["three"].asString(), "182");
    ASSERT_GE(reference["cases"].size(), 15u);
    for (const Value& c : reference["cases"].asArray()) {
        SCOPED_TRACE(c["name"].asString());
        const auto camera = makeCamera(c["camera"]);
        OrbitControls controls(camera);
        controls.setViewSize(c["viewSize"].at(0).asNumber(), c["viewSize"].at(1).asNumber());
        if (c.has("options")) {
            for (const auto& [name, value] : c["options"].asObject()) setOption(controls, name, value);
        }
        // The target is set after the options. The update call that follows is not recorded; only
        // updates from "update" steps go into the list.
        controls.target = vec3(c["target"]);
        controls.update();

        std::vector<bool> updates;
        for (const Value& step : c["steps"].asArray()) {
            // A step without an op reads as "", so it and every op other than update, saveState
            // and reset is passed to handleInput as an input record.
            const std::string op = step["op"].stringOr("");
            if (op == "update") {
                updates.push_back(controls.update());
            } else if (op == "saveState") {
                controls.saveState();
            } else if (op == "reset") {
                controls.reset();
            } else {
                controls.handleInput(step);
            }
        }

        const Value& expected = c["expected"];
        EXPECT_TRUE(near(camera->position(), vec3(expected["position"])));
        EXPECT_TRUE(near(controls.target, vec3(expected["target"])));
        const Value& q = expected["quaternion"];
        const Quat actual = camera->quaternion();
        // q and -q are the same rotation; three's lookAt and ours take the same branch, so compare directly.
        EXPECT_NEAR(actual.x, q.at(0).asNumber(), 1e-9);
        EXPECT_NEAR(actual.y, q.at(1).asNumber(), 1e-9);
        EXPECT_NEAR(actual.z, q.at(2).asNumber(), 1e-9);
        EXPECT_NEAR(actual.w, q.at(3).asNumber(), 1e-9);
        // Zoom is compared only when the camera is orthographic. EXPECT_DOUBLE_EQ allows about
        // four units in the last place, tighter than the 1e-9 used for vectors.
        if (const auto* ortho = dynamic_cast<const OrthographicCamera*>(camera.get())) {
            EXPECT_DOUBLE_EQ(ortho->zoom(), expected["zoom"].asNumber());
        }
        std::vector<bool> expectedUpdates;
        for (const Value& u : expected["updates"].asArray()) expectedUpdates.push_back(u.asBool());
        // The results must match three's in count and order, so a case fails on an extra or
        // missing change report even when the pose matches.
        EXPECT_EQ(updates, expectedUpdates);
    }
}

// What three cannot show: inputs a page never delivers but the player's records can.
TEST(OrbitControls, RecordsAPageWouldNotProduce) {
    auto camera = std::make_shared<PerspectiveCamera>(50, 1.5, 0.1, 100);
    camera->setPosition(Vec3(0, 0, 5));
    OrbitControls controls(camera);

    // Before the view size is known, drags cannot be scaled and move nothing.
    controls.handleInput(Value::object({{"type", "pointerdown"}, {"x", 10}, {"y", 10}, {"button", 0}}));
    controls.handleInput(Value::object({{"type", "pointermove"}, {"x", 90}, {"y", 40}}));
    controls.handleInput(Value::object({{"type", "pointerup"}, {"x", 90}, {"y", 40}, {"button", 0}}));
    // Returning false reports that nothing changed, and the camera stays at (0, 0, 5).
    EXPECT_FALSE(controls.update());
    EXPECT_TRUE(near(camera->position(), Vec3(0, 0, 5)));

    // A release lost outside the view: the next press starts a new drag instead of being taken for a repeat.
    controls.setViewSize(800, 600);
    // Button 2 is pressed twice with no release between. Button 2 pans here: the move right moves
    // the target while the camera's z stays at 5.
    controls.handleInput(Value::object({{"type", "pointerdown"}, {"x", 10}, {"y", 10}, {"button", 2}}));
    controls.handleInput(Value::object({{"type", "pointerdown"}, {"x", 100}, {"y", 100}, {"button", 2}}));
    controls.handleInput(Value::object({{"type", "pointermove"}, {"x", 100}, {"y", 100}}));
    EXPECT_FALSE(controls.update()) << "the new drag starts where it was pressed";
    // The 60-pixel move is measured from the second press point (100 to 160), not from the first.
    controls.handleInput(Value::object({{"type", "pointermove"}, {"x", 160}, {"y", 100}}));
    EXPECT_TRUE(controls.update());
    EXPECT_LT(controls.target.x, 0) << "dragging right pans the target left";
    EXPECT_NEAR(camera->position().z, 5, 1e-12);

    // Leaving the view ends the drag: the release out there is never seen, and later moves inside (buttons up)
    // must not keep panning.
    controls.handleInput(Value::object({{"type", "pointerleave"}, {"x", -5}, {"y", 100}}));
    controls.handleInput(Value::object({{"type", "pointermove"}, {"x", 300}, {"y", 120}}));
    // The move after the leave changes nothing, so the drag really ended at the leave.
    EXPECT_FALSE(controls.update());

    // Numbers no int holds are taken as no button / no identifier.
    for (const double odd : {std::nan(""), 1e300, -1e300, 0.5}) {
        // Each odd value runs through a full press, move, release and leave. The single update
        // afterwards reports no change, so none of them started a drag.
        controls.handleInput(Value::object({{"type", "pointerdown"}, {"x", 0}, {"y", 0}, {"button", odd}}));
        controls.handleInput(Value::object({{"type", "pointermove"}, {"x", 50}, {"y", 50}}));
        controls.handleInput(Value::object({{"type", "pointerup"}, {"x", 50}, {"y", 50}, {"button", odd}}));
        controls.handleInput(Value::object({{"type", "pointerleave"}, {"x", 50}, {"y", 50}}));
    }
    EXPECT_FALSE(controls.update());

    // Two fingers put down on the same spot give no pinch ratio; the camera must stay finite.
    controls.handleInput(Value::object({{"type", "pointerup"}, {"x", 160}, {"y", 100}, {"button", 2}}));
    // Builds a touch record with an empty touches list and the given changed touches, each as
    // {identifier, x, y}.
    auto touches = [](const char* type, std::initializer_list<std::array<double, 3>> changed) {
        Array list;
        for (const auto& t : changed) list.push_back(Value::object({{"identifier", t[0]}, {"x", t[1]}, {"y", t[2]}}));
        return Value::object({{"type", type}, {"touches", Array{}}, {"changedTouches", Value(list)}});
    };
    // Both touches start at (200, 200), a distance of 0. Finger 2 then moves 60 pixels away and
    // back, so any scale taken against the starting distance would divide by zero.
    controls.handleInput(touches("touchstart", {{1, 200, 200}, {2, 200, 200}}));
    controls.handleInput(touches("touchmove", {{2, 260, 200}}));
    controls.handleInput(touches("touchmove", {{2, 200, 200}}));
    controls.handleInput(touches("touchend", {{1, 200, 200}, {2, 200, 200}}));
    controls.update();
    EXPECT_TRUE(std::isfinite(camera->position().x) && std::isfinite(camera->position().z));
    // A distance above 1 shows that the pinch did not collapse the camera onto the target.
    EXPECT_GT(controls.getDistance(), 1);
}

} // namespace
} // namespace korvanix::render
