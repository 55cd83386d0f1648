#pragma once
// The bridge library "system" (`RtSystem`): the frame's times (milliseconds, from the timing record the player
// writes each frame), a high-resolution clock, sleeping on the event loop's clock (the virtual clock in tests and
// headless runs), and what the device is. The user agent is the player's own; it is classified by the rules
// scripts have always been given, so the player is "Unknown", a "Desktop" and no mobile device. Main thread only.

#include "engine/script/ScriptRuntime.h"

#include <functional>
#include <string>
#include <string_view>

namespace korvanix::script {

struct ScriptRuntimeData;

struct SystemInfo {
    // Empty: playerUserAgent().
    std::string userAgent;
    // Whether a touch device exists; none: false.
    std::function<bool()> hasTouch;
};

// "Firefox", "Chrome", "Safari", "Edge", "Opera", "Internet Explorer" or "Unknown", tested in that order.
std::string userAgentName(std::string_view userAgent);
bool isMobileUserAgent(std::string_view userAgent);
// The player's user agent: "KorvanixPlayer/1.0 (<system>; <machine>)".
std::string playerUserAgent();

// `times` must outlive the runtime's use of the library (it is the script engine's own record).
void registerSystemLibrary(ScriptRuntime& runtime, const ScriptRuntimeData& times, SystemInfo info);

} // namespace korvanix::script
