/*
 * Folds engine load reports into one percentage that only rises, and hands out each new 10 % mark
 * once.
 */
#include "host/StartupProgress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace korvanix {

void StartupProgress::report(const LoadProgress& progress) {
    if (!std::isfinite(progress.percent)) return;
    // A Loading report of 60 counts as 30; an Importing report of 70 stays 70.
    double overall = progress.phase == "Loading" ? progress.percent / 2 : progress.percent;
    mPercent = std::max(mPercent, std::clamp(overall, 0.0, 100.0));
}

std::optional<int> StartupProgress::takeLogStep() {
    // At 47.5 % the mark is 40; a later 49 gives nothing.
    const int step = int(std::floor(mPercent / kLogStep)) * kLogStep;
    if (step <= mLoggedStep) return std::nullopt;
    mLoggedStep = step;
    return step;
}

std::string StartupProgress::logLine(int step) { return fmt::format("Loading: {}%", step); }

} // namespace korvanix
