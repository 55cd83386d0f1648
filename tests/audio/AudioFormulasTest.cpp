#include "engine/audio/AudioFormulas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvanix;

namespace {

struct DistanceCase {
    DistanceModel model;
    double distance, ref, max, rolloff, expected;
};

TEST(AudioFormulas, DistanceModelTable) {
    const DistanceCase cases[] = {
        // linear: 1 - f (clamp(d, ref, max) - ref) / (max - ref), f clamped to 0..1
        {DistanceModel::Linear, 0.0, 1.0, 10.0, 1.0, 1.0},
        {DistanceModel::Linear, 1.0, 1.0, 10.0, 1.0, 1.0},
        {DistanceModel::Linear, 5.5, 1.0, 10.0, 1.0, 0.5},
        {DistanceModel::Linear, 5.5, 1.0, 10.0, 0.5, 0.75},
        {DistanceModel::Linear, 5.5, 1.0, 10.0, 2.0, 0.5},
        {DistanceModel::Linear, 10.0, 1.0, 10.0, 1.0, 0.0},
        {DistanceModel::Linear, 50.0, 1.0, 10.0, 1.0, 0.0},
        {DistanceModel::Linear, 3.0, 5.0, 5.0, 0.25, 0.75},
        // inverse: ref / (ref + f (max(d, ref) - ref)), not limited by the maximum distance
        {DistanceModel::Inverse, 0.0, 1.0, 10000.0, 1.0, 1.0},
        {DistanceModel::Inverse, 2.0, 1.0, 10000.0, 1.0, 0.5},
        {DistanceModel::Inverse, 4.0, 1.0, 10000.0, 1.0, 0.25},
        {DistanceModel::Inverse, 6.0, 2.0, 10000.0, 0.5, 0.5},
        {DistanceModel::Inverse, 20000.0, 1.0, 10000.0, 1.0, 1.0 / 20000.0},
        {DistanceModel::Inverse, 4.0, 1.0, 10000.0, 0.0, 1.0},
        {DistanceModel::Inverse, 4.0, 0.0, 10000.0, 1.0, 0.0},
        // exponential: (max(d, ref) / ref)^-f
        {DistanceModel::Exponential, 0.5, 1.0, 10000.0, 1.0, 1.0},
        {DistanceModel::Exponential, 4.0, 1.0, 10000.0, 1.0, 0.25},
        {DistanceModel::Exponential, 2.0, 1.0, 10000.0, 2.0, 0.25},
        {DistanceModel::Exponential, 8.0, 2.0, 10000.0, 0.5, 0.5},
        {DistanceModel::Exponential, 4.0, 0.0, 10000.0, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(distanceGain(c.model, c.distance, c.ref, c.max, c.rolloff), c.expected, 1e-12)
            << "model " << int(c.model) << " d " << c.distance << " ref " << c.ref << " max " << c.max << " f "
            << c.rolloff;
    }
}

TEST(AudioFormulas, DistanceModelNames) {
    DistanceModel m = DistanceModel::Linear;
    EXPECT_TRUE(parseDistanceModel("Exponential", m));
    EXPECT_EQ(m, DistanceModel::Exponential);
    EXPECT_TRUE(parseDistanceModel("inverse", m));
    EXPECT_EQ(m, DistanceModel::Inverse);
    EXPECT_FALSE(parseDistanceModel("logarithmic", m));
    EXPECT_EQ(m, DistanceModel::Inverse);
}

TEST(AudioFormulas, ConeGainInsideBetweenAndOutside) {
    const glm::vec3 source(0.0f), facing(0.0f, 0.0f, 1.0f);
    struct Case {
        glm::vec3 listener;
        double expected;
    } cases[] = {
        {{0, 0, 5}, 1.0},                                    // on the axis
        {{5, 0, 5}, 1.0},                                    // 45 degrees: the inner cone's edge
        {{5.0f * std::sin(67.5f * 3.14159265f / 180.0f), 0, 5.0f * std::cos(67.5f * 3.14159265f / 180.0f)}, 0.6},
        {{5, 0, 0}, 0.2},                                    // 90 degrees: the outer cone's edge
        {{0, 0, -5}, 0.2},                                   // behind
    };
    for (const auto& c : cases)
        EXPECT_NEAR(coneGain(source, facing, c.listener, 90.0, 180.0, 0.2), c.expected, 1e-5)
            << c.listener.x << "," << c.listener.z;
    EXPECT_EQ(coneGain(source, glm::vec3(0.0f), {0, 0, -5}, 90.0, 180.0, 0.2), 1.0);
    EXPECT_EQ(coneGain(source, facing, {0, 0, -5}, 360.0, 360.0, 0.2), 1.0);
}

TEST(AudioFormulas, AzimuthAroundTheListener) {
    ListenerPose listener; // at the origin, facing -Z, up +Y
    EXPECT_NEAR(sourceAzimuth(listener, {0, 0, -3}), 0.0, 1e-9);
    EXPECT_NEAR(sourceAzimuth(listener, {3, 0, 0}), 90.0, 1e-9);
    EXPECT_NEAR(sourceAzimuth(listener, {-3, 0, 0}), -90.0, 1e-9);
    EXPECT_NEAR(std::abs(sourceAzimuth(listener, {0, 0, 3})), 180.0, 1e-9);
    EXPECT_NEAR(sourceAzimuth(listener, {2, 0, -2}), 45.0, 1e-4);
    EXPECT_NEAR(sourceAzimuth(listener, {0, 5, 0}), 0.0, 1e-9);
    EXPECT_NEAR(sourceAzimuth(listener, {0, 0, 0}), 0.0, 1e-9);
    // A listener turned to face +X hears a source at +Z on its right.
    listener.forward = {1, 0, 0};
    EXPECT_NEAR(sourceAzimuth(listener, {0, 0, 4}), 90.0, 1e-4);
}

TEST(AudioFormulas, EqualPowerPanning) {
    const double h = std::sqrt(0.5);
    struct Case {
        double azimuth;
        bool stereo;
        double left, right;
    } cases[] = {
        {0.0, false, h, h},
        {90.0, false, 0.0, 1.0},
        {-90.0, false, 1.0, 0.0},
        {135.0, false, std::cos(0.375 * M_PI), std::sin(0.375 * M_PI)}, // behind folds to 45
        {-180.0, false, h, h},
        {0.0, true, 0.0, 1.0},  // stereo input at the centre passes through (left keeps its channel)
        {45.0, true, h, h},
        {-45.0, true, h, h},
    };
    for (const auto& c : cases) {
        const StereoGains g = equalPowerGains(c.azimuth, c.stereo);
        EXPECT_NEAR(g.left, c.left, 1e-6) << c.azimuth << " stereo " << c.stereo;
        EXPECT_NEAR(g.right, c.right, 1e-6) << c.azimuth << " stereo " << c.stereo;
    }
    const StereoGains centre = stereoPannerGains(0.0, false);
    EXPECT_NEAR(centre.left, h, 1e-6);
    EXPECT_NEAR(centre.right, h, 1e-6);
    const StereoGains hardLeft = stereoPannerGains(-3.0, false); // clamped to -1
    EXPECT_NEAR(hardLeft.left, 1.0, 1e-6);
    EXPECT_NEAR(hardLeft.right, 0.0, 1e-6);
    // Stereo input panned half right: the left channel is attenuated and partly folded into the right.
    const StereoGains half = stereoPannerGains(0.5, true);
    float l = 0, r = 0;
    applyPan(half, true, false, 1.0f, 0.0f, l, r);
    EXPECT_NEAR(l, std::cos(0.25 * M_PI), 1e-6);
    EXPECT_NEAR(r, std::sin(0.25 * M_PI), 1e-6);
}

TEST(AudioFormulas, PlaybackRateAndDetune) {
    EXPECT_DOUBLE_EQ(computedPlaybackRate(1.0, 0.0), 1.0);
    EXPECT_NEAR(computedPlaybackRate(1.0, 1200.0), 2.0, 1e-12);
    EXPECT_NEAR(computedPlaybackRate(2.0, -1200.0), 1.0, 1e-12);
    EXPECT_NEAR(computedPlaybackRate(1.0, 100.0), std::pow(2.0, 1.0 / 12.0), 1e-12);
    EXPECT_EQ(computedPlaybackRate(0.0, 1200.0), 0.0);
    EXPECT_EQ(computedPlaybackRate(-1.0, 0.0), 0.0);
}

TEST(AudioFormulas, LoopRegions) {
    struct Case {
        double start, end, duration, expectStart, expectEnd;
    } cases[] = {
        {0.5, 1.5, 3.0, 0.5, 1.5},
        {0.0, 0.0, 3.0, 0.0, 3.0},  // no region: the whole buffer
        {1.5, 1.5, 3.0, 0.0, 3.0},  // end at the start: the whole buffer
        {2.0, 1.0, 3.0, 0.0, 3.0},  // end before the start: the whole buffer
        {1.0, 9.0, 3.0, 1.0, 3.0},  // end past the buffer: clamped
        {4.0, 9.0, 3.0, 0.0, 3.0},  // region entirely past the buffer: the whole buffer
        {-1.0, 2.0, 3.0, 0.0, 3.0}, // negative start: the whole buffer
    };
    for (const auto& c : cases) {
        const LoopRegion r = actualLoopRegion(c.start, c.end, c.duration);
        EXPECT_DOUBLE_EQ(r.start, c.expectStart) << c.start << ".." << c.end;
        EXPECT_DOUBLE_EQ(r.end, c.expectEnd) << c.start << ".." << c.end;
    }
}

} // namespace
