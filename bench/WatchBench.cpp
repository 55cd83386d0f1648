// Live reload of the project `tolvpack new` writes: from a saved file to the change applied in the running game
// (the folder read and packed again, compared with the build that plays, the script compiled and its behaviour
// re-made; or, for a scene change, the game restarted until it plays). The debounce time is skipped on the
// virtual clock: what is measured is the work the player does after the folder went quiet.

#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "host/WatchSession.h"
#include "tools/tolvpack/NewProject.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace korvanix;
namespace fs = std::filesystem;

struct DemoFolder {
    fs::path root;
    fs::path project;
    DemoFolder() {
        std::string pattern = (fs::temp_directory_path() / "korvanix-watch-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        project = root / "demo";
        tolvpack::writeNewProject("Demo", project);
    }
    ~DemoFolder() { fs::remove_all(root); }
    std::string read(const std::string& relative) const {
        std::ifstream in(project / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& relative, const std::string& text) const {
        std::ofstream(project / relative, std::ios::binary | std::ios::trunc) << text;
    }
};

// Saves `file` as `edit` makes it for the n-th save, and waits until the session applied it.
template <class Edit>
void saveAndApply(benchmark::State& state, const std::string& file, Edit edit, bool waitForGame) {
    VirtualClock clock;
    EventLoop loop(clock);
    LogCapture quiet;
    DemoFolder demo;
    WatchOptions options;
    options.sourceDir = demo.project;
    const double debounceMs = options.debounceMs;
    WatchSession session(std::move(options));
    session.start();
    runUntilSettled(loop, session.game()->running());
    const std::string text = demo.read(file);
    int saves = 0;
    for (auto _ : state) {
        demo.write(file, edit(text, ++saves));
        session.poll(clock.nowMs());
        clock.advance(debounceMs + 1);
        session.poll(clock.nowMs());
        while (session.busy()) loop.runOnce();
        if (waitForGame) runUntilSettled(loop, session.game()->running());
    }
    const auto& stats = session.stats();
    // Every save must have been applied (a reload, or a restart beyond the first start).
    if (stats.scriptReloads + stats.restarts - 1 != saves) state.SkipWithError("a save was not applied");
    state.counters["build_ms"] = stats.lastBuildMs;
}

void BM_WatchScriptSaved(benchmark::State& state) {
    saveAndApply(
        state, "scripts/Hover.lua", [](const std::string& text, int n) { return text + "\n-- save " + std::to_string(n); },
        false);
}
BENCHMARK(BM_WatchScriptSaved)->Unit(benchmark::kMillisecond);

// The background's blue alternates between two values: every save changes the scene item.
void BM_WatchSceneSaved(benchmark::State& state) {
    saveAndApply(
        state, "scenes/Main.item.json",
        [](std::string text, int n) {
            text.replace(text.find("\"b\": 64"), 7, n % 2 ? "\"b\": 65" : "\"b\": 64");
            return text;
        },
        true);
}
BENCHMARK(BM_WatchSceneSaved)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
