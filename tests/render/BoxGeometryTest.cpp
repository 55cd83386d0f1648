/*
 * Compares BoxGeometry's vertex data, index, material groups and bounding sphere with three's
 * reference for the same six parameters. It also checks that zero, negative and NaN segment counts
 * still give finite geometry, and that bounds are recomputed when the position attribute is
 * replaced.
 */
#include "engine/render/scene/BoxGeometry.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvanix::render {
namespace {

// Each value is narrowed to float, so the vectors compare exactly against the geometry's float
// arrays.
std::vector<float> floats(const nlohmann::ordered_json& array) {
    std::vector<float> out;
    for (const auto& v : array) out.push_back(v.get<float>());
    return out;
}

// The same doubles rounded to float32 as three's Float32Array: equal bit for bit.
TEST(BoxGeometry, VertexDataEqualsThrees) {
    const nlohmann::ordered_json reference = testing::loadReference("scene_reference.json");
    const auto& b = reference["boxGeometry"];
    const auto& p = b["parameters"];
    const BufferGeometry g = BoxGeometry::create(p[0].get<double>(), p[1].get<double>(), p[2].get<double>(),
                                                 p[3].get<double>(), p[4].get<double>(), p[5].get<double>());
    EXPECT_EQ(g.attribute("position")->array, floats(b["position"]));
    EXPECT_EQ(g.attribute("normal")->array, floats(b["normal"]));
    EXPECT_EQ(g.attribute("uv")->array, floats(b["uv"]));
    EXPECT_EQ(g.attribute("uv")->itemSize, 2);
    std::vector<uint32_t> index;
    for (const auto& v : b["index"]) index.push_back(v.get<uint32_t>());
    ASSERT_TRUE(g.index().has_value());
    EXPECT_EQ(*g.index(), index);
    // There are six groups, one per face, each with its start, count and material index in the
    // reference's order.
    ASSERT_EQ(g.groups().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(g.groups()[i].start, b["groups"][i][0].get<int>());
        EXPECT_EQ(g.groups()[i].count, b["groups"][i][1].get<int>());
        EXPECT_EQ(g.groups()[i].materialIndex, b["groups"][i][2].get<int>());
    }
    const Sphere& s = g.boundingSphere();
    const double sphere[4] = {s.center.x, s.center.y, s.center.z, s.radius};
    EXPECT_TRUE(testing::nearValues(sphere, b["boundingSphere"], 4));
}

TEST(BoxGeometry, DegenerateSegmentCountsStayFinite) {
    // Segment counts of 0, -3 and NaN each end up as one segment per side, so there are 6 faces ×
    // 2 triangles × 3 indices = 36.
    const BufferGeometry g = BoxGeometry::create(1, 1, 1, 0, -3, std::nan(""));
    for (float v : g.attribute("position")->array) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(g.index()->size(), 36u); // one segment per side
    // The radius is the unit cube's half diagonal, sqrt(3)/2 = sqrt(0.75).
    EXPECT_NEAR(g.boundingSphere().radius, std::sqrt(0.75), 1e-7);

    // Bounds follow position changes.
    BufferGeometry h = BoxGeometry::create(2, 2, 2);
    EXPECT_EQ(h.boundingBox().max, Vec3(1.0));
    // Two points, (0,0,0) and (4,0,0), replace the box positions. The new box reaches (4,0,0), and
    // the sphere centred at (2,0,0) has radius 2.
    h.setAttribute("position", {{0, 0, 0, 4, 0, 0}, 3});
    EXPECT_EQ(h.boundingBox().max, Vec3(4, 0, 0));
    EXPECT_EQ(h.boundingSphere().radius, 2.0);
}

} // namespace
} // namespace korvanix::render
