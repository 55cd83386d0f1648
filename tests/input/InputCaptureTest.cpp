/*
 * Drives InputCapture through handleEvent with hand-built SDL events and checks the web-style
 * records it pushes as JSON: pointer, click, pick, wheel, key, touch, device motion and window
 * records. The fixture's hooks fake a letterboxed 1280 x 720 window: they map window positions
 * into views, log every pushed record and raycast, and read flags (playing, camera,
 * guiWantsKeyboard, modifiers, refuseLock) that a test may change between events. Bus effects such
 * as raycast results and pause or resume are seen through eventBus listeners, which each test adds
 * before its events and removes after them. Lock state is checked through isPointerLocked, the
 * relativeMode flag and LogCapture. The last test uses SDL's real video subsystem and leaves most
 * hooks unset.
 */
#include "engine/input/InputCapture.h"

#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvanix {
namespace {

// A 1280 x 720 window letterboxed to 21:9: the main view spans y 86 to 633. An additional viewport sits in the
// top bar at (40, 20), 200 x 60.
struct Rect {
    // Half-open rectangle: the left and top edges are inside, the right and bottom edges outside,
    // so kMain's last row is y 633 because 86 + 548 = 634 is excluded.
    double x, y, w, h;
    bool contains(double px, double py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};
// The two bars are 86 px each: 86 + 548 + 86 = 720, the window height that the windowSize hook
// reports.
constexpr Rect kMain{0, 86, 1280, 548};
// It lies wholly inside the top bar (y 20 to 79, all below 86), so no point is in both views.
constexpr Rect kExtra{40, 20, 200, 60};

// Zero-initialised so unset fields such as which and windowID stay 0; clicks defaults to 1, and
// only the double-click test passes a series count.
SDL_Event mouseButton(bool down, uint8_t button, int x, int y, uint8_t clicks = 1) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// state is SDL's mask of buttons held during the move; the default 0 means none, which
// InputCapture reads as a release of any button it holds (see
// MotionReportsButtonsThatSdlSeesPressedAsChanges).
SDL_Event motion(int x, int y, int xrel, int yrel, uint32_t state = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    e.motion.state = state;
    return e;
}

// The integer fields are truncated copies, so -0.25 gives 0 there; the wheel test expects 25 for
// that case, which shows the records come from the precise values.
SDL_Event wheel(float preciseX, float preciseY, int x, int y, uint32_t direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = preciseX;
    e.wheel.preciseY = preciseY;
    e.wheel.x = int(preciseX);
    e.wheel.y = int(preciseY);
    e.wheel.direction = direction;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}

// repeat set to 1 marks an autorepeated down, which InputCapture drops from the records.
SDL_Event key(bool down, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// Coordinates are normalised to the window, which is window 1 (the only id windowSize answers
// for), so x 0.5 becomes 640 px; pressure becomes each touch's force.
SDL_Event finger(uint32_t type, int64_t fingerId, float x, float y, float pressure = 0.5f) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 7;
    e.tfinger.fingerId = fingerId;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = pressure;
    e.tfinger.windowID = 1;
    return e;
}

// Uses window 1 like the touches, though the pause, leave and focus handling tested here never
// needs its size.
SDL_Event windowEvent(uint8_t which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    e.window.windowID = 1;
    return e;
}

// Each test gets a new InputCapture; the hooks capture this, so they read the fixture's flags when
// called, not when built.
class InputCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { capture = std::make_unique<InputCapture>(makeHooks()); }

    InputCapture::Hooks makeHooks() {
        InputCapture::Hooks hooks;
        // The main view is tried first and reports true; the additional viewport reports false;
        // anything else gives nullopt. For example (100, 200) becomes (100, 114) in the main view,
        // and (80, 45) becomes (40, 25) in the additional one.
        hooks.transformCoordsToRenderView = [](double x, double y) -> std::optional<InputCapture::ViewPoint> {
            if (kMain.contains(x, y)) return InputCapture::ViewPoint{x - kMain.x, y - kMain.y, true};
            if (kExtra.contains(x, y)) return InputCapture::ViewPoint{x - kExtra.x, y - kExtra.y, false};
            return std::nullopt;
        };
        // The pick test measures the press-to-release distance as a fraction of this size.
        hooks.mainViewSize = [] { return InputCapture::Size{kMain.w, kMain.h}; };
        // Every record InputCapture pushes lands in records, in order; the hook returns the
        // current playing flag.
        hooks.pushEvent = [this](const Value& event) {
            records.push_back(event);
            return playing;
        };
        // Logs the window position it was given and returns one hit at distance 2.5, which the
        // pick record and the bus result then carry.
        hooks.raycast = [this](double x, double y) {
            raycasts.push_back({x, y});
            return Value::array({Value::object({{"distance", 2.5}})});
        };
        hooks.hasCamera = [this] { return camera; };
        hooks.isPlaying = [this] { return playing; };
        hooks.guiWantsKeyboard = [this] { return guiWantsKeyboard; };
        // Touch positions are scaled by this size: 0.5 of 1280 x 720 is (640, 360).
        hooks.windowSize = [](uint32_t id) -> std::optional<InputCapture::Size> {
            if (id != 1) return std::nullopt;
            return InputCapture::Size{1280, 720};
        };
        // Touch records take their modifier flags from this hook, since a finger event has none;
        // the touch test changes modifiers before the focus loss and the cancel record shows them
        // cleared.
        hooks.modifierState = [this] { return modifiers; };
        // Only sensor 3 counts as an accelerometer; the device-motion test sends sensor 4 and
        // expects it ignored.
        hooks.isAccelerometer = [](int32_t id) { return id == 3; };
        // Enabling fails with the message "refused" while refuseLock is set; disabling always
        // succeeds and updates relativeMode.
        hooks.setRelativeMouseMode = [this](bool enabled) -> std::optional<std::string> {
            if (refuseLock && enabled) return std::string("refused");
            relativeMode = enabled;
            return std::nullopt;
        };
        return hooks;
    }

    // Drops handleEvent's result; the key test calls handleEvent itself because it checks that
    // result.
    void send(const SDL_Event& e) { capture->handleEvent(e); }

    // Collects only each record's type field, for tests that check order but not contents.
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const Value& r : records) out.push_back(r.get("type").asString());
        return out;
    }
    // Full JSON, so field order and number formatting are part of what is compared.
    std::vector<std::string> json() const {
        std::vector<std::string> out;
        for (const Value& r : records) out.push_back(r.toJson());
        return out;
    }

    std::unique_ptr<InputCapture> capture;
    std::vector<Value> records;
    std::vector<std::pair<double, double>> raycasts;
    // Defaults: playing with a camera, so clicks also pick unless a test sets camera to false.
    bool playing = true;
    bool camera = true;
    bool guiWantsKeyboard = false;
    uint16_t modifiers = KMOD_NONE;
    bool refuseLock = false;
    bool relativeMode = false;
};

// The camera is turned off so no pick record lands between the down and the up.
TEST_F(InputCaptureTest, SdlButtonsBecomeWebButtonNumbersAndOnlyTheLeftOneClicks) {
    camera = false;
    struct Case {
        uint8_t sdl;
        int web;
    };
    // SDL numbers buttons 1 to 5; the records use 0 (left), 1 (middle), 2 (right), 3 and 4.
    for (Case c : {Case{SDL_BUTTON_LEFT, 0}, Case{SDL_BUTTON_MIDDLE, 1}, Case{SDL_BUTTON_RIGHT, 2},
                   Case{SDL_BUTTON_X1, 3}, Case{SDL_BUTTON_X2, 4}}) {
        SCOPED_TRACE(int(c.sdl));
        records.clear();
        // y 200 is 114 in the main view (200 - 86), the value in each expected record.
        send(mouseButton(true, c.sdl, 100, 200));
        send(mouseButton(false, c.sdl, 100, 200));
        std::vector<std::string> expected = {
            fmt::format(R"({{"type":"pointerdown","x":100,"y":114,"button":{}}})", c.web),
            fmt::format(R"({{"type":"pointerup","x":100,"y":114,"button":{}}})", c.web)};
        // Only web button 0 gets a pointerclick, and it comes after the pointerup.
        if (c.web == 0) expected.push_back(R"({"type":"pointerclick","x":100,"y":114,"button":0})");
        EXPECT_EQ(json(), expected);
        // The button mask returns to 0 after each press and release, so the cases do not affect
        // each other.
        EXPECT_EQ(capture->pointerButtons(), 0u);
    }
}

TEST_F(InputCaptureTest, ChordedButtonsArriveAsPressesAndReleasesBeforeTheMove) {
    camera = false;
    send(mouseButton(true, SDL_BUTTON_LEFT, 100, 200));
    send(mouseButton(true, SDL_BUTTON_RIGHT, 100, 200));       // second button: a move whose mask gained bit 1
    send(motion(110, 205, 10, 5, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK)); // a drag with both: only a move
    send(mouseButton(true, SDL_BUTTON_MIDDLE, 110, 205));      // bit 2 is the middle button, number 1
    send(mouseButton(false, SDL_BUTTON_RIGHT, 110, 205));
    send(mouseButton(false, SDL_BUTTON_LEFT, 110, 205));       // not the last button: a move, yet a click
    send(mouseButton(false, SDL_BUTTON_MIDDLE, 110, 205));     // the last button: the pointer up
    // Each press or release while another button stays held is followed by a zero-movement
    // pointermove; the left button's click still comes, after its up and that move, and the last
    // release brings only its pointerup.
    EXPECT_EQ(json(), (std::vector<std::string>{
                          R"({"type":"pointerdown","x":100,"y":114,"button":0})",
                          R"({"type":"pointerdown","x":100,"y":114,"button":2})",
                          R"({"type":"pointermove","x":100,"y":114,"movementX":0,"movementY":0})",
                          R"({"type":"pointermove","x":110,"y":119,"movementX":10,"movementY":5})",
                          R"({"type":"pointerdown","x":110,"y":119,"button":1})",
                          R"({"type":"pointermove","x":110,"y":119,"movementX":0,"movementY":0})",
                          R"({"type":"pointerup","x":110,"y":119,"button":2})",
                          R"({"type":"pointermove","x":110,"y":119,"movementX":0,"movementY":0})",
                          R"({"type":"pointerup","x":110,"y":119,"button":0})",
                          R"({"type":"pointermove","x":110,"y":119,"movementX":0,"movementY":0})",
                          R"({"type":"pointerclick","x":110,"y":119,"button":0})",
                          R"({"type":"pointerup","x":110,"y":119,"button":1})",
                      }));
}

TEST_F(InputCaptureTest, MotionReportsButtonsThatSdlSeesPressedAsChanges) {
    // A button pressed while the pointer was elsewhere shows up first in a motion's state.
    send(motion(300, 300, 1, 0, SDL_BUTTON_RMASK));
    // Clearing the mask releases the button: its pointerup comes before the move, and no pick
    // follows though a camera is present.
    send(motion(301, 300, 1, 0, 0));
    EXPECT_EQ(types(), (std::vector<std::string>{"pointerdown", "pointermove", "pointerup", "pointermove"}));
    EXPECT_EQ(records[0].get("button").asNumber(), 2);
    EXPECT_EQ(records[2].get("button").asNumber(), 2);
}

TEST_F(InputCaptureTest, AStillClickPicksBeforeThePointerUpAndReportsTheRaycastOnTheBus) {
    std::vector<Value> results;
    // The listener captures results by reference, so it is removed before the vector goes out of
    // scope.
    auto listener = eventBus().on(events::EngineRaycastResult, [&](const Value& v) { results.push_back(v); });
    send(mouseButton(true, SDL_BUTTON_LEFT, 640, 300));
    send(mouseButton(false, SDL_BUTTON_LEFT, 640, 300));
    eventBus().off(events::EngineRaycastResult, listener);

    // The pick comes between the down and the up, so a handler of the up can already know what was
    // hit.
    EXPECT_EQ(types(), (std::vector<std::string>{"pointerdown", "pick", "pointerup", "pointerclick"}));
    EXPECT_EQ(records[1].toJson(), R"({"type":"pick","intersections":[{"distance":2.5}]})");
    ASSERT_EQ(raycasts.size(), 1u);
    EXPECT_EQ(raycasts[0], (std::pair<double, double>{640, 300})); // window positions: the hit test maps them
    ASSERT_EQ(results.size(), 1u);
    // The bus result carries the pointer up in window coordinates (y 300, not 214), unlike the
    // pushed record.
    EXPECT_EQ(results[0].toJson(),
              R"({"event":{"type":"pointerup","x":640,"y":300,"button":0},"intersections":[{"distance":2.5}]})");
}

TEST_F(InputCaptureTest, PickNeedsLessThanAHundredthOfTheMainViewBetweenPressAndRelease) {
    struct Case {
        int dx, dy;
        bool pick;
    };
    // The main view is 1280 x 548: 12 px across is 0.0094, 13 px 0.0102; 5 px down 0.0091, 6 px 0.0109; the
    // diagonal (9, 4) is under the threshold on each axis but 0.0101 in all.
    for (Case c : {Case{0, 0, true}, Case{12, 0, true}, Case{13, 0, false}, Case{0, 5, true}, Case{0, -6, false},
                   Case{9, 4, false}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        records.clear();
        // The right button is used, so picking is not limited to the left one, and no pointerclick
        // appears.
        send(mouseButton(true, SDL_BUTTON_RIGHT, 500, 300));
        send(motion(500 + c.dx, 300 + c.dy, c.dx, c.dy, SDL_BUTTON_RMASK));
        send(mouseButton(false, SDL_BUTTON_RIGHT, 500 + c.dx, 300 + c.dy));
        const std::vector<std::string> t = types();
        // Only picks are counted; the down, move and up records depend on the case.
        EXPECT_EQ(std::count(t.begin(), t.end(), "pick"), c.pick ? 1 : 0);
    }
}

TEST_F(InputCaptureTest, PickNeedsACameraAndIsNotLimitedToTheMainView) {
    camera = false;
    send(mouseButton(true, SDL_BUTTON_LEFT, 640, 300));
    send(mouseButton(false, SDL_BUTTON_LEFT, 640, 300));
    EXPECT_EQ(types(), (std::vector<std::string>{"pointerdown", "pointerup", "pointerclick"}));
    EXPECT_TRUE(raycasts.empty());

    camera = true;
    records.clear();
    // Pressed at the main view's top edge, released 2 px above it in the bar: a pick, but no pointer up.
    send(mouseButton(true, SDL_BUTTON_LEFT, 640, 86));
    // y 84 lies in the bar, and x 640 is past the additional viewport's right edge at 240, so the
    // transform gives nothing.
    send(mouseButton(false, SDL_BUTTON_LEFT, 640, 84));
    EXPECT_EQ(types(), (std::vector<std::string>{"pointerdown", "pick"}));
    EXPECT_EQ(raycasts.size(), 1u);
}

TEST_F(InputCaptureTest, SecondClickOfASeriesAlsoReportsADoubleClick) {
    camera = false;
    // SDL's click count is 1, 2 and 3 for the three pairs; only the count of 2 adds a
    // pointerdoubleclick, after the click.
    for (uint8_t clicks : {1, 2, 3}) {
        send(mouseButton(true, SDL_BUTTON_LEFT, 10, 100, clicks));
        send(mouseButton(false, SDL_BUTTON_LEFT, 10, 100, clicks));
    }
    EXPECT_EQ(types(), (std::vector<std::string>{"pointerdown", "pointerup", "pointerclick",         //
                                                 "pointerdown", "pointerup", "pointerclick", "pointerdoubleclick", //
                                                 "pointerdown", "pointerup", "pointerclick"}));
    // y 100 is 14 in the main view.
    EXPECT_EQ(records[6].toJson(), R"({"type":"pointerdoubleclick","x":10,"y":14,"button":0})");
}

TEST_F(InputCaptureTest, PointerEventsOutsideTheMainViewAreDropped) {
    // y = 50 is in the letterbox bar; x = 100 there is even inside the additional viewport.
    send(mouseButton(true, SDL_BUTTON_LEFT, 100, 50));
    send(motion(101, 50, 1, 0, SDL_BUTTON_LMASK));
    send(mouseButton(false, SDL_BUTTON_LEFT, 101, 50));
    send(wheel(0, 1, 100, 50));
    // y 700 lies in the lower bar (rows 634 to 719), outside every view.
    send(mouseButton(true, SDL_BUTTON_LEFT, 100, 700));
    send(mouseButton(false, SDL_BUTTON_LEFT, 100, 700));
    // With the camera on, the still clicks in the bars still pick; every other record is dropped,
    // including the wheel.
    for (const Value& r : records) EXPECT_EQ(r.get("type").asString(), "pick"); // the pick is not limited
    // The bottom edge is exclusive: y = 634 is the first row of the lower bar, 633 the last of the view.
    records.clear();
    send(motion(5, 634, 0, 1));
    send(motion(5, 633, 0, -1));
    // 633 - 86 = 547; the movement comes from the event's yrel, not from the previous position at
    // 634, which was dropped.
    EXPECT_EQ(json(), (std::vector<std::string>{R"({"type":"pointermove","x":5,"y":547,"movementX":0,"movementY":-1})"}));
}

TEST_F(InputCaptureTest, WheelUsesWebSignsInPixels) {
    struct Case {
        float preciseX, preciseY;
        uint32_t direction;
        const char* expected;
    };
    // Each case gives deltaY = -100 × preciseY and deltaX = +100 × preciseX: 1.5 across gives 150,
    // -0.25 down gives 25; deltaMode 0 is pixels, and the flipped direction changes nothing.
    for (Case c : {
             Case{0, 1, SDL_MOUSEWHEEL_NORMAL, R"({"type":"wheel","deltaX":0,"deltaY":-100,"deltaZ":0,"deltaMode":0})"},
             Case{0, -1, SDL_MOUSEWHEEL_NORMAL, R"({"type":"wheel","deltaX":0,"deltaY":100,"deltaZ":0,"deltaMode":0})"},
             Case{0, -0.25f, SDL_MOUSEWHEEL_NORMAL, R"({"type":"wheel","deltaX":0,"deltaY":25,"deltaZ":0,"deltaMode":0})"},
             Case{1.5f, 0, SDL_MOUSEWHEEL_NORMAL, R"({"type":"wheel","deltaX":150,"deltaY":0,"deltaZ":0,"deltaMode":0})"},
             Case{-1, 0, SDL_MOUSEWHEEL_NORMAL, R"({"type":"wheel","deltaX":-100,"deltaY":0,"deltaZ":0,"deltaMode":0})"},
             // Natural scrolling: the system already reversed the values, and browsers keep them so.
             Case{0, 1, SDL_MOUSEWHEEL_FLIPPED, R"({"type":"wheel","deltaX":0,"deltaY":-100,"deltaZ":0,"deltaMode":0})"},
         }) {
        records.clear();
        send(wheel(c.preciseX, c.preciseY, 640, 360, c.direction));
        EXPECT_EQ(json(), std::vector<std::string>{c.expected});
    }
}

TEST_F(InputCaptureTest, KeyRecordsCarryFieldsInOrderAndRepeatedDownsAreDropped) {
    const uint16_t mods = KMOD_LCTRL | KMOD_RALT | KMOD_LGUI | KMOD_RSHIFT;
    // handleEvent returns true for each of these four events, including the two repeats it drops.
    EXPECT_TRUE(capture->handleEvent(key(true, SDL_SCANCODE_A, SDLK_a, mods)));
    EXPECT_TRUE(capture->handleEvent(key(true, SDL_SCANCODE_A, SDLK_a, mods, true)));
    EXPECT_TRUE(capture->handleEvent(key(true, SDL_SCANCODE_A, SDLK_a, mods, true)));
    EXPECT_TRUE(capture->handleEvent(key(false, SDL_SCANCODE_A, SDLK_a, KMOD_NONE)));
    // The modifiers come from the event itself: RSHIFT gives shiftKey and a capital A, and the
    // key-up without modifiers gives "a". The fields after type are in alphabetical order.
    EXPECT_EQ(json(), (std::vector<std::string>{
                          R"({"type":"keydown","altKey":true,"code":"KeyA","ctrlKey":true,"isComposing":false,"key":"A","location":0,"metaKey":true,"repeat":false,"shiftKey":true})",
                          R"({"type":"keyup","altKey":false,"code":"KeyA","ctrlKey":false,"isComposing":false,"key":"a","location":0,"metaKey":false,"repeat":false,"shiftKey":false})",
                      }));

    // The GUI typing into a field keeps the key's default; the record is pushed either way.
    guiWantsKeyboard = true;
    records.clear();
    // The false result is the only difference: the record is still pushed.
    EXPECT_FALSE(capture->handleEvent(key(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT)));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].get("code").asString(), "ShiftRight");
    EXPECT_EQ(records[0].get("key").asString(), "Shift");
    // Location 2 is the right-hand key, as KeyLocation::Right is for keyLocation.
    EXPECT_EQ(records[0].get("location").asNumber(), 2);
    EXPECT_TRUE(records[0].get("shiftKey").asBool());
}

TEST_F(InputCaptureTest, TouchesAreMappedIntoViewsAndThoseOutsideAllViewsDropped) {
    modifiers = KMOD_LSHIFT;
    send(finger(SDL_FINGERDOWN, 101, 0.5f, 0.5f));         // (640, 360): main view
    send(finger(SDL_FINGERDOWN, 102, 0.0625f, 0.0625f));   // (80, 45): the additional viewport
    send(finger(SDL_FINGERDOWN, 103, 0.875f, 0.03125f));   // (1120, 22.5): no view
    send(finger(SDL_FINGERMOTION, 101, 0.25f, 0.5f, 1.0f)); // (320, 360)
    send(finger(SDL_FINGERUP, 101, 0.25f, 0.5f, 0.0f));
    modifiers = KMOD_NONE;
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)); // interrupts the two fingers still down
    send(finger(SDL_FINGERUP, 102, 0.0625f, 0.0625f)); // already cancelled: nothing

    // Identifiers count the accepted fingers from 0, not SDL's finger ids; positions are in each
    // view's own coordinates (360 - 86 = 274); force is the pressure, and the radii and angle are
    // 0.
    const std::string t0 = R"({"identifier":0,"x":640,"y":274,"radiusX":0,"radiusY":0,"rotationAngle":0,"force":0.5})";
    const std::string t1 = R"({"identifier":1,"x":40,"y":25,"radiusX":0,"radiusY":0,"rotationAngle":0,"force":0.5})";
    const std::string t0moved = R"({"identifier":0,"x":320,"y":274,"radiusX":0,"radiusY":0,"rotationAngle":0,"force":1})";
    const std::string t0up = R"({"identifier":0,"x":320,"y":274,"radiusX":0,"radiusY":0,"rotationAngle":0,"force":0})";
    const std::string shift = R"("altKey":false,"metaKey":false,"shiftKey":true,"ctrlKey":false)";
    const std::string none = R"("altKey":false,"metaKey":false,"shiftKey":false,"ctrlKey":false)";
    // Finger 103 is outside every view, so its touchstart has no changed touches and it never
    // joins the list. The touchend lists the remaining touches plus the lifted finger with force
    // 0. The focus loss cancels only finger 102, with modifiers read then, and its later up adds
    // nothing.
    EXPECT_EQ(json(), (std::vector<std::string>{
                          R"({"type":"touchstart",)" + shift + R"(,"touches":[)" + t0 + R"(],"changedTouches":[)" + t0 + "]}",
                          R"({"type":"touchstart",)" + shift + R"(,"touches":[)" + t0 + "," + t1 + R"(],"changedTouches":[)" + t1 + "]}",
                          R"({"type":"touchstart",)" + shift + R"(,"touches":[)" + t0 + "," + t1 + R"(],"changedTouches":[]})",
                          R"({"type":"touchmove",)" + shift + R"(,"touches":[)" + t0moved + "," + t1 + R"(],"changedTouches":[)" + t0moved + "]}",
                          R"({"type":"touchend",)" + shift + R"(,"touches":[)" + t1 + R"(],"changedTouches":[)" + t0up + "]}",
                          R"({"type":"touchcancel",)" + none + R"(,"touches":[],"changedTouches":[)" + t1 + "]}",
                      }));
}

TEST_F(InputCaptureTest, HiddenWindowPausesWithTabTypeAndLeavingReportsRawPositions) {
    std::vector<std::pair<std::string, double>> bus;
    auto pause = eventBus().on(events::PlayerPause, [&](const Value& v) { bus.push_back({"pause", v.asNumber()}); });
    auto resume = eventBus().on(events::PlayerResume, [&](const Value& v) { bus.push_back({"resume", v.asNumber()}); });
    // Minimising and hiding both send a pause with the payload 2, and restoring and showing both
    // send a resume with 2; none of these window events pushes a record.
    send(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    send(windowEvent(SDL_WINDOWEVENT_RESTORED));
    send(windowEvent(SDL_WINDOWEVENT_HIDDEN));
    send(windowEvent(SDL_WINDOWEVENT_SHOWN));
    eventBus().off(events::PlayerPause, pause);
    eventBus().off(events::PlayerResume, resume);
    EXPECT_EQ(bus, (std::vector<std::pair<std::string, double>>{{"pause", 2}, {"resume", 2}, {"pause", 2}, {"resume", 2}}));

    // The move is dropped from the records, but the leave reports its position.
    send(motion(640, 50, 0, -3)); // in the bar: no move record, but the position is known
    send(windowEvent(SDL_WINDOWEVENT_LEAVE));
    // A leave gives pointerout and then pointerleave, both in raw window coordinates (640, 50),
    // not view coordinates.
    EXPECT_EQ(json(), (std::vector<std::string>{R"({"type":"pointerout","x":640,"y":50})",
                                                R"({"type":"pointerleave","x":640,"y":50})"}));
}

TEST_F(InputCaptureTest, DeviceMotionComesFromAccelerometersOnly) {
    SDL_Event e{};
    e.type = SDL_SENSORUPDATE;
    e.sensor.which = 3;
    e.sensor.data[0] = 0.5f;
    e.sensor.data[1] = 9.75f;
    e.sensor.data[2] = -0.25f;
    // From sensor 3, data[0], data[1] and data[2] become x, y and z.
    send(e);
    e.sensor.which = 4; // say a gyroscope
    send(e);
    EXPECT_EQ(json(), (std::vector<std::string>{R"({"type":"devicemotion","x":0.5,"y":9.75,"z":-0.25})"}));
}

TEST_F(InputCaptureTest, AutomaticLockOnClickDuringPlayFreezesPositionsUntilEscape) {
    LogCapture log;
    camera = false;
    // Puts the pointer in the main view before the clicks.
    send(motion(640, 300, 0, 0));
    // Automatic lock off: a click does not lock.
    send(mouseButton(true, SDL_BUTTON_LEFT, 640, 300));
    send(mouseButton(false, SDL_BUTTON_LEFT, 640, 300));
    EXPECT_FALSE(capture->isPointerLocked());

    // On, but not playing: still no lock.
    capture->setAutomaticPointerLock(true);
    playing = false;
    send(mouseButton(true, SDL_BUTTON_LEFT, 640, 300));
    send(mouseButton(false, SDL_BUTTON_LEFT, 640, 300));
    EXPECT_FALSE(capture->isPointerLocked());

    // On and playing, but the click lands in the letterbox bar: no lock either.
    playing = true;
    send(mouseButton(true, SDL_BUTTON_LEFT, 640, 40));
    send(mouseButton(false, SDL_BUTTON_LEFT, 640, 40));
    EXPECT_FALSE(capture->isPointerLocked());

    // After the click in the bar, the pointer moves back into the main view so the next click can
    // lock.
    send(motion(640, 300, 0, 0));
    send(mouseButton(true, SDL_BUTTON_LEFT, 640, 300));
    send(mouseButton(false, SDL_BUTTON_LEFT, 640, 300));
    EXPECT_TRUE(capture->isPointerLocked());
    EXPECT_TRUE(relativeMode);
    // Locking reaches setRelativeMouseMode, which sets relativeMode, and is logged exactly once.
    EXPECT_EQ(log.count("The pointer lock status is now locked"), 1u);

    // Under the lock SDL keeps reporting positions, but records stay where the lock began.
    records.clear();
    send(motion(700, 20, 60, -280));
    send(key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(capture->isPointerLocked());
    EXPECT_FALSE(relativeMode);
    EXPECT_EQ(log.count("The pointer lock status is now unlocked"), 1u);
    ASSERT_EQ(records.size(), 2u);
    // The position stays at 640 by 214 (300 - 86), where the lock began, while the movement is the
    // event's xrel and yrel.
    EXPECT_EQ(records[0].toJson(), R"({"type":"pointermove","x":640,"y":214,"movementX":60,"movementY":-280})");
    // Escape unlocks and is still pushed as a normal keydown after the move.
    EXPECT_EQ(records[1].get("key").asString(), "Escape");
}

TEST_F(InputCaptureTest, ForcedLockIgnoresTheAutomaticSettingAndFocusLossReleasesIt) {
    LogCapture log;
    // The automatic setting is off here, as in a new capture, yet this call locks.
    capture->lockPointer(true);
    EXPECT_TRUE(capture->isPointerLocked());
    capture->lockPointer(true); // already locked: no second request
    EXPECT_EQ(log.count("The pointer lock status is now locked"), 1u);
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    // Losing focus unlocks, as it does the touches.
    EXPECT_FALSE(capture->isPointerLocked());
    capture->unlockPointer(); // not locked: nothing to report
    EXPECT_EQ(log.count("The pointer lock status is now unlocked"), 1u);

    refuseLock = true;
    capture->lockPointer(true);
    EXPECT_FALSE(capture->isPointerLocked());
    // The hook's message is logged after the prefix, and the capture stays unlocked.
    EXPECT_TRUE(log.contains("Pointer lock failed: refused"));
}

TEST(InputCaptureSdl, PointerLockRefusedByTheOffscreenVideoDriverIsLoggedAsAFailure) {
    // SDL's "offscreen" driver has no relative mouse mode ("dummy" may have one, through evdev).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        LogCapture log;
        // Only isPlaying is supplied; the test expects the lock request to fail under the
        // offscreen driver.
        InputCapture::Hooks hooks;
        hooks.isPlaying = [] { return true; };
        InputCapture capture(std::move(hooks));
        capture.lockPointer(true);
        EXPECT_FALSE(capture.isPointerLocked());
        bool failed = false;
        for (const auto& entry : log.entries()) {
            // The check is a starts-with test (rfind at 0); the prefix is 21 characters, so a
            // length over 21 means some reason follows it.
            if (entry.message.rfind("Pointer lock failed: ", 0) == 0 && entry.message.size() > 21) {
                EXPECT_EQ(entry.level, LogLevel::Error);
                failed = true;
            }
        }
        EXPECT_TRUE(failed);
        EXPECT_FALSE(log.contains("The pointer lock status is now locked"));
    }
    // The block above ends first, so the capture and the log are destroyed while video is still
    // initialised.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
} // namespace korvanix
