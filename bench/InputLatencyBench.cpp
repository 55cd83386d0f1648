// Latency from an SDL key event to a script's listener: the event is queued in SDL, then host frames run as the
// player's loop runs them (pump the window's events through input capture, then one turn of the event loop) until
// the Lua listener registered with Events.on("keydown") has run and called back into the engine.
// "latency_frames" is the mean number of whole frames that passed before the listener ran: 0 means the same
// frame. The time per iteration is one key press and release through SDL, input capture, the player's delivery
// and the Lua listener.
#include "engine/core/EventLoop.h"
#include "engine/core/Promise.h"
#include "engine/input/InputCapture.h"
#include "engine/script/ScriptEngine.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace korvanix;

namespace {

SDL_Event keyEvent(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    return e;
}

void BM_KeyEventToScriptListener(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    VirtualClock clock;
    EventLoop loop(clock);
    script::ScriptEngine scripts;
    runUntilSettled(loop, scripts.init());
    int heard = 0;
    scripts.runtime().addFunction("bench", "heard", [&heard](const script::BridgeCall&) {
        ++heard;
        return script::BridgeResult(Value(true));
    });
    runUntilSettled(loop, scripts.runText(R"(
        local Events = require("engine/events")
        local _internal = require("engine/_internal")
        Events.on("keydown", function(event) _internal.sendMessage("bench.heard", { code = event.code }) end)
    )"));

    // The player delivers records only while playing; here it always is.
    InputCapture::Hooks hooks;
    hooks.isPlaying = [] { return true; };
    hooks.pushEvent = [&scripts](const Value& event) {
        scripts.pushEvent(event);
        return true;
    };
    InputCapture capture(std::move(hooks));
    auto hostFrame = [&] {
        SDL_Event event;
        while (SDL_PollEvent(&event)) capture.handleEvent(event);
        loop.runOnce(0);
    };

    double framesWaited = 0;
    int64_t presses = 0;
    for (auto _ : state) {
        const int before = heard;
        SDL_Event down = keyEvent(true);
        SDL_PushEvent(&down);
        int frames = 0;
        for (hostFrame(); heard == before && frames < 60; hostFrame()) ++frames;
        framesWaited += frames;
        ++presses;
        SDL_Event up = keyEvent(false);
        SDL_PushEvent(&up);
        hostFrame();
    }
    if (heard != presses) state.SkipWithError("the listener did not hear every key press");
    state.counters["latency_frames"] = presses ? framesWaited / double(presses) : -1.0;
    scripts.destroy();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
BENCHMARK(BM_KeyEventToScriptListener)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
