#pragma once
// Live reload for authors (`korvanix-player --watch SOURCE_DIR`): builds the package from a source folder in
// memory, plays it, and keeps the game in step with the folder while the author edits it.
//
// A burst of saves counts as one change once the folder has been quiet for the debounce time; the folder is then
// built again and compared, item by item, with the build that plays:
// - only Script items changed: every changed script is compiled first; when all compile, each one's behaviours are
//   made anew in the running game from their property values (ScriptPlayer::reloadBehaviours) and the rest of the
//   game stays as it is;
// - anything else changed (another item, items added or removed, the folders): the game restarts from the new
//   build on the same drawing surface.
// A folder that does not build, or a changed script that does not compile, is logged as an error (which the
// window's error panel shows) and the game that plays goes on; the next save is compared with the build that
// plays. When the first build fails there is no game: lastError() says why, and a save that builds starts it.
//
// No thread and no waiting of its own: the caller's loop calls poll() with its clock's time, so tests drive it
// frame by frame. Main thread.

#include "engine/facade/Engine.h"
#include "host/GameRun.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

class FolderWatcher;

struct WatchOptions {
    std::filesystem::path sourceDir;
    // How long the folder must stay quiet after a change before it is built (milliseconds of the caller's clock).
    double debounceMs = 100;
    // The options of every engine the session makes. Its `fetch` answers the built package's URL with the built
    // bytes; every other URL goes to the fetch given here, when there is one.
    EngineOptions engine;
    // Each 10 % mark of loading as a log line (off-screen runs).
    bool logProgress = false;
    // Called with every game the session starts, right after it was made (to set up its renderer).
    std::function<void(GameRun&)> gameStarted;
};

class WatchSession {
public:
    // What a session did so far (tests, the log).
    struct Stats {
        int builds = 0;         // builds that succeeded
        int failedBuilds = 0;   // builds that failed, and changes refused because a script did not compile
        int scriptReloads = 0;  // changes applied by reloading scripts
        int restarts = 0;       // games started (the first included)
        double lastBuildMs = 0; // reading the folder and packing it, the last time
    };

    // Starts watching; throws std::runtime_error when the folder cannot be watched.
    explicit WatchSession(WatchOptions options);
    ~WatchSession();
    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    // The first build: plays it when it builds; otherwise lastError() holds the reason.
    void start();
    // One turn of the caller's loop: takes the folder's changes and, once it has been quiet for the debounce time,
    // builds and applies. Returns true when it built (whatever the outcome).
    bool poll(double nowMs);

    // The game that plays (or loads, or failed to start); null while no build has succeeded.
    GameRun* game() { return mGame.get(); }
    // Why the last build or reload failed; empty once one succeeded.
    const std::string& lastError() const { return mLastError; }
    // A change waits for the debounce time, or scripts are being reloaded.
    bool busy() const { return mChangedAt.has_value() || (mApplying.valid() && mApplying.isPending()); }
    const Stats& stats() const { return mStats; }
    // The URL under which the engine fetches the built package.
    const std::string& packageUrl() const { return mUrl; }

private:
    // What a build holds, item by item, to compare it with the next.
    struct ItemDigest {
        std::string type;
        std::string name;
        std::string digest; // of the record, main file and attachments
    };
    struct Build {
        std::shared_ptr<const std::vector<uint8_t>> package;
        std::map<std::string, ItemDigest> items; // by unqualified id
        std::map<std::string, std::string> scriptCode; // Script items' text, by unqualified id
        std::string layout; // root and folders
    };

    // Reads and packs the folder; nothing when it does not build (logged, lastError set).
    std::optional<Build> build();
    void apply(Build next, double buildMs);
    void restart(Build next, std::string why, double buildMs);
    Promise<void> reloadScripts(std::vector<std::string> ids, double buildMs);
    void fail(std::string message);
    EngineOptions engineOptions();

    WatchOptions mOptions;
    std::string mUrl;
    std::unique_ptr<FolderWatcher> mWatcher;
    std::optional<double> mChangedAt; // time of the newest change not yet built
    std::optional<Build> mPlaying;    // the build the game plays
    std::unique_ptr<GameRun> mGame;
    Promise<void> mApplying;
    std::string mLastError;
    Stats mStats;
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};

} // namespace korvanix
