#include "host/StartupProgress.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace korvanix {
namespace {

TEST(StartupProgress, BytesFillTheFirstHalfAndPreparingTheSecond) {
    struct Case {
        const char* phase;
        double percent;
        double expected;
    };
    // One run, in order: the bar follows the phases and never moves back.
    const std::vector<Case> cases = {
        {"Loading", 0, 0},     {"Loading", 40, 20},   {"Loading", 100, 50},
        {"Importing", 50, 50}, {"Importing", 75, 75}, {"Importing", 60, 75}, // a lower report keeps the bar
        {"Importing", 100, 100}, {"Importing", 130, 100},                       // clamped
        {"Loading", std::numeric_limits<double>::quiet_NaN(), 100},
    };
    StartupProgress progress;
    for (const Case& c : cases) {
        progress.report({c.phase, c.percent, 0, 0});
        EXPECT_DOUBLE_EQ(progress.percent(), c.expected) << c.phase << " " << c.percent;
    }
}

TEST(StartupProgress, LogsEachTenPercentMarkOnceAndOneLineForAJump) {
    StartupProgress progress;
    std::vector<int> logged;
    auto reportAndTake = [&](const char* phase, double percent) {
        progress.report({phase, percent, 0, 0});
        if (auto step = progress.takeLogStep()) logged.push_back(*step);
    };
    reportAndTake("Loading", 0);    // 0 %: no line
    reportAndTake("Loading", 18);   // 9 %: no line
    reportAndTake("Loading", 22);   // 11 %
    reportAndTake("Loading", 30);   // 15 %: the same mark
    reportAndTake("Loading", 100);  // 50 %: one line for the jump over 20, 30 and 40
    reportAndTake("Importing", 50); // nothing new
    reportAndTake("Importing", 63);
    reportAndTake("Importing", 100);
    reportAndTake("Importing", 100);
    EXPECT_EQ(logged, (std::vector<int>{10, 50, 60, 100}));
    EXPECT_EQ(StartupProgress::logLine(60), "Loading: 60%");
}

} // namespace
} // namespace korvanix
