#include "engine/render/scene/Euler.h"
#include "engine/render/scene/SceneMath.h"
#include "tests/render/RenderTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

using testing::loadReference;
using testing::mat4From;
using testing::nearThree;
using testing::vec3From;

class SceneReference : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sReference = new nlohmann::ordered_json(loadReference("scene_reference.json")); }
    static void TearDownTestSuite() {
        delete sReference;
        sReference = nullptr;
    }
    static const nlohmann::ordered_json& ref() { return *sReference; }

private:
    static inline nlohmann::ordered_json* sReference = nullptr;
};

using EulerConversions = SceneReference;
using MatrixOperations = SceneReference;

// Six orders, including the gimbal-lock branches (y = pi/2 for XYZ and friends) and the identity.
TEST_F(EulerConversions, MatchThreeInEveryOrder) {
    ASSERT_EQ(ref()["euler"].size(), 42u);
    for (const auto& c : ref()["euler"]) {
        const std::string order = c["order"].get<std::string>();
        SCOPED_TRACE(order + " " + c["angles"].dump());
        Euler e;
        e.x = c["angles"][0].get<double>();
        e.y = c["angles"][1].get<double>();
        e.z = c["angles"][2].get<double>();
        e.order = parseEulerOrder(order).value();
        const Quat q = e.toQuaternion();
        EXPECT_TRUE(nearThree(q, c["quaternion"]));
        const Euler back = Euler::fromQuaternion(q, e.order);
        const double angles[3] = {back.x, back.y, back.z};
        // Near the gimbal lock asin amplifies last-bit differences in the matrix; 1e-7 rad is far below visible.
        EXPECT_TRUE(testing::nearValues(angles, c["back"], 3, 1e-7));
        EXPECT_EQ(back.order, e.order);
    }
    EXPECT_FALSE(parseEulerOrder("xyz"));
}

TEST_F(MatrixOperations, ComposeDecomposeInvertMultiplyMatchThree) {
    const auto& m = ref()["matrix"];
    const Quat q(m["quaternion"][3].get<double>(), m["quaternion"][0].get<double>(), m["quaternion"][1].get<double>(),
                 m["quaternion"][2].get<double>());
    const Mat4 composed = composeMatrix(vec3From(m["position"]), q, vec3From(m["scale"]));
    EXPECT_TRUE(nearThree(composed, m["composed"]));

    // A mirrored scale comes back on x with a compensating rotation, as three decomposes it.
    Vec3 position;
    Quat rotation;
    Vec3 scale;
    decomposeMatrix(composed, position, rotation, scale);
    EXPECT_TRUE(nearThree(position, m["decomposed"]["position"]));
    EXPECT_TRUE(nearThree(rotation, m["decomposed"]["quaternion"]));
    EXPECT_TRUE(nearThree(scale, m["decomposed"]["scale"]));

    EXPECT_NEAR(determinant(composed), m["determinant"].get<double>(), 1e-12);
    EXPECT_TRUE(nearThree(invertMatrix(composed), m["inverse"]));
    const Mat4 perspective = makePerspective(-1, 2, 1.5, -0.5, 0.1, 50);
    EXPECT_TRUE(nearThree(perspective, m["perspective"]));
    EXPECT_TRUE(nearThree(multiplyMatrices(perspective, composed), m["product"]));
    // From three's own operands the product is three's to the last bit (the same sums in the same order).
    const Mat4 exact = multiplyMatrices(mat4From(m["perspective"]), mat4From(m["composed"]));
    const Mat4 expected = mat4From(m["product"]);
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) EXPECT_EQ(exact[column][row], expected[column][row]) << column << "," << row;
    EXPECT_TRUE(nearThree(normalMatrix(composed), m["normalMatrix"]));
    // A singular matrix inverts to zeros, and decomposes to the identity rotation and unit scale.
    const Mat4 flat = glm::scale(Mat4(1.0), Vec3(1, 0, 1));
    EXPECT_TRUE(nearThree(invertMatrix(flat), m["singularInverse"]));
    decomposeMatrix(flat, position, rotation, scale);
    EXPECT_EQ(scale, Vec3(1.0));
    EXPECT_EQ(rotation, kIdentityQuat);
}

TEST(SceneMath, EdgeCasesOfNormalisingAndLookAt) {
    EXPECT_EQ(normalized(Vec3(0.0)), Vec3(0.0));
    EXPECT_EQ(normalizedQuat(Quat(0, 0, 0, 0)), kIdentityQuat);
    // Eye on the target: three looks along +z instead of producing NaNs.
    const Mat4 same = lookAtRotation(Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(0, 1, 0));
    EXPECT_EQ(same[2][2], 1.0);
    // Looking straight along the up vector nudges z so the basis stays finite.
    const Mat4 alongUp = lookAtRotation(Vec3(0, 5, 0), Vec3(0, 0, 0), Vec3(0, 1, 0));
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_TRUE(std::isfinite(alongUp[c][r]));
    EXPECT_NEAR(glm::length(Vec3(alongUp[0])), 1.0, 1e-12);
}

} // namespace
} // namespace korvanix::render
