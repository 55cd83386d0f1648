/*
 * Checks the perspective and orthographic cameras' projection matrices against three's scene
 * reference through zoom, view offset, film offset and focal length changes, and then checks
 * Frustum. The frustum's planes come from the camera's projection times its inverse world matrix,
 * and its sphere, box, point, object and sprite tests must match the reference's inside or outside
 * answers. All tests read one reference JSON, loaded once.
 */
#include "engine/render/scene/Frustum.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

using testing::nearThree;
using testing::vec3From;

// The function-local static loads the file on first use and is shared by every test in this file.
const nlohmann::ordered_json& reference() {
    static const nlohmann::ordered_json json = testing::loadReference("scene_reference.json");
    return json;
}

TEST(PerspectiveCamera, ProjectionMatchesThreeWithZoomViewOffsetAndFilm) {
    const auto& expected = reference()["perspective"];
    // The projection is compared right after construction, so the constructor must build it
    // without a separate updateProjectionMatrix call.
    PerspectiveCamera camera(60, 16.0 / 9.0, 0.1, 1000);
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["base"]));
    EXPECT_TRUE(nearThree(camera.projectionMatrixInverse(), expected["baseInverse"]));

    // Zoom needs an explicit updateProjectionMatrix. setViewOffset and clearViewOffset below are
    // compared straight away, so they rebuild the matrix themselves.
    camera.setZoom(2);
    camera.updateProjectionMatrix();
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["zoomed"]));
    EXPECT_NEAR(camera.getEffectiveFOV(), expected["effectiveFov"].get<double>(), 1e-12);
    EXPECT_NEAR(camera.getFocalLength(), expected["focalLength"].get<double>(), 1e-12);

    camera.setViewOffset(1920, 1080, 480, 270, 960, 540);
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["viewOffset"]));
    // As in three, the view offset sets the aspect from the full size: 1920 / 1080.
    EXPECT_DOUBLE_EQ(camera.aspect(), expected["viewOffsetAspect"].get<double>());
    camera.clearViewOffset();
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["cleared"]));
    // Clearing the offset keeps the view record but marks it disabled.
    ASSERT_TRUE(camera.view().has_value());
    EXPECT_FALSE(camera.view()->enabled);

    camera.setFilmOffset(5);
    camera.updateProjectionMatrix();
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["filmOffset"]));

    camera.setFilmOffset(0);
    camera.setZoom(1);
    camera.setAspect(0.75);
    // The fov is then derived from the 50 focal length, the 0.75 aspect and the film gauge, and
    // the reference checks it along with the film width.
    camera.setFocalLength(50);
    EXPECT_NEAR(camera.fov(), expected["fovFromFocalLength"].get<double>(), 1e-12);
    EXPECT_NEAR(camera.getFilmWidth(), expected["filmWidth"].get<double>(), 1e-12);
    // This is the visible width and height at distance 10 from the camera.
    const glm::dvec2 size = camera.getViewSize(10);
    EXPECT_NEAR(size.x, expected["viewSize"][0].get<double>(), 1e-10);
    EXPECT_NEAR(size.y, expected["viewSize"][1].get<double>(), 1e-10);
}

TEST(OrthographicCamera, ProjectionMatchesThreeWithZoomAndViewOffset) {
    const auto& expected = reference()["orthographic"];
    // Arguments are left -4, right 4, top 3, bottom -3, near 0.1 and far 100.
    OrthographicCamera camera(-4, 4, 3, -3, 0.1, 100);
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["base"]));
    camera.setZoom(1.5);
    camera.updateProjectionMatrix();
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["zoomed"]));
    camera.setViewOffset(800, 600, 200, 100, 400, 300);
    EXPECT_TRUE(nearThree(camera.projectionMatrix(), expected["viewOffset"]));
    EXPECT_TRUE(camera.isOrthographic());
}

TEST(Frustum, PlanesAndCullingMatchThree) {
    const auto& f = reference()["frustum"];
    const auto& c = f["camera"];
    PerspectiveCamera camera(c["fov"].get<double>(), c["aspect"].get<double>(), c["near"].get<double>(),
                             c["far"].get<double>());
    camera.setPosition(vec3From(c["position"]));
    camera.lookAt(vec3From(c["target"]));
    camera.updateMatrixWorld();
    // Clip space equals projection × view, the view being the inverse of the camera's world
    // matrix. The planes are extracted from this product.
    const Mat4 projScreen = multiplyMatrices(camera.projectionMatrix(), camera.matrixWorldInverse());
    EXPECT_TRUE(nearThree(projScreen, f["projScreen"]));

    Frustum frustum;
    frustum.setFromProjectionMatrix(projScreen);
    // The planes are compared in the reference's order, with the normal and the constant for each.
    for (size_t i = 0; i < 6; ++i) {
        const Plane& plane = frustum.planes()[i];
        const double p[4] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.constant};
        EXPECT_TRUE(testing::nearValues(p, f["planes"][i], 4)) << "plane " << i;
    }
    for (const auto& s : f["spheres"]) {
        Sphere sphere;
        sphere.center = Vec3(s["sphere"][0].get<double>(), s["sphere"][1].get<double>(), s["sphere"][2].get<double>());
        sphere.radius = s["sphere"][3].get<double>();
        EXPECT_EQ(frustum.intersectsSphere(sphere), s["inside"].get<bool>()) << s["sphere"].dump();
    }
    for (const auto& b : f["boxes"]) {
        Box3 box;
        box.min = Vec3(b["box"][0].get<double>(), b["box"][1].get<double>(), b["box"][2].get<double>());
        box.max = Vec3(b["box"][3].get<double>(), b["box"][4].get<double>(), b["box"][5].get<double>());
        EXPECT_EQ(frustum.intersectsBox(box), b["inside"].get<bool>()) << b["box"].dump();
    }
    for (const auto& p : f["points"])
        EXPECT_EQ(frustum.containsPoint(vec3From(p["point"])), p["inside"].get<bool>()) << p["point"].dump();

    // An object's local sphere goes through its world matrix first: a unit sphere moved 100 units aside is culled.
    Sphere unit;
    unit.radius = 1;
    EXPECT_TRUE(frustum.intersectsObject(unit, Mat4(1.0)));
    Mat4 moved(1.0);
    // glm is column-major, so [3][0] is the x translation: the sphere sits 100 units to the side.
    moved[3][0] = 100;
    EXPECT_FALSE(frustum.intersectsObject(unit, moved));
    // A sprite centred at (0.5, 0.5) with an identity world matrix lies at the origin, inside the
    // frustum.
    EXPECT_TRUE(frustum.intersectsSprite(glm::dvec2(0.5, 0.5), Mat4(1.0)));
}

} // namespace
} // namespace korvanix::render
