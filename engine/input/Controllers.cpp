/*
 * Keeps one record per connected SDL game controller under a small script-facing index, and
 * reports connections and disconnections through the push hook. handleEvent routes SDL's
 * connection events to connect or disconnect. connect opens the device, takes the lowest free
 * index, and stores an Open entry keyed by SDL instance id together with a Gamepad record keyed by
 * that index; the two maps must stay paired. update() rereads every open controller's axes and
 * buttons through refresh. All of this needs the subsystem the constructor starts; if that fails,
 * no event is handled and no pad ever appears.
 */
#include "engine/input/Controllers.h"

#include "engine/core/Logger.h"

#include <SDL.h>

#include <algorithm>

namespace korvanix {

namespace {

// The standard layout's buttons in order, as SDL names them; -1 for the two analogue triggers (6 and 7).
constexpr int kStandardButtons[Controllers::kButtonCount] = {
    SDL_CONTROLLER_BUTTON_A,            // 0 bottom
    SDL_CONTROLLER_BUTTON_B,            // 1 right
    SDL_CONTROLLER_BUTTON_X,            // 2 left
    SDL_CONTROLLER_BUTTON_Y,            // 3 top
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, // 4
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,// 5
    -1,                                 // 6 left trigger
    -1,                                 // 7 right trigger
    SDL_CONTROLLER_BUTTON_BACK,         // 8 select
    SDL_CONTROLLER_BUTTON_START,        // 9
    SDL_CONTROLLER_BUTTON_LEFTSTICK,    // 10
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,   // 11
    SDL_CONTROLLER_BUTTON_DPAD_UP,      // 12
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,    // 13
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,    // 14
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,   // 15
    SDL_CONTROLLER_BUTTON_GUIDE,        // 16 home
};

// Script axes 0 to 3 are left stick x, left stick y, right stick x, then right stick y.
constexpr SDL_GameControllerAxis kStandardAxes[Controllers::kAxisCount] = {
    SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};

// SDL axes span -32768..32767, so the low end divides to just under -1 and is clamped: -32768
// gives -1, and 16384 gives about 0.5.
double axisValue(Sint16 raw) { return std::clamp(double(raw) / 32767.0, -1.0, 1.0); }

std::string guidText(SDL_JoystickGUID guid) {
    char text[64] = {};
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    return text;
}

} // namespace

// On failure mSubsystem stays false, so handleEvent ignores every event and dispose quits nothing.
Controllers::Controllers(Hooks hooks) : mHooks(std::move(hooks)) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        logWarn("Gamepads are not available: {}", SDL_GetError());
        return;
    }
    mSubsystem = true;
    // The gamepads present now are known from the start; SDL's own "added" events for them change nothing.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) connect(i);
    update();
}

Controllers::~Controllers() { dispose(); }

// The mSubsystem flag lets a second call, such as the destructor's after an explicit dispose, skip
// quitting the subsystem again.
void Controllers::dispose() {
    for (auto& [instance, open] : mOpen) SDL_GameControllerClose(open.controller);
    mOpen.clear();
    mPads.clear();
    // Clearing the hook makes every later push return without pushing.
    mHooks.pushEvent = nullptr;
    if (mSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        mSubsystem = false;
    }
}

double Controllers::now() const { return mHooks.now ? mHooks.now() : double(SDL_GetTicks64()); }

void Controllers::push(const char* type, int index) const {
    if (!mHooks.pushEvent) return;
    Value event = Value::object();
    event["type"] = Value(type);
    event["id"] = Value(index);
    mHooks.pushEvent(event);
}

bool Controllers::handleEvent(const SDL_Event& event) {
    if (!mSubsystem) return false;
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        // For an added controller SDL's which is a device index, but for a removal it is an
        // instance id, which is why the two cases call different methods.
        connect(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        disconnect(event.cdevice.which);
        return true;
    case SDL_JOYDEVICEADDED:
        // Game controllers arrive again as SDL_CONTROLLERDEVICEADDED; this catches the joysticks that do not.
        if (!SDL_IsGameController(event.jdevice.which)) connect(event.jdevice.which);
        return true;
    default:
        return false;
    }
}

void Controllers::connect(int deviceIndex) {
    // A device index is only valid against SDL's current joystick count, and hotplugging can
    // change that count.
    if (deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks()) return;
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // Skipping an instance that is already open stops a device connected in the constructor from
    // getting a second record when SDL's added event for it arrives.
    if (instance < 0 || mOpen.count(instance)) return;
    if (!SDL_IsGameController(deviceIndex)) {
        const char* name = SDL_JoystickNameForIndex(deviceIndex);
        const std::string guid = guidText(SDL_JoystickGetDeviceGUID(deviceIndex));
        // The set is keyed by GUID text, so each kind of unmapped device warns once per object;
        // nothing in this file clears the set.
        if (mReportedUnmapped.insert(guid).second)
            logWarn("Gamepad \"{}\" ({}) has no known mapping and is ignored", name ? name : "unknown", guid);
        return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        logWarn("Gamepad {} could not be opened: {}", deviceIndex, SDL_GetError());
        return;
    }
    // Indices are reused: with pads at 0 and 2, a new pad takes 1.
    int index = 0;
    while (mPads.count(index)) ++index; // the lowest free index
    const char* name = SDL_GameControllerName(controller);
    Gamepad pad;
    pad.index = index;
    pad.id = name ? name : "Gamepad";
    Open open{controller, index};
    // The record is filled before it is stored and before the connection event is pushed, so a
    // handler reading getInfo sees current state.
    refresh(open, pad);
    mOpen[instance] = open;
    mPads[index] = std::move(pad);
    logInfo("Gamepad connected at index {}: {}", index, mPads[index].id);
    push("controllerConnected", index);
}

void Controllers::disconnect(SDL_JoystickID instance) {
    auto it = mOpen.find(instance);
    if (it == mOpen.end()) return;
    // Both maps lose the pair here, which frees the index for the next connection while other pads
    // keep theirs.
    const int index = it->second.index;
    SDL_GameControllerClose(it->second.controller);
    mOpen.erase(it);
    mPads.erase(index);
    logInfo("Gamepad disconnected from index {}", index);
    push("controllerDisconnected", index);
}

void Controllers::refresh(const Open& open, Gamepad& pad) const {
    SDL_GameController* c = open.controller;
    pad.timestamp = now();
    pad.connected = SDL_GameControllerGetAttached(c) == SDL_TRUE;
    pad.axes.resize(kAxisCount);
    for (int a = 0; a < kAxisCount; ++a) pad.axes[std::size_t(a)] = axisValue(SDL_GameControllerGetAxis(c, kStandardAxes[a]));
    pad.buttons.resize(kButtonCount);
    for (int b = 0; b < kButtonCount; ++b) {
        Button& button = pad.buttons[std::size_t(b)];
        if (kStandardButtons[b] >= 0) {
            button.pressed = SDL_GameControllerGetButton(c, SDL_GameControllerButton(kStandardButtons[b])) != 0;
            button.value = button.pressed ? 1.0 : 0.0;
        } else {
            // Buttons 6 and 7 read the triggers, which SDL reports from 0 to 32767. A reading of
            // 16384 gives about 0.5 and counts as pressed (the threshold 30/255 is about 0.118);
            // 3000 gives about 0.092, which is touched but not pressed.
            const auto axis = b == 6 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            button.value = std::clamp(double(SDL_GameControllerGetAxis(c, axis)) / 32767.0, 0.0, 1.0);
            button.pressed = button.value > kPressedThreshold;
        }
        // For digital buttons touched equals pressed, since their value is only 0 or 1.
        button.touched = button.pressed || button.value > 0.0;
    }
}

void Controllers::update() {
    for (const auto& [instance, open] : mOpen) {
        auto it = mPads.find(open.index);
        if (it != mPads.end()) refresh(open, it->second);
    }
}

// mPads is ordered, so indices come back ascending, possibly with gaps left by disconnections.
std::vector<int> Controllers::getList() const {
    std::vector<int> list;
    for (const auto& [index, pad] : mPads) list.push_back(index);
    return list;
}

const Controllers::Gamepad* Controllers::getInfo(int index) const {
    auto it = mPads.find(index);
    // The pointer stays valid until that pad is erased by a disconnection or by dispose.
    return it == mPads.end() ? nullptr : &it->second;
}

Value Controllers::getInfoValue(int index) const {
    const Gamepad* pad = getInfo(index);
    if (!pad) return Value();
    Value buttons = Value::array();
    for (const auto& b : pad->buttons) {
        Value record = Value::object();
        record["pressed"] = Value(b.pressed);
        record["touched"] = Value(b.touched);
        record["value"] = Value(b.value);
        buttons.push(std::move(record));
    }
    Value axes = Value::array();
    for (double a : pad->axes) axes.push(Value(a));
    Value info = Value::object();
    info["id"] = Value(pad->id);
    info["connected"] = Value(pad->connected);
    info["buttons"] = std::move(buttons);
    info["axes"] = std::move(axes);
    info["mapping"] = Value(pad->mapping);
    return info;
}

} // namespace korvanix
