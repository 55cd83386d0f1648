// The primitive geometries against three.js r182's own output (primitive_reference.mjs), and the guards where
// content could make three produce NaN vertices or unbounded buffers.

#include "engine/render/scene/CylinderGeometry.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/PrimitiveGeometry.h"
#include "engine/render/scene/RingGeometry.h"
#include "engine/render/scene/SphereGeometry.h"
#include "engine/render/scene/TorusGeometry.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvanix::render {
namespace {

BufferGeometry build(const std::string& kind, const nlohmann::ordered_json& p) {
    auto n = [&](size_t i) { return p[i].get<double>(); };
    if (kind == "Sphere") return SphereGeometry::create(n(0), n(1), n(2), n(3), n(4), n(5), n(6));
    if (kind == "Cylinder") return CylinderGeometry::create(n(0), n(1), n(2), n(3), n(4), p[5].get<bool>(), n(6), n(7));
    if (kind == "Cone") return ConeGeometry::create(n(0), n(1), n(2), n(3), p[4].get<bool>(), n(5), n(6));
    if (kind == "Plane") return PlaneGeometry::create(n(0), n(1), n(2), n(3));
    if (kind == "Ring") return RingGeometry::create(n(0), n(1), n(2), n(3), n(4), n(5));
    if (kind == "Torus") return TorusGeometry::create(n(0), n(1), n(2), n(3), n(4));
    throw std::runtime_error("unknown kind " + kind);
}

// Float32 values computed from the same doubles; the C library's sin and cos may differ from V8's in the last
// bit of a double, which survives rounding to float only rarely and then by one float step.
::testing::AssertionResult sameFloats(const std::vector<float>& actual, const nlohmann::ordered_json& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << "size " << actual.size() << " != " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        const float e = expected[i].get<float>();
        const float tolerance = 2 * std::numeric_limits<float>::epsilon() * std::max(1.0f, std::fabs(e));
        if (!(std::fabs(actual[i] - e) <= tolerance)) {
            return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " != " << e;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(PrimitiveGeometry, VertexDataEqualsThrees) {
    const nlohmann::ordered_json reference = testing::loadReference("primitive_reference.json");
    ASSERT_EQ(reference["three"], "182");
    ASSERT_FALSE(reference["cases"].empty());
    for (const auto& c : reference["cases"]) {
        const std::string kind = c["kind"].get<std::string>();
        SCOPED_TRACE(kind + " " + c["parameters"].dump());
        const BufferGeometry g = build(kind, c["parameters"]);
        EXPECT_TRUE(sameFloats(g.attribute("position")->array, c["position"]));
        EXPECT_TRUE(sameFloats(g.attribute("normal")->array, c["normal"]));
        EXPECT_TRUE(sameFloats(g.attribute("uv")->array, c["uv"]));
        EXPECT_EQ(g.attribute("uv")->itemSize, 2);
        ASSERT_TRUE(g.index().has_value());
        EXPECT_EQ(*g.index(), c["index"].get<std::vector<uint32_t>>());
        ASSERT_EQ(g.groups().size(), c["groups"].size());
        for (size_t i = 0; i < g.groups().size(); ++i) {
            EXPECT_EQ(g.groups()[i].start, c["groups"][i][0].get<int>());
            EXPECT_EQ(g.groups()[i].count, c["groups"][i][1].get<int>());
            EXPECT_EQ(g.groups()[i].materialIndex, c["groups"][i][2].get<int>());
        }
        const Sphere& s = g.boundingSphere();
        const double sphere[4] = {s.center.x, s.center.y, s.center.z, s.radius};
        EXPECT_TRUE(testing::nearValues(sphere, c["boundingSphere"], 4));
    }
}

bool allFinite(const BufferGeometry& g) {
    for (const auto& [name, attribute] : g.attributes()) {
        for (float v : attribute.array) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

// Counts that three turns into NaN rows (0, NaN) or into billions of vertices (a script's 1e9).
TEST(PrimitiveGeometry, DegenerateAndHugeSegmentCountsAreClamped) {
    const double nan = std::nan("");
    EXPECT_TRUE(allFinite(CylinderGeometry::create(1, 1, 1, 0, nan)));
    EXPECT_TRUE(allFinite(TorusGeometry::create(1, 0.4, 0, -5)));
    EXPECT_TRUE(allFinite(PlaneGeometry::create(1, 1, 0, nan)));
    EXPECT_TRUE(allFinite(SphereGeometry::create(1, nan, -1)));
    EXPECT_EQ(SphereGeometry::create(1, nan, -1).attribute("position")->count(), size_t(4 * 3)); // 3 x 2 segments

    const BufferGeometry plane = PlaneGeometry::create(1, 1, 1e9, 1);
    EXPECT_EQ(plane.attribute("position")->count(), size_t(kMaxPrimitiveSegments + 1) * 2);
    EXPECT_EQ(primitiveSegments(std::numeric_limits<double>::infinity(), 1), kMaxPrimitiveSegments);
    EXPECT_EQ(primitiveSegments(-std::numeric_limits<double>::infinity(), 3), 3);

    // three's ring takes a fractional count unfloored and indexes vertices that do not exist.
    const BufferGeometry ring = RingGeometry::create(0.5, 1, 4.5, 1.5);
    const size_t vertices = ring.attribute("position")->count();
    EXPECT_EQ(vertices, size_t(5 * 2));
    for (uint32_t i : *ring.index()) EXPECT_LT(i, vertices);
}

} // namespace
} // namespace korvanix::render
