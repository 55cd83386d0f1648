/*
 * Registers the "system" bridge functions and the user-agent helpers they use. The time getters
 * read the engine's timing record through a pointer at call time, so each call sees the latest
 * values written. The user agent is fixed once at registration and then classified
 * case-insensitively by substring rules. Sleep wraps the event loop's sleep in a coroutine that
 * resolves to null.
 */
#include "engine/script/RtSystem.h"

#include "engine/core/EventLoop.h"
#include "engine/script/ScriptEngine.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <sys/utsname.h>

namespace korvanix::script {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

Promise<Value> sleepFor(double ms) {
    auto waiting = sleep(ms);
    co_await waiting;
    co_return Value(nullptr);
}

} // namespace

std::string userAgentName(std::string_view userAgent) {
    const std::string ua = lower(userAgent);
    if (has(ua, "firefox")) return "Firefox";
    // A string holding both "chrome" and "edg" is kept from Chrome here and from Safari below, so
    // it reaches the Edge rule.
    if ((has(ua, "chrome") || has(ua, "crios")) && !has(ua, "edge") && !has(ua, "edg")) return "Chrome";
    if (has(ua, "safari") && !has(ua, "chrome") && !has(ua, "crios")) return "Safari";
    if (has(ua, "edg")) return "Edge";
    if (has(ua, "opr") || has(ua, "opera")) return "Opera";
    if (has(ua, "trident") || has(ua, "msie")) return "Internet Explorer";
    return "Unknown";
}

bool isMobileUserAgent(std::string_view userAgent) {
    const std::string ua = lower(userAgent);
    // Any one of these substrings is enough, matched after lower-casing.
    for (std::string_view part : {"mobi", "android", "iphone", "ipad", "ipod"}) {
        if (has(ua, part)) return true;
    }
    return false;
}

std::string playerUserAgent() {
    std::string system = "Unknown";
    std::string machine = "unknown";
    utsname names{};
    // If uname fails the placeholders stay, giving "KorvanixPlayer/1.0 (Unknown; unknown)".
    if (uname(&names) == 0) {
        system = names.sysname;
        machine = names.machine;
    }
    return "KorvanixPlayer/1.0 (" + system + "; " + machine + ")";
}

void registerSystemLibrary(ScriptRuntime& runtime, const ScriptRuntimeData& times, SystemInfo info) {
    const ScriptRuntimeData* data = &times;
    runtime.addFunction("system", "getTime", [data](const BridgeCall&) -> BridgeResult { return Value(data->time); });
    runtime.addFunction("system", "getDeltaTime",
                        [data](const BridgeCall&) -> BridgeResult { return Value(data->deltaTime); });
    runtime.addFunction("system", "getGameTime",
                        [data](const BridgeCall&) -> BridgeResult { return Value(data->gameTime); });
    runtime.addFunction("system", "getDeltaGameTime",
                        [data](const BridgeCall&) -> BridgeResult { return Value(data->deltaGameTime); });
    runtime.addFunction("system", "getPerformanceNow", [](const BridgeCall&) -> BridgeResult {
        // The steady clock's epoch is unspecified, so only the difference between two readings has
        // meaning.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return Value(std::chrono::duration<double, std::milli>(now).count());
    });
    runtime.addFunction("system", "sleep", [](const BridgeCall& call) -> BridgeResult {
        const double ms = call.payload.get("ms").numberOr(0);
        // NaN and negative waits end at the next turn of the loop.
        return BridgeResult(sleepFor(ms > 0 ? ms : 0));
    });
    // The agent is computed once here, and the closures below capture the string by value.
    const std::string agent = info.userAgent.empty() ? playerUserAgent() : info.userAgent;
    runtime.addFunction("system", "getUserAgentString",
                        [agent](const BridgeCall&) -> BridgeResult { return Value(agent); });
    runtime.addFunction("system", "getUserAgentName",
                        [agent](const BridgeCall&) -> BridgeResult { return Value(userAgentName(agent)); });
    runtime.addFunction("system", "isMobileDevice",
                        [agent](const BridgeCall&) -> BridgeResult { return Value(isMobileUserAgent(agent)); });
    auto touch = info.hasTouch;
    runtime.addFunction("system", "isTouchDevice",
                        [touch](const BridgeCall&) -> BridgeResult { return Value(touch ? touch() : false); });
    runtime.addFunction("system", "getDeviceType", [agent](const BridgeCall&) -> BridgeResult {
        // Decided by the same substring test as isMobileDevice, so the two answers always agree.
        return Value(isMobileUserAgent(agent) ? "Mobile" : "Desktop");
    });
}

} // namespace korvanix::script
