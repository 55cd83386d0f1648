// The parity scenes (tests/parity/scenes) built as scene content instead of directly with the renderer's classes:
// a Scene item whose block tree holds a look-at camera, Lightsource objects of every type with their targets and
// shadow settings, and primitive objects, loaded through the loading manager. Drawn through the scene's camera,
// the picture must match three.js r182's reference as closely as the renderer's own parity test requires. The
// surfaces come from the descriptions (Material items are not part of this build), so the comparison checks what
// the scene objects contribute: geometry, transforms, lights, shadows, camera and background.

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/scene/Euler.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/scene/SceneItem.h"
#include "engine/scene/SgCamera.h"
#include "engine/scene/SgProceduralGeometryItem.h"
#include "tests/parity/support/ParityFiles.h"
#include "tests/parity/support/SceneBuilder.h"
#include "tests/parity/support/SceneDescription.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelRecord;
using parity::SceneDescription;

// A function-local static, so the parity files are set up once. Sources come from the source tree,
// and outputs go to scene-parity under the build directory.
const parity::ParityFiles& files() {
    static const parity::ParityFiles instance(KORVANIX_SOURCE_DIR,
                                              std::filesystem::path(KORVANIX_BIN_DIR) / "scene-parity");
    return instance;
}

// A linear colour as a stored colour record (sRGB, 0 to 255), the inverse of what objects read.
Value colourRecord(const Vec3& linear) {
    // sRGB encoding: below 0.0031308 the value is scaled by 12.92, and above it the formula is
    // 1.055 * c^(1/2.4) - 0.055, with the exponent written as 0.41666. Worked: linear 0.5 gives
    // about 0.7354, and about 187.5 after scaling. There is no rounding.
    auto encode = [](double c) {
        const double s = c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 0.41666) - 0.055;
        return s * 255;
    };
    return Value::object({{"r", encode(linear.x)}, {"g", encode(linear.y)}, {"b", encode(linear.z)}, {"a", 255}});
}

// A linear colour as the scene's background colour stores it: components * 255, no encoding.
Value backgroundRecord(const Vec3& linear) {
    // Worked: a linear 0.2 is stored as 51.
    return Value::object({{"r", linear.x * 255}, {"g", linear.y * 255}, {"b", linear.z * 255}, {"a", 255}});
}

Value vector3(const Vec3& v) { return Value::object({{"x", v.x}, {"y", v.y}, {"z", v.z}}); }

Value transform(const Vec3& position, const Vec3& rotation = Vec3(0.0), const Vec3& scale = Vec3(1.0)) {
    // The Euler angles become a quaternion because the stored rotation record holds x, y, z and w.
    // By default there is no rotation and the scale is 1.
    const Quat q = render::Euler{rotation.x, rotation.y, rotation.z}.toQuaternion();
    return Value::object({{"position", vector3(position)},
                          {"rotation", Value::object({{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}})},
                          {"scale", vector3(scale)}});
}

// Any type other than Basic and VSM, PCF included, is written as the PCF name.
const char* shadowTypeName(render::ShadowMapType type) {
    switch (type) {
    case render::ShadowMapType::Basic: return "Basic Shadow Map";
    case render::ShadowMapType::VSM: return "VSM Shadow Map";
    default: return "PCF Shadow Map";
    }
}

// nullptr marks a light type that a Lightsource block cannot express. expressible rejects such
// descriptions.
const char* lightTypeName(render::LightType type) {
    switch (type) {
    case render::LightType::Ambient: return "Ambient";
    case render::LightType::Directional: return "Directional";
    case render::LightType::Point: return "Point";
    case render::LightType::Spot: return "Spot";
    case render::LightType::Hemisphere: return "Hemisphere";
    default: return nullptr;
    }
}

// The description as a Scene item record.
Value sceneRecord(const SceneDescription& d) {
    Object attributes;
    // The scene is drawn through its main camera, on a colour background, with the description's
    // shadow type.
    attributes.set("CameraMode", "Main camera");
    attributes.set("BackgroundMode", "Color");
    attributes.set("BackgroundColor", backgroundRecord(d.background));
    attributes.set("ShadowType", shadowTypeName(d.shadowMapType));
    testing::TreeWriter tree(attributes);
    // index numbers the top-level blocks. path returns "[index]" and then advances it, and id
    // formats a kind letter followed by the current index padded to 11 digits.
    int index = 0;
    auto path = [&] { return "[" + std::to_string(index++) + "]"; };
    auto id = [&](char kind) {
        char text[16];
        // One letter plus 11 digits is 12 characters, which fits in 16 with the terminator.
        std::snprintf(text, sizeof text, "%c%011d", kind, index);
        return std::string(text);
    };

    const auto& c = d.camera;
    // The mainCamera tag is what lets findMainCamera pick this camera.
    tree.block(path(), "Camera", id('c'),
               {{"Name", "Camera"}, {"Tags", testing::tags({"mainCamera"})}, {"Mode", "Look at"},
                {"Transform", transform(c.position)}, {"LookAt", vector3(c.target)}, {"UpVector", vector3(c.up)},
                {"FieldOfView", c.fov}, {"NearPlane", c.near}, {"FarPlane", c.far}});

    for (const auto& l : d.lights) {
        // path runs first here, so the first light gets path [1] and id l00000000002. Its target
        // then gets t00000000002 and path [2]. The kind letters keep those ids apart.
        const std::string lightPath = path();
        const std::string lightId = id('l');
        // The fields are gathered first and written after the block as scene attributes, at keys
        // of the form Scenegraph[1]->Type.
        Object fields{{"Type", lightTypeName(l.type)},
                      {"Color", colourRecord(l.color)},
                      {"GroundColor", colourRecord(l.groundColor)},
                      {"Intensity", l.intensity},
                      {"Distance", l.distance},
                      {"Decay", l.decay},
                      {"Angle", l.angle},
                      {"Penumbra", l.penumbra},
                      {"Transform", transform(l.position)},
                      {"CastShadows", l.castShadow},
                      {"ShadowBias", l.shadow.bias * 1000},
                      {"ShadowSize", l.shadow.mapWidth},
                      {"ShadowCameraNear", l.shadow.camera.near},
                      {"ShadowCameraFar", l.shadow.camera.far},
                      {"ShadowAreaWidth", l.shadow.camera.right - l.shadow.camera.left},
                      {"ShadowAreaHeight", l.shadow.camera.top - l.shadow.camera.bottom},
                      {"ShadowRadius", l.shadow.radius},
                      {"VsmBlurSamples", l.shadow.blurSamples}};
        // Directional and Spot lights aim at a target, which is given as a Group block at the
        // target position and referenced by its id.
        if (l.type == render::LightType::Directional || l.type == render::LightType::Spot) {
            const std::string targetId = id('t');
            tree.block(path(), "Group", targetId, {{"Name", "Target"}, {"Transform", transform(l.target)}});
            fields.set("Target", targetId);
        }
        // The light block takes the path it reserved before its target's block and starts with no
        // fields. Its fields arrive through the attributes below.
        tree.block(lightPath, "Lightsource", lightId, {});
        for (const auto& [name, value] : fields) attributes.set("Scenegraph" + lightPath + "->" + name, value);
    }

    for (const auto& m : d.meshes) {
        Object fields{{"Name", m.name},
                      {"Transform", transform(m.position, m.rotation, m.scale)},
                      {"CastShadow", m.castShadow},
                      {"ReceiveShadow", m.receiveShadow}};
        std::string type;
        // Picks the block type and its size fields from the geometry's alternative. The final
        // branch covers every alternative not matched above, as Torus.
        std::visit(
            [&](const auto& g) {
                using G = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<G, parity::BoxGeometryDescription>) {
                    type = "Box";
                    fields.set("Size", vector3(Vec3(g.width, g.height, g.depth)));
                    fields.set("Segments", vector3(Vec3(g.widthSegments, g.heightSegments, g.depthSegments)));
                } else if constexpr (std::is_same_v<G, parity::SphereGeometryDescription>) {
                    type = "Sphere";
                    fields.set("Radius", g.radius);
                    fields.set("WidthSegments", g.widthSegments);
                    fields.set("HeightSegments", g.heightSegments);
                } else if constexpr (std::is_same_v<G, parity::PlaneGeometryDescription>) {
                    type = "Plane";
                    fields.set("Width", g.width);
                    fields.set("Height", g.height);
                    fields.set("WidthSegments", g.widthSegments);
                    fields.set("HeightSegments", g.heightSegments);
                } else if constexpr (std::is_same_v<G, parity::CylinderGeometryDescription>) {
                    type = "Cylinder";
                    fields.set("RadiusTop", g.radiusTop);
                    fields.set("RadiusBottom", g.radiusBottom);
                    fields.set("Height", g.height);
                    fields.set("RadialSegments", g.radialSegments);
                    fields.set("HeightSegments", g.heightSegments);
                    fields.set("OpenEnded", g.openEnded);
                } else {
                    type = "Torus";
                    fields.set("Radius", g.radius);
                    fields.set("Tube", g.tube);
                    fields.set("RadialSegments", g.radialSegments);
                    fields.set("TubularSegments", g.tubularSegments);
                }
            },
            d.geometries.at(m.geometry));
        const std::string meshPath = path();
        tree.block(meshPath, type, id('m'), {});
        for (const auto& [name, value] : fields) attributes.set("Scenegraph" + meshPath + "->" + name, value);
    }
    return modelRecord("scene", d.name, "Scene", attributes);
}

// What scene content can express: the five block light types, symmetric directional shadow areas, and shadow
// settings the Lightsource fields carry.
bool expressible(const SceneDescription& d) {
    // Environments, orthographic cameras, tone mapping, unnamed light types, non-square shadow
    // maps, a nonzero normal bias, shadow intensity other than 1 and asymmetric shadow areas
    // cannot be expressed, so any of them rejects the description.
    if (d.environment || d.camera.orthographic || d.toneMapping != render::ToneMapping::None) return false;
    for (const auto& l : d.lights) {
        if (!lightTypeName(l.type)) return false;
        const auto& s = l.shadow;
        if (s.mapWidth != s.mapHeight || s.normalBias != 0 || s.intensity != 1) return false;
        if (s.camera.left != -s.camera.right || s.camera.bottom != -s.camera.top) return false;
    }
    return true;
}

class SceneRenderTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneRenderTest, SceneContentMatchesThree) {
    const std::string& name = GetParam();
    // Each test instance loads the description named by its parameter.
    const SceneDescription description = parity::loadSceneDescription(files().sceneFile(name));
    ASSERT_TRUE(expressible(description)) << name;

    std::unique_ptr<HeadlessSurface> surface;
    // Without an off-screen GL context the test is skipped, not failed.
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{description.width, description.height, false});
    } catch (const HeadlessSurfaceError& e) {
        GTEST_SKIP() << "no off-screen GL context: " << e.what();
    }
    render::GlRenderer renderer(*surface);
    // The description's own build gives the renderer settings and the surfaces the meshes wear.
    const parity::BuiltScene reference = parity::buildScene(description, renderer);
    std::map<std::string, std::shared_ptr<render::Material>> materials;
    reference.scene->traverse([&](render::Node& node) {
        if (auto* mesh = dynamic_cast<render::Mesh*>(&node)) materials[mesh->name()] = mesh->material();
    });

    testing::SceneFixture f({sceneRecord(description)});
    // The scene's ShadowType reaches the renderer through this hook. The check after loading shows
    // it arrived.
    f.engine.services.renderer.setShadowType = [&](render::ShadowMapType type) {
        renderer.shadowMap.type = type;
        renderer.shadowMap.enabled = true;
    };
    auto item = std::dynamic_pointer_cast<SceneItem>(f.load("scene"));
    ASSERT_TRUE(item);
    ASSERT_EQ(item->state(), ItemState::Finished);
    ASSERT_EQ(renderer.shadowMap.type, description.shadowMapType);
    // Each primitive wears the reference material of the same name. at throws if the scene has a
    // mesh name the reference lacks.
    item->getSceneGraph()->traverse([&](SgItem& node) {
        if (auto* primitive = dynamic_cast<SgProceduralGeometryItem*>(&node)) {
            primitive->mesh()->setMaterial(materials.at(primitive->getName()));
        }
        return true;
    });
    auto camera = std::dynamic_pointer_cast<SgCamera>(f.engine.services.mainCollection().findMainCamera());
    ASSERT_TRUE(camera);
    // The render view fits the aspect to the view every frame.
    auto* perspective = dynamic_cast<render::PerspectiveCamera*>(camera->camera().get());
    ASSERT_TRUE(perspective);
    // No render view runs here, so the aspect must be set by hand before drawing.
    perspective->setAspect(double(description.width) / description.height);
    perspective->updateProjectionMatrix();

    surface->beginFrame();
    renderer.render(*item->getObject(), *camera->camera());
    const parity::ParityResult result = files().compare(name, surface->readPixels());
    // The PSNR is stored as a test property so it appears in gtest's result output.
    RecordProperty("psnr_db", std::to_string(result.comparison.psnr));
    EXPECT_GE(result.comparison.psnr, parity::kMinimumPsnr)
        << name << ": " << result.comparison.differingPixels << " pixels differ, by up to "
        << result.comparison.maxDifference << "; see " << result.nativePicture << " and " << result.differencePicture;
    std::printf("[ PSNR     ] %s from scene content: %.2f dB\n", name.c_str(), result.comparison.psnr);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneRenderTest,
                         ::testing::Values("light-ambient", "light-hemisphere", "light-directional", "light-point",
                                           "light-spot", "shadow-basic", "shadow-pcf", "shadow-vsm"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // light-ambient becomes light_ambient.
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// The background colour is stored as it is meant to be seen: components / 255 as linear values (like the clear
// colour), so the player's linear output shows a picked mid-blue as that mid-blue, not a decoded near-black.
TEST(SceneBackground, APickedColourIsDrawnAsPickedAndAChangeIsDrawnToo) {
    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{8, 8, false});
    } catch (const HeadlessSurfaceError& e) {
        GTEST_SKIP() << "no off-screen GL context: " << e.what();
    }
    render::GlRenderer renderer(*surface);
    // With linear output, the stored components reach the pixels unchanged.
    renderer.outputColorSpace = std::string(render::kLinearSrgbColorSpace);
    Object attributes;
    attributes.set("BackgroundMode", "Color");
    attributes.set("BackgroundColor", Value::object({{"r", 51}, {"g", 102}, {"b", 204}, {"a", 255}}));
    testing::SceneFixture f({modelRecord("scene", "Held-out", "Scene", attributes)});
    auto item = std::dynamic_pointer_cast<SceneItem>(f.load("scene"));
    ASSERT_TRUE(item);
    // The scene is empty, so the whole frame is background.
    render::PerspectiveCamera camera(50, 1, 0.1, 100);

    auto centre = [&] {
        surface->beginFrame();
        renderer.render(*item->getObject(), camera);
        const RgbaImage picture = surface->readPixels();
        // Pixel (4, 4) of the 8 by 8 RGBA picture starts at byte (4 * 8 + 4) * 4 = 144.
        const uint8_t* p = &picture.pixels[(size_t(4) * 8 + 4) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Allows a difference of 1 per channel for rounding.
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(a[i] - b[i]) > 1) return false;
        }
        return true;
    };
    const auto drawn = centre();
    EXPECT_TRUE(near(drawn, {51, 102, 204})) << drawn[0] << " " << drawn[1] << " " << drawn[2];

    // Changing the field at run time must change the next frame after the engine settles.
    item->getField("BackgroundColor")->setValue(Value::object({{"r", 200}, {"g", 40}, {"b", 10}, {"a", 255}}));
    f.engine.settle();
    const auto changed = centre();
    EXPECT_TRUE(near(changed, {200, 40, 10})) << changed[0] << " " << changed[1] << " " << changed[2];
}

} // namespace
} // namespace korvanix::scene
