/*
 * Runs Controllers against SDL virtual joysticks. The fixture starts SDL's game-controller
 * subsystem and gives Controllers hooks that record each pushed event as "type id" and that return
 * a fixed time. It passes every queued SDL event to handleEvent, and update then copies device
 * state into the info each index reports. The tests cover index assignment on connect and
 * disconnect, axis and button values in the standard layout, and a single warning for a joystick
 * that has no mapping.
 */
#include "engine/input/Controllers.h"

#include "engine/core/Logger.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

using namespace korvanix;

namespace {

// Gamepads made with SDL's virtual joystick API: real SDL devices, connected and unplugged at will.
class ControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        Controllers::Hooks hooks;
        // A connection event for index 0 is stored as "controllerConnected 0", so a test can
        // compare the whole sequence as strings.
        hooks.pushEvent = [this](const Value& e) {
            pushed.push_back(e.get("type").asString() + " " + std::to_string(int(e.get("id").asNumber())));
            return true;
        };
        // Every timestamp reads 1234, which the layout test checks after update.
        hooks.now = [] { return 1234.0; };
        controllers = std::make_unique<Controllers>(std::move(hooks));
        // Drains any events that initialisation queued, so that each test starts with no pushed
        // events.
        pump();
    }
    void TearDown() override {
        // Controllers goes first, so it lets go of its devices while the subsystem still runs.
        controllers.reset();
        // Counts down because detaching a device moves the indices of later devices down.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_Event event;
        // Removal events left in the queue are dropped, so they never reach the Controllers of a
        // later test.
        while (SDL_PollEvent(&event)) {
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // Attaches a virtual gamepad; returns its device index (which moves down when an earlier device leaves).
    int attach(SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
        // One joystick axis and button for each controller axis and button, with no hats, so every
        // standard input has a raw source.
        const int device = SDL_JoystickAttachVirtual(type, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(device, 0) << SDL_GetError();
        pump();
        return device;
    }
    void detach(int device) {
        SDL_JoystickDetachVirtual(device);
        pump();
    }
    // Delivers SDL's queued connection events the way the host's loop does.
    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) controllers->handleEvent(event);
    }
    SDL_Joystick* joystickOf(int index) {
        // The controller's joystick is open already; opening by instance id returns the same handle.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickIsVirtual(i)) {
                SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
                // Skips virtual devices without an open handle and returns the index-th one that
                // has a handle.
                if (j && index-- == 0) return j;
            }
        }
        return nullptr;
    }

    std::unique_ptr<Controllers> controllers;
    std::vector<std::string> pushed;
};

TEST_F(ControllersTest, ConnectDisconnectAndTheLowestFreeIndex) {
    const int first = attach();
    attach();
    EXPECT_EQ(controllers->getCount(), 2);
    EXPECT_EQ(controllers->getList(), (std::vector<int>{0, 1}));
    // Index 1 keeps its number after index 0 leaves. The list is not packed down.
    detach(first);
    EXPECT_EQ(controllers->getList(), (std::vector<int>{1}));
    EXPECT_EQ(controllers->getInfo(0), nullptr);
    EXPECT_TRUE(controllers->getInfoValue(0).isUndefined());
    attach(); // takes the free index 0 again
    EXPECT_EQ(controllers->getList(), (std::vector<int>{0, 1}));
    EXPECT_EQ(pushed, (std::vector<std::string>{"controllerConnected 0", "controllerConnected 1",
                                                "controllerDisconnected 0", "controllerConnected 0"}));
}

TEST_F(ControllersTest, AxesAndButtonsInTheStandardLayout) {
    attach();
    SDL_Joystick* joystick = joystickOf(0);
    ASSERT_NE(joystick, nullptr);
    // Full-scale raw values map to 1.0 for left X and -1.0 for left Y. Right Y at 16384 gives
    // about 0.5, and right X, left untouched, stays 0.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, 16384);
    // A virtual device's triggers are full-range axes that SDL maps onto 0..32767: raw 0 is half pulled.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    // Raw -30768 maps to (-30768 + 32768) / 2 = 1000 on 0..32767, which gives a value of
    // 1000/32767 for button 6. That value counts as touched but not pressed.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768 + 2000); // touched, not pressed
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    pump();
    controllers->update();

    const Value info = controllers->getInfoValue(0);
    EXPECT_EQ(info.get("mapping").asString(), "standard");
    EXPECT_TRUE(info.get("connected").asBool());
    EXPECT_FALSE(info.get("id").asString().empty());
    const Value& axes = info.get("axes");
    // Holds four stick axes only. The triggers appear as buttons 6 and 7.
    ASSERT_EQ(axes.size(), 4u);
    EXPECT_DOUBLE_EQ(axes.at(0).asNumber(), 1.0);
    EXPECT_DOUBLE_EQ(axes.at(1).asNumber(), -1.0);
    EXPECT_DOUBLE_EQ(axes.at(2).asNumber(), 0.0);
    EXPECT_NEAR(axes.at(3).asNumber(), 0.5, 1e-4);
    const Value& buttons = info.get("buttons");
    // The 17 buttons of the standard layout, where 16 is the guide (home) button.
    ASSERT_EQ(buttons.size(), 17u);
    struct Expect {
        int button;
        bool pressed, touched;
        double value;
    } expects[] = {
        {0, true, true, 1.0},   // A: bottom
        {1, false, false, 0.0}, // B
        {6, false, true, 1000.0 / 32767.0},
        {7, true, true, 0.5},
        {14, true, true, 1.0},  // d-pad left
        {16, true, true, 1.0},  // home
    };
    for (const auto& e : expects) {
        const Value& b = buttons.at(std::size_t(e.button));
        EXPECT_EQ(b.get("pressed").asBool(), e.pressed) << e.button;
        EXPECT_EQ(b.get("touched").asBool(), e.touched) << e.button;
        EXPECT_NEAR(b.get("value").asNumber(), e.value, 1e-3) << e.button;
    }
    EXPECT_EQ(controllers->getInfo(0)->timestamp, 1234.0);

    // State follows the device on the next update.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
    pump();
    controllers->update();
    // The release shows up only after pump and update. Before update, the earlier state stays.
    EXPECT_FALSE(controllers->getInfo(0)->buttons[0].pressed);
}

TEST_F(ControllersTest, AJoystickWithoutMappingIsReportedOnceAndIgnored) {
    std::vector<std::string> warnings;
    // The lambda captures warnings by reference, so the sink is removed before that vector goes
    // out of scope.
    const int sink = Logger::instance().addSink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warn) warnings.emplace_back(line);
    });
    // A flight stick with one axis and three buttons: SDL makes no game-controller mapping for it.
    auto attachStick = [&] {
        EXPECT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 1, 3, 0), 0) << SDL_GetError();
        pump();
    };
    attachStick();
    attachStick();
    Logger::instance().removeSink(sink);
    // Both unmapped sticks stay uncounted and push nothing, and the second attach adds no second
    // warning.
    EXPECT_EQ(controllers->getCount(), 0);
    EXPECT_TRUE(pushed.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no known mapping"), std::string::npos);
}

} // namespace
