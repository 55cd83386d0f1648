/*
 * Checks how RenderList splits pushed items into opaque, transmissive and transparent lists, and
 * how it sorts them, first against a three.js reference file and then against hand-built cases.
 * Each test fills a list with push or unshift, calls sort, and reads the ids back in list order
 * through the small helpers. The reference test also checks clipSpaceDepth against three's depth.
 * The last test runs a table of cases, and each case's name decides whether the opaque or the
 * transparent list is compared.
 */
#include "engine/render/scene/RenderList.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace korvanix::render {
namespace {

// Returns ids in list order, so a whole ordering compares with one EXPECT_EQ and a mismatch prints
// both sequences.
std::vector<int> ids(const std::vector<RenderItem>& items) {
    std::vector<int> out;
    for (const RenderItem& item : items) out.push_back(item.id);
    return out;
}

// Names starting with "transparent" select the transparent list, the same prefix that marks every
// item of such a case transparent when the items are built.
const std::vector<RenderItem>& listOf(const RenderList& list, std::string_view name) {
    return name.starts_with("transparent") ? list.transparent() : list.opaque();
}

// Reads a reference array element by element as ints, keeping the array's order so it lines up
// with ids().
std::vector<int> idsFrom(const nlohmann::ordered_json& array) {
    std::vector<int> out;
    for (const auto& v : array) out.push_back(v.get<int>());
    return out;
}

TEST(RenderList, SplitsAndSortsAsThree) {
    const nlohmann::ordered_json reference = testing::loadReference("scene_reference.json");
    const auto& r = reference["renderList"];
    RenderList list;
    list.init();
    for (const auto& i : r["items"]) {
        RenderItem item;
        item.id = i["id"].get<int>();
        item.materialId = i["materialId"].get<int>();
        item.groupOrder = i["groupOrder"].get<double>();
        item.renderOrder = i["renderOrder"].get<double>();
        item.z = i["z"].get<double>();
        item.transparent = i["transparent"].get<bool>();
        item.transmission = i["transmission"].get<double>();
        list.push(item);
    }
    list.sort();
    EXPECT_EQ(ids(list.opaque()), idsFrom(r["opaque"]));
    EXPECT_EQ(ids(list.transmissive()), idsFrom(r["transmissive"]));
    EXPECT_EQ(ids(list.transparent()), idsFrom(r["transparent"]));

    // Besides the orderings, the reference holds one depth sample; clipSpaceDepth of its centre
    // through the world and screen-projection matrices must agree with three's z to 1e-12.
    const auto& d = r["depth"];
    EXPECT_NEAR(clipSpaceDepth(testing::vec3From(d["center"]), testing::mat4From(d["matrixWorld"]),
                               testing::mat4From(d["projScreen"])),
                d["z"].get<double>(), 1e-12);
}

TEST(RenderList, UnshiftCustomSortsAndNanDepths) {
    RenderList list;
    RenderItem a;
    a.id = 1;
    RenderItem b;
    b.id = 2;
    list.push(a);
    // unshift inserts b ahead of a, so before any sort the opaque list reads 2, 1.
    list.unshift(b);
    EXPECT_EQ(ids(list.opaque()), (std::vector<int>{2, 1}));

    // A custom opaque sort replaces three's.
    list.sort([](const RenderItem& x, const RenderItem& y) { return x.id > y.id; });
    // The descending comparator keeps 2, 1, while the default sort below turns the same items into
    // 1, 2, so the two results show which comparator ran.
    EXPECT_EQ(ids(list.opaque()), (std::vector<int>{2, 1}));
    list.sort();
    EXPECT_EQ(ids(list.opaque()), (std::vector<int>{1, 2}));

    // NaN depths sort after numbers instead of breaking the ordering.
    list.init();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 20; ++i) {
        RenderItem item;
        item.id = i;
        // Ids 0, 3, 6, 9, 12, 15 and 18 get NaN, 7 items in all; the other 13 get z = 20 - i, from
        // 19 down to 1.
        item.z = i % 3 == 0 ? nan : double(20 - i);
        list.push(item);
    }
    list.sort();
    const auto& sorted = list.opaque();
    ASSERT_EQ(sorted.size(), 20u);
    size_t firstNan = 0;
    while (firstNan < sorted.size() && !std::isnan(sorted[firstNan].z)) ++firstNan;
    // All 13 numeric depths must come before the first NaN.
    EXPECT_EQ(firstNan, 13u);
    for (size_t i = 1; i < firstNan; ++i) EXPECT_LE(sorted[i - 1].z, sorted[i].z);
    for (size_t i = firstNan; i < sorted.size(); ++i) {
        EXPECT_TRUE(std::isnan(sorted[i].z));
        if (i > firstNan) {
            // Among the NaN items the ids must rise, so they keep their push order: 0, 3, 6 and so
            // on.
            EXPECT_LT(sorted[i - 1].id, sorted[i].id);
        }
    }
}

// Order-free opaque items: materials nearest first, each material's items together; everything else where three
// puts it.
TEST(RenderList, OrderFreeMaterialsGoNearestFirstWithinTheirRuns) {
    // The expected ids are compared with whichever list listOf picks by name, so for the
    // transparent case the opaque field holds the transparent order.
    struct Case {
        const char* name;
        // id, material id, z, order-free, render order
        std::vector<std::tuple<int, int, double, bool, double>> items;
        std::vector<int> opaque;
    };
    // Second case traced: material 10 has depths 9 and 1, material 11 has 4 and 2, and material 12
    // has 3. Nearest depths 1, 2 and 3 order the materials, and within a material items go nearest
    // first, giving 3, 1, 4, 2, 5. In the fourth case the item that is not order-free splits the
    // run into 1, 2 and 4, 5, and each part is sorted alone. In the fifth, the render order 0
    // items 3, 2 come before the render order 1 items 4, 1.
    const std::vector<Case> cases = {
        {"one material each: front to back",
         {{1, 10, 5, true, 0}, {2, 11, 1, true, 0}, {3, 12, 3, true, 0}, {4, 13, 2, true, 0}},
         {2, 4, 3, 1}},
        {"a material's items stay together, nearest material first",
         {{1, 10, 9, true, 0}, {2, 11, 4, true, 0}, {3, 10, 1, true, 0}, {4, 11, 2, true, 0}, {5, 12, 3, true, 0}},
         {3, 1, 4, 2, 5}},
        {"equal nearest depths keep three's order",
         {{1, 12, 2, true, 0}, {2, 11, 2, true, 0}, {3, 10, 2, true, 0}, {4, 13, 1, true, 0}},
         {4, 3, 2, 1}},
        {"an item that is not order-free stays in place and splits the run",
         {{1, 10, 5, true, 0}, {2, 11, 1, true, 0}, {3, 12, 0.5, false, 0}, {4, 13, 3, true, 0}, {5, 14, 0.1, true, 0}},
         {2, 1, 3, 5, 4}},
        {"render orders are kept",
         {{1, 10, 1, true, 1}, {2, 11, 5, true, 0}, {3, 12, 2, true, 0}, {4, 13, 0, true, 1}},
         {3, 2, 4, 1}},
        {"transparent items are not touched",
         {{1, 10, 1, true, 0}, {2, 11, 5, true, 0}},
         {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderList list;
        list.init();
        for (const auto& [id, material, z, orderFree, renderOrder] : c.items) {
            RenderItem item;
            item.id = id;
            item.materialId = material;
            item.z = z;
            item.orderFree = orderFree;
            item.renderOrder = renderOrder;
            // Every item of the case whose name starts with "transparent" is transparent; there z
            // 5 comes before z 1, giving 2, 1.
            item.transparent = std::string_view(c.name).starts_with("transparent");
            list.push(item);
        }
        list.sort();
        EXPECT_EQ(ids(listOf(list, c.name)), c.opaque);
    }
}

} // namespace
} // namespace korvanix::render
