#include "host/WatchSession.h"

#include "engine/core/ErrorText.h"
#include "engine/core/Logger.h"
#include "engine/core/Sha256.h"
#include "engine/platform/FolderWatcher.h"
#include "engine/script/ScriptItem.h"
#include "engine/view/ErrorOverlay.h"
#include "tools/tolvpack/SourceProject.h"

#include <fmt/format.h>

#include <chrono>

namespace korvanix {

namespace {

// Items of a played package are known to the engine under the package's key.
std::string qualified(const std::string& id) { return "root/" + id; }

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string digestOf(const PackageWriter::Item& item) {
    Sha256 hash;
    const std::string record = item.record.toJson();
    hash.update(record);
    hash.update(std::string_view("\0", 1));
    hash.update(item.file);
    for (const auto& attachment : item.attachments) {
        hash.update(std::string_view("\0", 1));
        hash.update(attachment.record.toJson());
        hash.update(std::string_view(attachment.included ? "\1" : "\0", 1));
        hash.update(attachment.bytes);
    }
    return Sha256::toHex(hash.digest());
}

// "'Hover', 'Spin'": names for a log line, at most a few.
std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < 4; ++i) text += (i ? ", '" : "'") + names[i] + "'";
    if (names.size() > 4) text += fmt::format(" and {} more", names.size() - 4);
    return text;
}

} // namespace

WatchSession::WatchSession(WatchOptions options)
    : mOptions(std::move(options)), mWatcher(std::make_unique<FolderWatcher>(mOptions.sourceDir)) {
    // The name the engine logs the package under: the folder it is built from.
    mUrl = std::filesystem::absolute(mOptions.sourceDir).lexically_normal().string();
}

WatchSession::~WatchSession() {
    mApplying = Promise<void>();
    mGame.reset();
}

void WatchSession::start() {
    std::optional<Build> first = build();
    if (!first) return;
    restart(std::move(*first), "", mStats.lastBuildMs);
}

bool WatchSession::poll(double nowMs) {
    // Each change pushes the build back: a burst of saves is built once, after it.
    if (!mWatcher->takeChanges().empty()) mChangedAt = nowMs;
    if (!mChangedAt || nowMs - *mChangedAt < mOptions.debounceMs) return false;
    // One change at a time: scripts being reloaded, or a game still loading, finish first.
    if (mApplying.valid() && mApplying.isPending()) return false;
    if (mGame && mGame->running().isPending()) return false;
    mChangedAt.reset();
    std::optional<Build> next = build();
    if (next) apply(std::move(*next), mStats.lastBuildMs);
    return true;
}

std::optional<WatchSession::Build> WatchSession::build() {
    const auto start = std::chrono::steady_clock::now();
    Build result;
    try {
        PackageWriter writer = tolvpack::readSourceProject(mOptions.sourceDir);
        for (const PackageWriter::Item& item : writer.items()) {
            const std::string id = item.record.get("_id").stringOr("");
            ItemDigest digest{item.record.get("type").stringOr(""), item.record.get("name").stringOr(""), digestOf(item)};
            if (digest.type == "Script") result.scriptCode[id] = std::string(item.file.begin(), item.file.end());
            result.items.emplace(id, std::move(digest));
        }
        result.layout = writer.rootId() + "\n" + Value(writer.folders()).toJson();
        // Played at once and never stored: the fastest compression is the right one.
        PackageWriter::Options packing;
        packing.level = 1;
        result.package = std::make_shared<const std::vector<uint8_t>>(writer.write(packing));
    } catch (...) {
        fail(fmt::format("The source folder {} does not build: {}", mOptions.sourceDir.string(),
                         describeException(std::current_exception())));
        return std::nullopt;
    }
    mStats.lastBuildMs = millisecondsSince(start);
    ++mStats.builds;
    return result;
}

void WatchSession::fail(std::string message) {
    ++mStats.failedBuilds;
    mLastError = std::move(message);
    // The log's errors reach the window's error panel; the game that plays goes on behind it.
    logError("{}", mLastError);
}

void WatchSession::apply(Build next, double buildMs) {
    if (!mGame || !mPlaying) {
        restart(std::move(next), "", buildMs);
        return;
    }
    // What changed since the build that plays.
    std::vector<std::string> changed, others;
    bool itemsAddedOrRemoved = next.items.size() != mPlaying->items.size();
    for (const auto& [id, item] : next.items) {
        auto before = mPlaying->items.find(id);
        if (before == mPlaying->items.end()) {
            itemsAddedOrRemoved = true;
            others.push_back(item.name);
            continue;
        }
        if (before->second.digest == item.digest) continue;
        changed.push_back(id);
        if (item.type != "Script" || before->second.type != "Script") others.push_back(item.name);
    }
    if (changed.empty() && !itemsAddedOrRemoved && next.layout == mPlaying->layout) {
        logInfo("Rebuilt in {:.0f} ms: nothing the game uses changed", buildMs);
        mLastError.clear();
        mPlaying = std::move(next);
        return;
    }

    // Changed scripts are compiled before anything is replaced: a script that does not compile leaves the game
    // (and its old behaviours) as it is.
    Engine& engine = mGame->engine();
    for (const std::string& id : changed) {
        auto code = next.scriptCode.find(id);
        if (code == next.scriptCode.end()) continue;
        const std::string& name = next.items[id].name;
        if (auto error = engine.scripts().syntaxError(qualified(id), name, code->second)) {
            fail(fmt::format("Script '{}' does not compile; the game goes on with its previous version: {}", name,
                             *error));
            return;
        }
    }

    // Scripts alone are reloaded in place when the game plays them as behaviours; a script the game has not loaded,
    // or one that other scripts import (its text is inside theirs), needs a restart like every other change.
    bool scriptsOnly = others.empty() && !itemsAddedOrRemoved && next.layout == mPlaying->layout &&
                       mGame->playing();
    for (const std::string& id : changed) {
        if (!scriptsOnly) break;
        if (!engine.getScript(qualified(id)) || engine.scripts().isImported(qualified(id))) {
            scriptsOnly = false;
            others.push_back(next.items[id].name);
        }
    }
    if (!scriptsOnly) {
        if (others.empty())
            for (const std::string& id : changed) others.push_back(next.items[id].name);
        restart(std::move(next), itemsAddedOrRemoved && others.empty() ? "items added or removed" : nameList(others),
                buildMs);
        return;
    }
    mPlaying = std::move(next);
    mLastError.clear();
    mApplying = reloadScripts(changed, buildMs);
}

Promise<void> WatchSession::reloadScripts(std::vector<std::string> ids, double buildMs) {
    std::weak_ptr<int> alive = mAlive;
    const auto start = std::chrono::steady_clock::now();
    Engine& engine = mGame->engine();
    std::vector<std::string> names;
    size_t behaviours = 0;
    for (const std::string& id : ids) {
        auto item = std::dynamic_pointer_cast<script::ScriptItem>(engine.getScript(qualified(id)));
        if (!item) continue;
        // The item's new text: its properties read again and the script engine's copy replaced; then the
        // behaviours are made anew from it.
        auto setting = item->setCode(mPlaying->scriptCode[id]);
        co_await setting;
        if (alive.expired()) co_return;
        behaviours += engine.scriptPlayer().reloadBehaviours(item->getId());
        names.push_back(item->getName());
    }
    ++mStats.scriptReloads;
    // Errors shown for the previous version of the game no longer hold; new ones show as they come.
    if (Renderer* renderer = engine.renderer()) renderer->errorOverlay().clear();
    logInfo("Rebuilt in {:.0f} ms; reloaded {} ({} {}) in {:.0f} ms", buildMs,
            (names.size() == 1 ? "the script " : "the scripts ") + nameList(names), behaviours,
            behaviours == 1 ? "behaviour" : "behaviours", millisecondsSince(start));
}

EngineOptions WatchSession::engineOptions() {
    EngineOptions options = mOptions.engine;
    ResourceFetcher others = mOptions.engine.fetch;
    std::shared_ptr<const std::vector<uint8_t>> package = mPlaying->package;
    options.fetch = [package, others, url = mUrl](const std::string& requested,
                                                  std::function<void(double, double)> progress) {
        if (requested != url) {
            if (others) return others(requested, std::move(progress));
            return Promise<std::vector<uint8_t>>::rejected(
                std::make_exception_ptr(std::runtime_error("Nothing to fetch at " + requested)));
        }
        if (progress) progress(double(package->size()), double(package->size()));
        return Promise<std::vector<uint8_t>>::resolved(*package);
    };
    return options;
}

void WatchSession::restart(Build next, std::string why, double buildMs) {
    mPlaying = std::move(next);
    mLastError.clear();
    if (mGame) {
        logInfo("Rebuilt in {:.0f} ms; restarting the game ({} changed)", buildMs, why);
        mApplying = Promise<void>();
        // The old game goes first: its sound, physics thread and GL objects are released before the new one starts.
        mGame.reset();
    } else {
        logInfo("Built {} in {:.0f} ms", mOptions.sourceDir.string(), buildMs);
    }
    ++mStats.restarts;
    mGame = std::make_unique<GameRun>(engineOptions(), mUrl, mOptions.logProgress);
    if (mOptions.gameStarted) mOptions.gameStarted(*mGame);
}

} // namespace korvanix
