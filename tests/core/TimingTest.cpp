/*
 * Tests the Debounce and Throttle limiters and the averager from createAverager. The timers run on
 * an EventLoop whose time comes from a VirtualClock. Each timing case schedules its calls as loop
 * timeouts, runs the loop until no timer is left, and compares the invocations, timed from the
 * case's start, with the expected list. The cases share one fixture clock, so each moves it 1000
 * ms ahead before the next one starts.
 */
#include "engine/core/Averager.h"
#include "engine/core/Debounce.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvanix {
namespace {

// (loop time, argument) of each call made and of each invocation seen.
using Events = std::vector<std::pair<double, int>>;

// waitMs is the limiter's wait or window length. calls are the scheduled calls and expected the
// invocations the limiter should make, all in ms from the case's start.
struct TimingCase {
    const char* name;
    double waitMs;
    Events calls;
    Events expected;
};

class TimingTest : public ::testing::Test {
protected:
    // Makes each call at its time on the loop, runs until every timer is done and returns the invocations.
    template <class Limiter>
    Events replay(const TimingCase& c) {
        Events seen;
        // The callback records the clock time at which the limiter runs it, so results show when
        // the limiter fired, not when it was called.
        Limiter limiter(loop, c.waitMs, [&](int arg) { seen.emplace_back(clock.nowMs(), arg); });
        for (const auto& [time, arg] : c.calls) {
            // The argument is copied into the lambda because the binding ends with this iteration.
            // The limiter is taken by reference and outlives every timer, because runUntil drains
            // them before replay returns.
            loop.setTimeout([&limiter, arg = arg] { limiter(arg); }, time);
        }
        // Waiting for zero timers covers both the scheduled calls and any timer the limiter set
        // itself, so trailing invocations are included.
        loop.runUntil([&] { return loop.timerCount() == 0; });
        return seen;
    }

    VirtualClock clock;
    EventLoop loop{clock};
};

TEST_F(TimingTest, DebounceRunsOnceWithTheLatestArgumentsAfterTheLastCall) {
    // For example, in the burst case each call restarts the 100 ms wait, so only the call at 120
    // survives and runs at 220 with argument 3. In the readiness case the calls at 0, 1 and 2
    // collapse into one run at 12.
    const std::vector<TimingCase> cases = {
        {"single call", 100, {{0, 1}}, {{100, 1}}},
        {"burst resets the wait", 100, {{0, 1}, {50, 2}, {120, 3}}, {{220, 3}}},
        {"calls further apart than the wait", 100, {{0, 1}, {150, 2}}, {{100, 1}, {250, 2}}},
        {"fractional times", 10, {{0, 1}, {9.9, 2}, {19.7, 3}}, {{29.7, 3}}},
        {"readiness evaluation", 10, {{0, 1}, {1, 2}, {2, 3}, {30, 4}}, {{12, 3}, {40, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double start = clock.nowMs();
        Events seen = replay<Debounce<int>>(c);
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            // A tolerance is needed because the fractional case sums doubles, such as 19.7 + 10.
            EXPECT_NEAR(seen[i].first - start, c.expected[i].first, 1e-9);
            EXPECT_EQ(seen[i].second, c.expected[i].second);
        }
        clock.set(clock.nowMs() + 1000);  // the next case starts well clear of this one
    }
}

TEST_F(TimingTest, ThrottleRunsTheLeadingCallAndTheLatestTrailingCallPerWindow) {
    // In the steady stream with a 30 ms window, the call at 0 runs at once. The trailing run at 30
    // carries argument 4, the latest by then, and opens a window whose trailing run at 60 carries
    // 7.
    const std::vector<TimingCase> cases = {
        {"single call runs at once", 100, {{0, 1}}, {{0, 1}}},
        {"trailing call gets the latest arguments", 100, {{0, 1}, {10, 2}, {50, 3}}, {{0, 1}, {100, 3}}},
        {"the trailing run opens the next window", 100, {{0, 1}, {10, 2}, {150, 3}}, {{0, 1}, {100, 2}, {200, 3}}},
        {"quiet windows close", 100, {{0, 1}, {50, 2}, {205, 3}}, {{0, 1}, {100, 2}, {205, 3}}},
        {"steady stream", 30, {{0, 1}, {10, 2}, {20, 3}, {30, 4}, {40, 5}, {50, 6}, {60, 7}},
         {{0, 1}, {30, 4}, {60, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double start = clock.nowMs();
        Events seen = replay<Throttle<int>>(c);
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_NEAR(seen[i].first - start, c.expected[i].first, 1e-9);
            EXPECT_EQ(seen[i].second, c.expected[i].second);
        }
        clock.set(clock.nowMs() + 1000);
    }
}

TEST_F(TimingTest, CancelDropsAndFlushRunsThePendingCall) {
    std::vector<std::string> seen;
    Debounce<std::string> debounce(loop, 100, [&](const std::string& s) { seen.push_back("debounce " + s); });
    Throttle<std::string> throttle(loop, 100, [&](const std::string& s) { seen.push_back("throttle " + s); });

    debounce("cancelled");
    EXPECT_TRUE(debounce.isPending());
    debounce.cancel();
    EXPECT_FALSE(debounce.isPending());
    debounce("flushed");
    // flush runs the pending call at once with its latest argument, leaving no timer behind, so
    // the second flush adds nothing.
    debounce.flush();
    debounce.flush();  // nothing pending any more

    throttle("leading");
    // The first call ran at once and opened a window; this one becomes the trailing call that
    // cancel drops.
    throttle("cancelled");
    throttle.cancel();
    throttle("leading again");  // the window was closed by cancel()
    throttle("flushed");
    throttle.flush();

    loop.runUntil([&] { return loop.timerCount() == 0; });
    EXPECT_EQ(seen, (std::vector<std::string>{"debounce flushed", "throttle leading", "throttle leading again",
                                              "throttle flushed"}));
    EXPECT_EQ(clock.nowMs(), 0) << "no timer was left to wait for";
}

TEST_F(TimingTest, DestroyingALimiterClearsItsTimer) {
    int runs = 0;
    {
        Debounce<> debounce(loop, 50, [&] { ++runs; });
        debounce();
        EXPECT_EQ(loop.timerCount(), 1u);
    }
    // Leaving the scope destroys the debounce, which takes its pending timer off the loop.
    EXPECT_EQ(loop.timerCount(), 0u);
    clock.advance(100);
    // With the clock past the 50 ms wait, runOnce still finds nothing to run and returns false.
    EXPECT_FALSE(loop.runOnce());
    EXPECT_EQ(runs, 0);
}

TEST(Averager, ReturnsTheMeanOfTheLastNValues) {
    struct Case {
        const char* name;
        size_t n;
        std::vector<double> inputs;
        std::vector<double> expected;
    };
    // In the window of three, after 3, 6 and 9 the mean is 6. Adding 12 drops the 3 and gives
    // (6+9+12)/3 = 9, then adding 0 gives (9+12+0)/3 = 7. A window larger than the values seen so
    // far averages only those values.
    const std::vector<Case> cases = {
        {"window of three", 3, {3, 6, 9, 12, 0}, {3, 4.5, 6, 9, 7}},
        {"window of one", 1, {5, -5, 2}, {5, -5, 2}},
        {"zero acts as one", 0, {5, 7}, {5, 7}},
        {"fewer values than the window", 20, {16, 17}, {16, 16.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto average = createAverager(c.n);
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_DOUBLE_EQ(average(c.inputs[i]), c.expected[i]) << "input " << i;
        }
    }

    auto frameDelta = createAverager(20);
    double last = 0;
    // 100000 alternating values check that the running mean gathers no rounding error: the last 20
    // hold ten of each, for a mean of 16.65.
    for (int i = 0; i < 100000; ++i) {
        last = frameDelta(i % 2 ? 16.7 : 16.6);
    }
    EXPECT_NEAR(last, 16.65, 1e-9) << "no drift over many frames";

    auto shared = createAverager(2);
    // After shared(2), copy(4) averages 2 and 4 to 3, which shows both handles use one history.
    auto copy = shared;
    shared(2);
    EXPECT_DOUBLE_EQ(copy(4), 3) << "copies share one history";
}

} // namespace
} // namespace korvanix
