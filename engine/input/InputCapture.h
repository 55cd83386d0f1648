#pragma once
// Input capture: turns the window's SDL events into the input records the player hands to scripts
// ("pointerdown", "keydown", "touchstart", "wheel", "pick", ...), each a Value object whose fields come in the
// documented order. It also turns window visibility into pausing and resuming play and owns the pointer lock.
//
// Coordinates: SDL reports mouse positions in window coordinates, which are the layout pixels the renderer's
// rectangles use; touch positions arrive normalised and are scaled by the window's size. Every position goes
// through `transformCoordsToRenderView`; pointer, click, double click and wheel records need the main view,
// touches may land in any view, and "pointerout"/"pointerleave" carry the raw window position.
//
// The pointer model follows the web's: one pointer whose pressed buttons form a bitmask (left 1, right 2,
// middle 4, back 8, forward 16). Only the first press of a chord is a pointer down and only the last release a
// pointer up; presses and releases in between are pointer moves whose mask changed, and those are reported as
// "pointerdown"/"pointerup" before the "pointermove".
//
// On the process-wide event bus it emits "engine:raycastResult" {event, intersections} for a pick (the event is
// {type "pointerup", x, y, button} in window layout pixels) and "player:pause" / "player:resume" with the TAB
// pause type (2) when the window is hidden or minimised / shown or restored. Losing focus releases the pointer
// lock and cancels the touches in progress.
//
// Main thread only. The hooks are called synchronously from `handleEvent`; an empty hook means "no answer"
// (nothing pushed, no camera, not playing, empty hit list), except where noted.

#include "engine/core/Value.h"

#include <SDL_events.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

class InputCapture {
public:
    // A position mapped into a render view: relative to the view's top-left corner, in layout pixels.
    struct ViewPoint {
        double x = 0;
        double y = 0;
        bool isMain = false;
    };
    struct Size {
        double width = 0;
        double height = 0;
    };

    struct Hooks {
        // Window layout pixels -> position in the letterboxed main view (isMain), else in an additional view,
        // else nothing. Empty: the whole window is the main view.
        std::function<std::optional<ViewPoint>(double x, double y)> transformCoordsToRenderView;
        // Size of the main view's rectangle in layout pixels; the pick threshold is relative to it.
        std::function<Size()> mainViewSize;
        // The player's pushEvent: true when the event was delivered (only while playing).
        std::function<bool(const Value& event)> pushEvent;
        // Hit list (a Value array, possibly empty) for a position in window layout pixels.
        std::function<Value(double x, double y)> raycast;
        std::function<bool()> hasCamera;
        std::function<bool()> isPlaying;
        std::function<bool()> guiWantsKeyboard;
        // Size in layout pixels of the window with this SDL id, for touch positions. Empty: asked from SDL.
        std::function<std::optional<Size>(uint32_t windowId)> windowSize;
        // Current keyboard modifiers (SDL_Keymod bits), for touch records. Empty: SDL_GetModState().
        std::function<uint16_t()> modifierState;
        // Whether the SDL sensor with this instance id is an accelerometer. Empty: asked from SDL.
        std::function<bool(int32_t sensorId)> isAccelerometer;
        // Switches relative mouse mode; returns the reason on failure. Empty: SDL_SetRelativeMouseMode.
        std::function<std::optional<std::string>(bool enabled)> setRelativeMouseMode;
    };

    explicit InputCapture(Hooks hooks);
    ~InputCapture();
    InputCapture(const InputCapture&) = delete;
    InputCapture& operator=(const InputCapture&) = delete;

    // Handles one SDL event. Returns true when the event's default action is to be suppressed: the host then
    // keeps it from its own default handling (such as the GUI's text input). That is every key event unless the
    // GUI wants the keyboard; other events return false.
    bool handleEvent(const SDL_Event& event);

    // Pointer lock through SDL's relative mouse mode. `lockPointer` acts only while playing and only when the
    // pointer is not locked already; without `force` it also needs automatic pointer lock to be on.
    void lockPointer(bool force = false);
    void unlockPointer();
    bool isPointerLocked() const { return mPointerLocked; }
    void setAutomaticPointerLock(bool enabled) { mAutomaticPointerLock = enabled; }
    bool automaticPointerLock() const { return mAutomaticPointerLock; }

    // Opens every accelerometer SDL knows, so that its readings arrive as "devicemotion" records. Needs SDL's
    // sensor subsystem; returns the number opened.
    int openAccelerometers();

    // The web bitmask of pressed pointer buttons as the capture last saw it.
    uint32_t pointerButtons() const { return mButtons; }

private:
    struct Press {
        double x = 0; // window layout pixels
        double y = 0;
    };
    struct Finger {
        int64_t touchId = 0; // SDL's device and finger ids
        int64_t fingerId = 0;
        double identifier = 0; // the record's identifier: touches are numbered as they start
        double x = 0; // window layout pixels
        double y = 0;
        double force = 0;
    };

    void onMouseButton(const SDL_MouseButtonEvent& event, bool down);
    void onMouseMotion(const SDL_MouseMotionEvent& event);
    void onMouseWheel(const SDL_MouseWheelEvent& event);
    bool onKey(const SDL_KeyboardEvent& event);
    void onFinger(const SDL_TouchFingerEvent& event);
    void onWindow(const SDL_WindowEvent& event);
    void onSensor(const SDL_SensorEvent& event);

    // The web's pointer handlers, given positions in window layout pixels.
    void pointerDown(double x, double y, int button, uint32_t buttons);
    void pointerUp(double x, double y, int button, uint32_t buttons);
    void pointerMove(double x, double y, double movementX, double movementY, uint32_t buttons);
    void click(double x, double y, int button, int clicks);

    void cancelTouches();
    Value touchRecord(const Finger& finger) const;
    std::optional<Size> windowSizeOf(uint32_t windowId) const;

    // Window position of the pointer for an SDL mouse event: under the lock it stays where the lock began.
    double pointerX(int x) const { return mPointerLocked ? mLockX : double(x); }
    double pointerY(int y) const { return mPointerLocked ? mLockY : double(y); }

    std::optional<ViewPoint> toView(double x, double y) const;
    std::optional<ViewPoint> toMainView(double x, double y) const;
    bool push(const Value& event) const;
    bool playing() const { return mHooks.isPlaying && mHooks.isPlaying(); }

    Hooks mHooks;
    uint32_t mButtons = 0; // web mask as last recorded
    std::optional<Press> mPress;
    double mLastX = 0; // last raw window position of the mouse
    double mLastY = 0;

    bool mPointerLocked = false;
    bool mAutomaticPointerLock = false;
    double mLockX = 0;
    double mLockY = 0;

    std::vector<Finger> mFingers; // fingers down, in the order they touched down
    double mNextTouchId = 0;

    std::vector<void*> mSensors; // SDL_Sensor handles opened by openAccelerometers
};

} // namespace korvanix
