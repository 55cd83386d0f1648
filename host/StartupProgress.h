#pragma once
// What the player shows of its start-up: the loading progress as one bar from 0 to 100 % (the package's
// bytes arriving fill the first half, its items preparing the second), the project's name once the package
// names it, and the progress steps worth a log line (each 10 % mark, at most one line per mark).
// The bar never moves back: a report below what was shown already leaves it where it is. Main thread.

#include "engine/facade/Engine.h"

#include <optional>
#include <string>

namespace korvanix {

class StartupProgress {
public:
    static constexpr int kLogStep = 10;

    // A report of the engine's loading: phase "Loading" (the package's bytes, 0-100 % of the first half) or
    // "Importing" (already 50-100 %).
    void report(const LoadProgress& progress);
    // 0 to 100.
    double percent() const { return mPercent; }

    // The highest 10 % mark reached since the last call (10, 20, ... 100), or nothing when no new mark was
    // reached: a jump over several marks gives one line.
    std::optional<int> takeLogStep();
    // The log line for a mark: "Loading: 40%".
    static std::string logLine(int step);

    void setProjectName(std::string name) { mProjectName = std::move(name); }
    const std::string& projectName() const { return mProjectName; }

private:
    double mPercent = 0;
    int mLoggedStep = 0;
    std::string mProjectName;
};

} // namespace korvanix
