#pragma once
// Gamepads as scripts see them: SDL game controllers presented in the standard gamepad layout (17 buttons, 4 axes),
// each under the lowest index free when it connected. A connection stores the record and pushes
// "controllerConnected" {id: index}; a disconnection removes it and pushes "controllerDisconnected" {id: index}.
// update() refreshes the axes and buttons of every record from SDL's current state; there is no per-button event.
// A joystick SDL has no game-controller mapping for is reported once (per kind of device) and ignored.
//
// Main thread only. Needs SDL's game-controller subsystem, which the constructor initialises (and the destructor
// releases); the host's event pump then keeps SDL's joystick state current.

#include "engine/core/Value.h"

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvanix {

class Controllers {
public:
    static constexpr int kButtonCount = 17;
    static constexpr int kAxisCount = 4;
    // A trigger counts as pressed above this value (as browsers report analogue buttons).
    static constexpr double kPressedThreshold = 30.0 / 255.0;

    struct Button {
        bool pressed = false;
        bool touched = false;
        double value = 0.0;
    };
    struct Gamepad {
        int index = 0;
        std::string id; // the device's name
        double timestamp = 0.0; // ms of the last refresh
        std::vector<double> axes;
        std::vector<Button> buttons;
        bool connected = true;
        std::string mapping = "standard";
    };

    struct Hooks {
        // The player's pushEvent: true when delivered (only while playing). Empty: records are kept, nothing pushed.
        std::function<bool(const Value& event)> pushEvent;
        // Milliseconds for the records' timestamps. Empty: SDL's tick count.
        std::function<double()> now;
    };

    explicit Controllers(Hooks hooks);
    ~Controllers();
    Controllers(const Controllers&) = delete;
    Controllers& operator=(const Controllers&) = delete;

    // Handles controller and joystick connection events; true when the event was one of them.
    bool handleEvent(const SDL_Event& event);
    // Refreshes every connected gamepad's record from SDL's state.
    void update();

    int getCount() const { return int(mPads.size()); }
    std::vector<int> getList() const;
    // Null for an unknown index.
    const Gamepad* getInfo(int index) const;
    // The script form {id, connected, buttons: [{pressed, touched, value}], axes, mapping}; undefined for an
    // unknown index.
    Value getInfoValue(int index) const;

    // Closes every controller and stops pushing events.
    void dispose();

private:
    struct Open {
        SDL_GameController* controller = nullptr;
        int index = 0;
    };

    void connect(int deviceIndex);
    void disconnect(SDL_JoystickID instance);
    void refresh(const Open& open, Gamepad& pad) const;
    void push(const char* type, int index) const;
    double now() const;

    Hooks mHooks;
    bool mSubsystem = false;
    std::map<SDL_JoystickID, Open> mOpen; // by SDL instance id
    std::map<int, Gamepad> mPads;         // by gamepad index
    std::set<std::string> mReportedUnmapped;
};

} // namespace korvanix
