#include "engine/render/scene/RenderList.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace korvanix::render {
namespace {

std::vector<int> ids(const std::vector<RenderItem>& items) {
    std::vector<int> out;
    for (const RenderItem& item : items) out.push_back(item.id);
    return out;
}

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
    list.unshift(b);
    EXPECT_EQ(ids(list.opaque()), (std::vector<int>{2, 1}));

    // A custom opaque sort replaces three's.
    list.sort([](const RenderItem& x, const RenderItem& y) { return x.id > y.id; });
    EXPECT_EQ(ids(list.opaque()), (std::vector<int>{2, 1}));
    list.sort();
    EXPECT_EQ(ids(list.opaque()), (std::vector<int>{1, 2}));

    // NaN depths sort after numbers instead of breaking the ordering.
    list.init();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 20; ++i) {
        RenderItem item;
        item.id = i;
        item.z = i % 3 == 0 ? nan : double(20 - i);
        list.push(item);
    }
    list.sort();
    const auto& sorted = list.opaque();
    ASSERT_EQ(sorted.size(), 20u);
    size_t firstNan = 0;
    while (firstNan < sorted.size() && !std::isnan(sorted[firstNan].z)) ++firstNan;
    EXPECT_EQ(firstNan, 13u);
    for (size_t i = 1; i < firstNan; ++i) EXPECT_LE(sorted[i - 1].z, sorted[i].z);
    for (size_t i = firstNan; i < sorted.size(); ++i) {
        EXPECT_TRUE(std::isnan(sorted[i].z));
        if (i > firstNan) {
            EXPECT_LT(sorted[i - 1].id, sorted[i].id);
        }
    }
}

} // namespace
} // namespace korvanix::render
