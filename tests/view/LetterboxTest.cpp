/*
 * Checks rectWithAspect against a table of surfaces and target aspects: bars above and below, bars
 * at the sides, an exact fit, no aspect, and an empty surface.
 */
#include "engine/view/Letterbox.h"

#include <gtest/gtest.h>

using namespace korvanix;

TEST(Letterbox, FitsTheAspectInsideTheSurfaceCentred) {
    struct Case {
        const char* what;
        ViewRect surface;
        std::optional<double> aspect;
        ViewRect expected;
    };
    // The expected sizes are whole pixels. For example, 1280 / (21/9) is 548.57 and is kept as
    // 548, which leaves 172 rows split as 86 above and 86 below.
    const Case cases[] = {
        {"ultrawide on 1280x720", {0, 0, 1280, 720}, 21.0 / 9, {0, 86, 1280, 548}},
        {"widescreen on a square", {0, 0, 1000, 1000}, 16.0 / 9, {0, 219, 1000, 562}},
        {"widescreen on 1280x720 fills it", {0, 0, 1280, 720}, 16.0 / 9, {0, 0, 1280, 720}},
        {"4:3 on widescreen: bars left and right", {0, 0, 1280, 720}, 4.0 / 3, {160, 0, 960, 720}},
        {"no aspect keeps the surface", {0, 0, 640, 480}, std::nullopt, {0, 0, 640, 480}},
        {"an empty surface stays empty", {0, 0, 0, 0}, 16.0 / 9, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(rectWithAspect(c.surface, c.aspect), c.expected) << c.what;
}
