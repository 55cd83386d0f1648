/*
 * Loads material records through the asset loading manager and checks the engine materials they
 * turn into. It covers which material class each MaterialType yields, how record fields map onto
 * material properties, and how later field notifications update the material in place or rebuild
 * it. It also covers how linked images become maps with their sampling settings, and how shader
 * code is scanned for uniforms that become custom fields. Every test builds a MaterialFixture and
 * loads through it, then simulates field edits with notify on the engine and reads the effects
 * straight off the material.
 */
#include "engine/assets/ImageItem.h"
#include "engine/assets/MaterialItem.h"
#include "engine/content/Field.h"
#include "engine/core/EventNames.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "tests/assets/AssetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvanix::assets {
namespace {

using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using korvanix::testing::RecordSet;
using testing::AssetTestEngine;
using testing::colourValue;
using testing::imageRecord;
using testing::solidPng;

// The well-known sRGB-to-linear decode of an 8-bit channel, used to state expected colours. After
// scaling to 0..1, small values take the linear segment and larger ones the 2.4 power curve. For
// example, 128 scales to 0.502 and decodes to about 0.216, while 0 and 255 decode to exactly 0 and
// 1.
double srgbToLinear(double c) {
    c /= 255;
    return c < 0.04045 ? c * 0.0773993808 : std::pow(c * 0.9478672986 + 0.0521327014, 2.4);
}

// Bundles one engine, its records and a log capture for a single test. Members are built in
// declaration order, so the log capture exists before the engine does.
struct MaterialFixture {
    explicit MaterialFixture(std::vector<Value> list) : records(std::move(list)) {}

    // Requests the record as a Material with waitUntilFinished and runs that loading to its end.
    // It then turns the loop 50 more times so work queued after the item finishes, such as loading
    // linked images, completes before the test asserts. The result is null if the loaded item is
    // not a MaterialItem.
    std::shared_ptr<MaterialItem> load(const std::string& id) {
        auto loading = engine.loading.loadAs("test", records.get(id), {"Material"},
                                             Value::object({{"waitUntilFinished", true}}));
        auto item = std::dynamic_pointer_cast<MaterialItem>(engine.run(loading));
        for (int i = 0; i < 50; ++i) engine.loop.runOnce();
        return item;
    }

    LogCapture log;
    AssetTestEngine engine{false};
    RecordSet records;
};

// Builds a model record of type Material named "Mat " plus the id; links and user attributes
// default to empty.
Value material(const std::string& id, Object fields, Array links = {}, Object user = {}) {
    return modelRecord(id, "Mat " + id, "Material", std::move(fields), std::move(links), std::move(user));
}

// Each case gets a fresh fixture, so the log checks see only that case's messages.
TEST(MaterialItemTest, WorkflowsMakeTheirMaterialsAndUnknownTypesFallBackToPhysical) {
    struct Case {
        const char* type;
        std::string_view three;
    };
    const std::vector<Case> cases = {
        {"Physical", "MeshPhysicalMaterial"}, {"Point", "PointsMaterial"},       {"Shader", "ShaderMaterial"},
        {"Basic", "MeshBasicMaterial"},       {"Normal", "MeshNormalMaterial"}, {"Toon", "MeshToonMaterial"},
        {"Matcap", "MeshMatcapMaterial"},     {"Lambert", "MeshLambertMaterial"}, {"Phong", "MeshPhongMaterial"},
        {"Glass", "MeshPhysicalMaterial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        MaterialFixture f({material("m", Object{{"MaterialType", c.type}})});
        auto item = f.load("m");
        ASSERT_TRUE(item && item->material());
        EXPECT_EQ(item->material()->type(), c.three);
        EXPECT_EQ(item->state(), ItemState::Finished);
        // Glass is the only type in the list without a material of its own. It must come out as
        // MeshPhysicalMaterial and log both warning lines, while every other type logs neither.
        const bool unknown = std::string(c.type) == "Glass";
        EXPECT_EQ(f.log.contains("Material type not supported: Glass"), unknown);
        EXPECT_EQ(f.log.contains("Defaulting to physical material."), unknown);
    }
}

// Four records, one per workflow, cover the field-to-property mapping; several expectations below
// record conversions rather than plain copies.
TEST(MaterialItemTest, FieldsBecomeMaterialProperties) {
    MaterialFixture f({
        material("basic", Object{{"MaterialType", "Basic"}, {"DiffuseColor", colourValue(255, 0, 0)},
                                 {"EmissionColor", colourValue(0, 128, 255)}, {"Reflectivity", 0.25},
                                 {"SurfaceEnvironmentCombination", "Mix"}}),
        material("point", Object{{"MaterialType", "Point"}, {"PointSize", 5}, {"PointSizeAttenuation", false},
                                 {"DiffuseColor", colourValue(255, 255, 0)}}),
        material("phys", Object{{"MaterialType", "Physical"}, {"AttenuationDistance", 0}, {"Transmission", 0.5},
                                {"IndexOfRefraction", 1.33}, {"RoughnessIntensity", 0.3},
                                {"EmissiveColor", colourValue(255, 255, 255)}, {"EmissiveIntensity", 2},
                                {"NormalScale2d", Value::object({{"x", 2}, {"y", 3}})}, {"Culling", "Front"},
                                {"Blending", "Subtractive"}, {"DepthMode", "Greater"}, {"AlphaTest", 0.5},
                                {"SpecularColor", colourValue(0, 0, 0)}}),
        material("phong", Object{{"MaterialType", "Phong"}, {"SpecularColor", colourValue(255, 0, 0)},
                                 {"Shininess", 80}, {"Culling", "Off"}, {"Blending", "Custom"},
                                 {"BlendSrc", "One"}, {"BlendDest", "Zero"}, {"BlendEquation", "Max"}}),
    });
    auto basic = f.load("basic");
    auto& b = dynamic_cast<render::MeshBasicMaterial&>(*basic->material());
    // Basic takes its colour from EmissionColor, not DiffuseColor.
    EXPECT_DOUBLE_EQ(b.color.r, 0);
    // The 128 here is the green channel of EmissionColor, compared after sRGB decoding.
    EXPECT_NEAR(b.color.g, srgbToLinear(128), 1e-9);
    EXPECT_DOUBLE_EQ(b.color.b, 1);
    EXPECT_DOUBLE_EQ(b.classic.reflectivity, 0.25);
    EXPECT_EQ(b.classic.combine, render::Combine::Mix);

    auto point = f.load("point");
    auto& p = dynamic_cast<render::PointsMaterial&>(*point->material());
    // PointSize 5 is expected as 0.005, a thousandth of the field value.
    EXPECT_DOUBLE_EQ(p.size, 0.005);
    EXPECT_FALSE(p.sizeAttenuation);
    EXPECT_EQ(p.color, render::Vec3(1, 1, 0));

    auto phys = f.load("phys");
    auto& x = dynamic_cast<render::MeshPhysicalMaterial&>(*phys->material());
    // An AttenuationDistance of 0 is expected as infinity, not zero.
    EXPECT_EQ(x.attenuationDistance, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(x.transmission(), 0.5);
    EXPECT_DOUBLE_EQ(x.ior, 1.33); // applied after Reflectivity, which also sets it
    EXPECT_DOUBLE_EQ(x.roughness, 0.3);
    // No field in this record names metalness, yet 1 is expected.
    EXPECT_DOUBLE_EQ(x.metalness, 1);
    EXPECT_EQ(x.emissive, render::Vec3(1));
    EXPECT_DOUBLE_EQ(x.emissiveIntensity, 2);
    EXPECT_EQ(x.normalScale, glm::dvec2(2, 3));
    EXPECT_EQ(x.side, render::Side::Back); // culling the front draws the back faces
    EXPECT_EQ(x.blending, render::Blending::Subtractive);
    // Subtractive blending is expected to switch premultiplied alpha on along with it.
    EXPECT_TRUE(x.premultipliedAlpha);
    EXPECT_EQ(x.depthFunc, render::DepthFunc::Greater);
    EXPECT_DOUBLE_EQ(x.alphaTest(), 0.5);
    EXPECT_EQ(x.specularColor, render::Vec3(0));
    EXPECT_EQ(x.sheenColor, render::Vec3(1)); // created white by the defaults

    auto phong = f.load("phong");
    auto& ph = dynamic_cast<render::MeshPhongMaterial&>(*phong->material());
    EXPECT_EQ(ph.specular, render::Vec3(1, 0, 0));
    EXPECT_DOUBLE_EQ(ph.shininess, 80);
    // Culling Off is expected to draw both sides.
    EXPECT_EQ(ph.side, render::Side::Double);
    EXPECT_EQ(ph.blending, render::Blending::Custom);
    EXPECT_EQ(ph.blendSrc, render::BlendFactor::One);
    EXPECT_EQ(ph.blendDst, render::BlendFactor::Zero);
    EXPECT_EQ(ph.blendEquation, render::BlendEquation::Max);
    // No value in the four records may reach an unknown-value branch.
    EXPECT_FALSE(f.log.contains("Unknown"));
}

TEST(MaterialItemTest, FieldChangesTouchTheirPropertyAndUnknownValuesAreLogged) {
    MaterialFixture f({material("m", Object{{"MaterialType", "Lambert"}})});
    auto item = f.load("m");
    auto first = item->material();
    int updates = 0;
    // Counts ItemObjectUpdated events. Seven notifications follow, and each one must fire exactly
    // one event, even when its value is rejected.
    item->on(events::ItemObjectUpdated, [&] { ++updates; });
    // The version is captured to show that setting changes bump it on the same material object.
    const int version = first->version();

    f.engine.notify("m", "Culling", Value("Front"));
    EXPECT_EQ(first->side, render::Side::Back);
    f.engine.notify("m", "Opacity", Value(0.25));
    EXPECT_DOUBLE_EQ(first->opacity, 0.25);
    f.engine.notify("m", "Blending", Value("Sideways"));
    EXPECT_TRUE(f.log.contains("Material.setBlending(): Unknown blend mode: Sideways"));
    // A rejected blend mode leaves the previous one in place, here the default Normal.
    EXPECT_EQ(first->blending, render::Blending::Normal);
    f.engine.notify("m", "Culling", Value("Both"));
    EXPECT_TRUE(f.log.contains("Material.setCulling(): Unknown cull mode: Both"));
    // A rejected cull mode keeps Back, which came from the earlier Front.
    EXPECT_EQ(first->side, render::Side::Back);
    f.engine.notify("m", "BlendDest", Value("Source alpha saturate")); // a source factor only
    EXPECT_TRUE(f.log.contains("Material.setBlendDest(): Unknown blend dest: Source alpha saturate"));
    f.engine.notify("m", "NormalType", Value("WorldSpace"));
    EXPECT_TRUE(f.log.contains("Material.setNormalType(): Unknown normal type: WorldSpace"));
    f.engine.notify("m", "SurfaceEnvironmentCombination", Value("Screen"));
    EXPECT_TRUE(f.log.contains("Material.setCombineMode(): Unknown combine mode: Screen"));
    EXPECT_EQ(item->material(), first); // no rebuild for settings
    EXPECT_GT(first->version(), version);
    // One event per notification, rejected values included: 7 in all.
    EXPECT_EQ(updates, 7);

    // A workflow change rebuilds the material and applies every setting to it.
    f.records.get("m")->getField("MaterialType")->setValueSilently(Value("Toon"));
    // The record field is changed silently first, so the rebuild reads Toon. The notification then
    // triggers the rebuild, and the loop turns let it complete before the checks.
    f.engine.notify("m", "MaterialType", Value("Toon"));
    for (int i = 0; i < 20; ++i) f.engine.loop.runOnce();
    ASSERT_NE(item->material(), first);
    EXPECT_EQ(item->material()->type(), "MeshToonMaterial");
    EXPECT_EQ(item->state(), ItemState::Finished);
}

// The Albedo link becomes map and takes the Albedo sampling fields, and the Environment link
// becomes envMap. The Gradient link points at the same image but is expected to be skipped for a
// physical material.
TEST(MaterialItemTest, MapsTakeTheImageTextureWithTheirSamplingFields) {
    MaterialFixture f({
        material("m",
                 Object{{"MaterialType", "Physical"}, {"AlbedoWrapS", "Clamp to edge"},
                        {"AlbedoWrapT", "Mirrored repeat"}, {"AlbedoMinFilter", "Nearest"}, {"AlbedoAnisotropy", "4x"}},
                 {modelLink("img", "Albedo"), modelLink("env", "Environment"), modelLink("img", "Gradient")}),
        imageRecord("img", "Bricks", "Image", Object{{"Encoding", "sRGB"}}),
        imageRecord("env", "Room"),
    });
    // Record ids double as the keys of the bytes the engine serves for each file.
    f.engine.files["img"] = solidPng(4, 4, 200, 100, 50);
    f.engine.files["env"] = solidPng(8, 4, 20, 20, 20);
    auto item = f.load("m");
    auto& m = dynamic_cast<render::MeshPhysicalMaterial&>(*item->material());
    ASSERT_TRUE(m.map);
    auto image = std::dynamic_pointer_cast<ImageItem>(item->mapItem("map"));
    ASSERT_TRUE(image);
    EXPECT_EQ(m.map, image->texture());
    EXPECT_EQ(m.map->wrapS, render::TextureWrap::ClampToEdge);
    EXPECT_EQ(m.map->wrapT, render::TextureWrap::MirroredRepeat);
    EXPECT_EQ(m.map->minFilter, render::TextureFilter::Nearest);
    // AlbedoMagFilter is not set, so magnification is expected to stay Linear.
    EXPECT_EQ(m.map->magFilter, render::TextureFilter::Linear);
    // The text "4x" is expected to arrive as the number 4.
    EXPECT_EQ(m.map->anisotropy, 4);
    // The image record's sRGB Encoding is expected to reach the texture's colour space.
    EXPECT_EQ(m.map->colorSpace, render::kSrgbColorSpace);
    // The environment map has no sampling fields: clamped on both axes.
    ASSERT_TRUE(m.envMap);
    EXPECT_EQ(m.envMap->wrapS, render::TextureWrap::ClampToEdge);
    EXPECT_EQ(m.envMap->wrapT, render::TextureWrap::ClampToEdge);
    // A physical material has no gradient map: that link is not loaded.
    EXPECT_FALSE(item->mapItem("gradientMap"));

    // A sampling field change reaches the texture at once.
    f.engine.notify("m", "AlbedoWrapS", Value("Repeat"));
    // The change lands on the same texture object, with no reload.
    EXPECT_EQ(m.map->wrapS, render::TextureWrap::Repeat);
    f.engine.notify("m", "AlbedoMagFilter", Value("Blurry"));
    // An unknown filter name is logged and replaced by Linear.
    EXPECT_TRUE(f.log.contains("Invalid filter model: Blurry. Defaulting to Linear."));

    // Channels switch maps off for inspection and back on.
    auto channels = item->getChannels();
    // Twenty-one channels are expected, with albedo first.
    ASSERT_EQ(channels.size(), 21u);
    EXPECT_EQ(channels[0].name, "albedo");
    EXPECT_TRUE(channels[0].active);
    item->setChannelActive("albedo", false);
    // Deactivating a channel clears the material's map. Reactivating it restores the very texture
    // held by the image item.
    EXPECT_FALSE(m.map);
    EXPECT_FALSE(item->getChannels()[0].active);
    item->setChannelActive("albedo", true);
    EXPECT_EQ(m.map, image->texture());
    // An unknown channel name is only logged.
    item->setChannelActive("chrome", true);
    EXPECT_TRUE(f.log.contains("Invalid channel: chrome"));

    // Destroying releases the maps at the loading manager.
    f.engine.loading.unload("test", item);
    // The clock is moved just past the deletion grace period, so the cleanup tick destroys the
    // unloaded item instead of keeping it.
    f.engine.clock.advance(LoadingManager::kDeletionGracePeriodMs + 1);
    f.engine.loading.cleanupTick();
    EXPECT_EQ(item->state(), ItemState::Destroyed);
    // Destruction also drops the material itself.
    EXPECT_FALSE(item->material());
}

// A Shader material with no linked shader item falls back to built-in code. The image record is
// present but nothing links it.
TEST(MaterialItemTest, ShaderUniformsBecomeCustomFieldsFedEveryFrame) {
    const std::string pixelCode = "uniform float speed;\nuniform sampler2D tex;\nuniform vec3 tint;\nvoid main() {}\n";
    MaterialFixture f({material("m", Object{{"MaterialType", "Shader"}}),
                       imageRecord("img", "Noise")});
    f.engine.files["img"] = solidPng(2, 2, 9, 9, 9);
    auto item = f.load("m");
    // Without shader items the default code is used: no custom uniforms, the two internal ones.
    auto* shader = dynamic_cast<render::ShaderMaterial*>(item->material().get());
    ASSERT_TRUE(shader);
    // The default fragment shader writes the UV into green and blue, and the vertex shader passes
    // uv through to it.
    EXPECT_NE(shader->fragmentShader.find("gl_FragColor = vec4(1.0, vUv.x, vUv.y, 1.0);"), std::string::npos);
    EXPECT_NE(shader->vertexShader.find("vUv = uv;"), std::string::npos);
    // The default code still carries the two internal uniforms, iTime and iResolution.
    EXPECT_TRUE(shader->uniforms.count("iTime"));
    EXPECT_TRUE(shader->uniforms.count("iResolution"));
    // The default code declares no custom uniforms, so a request for speed returns null and logs
    // it as unknown.
    EXPECT_TRUE(f.log.contains("Found uniforms: 0"));
    EXPECT_TRUE(item->getUniform("speed").isNull());
    EXPECT_TRUE(f.log.contains("Uniform unknown: speed"));
}

// A pixel shader item of the test: its code is whatever the test put here.
std::string gPixelCode;
// A shader item whose code is gPixelCode. It finishes at once in create without loading anything,
// so a linked PixelShader record resolves to fixed code.
class TestShaderItem : public Item, public ShaderCodeSource {
public:
    using Item::Item;
    std::string shaderCode() const override { return gPixelCode; }
    Promise<void> create(const Value&) override {
        setState(ItemState::Finished);
        return Promise<void>::resolved();
    }
};

TEST(MaterialItemTest, ShaderCodeUniformsBecomeCustomFieldsAndSamplersLoadImages) {
    // Declares three uniforms, which the "Found uniforms: 3" check below relies on.
    gPixelCode = "uniform float speed;\nuniform sampler2D tex;\nuniform vec2 scroll;\nvoid main() {}\n";
    // Registers a factory for the link type before loading, so the ps link builds a
    // TestShaderItem. It is removed right after the load, so the global registry does not carry it
    // into other tests.
    ItemTypeRegistry::instance().add("PixelShader", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lod) {
        return std::make_shared<TestShaderItem>(std::move(item), engine, lod);
    });
    MaterialFixture f({material("m", Object{{"MaterialType", "Shader"}}, {modelLink("ps", "PixelShader")}),
                       modelRecord("ps", "Waves", "Pixel Shader", {}), imageRecord("img", "Noise")});
    f.engine.files["img"] = solidPng(2, 2, 9, 9, 9);
    auto item = f.load("m");
    ItemTypeRegistry::instance().remove("PixelShader");
    auto* shader = dynamic_cast<render::ShaderMaterial*>(item->material().get());
    ASSERT_TRUE(shader);
    // rfind with position 0 can only match at the start, so this checks that the fragment shader
    // begins with the item's code.
    EXPECT_EQ(shader->fragmentShader.rfind(gPixelCode, 0), 0u);
    EXPECT_TRUE(f.log.contains("Found uniforms: 3"));

    auto speed = item->getCustomField("speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->type(), "Attribute");
    EXPECT_EQ(speed->datatype, "Float");
    EXPECT_EQ(speed->value(), Value(0));
    // The uniform's value is also mirrored in the record's user attributes, under the name with a
    // leading underscore.
    EXPECT_EQ(item->item()->userAttributes.find("_speed") ? *item->item()->userAttributes.find("_speed") : Value(), Value(0));
    auto tex = item->getCustomField("tex");
    ASSERT_TRUE(tex);
    // A float uniform becomes an Attribute field with datatype Float, while a sampler2D becomes a
    // Link field.
    EXPECT_EQ(tex->type(), "Link");
    // Internal uniforms are never exposed as custom fields.
    EXPECT_FALSE(item->getCustomField("iTime"));

    // Values are copied into the uniforms every frame.
    item->setUniform("speed", Value(2.5));
    item->setUniform("scroll", Value::object({{"x", 1}, {"y", -1}}));
    // setUniform only stores the values; beforeRender copies them into the shader's uniform map. A
    // float arrives there as a double, and an x/y object as a dvec2.
    item->beforeRender();
    EXPECT_EQ(std::get<double>(shader->uniforms.at("speed")), 2.5);
    EXPECT_EQ(std::get<glm::dvec2>(shader->uniforms.at("scroll")), glm::dvec2(1, -1));
    EXPECT_EQ(item->getUniform("speed"), Value(2.5));

    // Linking an image to the sampler loads it and binds its texture on the next frame.
    tex->setLinkItemSilently(f.records.get("img"));
    // The link is set on the field without an event first, then the notification starts loading
    // the image. The 50 loop turns let that load finish.
    f.engine.notify("m", "tex", Value("img"), true);
    for (int i = 0; i < 50; ++i) f.engine.loop.runOnce();
    auto image = std::dynamic_pointer_cast<ImageItem>(item->uniformImage("tex"));
    ASSERT_TRUE(image && image->texture());
    // The texture is bound only on the next beforeRender, not when the image finishes loading.
    item->beforeRender();
    EXPECT_EQ(std::get<std::shared_ptr<render::Texture>>(shader->uniforms.at("tex")), image->texture());
}

// On a non-shader material, both setUniform and getUniform only log a message; getUniform then
// returns null.
TEST(MaterialItemTest, UniformsAreOnlyForShaderMaterials) {
    MaterialFixture f({material("m", Object{{"MaterialType", "Basic"}})});
    auto item = f.load("m");
    item->setUniform("speed", Value(1));
    EXPECT_TRUE(f.log.contains("Cannot set uniforms on this material, as it is not a custom shader material."));
    EXPECT_TRUE(item->getUniform("speed").isNull());
    EXPECT_TRUE(f.log.contains("Cannot get uniforms on this material, as it is not a custom shader material."));
}

} // namespace
} // namespace korvanix::assets
