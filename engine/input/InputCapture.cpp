#include "engine/input/InputCapture.h"

#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/input/KeyNames.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvanix {

namespace {

// A wheel notch scrolls this many pixels; records use pixel mode (deltaMode 0) as browsers on Windows and Linux
// report a mouse wheel, where one notch is 100 pixels. Touchpads give fractions of a notch through SDL's precise
// values.
constexpr double kWheelPixelsPerNotch = 100;

// Press and release closer than this, in coordinates normalised to the main view's size (0..1 across it),
// count as a pick.
constexpr double kPickThreshold = 0.01;

// The pause type a hidden window pauses and resumes play with (PauseType::TAB).
constexpr double kTabPauseType = 2;

// Web button numbers: 0 left, 1 middle, 2 right, 3 back (X1), 4 forward (X2). -1 for buttons the web lacks.
int webButton(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_MIDDLE: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

// The bit of a web button in the web's `buttons` mask, where right and middle trade places.
uint32_t webButtonBit(int button) {
    switch (button) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 2;
    case 3: return 8;
    case 4: return 16;
    default: return 0;
    }
}

uint32_t webMaskFromSdl(uint32_t state) {
    uint32_t mask = 0;
    if (state & SDL_BUTTON_LMASK) mask |= 1;
    if (state & SDL_BUTTON_RMASK) mask |= 2;
    if (state & SDL_BUTTON_MMASK) mask |= 4;
    if (state & SDL_BUTTON_X1MASK) mask |= 8;
    if (state & SDL_BUTTON_X2MASK) mask |= 16;
    return mask;
}

// Button numbers of the mask bits that a pointer move reports as presses and releases.
constexpr int kMoveBitButtons[3] = {0, 2, 1};

Value pointerRecord(const char* type, double x, double y, int button) {
    return Value::object({{"type", type}, {"x", x}, {"y", y}, {"button", button}});
}

} // namespace

InputCapture::InputCapture(Hooks hooks) : mHooks(std::move(hooks)) {}

InputCapture::~InputCapture() {
    if (mPointerLocked) {
        // Leave the system cursor as it was found.
        if (mHooks.setRelativeMouseMode) {
            mHooks.setRelativeMouseMode(false);
        } else {
            SDL_SetRelativeMouseMode(SDL_FALSE);
        }
    }
    for (void* sensor : mSensors) SDL_SensorClose(static_cast<SDL_Sensor*>(sensor));
}

bool InputCapture::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN: onMouseButton(event.button, true); return false;
    case SDL_MOUSEBUTTONUP: onMouseButton(event.button, false); return false;
    case SDL_MOUSEMOTION: onMouseMotion(event.motion); return false;
    case SDL_MOUSEWHEEL: onMouseWheel(event.wheel); return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return onKey(event.key);
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: onFinger(event.tfinger); return false;
    case SDL_WINDOWEVENT: onWindow(event.window); return false;
    case SDL_SENSORUPDATE: onSensor(event.sensor); return false;
    default: return false;
    }
}

std::optional<InputCapture::ViewPoint> InputCapture::toView(double x, double y) const {
    if (!mHooks.transformCoordsToRenderView) return ViewPoint{x, y, true};
    return mHooks.transformCoordsToRenderView(x, y);
}

std::optional<InputCapture::ViewPoint> InputCapture::toMainView(double x, double y) const {
    auto point = toView(x, y);
    if (!point || !point->isMain) return std::nullopt;
    return point;
}

bool InputCapture::push(const Value& event) const {
    return mHooks.pushEvent ? mHooks.pushEvent(event) : false;
}

// ---- pointer ----

void InputCapture::onMouseButton(const SDL_MouseButtonEvent& event, bool down) {
    if (!mPointerLocked) {
        mLastX = event.x;
        mLastY = event.y;
    }
    const int button = webButton(event.button);
    if (button < 0) return;
    const double x = pointerX(event.x);
    const double y = pointerY(event.y);
    const uint32_t bit = webButtonBit(button);
    if (down) {
        const uint32_t buttons = mButtons | bit;
        if (mButtons == 0) {
            pointerDown(x, y, button, buttons);
        } else {
            pointerMove(x, y, 0, 0, buttons);
        }
        return;
    }
    // A release of a button pressed elsewhere (outside the window) is no pointer event here.
    if ((mButtons & bit) == 0) return;
    const uint32_t buttons = mButtons & ~bit;
    if (buttons == 0) {
        pointerUp(x, y, button, buttons);
    } else {
        pointerMove(x, y, 0, 0, buttons);
    }
    // As in browsers, only the primary button clicks; SDL counts the clicks of a series for double clicks.
    if (button == 0) click(x, y, button, event.clicks);
}

void InputCapture::onMouseMotion(const SDL_MouseMotionEvent& event) {
    if (!mPointerLocked) {
        mLastX = event.x;
        mLastY = event.y;
    }
    pointerMove(pointerX(event.x), pointerY(event.y), event.xrel, event.yrel, webMaskFromSdl(event.state));
}

void InputCapture::pointerDown(double x, double y, int button, uint32_t buttons) {
    mPress = Press{x, y};
    mButtons = buttons;
    if (auto point = toMainView(x, y)) push(pointerRecord("pointerdown", point->x, point->y, button));
}

void InputCapture::pointerUp(double x, double y, int button, uint32_t buttons) {
    // The pick is not limited to the main view: the hit test itself answers nothing outside it.
    if (mPress && mHooks.hasCamera && mHooks.hasCamera()) {
        const Size size = mHooks.mainViewSize ? mHooks.mainViewSize() : Size{};
        double distance = std::numeric_limits<double>::infinity();
        if (size.width > 0 && size.height > 0) {
            distance = std::hypot((x - mPress->x) / size.width, (y - mPress->y) / size.height);
        } else if (x == mPress->x && y == mPress->y) {
            distance = 0;
        }
        if (distance < kPickThreshold) {
            Value intersections = mHooks.raycast ? mHooks.raycast(x, y) : Value::array();
            if (!intersections.isArray()) intersections = Value::array();
            Value record = Value::object(
                {{"event", pointerRecord("pointerup", x, y, button)}, {"intersections", intersections}});
            eventBus().emitSync(events::EngineRaycastResult, {record});
            push(Value::object({{"type", "pick"}, {"intersections", std::move(intersections)}}));
        }
    }
    mPress.reset();
    mButtons = buttons;
    if (auto point = toMainView(x, y)) push(pointerRecord("pointerup", point->x, point->y, button));
}

void InputCapture::pointerMove(double x, double y, double movementX, double movementY, uint32_t buttons) {
    const uint32_t changed = buttons ^ mButtons;
    auto point = toMainView(x, y);
    // The mask is recorded wherever the pointer is, so that a button changed outside the main view is not
    // reported later as a fresh press or release.
    mButtons = buttons;
    if (!point) return;
    for (int bit = 0; bit < 3; ++bit) {
        const uint32_t mask = 1u << bit;
        if ((changed & mask) == 0) continue;
        push(pointerRecord((buttons & mask) ? "pointerdown" : "pointerup", point->x, point->y,
                           kMoveBitButtons[bit]));
    }
    push(Value::object({{"type", "pointermove"},
                        {"x", point->x},
                        {"y", point->y},
                        {"movementX", movementX},
                        {"movementY", movementY}}));
}

void InputCapture::click(double x, double y, int button, int clicks) {
    auto point = toMainView(x, y);
    if (!point) return;
    lockPointer(false);
    push(pointerRecord("pointerclick", point->x, point->y, button));
    if (clicks == 2) push(pointerRecord("pointerdoubleclick", point->x, point->y, button));
}

void InputCapture::onMouseWheel(const SDL_MouseWheelEvent& event) {
    const double x = pointerX(event.mouseX);
    const double y = pointerY(event.mouseY);
    if (!toMainView(x, y)) return;
    double notchesX = event.preciseX;
    double notchesY = event.preciseY;
    if (notchesX == 0 && notchesY == 0) {
        notchesX = event.x;
        notchesY = event.y;
    }
    // SDL's y grows when the wheel turns away from the user (scrolling up); the web's deltaY grows scrolling
    // down. A "flipped" (natural scrolling) direction is kept as the system reports it, as browsers do.
    push(Value::object({{"type", "wheel"},
                        {"deltaX", notchesX * kWheelPixelsPerNotch},
                        {"deltaY", 0.0 - notchesY * kWheelPixelsPerNotch},
                        {"deltaZ", 0},
                        {"deltaMode", 0}}));
}

// ---- keyboard ----

bool InputCapture::onKey(const SDL_KeyboardEvent& event) {
    const bool down = event.type == SDL_KEYDOWN;
    const SDL_Scancode scancode = event.keysym.scancode;
    const uint16_t mod = event.keysym.mod;
    const bool repeat = event.repeat != 0;

    // Escape gives the cursor back, as a browser ends a pointer lock.
    if (down && !repeat && scancode == SDL_SCANCODE_ESCAPE) unlockPointer();

    if (!(down && repeat)) {
        push(Value::object({{"type", down ? "keydown" : "keyup"},
                            {"altKey", (mod & KMOD_ALT) != 0},
                            {"code", keyCodeName(scancode)},
                            {"ctrlKey", (mod & KMOD_CTRL) != 0},
                            {"isComposing", false},
                            {"key", keyValue(event.keysym.sym, scancode, mod)},
                            {"location", int(keyLocation(scancode))},
                            {"metaKey", (mod & KMOD_GUI) != 0},
                            {"repeat", repeat},
                            {"shiftKey", (mod & KMOD_SHIFT) != 0}}));
    }
    return !(mHooks.guiWantsKeyboard && mHooks.guiWantsKeyboard());
}

// ---- touch ----

std::optional<InputCapture::Size> InputCapture::windowSizeOf(uint32_t windowId) const {
    if (mHooks.windowSize) return mHooks.windowSize(windowId);
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    if (!window) return std::nullopt;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return Size{double(w), double(h)};
}

Value InputCapture::touchRecord(const Finger& finger) const {
    auto point = toView(finger.x, finger.y);
    if (!point) return Value();
    // SDL reports neither contact size nor orientation.
    return Value::object({{"identifier", finger.identifier},
                          {"x", point->x},
                          {"y", point->y},
                          {"radiusX", 0},
                          {"radiusY", 0},
                          {"rotationAngle", 0},
                          {"force", finger.force}});
}

void InputCapture::onFinger(const SDL_TouchFingerEvent& event) {
    auto it = std::find_if(mFingers.begin(), mFingers.end(), [&](const Finger& f) {
        return f.touchId == event.touchId && f.fingerId == event.fingerId;
    });
    const char* type = nullptr;
    if (event.type == SDL_FINGERDOWN) {
        type = "touchstart";
        if (it == mFingers.end()) {
            mFingers.push_back(Finger{event.touchId, event.fingerId, mNextTouchId++, 0, 0, 0});
            it = mFingers.end() - 1;
        }
    } else {
        // Moves and lifts of fingers that went down before the capture existed are not reported.
        if (it == mFingers.end()) return;
        type = event.type == SDL_FINGERUP ? "touchend" : "touchmove";
    }
    const Size size = windowSizeOf(event.windowID).value_or(Size{});
    it->x = double(event.x) * size.width;
    it->y = double(event.y) * size.height;
    it->force = event.pressure;

    Value changed = Value::array();
    if (Value touch = touchRecord(*it); !touch.isUndefined()) changed.push(std::move(touch));
    if (event.type == SDL_FINGERUP) mFingers.erase(it);

    Value touches = Value::array();
    for (const Finger& finger : mFingers) {
        if (Value touch = touchRecord(finger); !touch.isUndefined()) touches.push(std::move(touch));
    }
    const uint16_t mod = mHooks.modifierState ? mHooks.modifierState() : uint16_t(SDL_GetModState());
    push(Value::object({{"type", type},
                        {"altKey", (mod & KMOD_ALT) != 0},
                        {"metaKey", (mod & KMOD_GUI) != 0},
                        {"shiftKey", (mod & KMOD_SHIFT) != 0},
                        {"ctrlKey", (mod & KMOD_CTRL) != 0},
                        {"touches", std::move(touches)},
                        {"changedTouches", std::move(changed)}}));
}

void InputCapture::cancelTouches() {
    if (mFingers.empty()) return;
    Value changed = Value::array();
    for (const Finger& finger : mFingers) {
        if (Value touch = touchRecord(finger); !touch.isUndefined()) changed.push(std::move(touch));
    }
    mFingers.clear();
    const uint16_t mod = mHooks.modifierState ? mHooks.modifierState() : uint16_t(SDL_GetModState());
    push(Value::object({{"type", "touchcancel"},
                        {"altKey", (mod & KMOD_ALT) != 0},
                        {"metaKey", (mod & KMOD_GUI) != 0},
                        {"shiftKey", (mod & KMOD_SHIFT) != 0},
                        {"ctrlKey", (mod & KMOD_CTRL) != 0},
                        {"touches", Value::array()},
                        {"changedTouches", std::move(changed)}}));
}

// ---- window ----

void InputCapture::onWindow(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        eventBus().emitSync(events::PlayerPause, {Value(kTabPauseType)});
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
        eventBus().emitSync(events::PlayerResume, {Value(kTabPauseType)});
        break;
    case SDL_WINDOWEVENT_LEAVE:
        push(Value::object({{"type", "pointerout"}, {"x", mLastX}, {"y", mLastY}}));
        push(Value::object({{"type", "pointerleave"}, {"x", mLastX}, {"y", mLastY}}));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // A window that loses focus loses the pointer lock, and its touches are interrupted.
        unlockPointer();
        cancelTouches();
        break;
    default: break;
    }
}

// ---- device motion ----

int InputCapture::openAccelerometers() {
    int opened = 0;
    const int count = SDL_NumSensors();
    for (int i = 0; i < count; ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_ACCEL) continue;
        if (SDL_Sensor* sensor = SDL_SensorOpen(i)) {
            mSensors.push_back(sensor);
            ++opened;
        }
    }
    return opened;
}

void InputCapture::onSensor(const SDL_SensorEvent& event) {
    bool accelerometer = false;
    if (mHooks.isAccelerometer) {
        accelerometer = mHooks.isAccelerometer(event.which);
    } else if (SDL_Sensor* sensor = SDL_SensorFromInstanceID(event.which)) {
        accelerometer = SDL_SensorGetType(sensor) == SDL_SENSOR_ACCEL;
    }
    if (!accelerometer) return;
    // SDL's accelerometer axes and units (m/s², gravity included) are those of the web's
    // accelerationIncludingGravity: x right, y up, z out of the screen.
    push(Value::object({{"type", "devicemotion"},
                        {"x", double(event.data[0])},
                        {"y", double(event.data[1])},
                        {"z", double(event.data[2])}}));
}

// ---- pointer lock ----

void InputCapture::lockPointer(bool force) {
    if (!playing()) return;
    if (!force && !mAutomaticPointerLock) return;
    if (mPointerLocked) return;
    std::optional<std::string> error;
    if (mHooks.setRelativeMouseMode) {
        error = mHooks.setRelativeMouseMode(true);
    } else if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        error = SDL_GetError();
    }
    if (error) {
        logError("Pointer lock failed: {}", *error);
        return;
    }
    mPointerLocked = true;
    mLockX = mLastX;
    mLockY = mLastY;
    logInfo("The pointer lock status is now locked");
}

void InputCapture::unlockPointer() {
    if (!mPointerLocked) return;
    if (mHooks.setRelativeMouseMode) {
        mHooks.setRelativeMouseMode(false);
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
    }
    mPointerLocked = false;
    logInfo("The pointer lock status is now unlocked");
}

} // namespace korvanix
