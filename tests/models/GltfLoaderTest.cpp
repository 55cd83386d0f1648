// The glTF loader against three.js r182's own reading of the shared fixtures (the "meshes" summary each
// fixture's .three.json records), and the features the fixtures do not cover on small files made here.

#include "engine/models/gltf/GltfLoader.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "tests/models/GltfTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

namespace korvanix::models::gltf {
namespace {

using testing::blobOf;
using testing::readFixture;
using testing::TriangleFile;

// Converts a linear colour to the six-digit lowercase sRGB hex string the reference stores, so
// colours are compared as the reference writes them. For example, linear (1, 0, 0) gives 1.055 -
// 0.055 = 1 → 255 for red and 0 for green and blue, so "ff0000".
std::string srgbHex(const render::Vec3& linear) {
    auto channel = [](double c) {
        // Applies the sRGB transfer curve: a linear segment below the 0.0031308 threshold and a
        // power curve with exponent 0.41666 (about 1/2.4) above it; the result is clamped to [0,
        // 1] before scaling to 0..255.
        c = c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 0.41666) - 0.055;
        return int(std::round(std::clamp(c, 0.0, 1.0) * 255));
    };
    return fmt::format("{:02x}{:02x}{:02x}", channel(linear.x), channel(linear.y), channel(linear.z));
}

// Collects mesh nodes in traversal order; the fixture test pairs the i-th one with the reference's
// i-th mesh, so both sides must list meshes in the same order.
std::vector<std::shared_ptr<render::Mesh>> meshesOf(render::Node& root) {
    std::vector<std::shared_ptr<render::Mesh>> out;
    root.traverse([&](render::Node& node) {
        // The static cast relies on isMesh(); shared_from_this needs the node to be owned by a
        // shared_ptr.
        if (node.isMesh()) out.push_back(std::static_pointer_cast<render::Mesh>(node.shared_from_this()));
    });
    return out;
}

// Any side other than Double or Back is reported as "front", matching the reference's three
// spellings.
std::string sideName(render::Side side) {
    return side == render::Side::Double ? "double" : side == render::Side::Back ? "back" : "front";
}

struct FixtureRow {
    const char* model;
};

// GoogleTest uses this overload to print a parameter, so failure messages show the model name
// instead of the struct's raw bytes.
void PrintTo(const FixtureRow& row, std::ostream* out) { *out << row.model; }

class GltfFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(GltfFixtureTest, MeshesAndMaterialsMatchThreeJs) {
    const FixtureRow row = GetParam();
    // readFixture yields an empty vector when the file cannot be opened, which the next assertion
    // reports along with the model name.
    const std::vector<uint8_t> json = readFixture(std::string(row.model) + ".three.json");
    ASSERT_FALSE(json.empty()) << row.model;
    const Value reference = Value::parseJson(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
    GltfModel model = loadGltf(blobOf(readFixture(std::string(row.model) + ".glb")));
    EXPECT_TRUE(model.errors.empty());
    const auto meshes = meshesOf(*model.scene);
    const Value& expected = reference.get("meshes");
    // Sizes must match before the loop, because expected.at(i) is read for each i up to
    // meshes.size().
    ASSERT_EQ(meshes.size(), expected.size()) << row.model;
    for (size_t i = 0; i < meshes.size(); ++i) {
        SCOPED_TRACE(fmt::format("{} mesh {}", row.model, i));
        const Value& want = expected.at(i);
        const render::Mesh& mesh = *meshes[i];
        EXPECT_EQ(mesh.name(), want.get("name").asString());
        EXPECT_EQ(mesh.isSkinnedMesh() ? "SkinnedMesh" : "Mesh", want.get("type").asString());
        const render::BufferGeometry& geometry = *mesh.geometry();
        // The reference stores counts as JSON numbers, so the vertex count is compared as a
        // double.
        EXPECT_EQ(double(geometry.attribute("position")->count()), want.get("vertices").asNumber());
        EXPECT_EQ(geometry.index().has_value(), want.get("indexed").asBool());
        std::vector<std::string> names, wantNames;
        // Both name lists are sorted, so only the set of attribute names matters, not the order
        // the geometry stores them in.
        for (const auto& [name, attribute] : geometry.attributes()) names.push_back(name);
        for (const Value& name : want.get("attributes").asArray()) wantNames.push_back(name.asString());
        std::sort(names.begin(), names.end());
        std::sort(wantNames.begin(), wantNames.end());
        EXPECT_EQ(names, wantNames);

        const Value& wantMaterial = want.get("material");
        const render::Material& material = *mesh.material();
        EXPECT_EQ(material.type(), wantMaterial.get("type").asString());
        EXPECT_EQ(material.name, wantMaterial.get("name").asString());
        const auto* standard = dynamic_cast<const render::MeshStandardMaterial*>(&material);
        // An ASSERT inside the loop ends the whole test body, so a non-standard material on any
        // mesh stops the remaining meshes from being checked.
        ASSERT_NE(standard, nullptr);
        // The base colour is held in linear space and converted with srgbHex so it can be compared
        // with the hex string the reference stores.
        EXPECT_EQ(srgbHex(standard->color), wantMaterial.get("color").asString());
        EXPECT_NEAR(standard->metalness, wantMaterial.get("metalness").asNumber(), 1e-6);
        EXPECT_NEAR(standard->roughness, wantMaterial.get("roughness").asNumber(), 1e-6);
        EXPECT_EQ(standard->map != nullptr, wantMaterial.get("map").asBool());
        EXPECT_EQ(material.vertexColors, wantMaterial.get("vertexColors").asBool());
        EXPECT_EQ(sideName(material.side), wantMaterial.get("side").asString());
        EXPECT_EQ(material.transparent, wantMaterial.get("transparent").asBool());
        // alphaTest is compared exactly; the reference holds plain values such as 0 or 0.5.
        EXPECT_EQ(material.alphaTest(), wantMaterial.get("alphaTest").asNumber());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GltfFixtureTest,
                         ::testing::Values(FixtureRow{"Box"}, FixtureRow{"BoxTextured"},
                                           FixtureRow{"Triangle"}, FixtureRow{"SimpleSparseAccessor"},
                                           FixtureRow{"SimpleMorph"}, FixtureRow{"BoxAnimated"},
                                           FixtureRow{"RiggedSimple"}),
                         [](const auto& info) { return std::string(info.param.model); });

TEST(GltfLoaderTest, SparseAccessorReplacesTheListedValues) {
    GltfModel model = loadGltf(blobOf(readFixture("SimpleSparseAccessor.glb")));
    const auto meshes = meshesOf(*model.scene);
    ASSERT_EQ(meshes.size(), 1u);
    // The attribute's array is flat xyz, so vertex v's x is at v*3 and its y at v*3+1; z is not
    // checked.
    const render::BufferAttribute& position = *meshes[0]->geometry()->attribute("position");
    // The fixture's sparse part moves vertices 8, 10 and 12 to (1, 2), (3, 3) and (5, 4); the rest keep their
    // base values (vertex 9 stays on the top row of the base grid, y = 1).
    const std::vector<std::pair<size_t, std::array<float, 2>>> expected = {
        {8, {1, 2}}, {10, {3, 3}}, {12, {5, 4}}, {0, {0, 0}}, {9, {2, 1}}};
    for (const auto& [vertex, xy] : expected) {
        EXPECT_FLOAT_EQ(position.array[vertex * 3], xy[0]) << vertex;
        EXPECT_FLOAT_EQ(position.array[vertex * 3 + 1], xy[1]) << vertex;
    }
}

TEST(GltfLoaderTest, NodeTransformsNamesAndMeshInstances) {
    TriangleFile file;
    // Nodes 0 and 1 both use mesh 0. Node 2's matrix is column-major as glTF requires, so its last
    // column (5, 6, 7) is the translation.
    file.json["nodes"] = Value::parseJson(R"([
        {"name":"Wheel Left","mesh":0,"translation":[1,2,3]},
        {"name":"Wheel.Left","mesh":0,"rotation":[0,0.7071067811865476,0,0.7071067811865476],"scale":[2,2,2]},
        {"name":"Frame","matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1],"children":[0,1]}])");
    file.json["scenes"] = Value::parseJson(R"([{"name":"Main","nodes":[2]}])");
    // Naming the mesh lets the test show that the node names, not "wheel", end up on the scene
    // objects.
    file.json["meshes"].asArray()[0]["name"] = "wheel";
    GltfModel model = loadGltf(file.glb());
    ASSERT_EQ(model.scene->children().size(), 1u);
    EXPECT_EQ(model.scene->name(), "Main");
    const auto& frame = model.scene->children()[0];
    EXPECT_EQ(frame->name(), "Frame");
    // The translation is decomposed from Frame's matrix, since that node has no separate
    // translation property.
    EXPECT_EQ(frame->position(), render::Vec3(5, 6, 7));
    ASSERT_EQ(frame->children().size(), 2u);
    const auto& left = frame->children()[0];
    const auto& dotted = frame->children()[1];
    // Sanitized, unique names; node names win over the (cloned) mesh's name.
    EXPECT_EQ(left->name(), "Wheel_Left");
    // The two node names differ only by a space and a dot; the space becomes an underscore and the
    // dot is dropped, so the results stay distinct.
    EXPECT_EQ(dotted->name(), "WheelLeft");
    EXPECT_EQ(left->position(), render::Vec3(1, 2, 3));
    // The quaternion (0, sin 45°, 0, cos 45°) is a 90° turn about y; only its y part is checked.
    EXPECT_NEAR(dotted->quaternion().y, 0.7071067811865476, 1e-12);
    EXPECT_EQ(dotted->scale(), render::Vec3(2, 2, 2));
    // Both nodes show clones of one mesh: own nodes, shared geometry and material.
    ASSERT_TRUE(left->isMesh() && dotted->isMesh());
    auto a = std::static_pointer_cast<render::Mesh>(left);
    auto b = std::static_pointer_cast<render::Mesh>(dotted);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->geometry(), b->geometry());
    EXPECT_EQ(a->material(), b->material());
    // objects.nodes is indexed by glTF node index, so entry 0 is the object built for node 0.
    EXPECT_EQ(model.objects.nodes[0], left);
    // nodeMeshes[1] lists the meshes made for node 1; a single-primitive mesh gives one entry, the
    // node object itself.
    ASSERT_EQ(model.objects.nodeMeshes[1].size(), 1u);
    EXPECT_EQ(model.objects.nodeMeshes[1][0], b);
}

TEST(GltfLoaderTest, PrimitivesOfOneMeshBecomeAGroupAndStripsBecomeTriangles) {
    TriangleFile file;
    // The four strip indices become accessor 2 (after the base file's accessors 0 and 1), which
    // the primitive below names by that hardcoded index.
    const size_t strip = file.addView(std::vector<uint16_t>{0, 1, 2, 0});
    file.addAccessor(Value::object({{"bufferView", double(strip)}, {"componentType", 5123}, {"count", 4},
                                    {"type", "SCALAR"}}));
    file.json["meshes"].asArray()[0]["primitives"].push(
        Value::parseJson(R"({"attributes":{"POSITION":0},"indices":2,"mode":5})"));
    // Mode 6 is a triangle fan with no index accessor; three vertices give one triangle, which the
    // loader stores as the index list 0, 1, 2.
    file.json["meshes"].asArray()[0]["primitives"].push(Value::parseJson(R"({"attributes":{"POSITION":0},"mode":6})"));
    // Mode 1 is lines, which the loader does not turn into a mesh.
    file.json["meshes"].asArray()[0]["primitives"].push(Value::parseJson(R"({"attributes":{"POSITION":0},"mode":1})"));
    GltfModel model = loadGltf(file.glb());
    const auto& node = model.scene->children()[0];
    // A mesh with several primitives becomes a group with one child mesh per kept primitive; child
    // 0 is the base file's own triangle primitive.
    ASSERT_TRUE(node->isGroup());
    ASSERT_EQ(node->children().size(), 3u); // the lines primitive is left out
    // The single warning is the one for the dropped lines primitive.
    EXPECT_EQ(model.warnings.size(), 1u);
    auto strips = std::static_pointer_cast<render::Mesh>(node->children()[1]);
    auto fans = std::static_pointer_cast<render::Mesh>(node->children()[2]);
    EXPECT_EQ(*strips->geometry()->index(), (std::vector<uint32_t>{0, 1, 2, 0, 2, 1}));
    EXPECT_EQ(*fans->geometry()->index(), (std::vector<uint32_t>{0, 1, 2}));
    // Each child is mapped to its primitive index in the glTF mesh; index 3, the lines primitive,
    // has no entry.
    EXPECT_EQ(model.objects.nodeMeshPrimitives[0], (std::vector<size_t>{0, 1, 2}));
}

TEST(GltfLoaderTest, QuantizedAndNormalizedAttributesReadAsGlReadsThem) {
    TriangleFile file;
    // Positions as plain shorts (KHR_mesh_quantization), uvs as normalized unsigned bytes, normals as normalized
    // signed bytes, all interleaved in one strided view of 12 bytes per vertex.
    std::vector<uint8_t> interleaved;
    // Writes a 16-bit value little-endian, low byte first, as glTF buffers require.
    auto put16 = [&](int16_t v) { interleaved.push_back(uint8_t(v)), interleaved.push_back(uint8_t(uint16_t(v) >> 8)); };
    const int16_t pos[3][3] = {{0, 0, 0}, {100, 0, 0}, {0, -300, 0}};
    const uint8_t uv[3][2] = {{0, 0}, {255, 0}, {51, 255}};
    const int8_t normal[3][3] = {{0, 0, 127}, {0, 0, -128}, {0, -127, 0}};
    for (int v = 0; v < 3; ++v) {
        for (int c = 0; c < 3; ++c) put16(pos[v][c]);
        interleaved.push_back(uv[v][0]), interleaved.push_back(uv[v][1]);
        for (int c = 0; c < 3; ++c) interleaved.push_back(uint8_t(normal[v][c]));
        // Byte 11 is padding, bringing each vertex to the 12-byte stride: 6 bytes of position, 2
        // of uv, 3 of normal, 1 spare.
        interleaved.push_back(0);
    }
    const size_t view = file.addView(interleaved);
    file.json["bufferViews"].asArray()[view]["byteStride"] = 12;
    // componentType 5122 is a signed short with no normalized flag, so positions keep their raw
    // integer values such as 100 and -300.
    const size_t p = file.addAccessor(Value::parseJson(fmt::format(
        R"({{"bufferView":{},"componentType":5122,"count":3,"type":"VEC3"}})", view)));
    // Unsigned bytes at offset 6, normalized, are divided by 255: 255 → 1 and 51 → 0.2.
    const size_t u = file.addAccessor(Value::parseJson(fmt::format(
        R"({{"bufferView":{},"byteOffset":6,"componentType":5121,"normalized":true,"count":3,"type":"VEC2"}})", view)));
    // Signed bytes at offset 8, normalized, map as max(c/127, -1): 127 → 1, -127 → -1, and -128 is
    // clamped to -1.
    const size_t n = file.addAccessor(Value::parseJson(fmt::format(
        R"({{"bufferView":{},"byteOffset":8,"componentType":5120,"normalized":true,"count":3,"type":"VEC3"}})", view)));
    file.json["meshes"].asArray()[0]["primitives"].asArray()[0]["attributes"] =
        Value::object({{"POSITION", double(p)}, {"TEXCOORD_0", double(u)}, {"NORMAL", double(n)}});
    // glTF allows non-float positions only with KHR_mesh_quantization, so the file declares it.
    file.json["extensionsUsed"] = Value::array({"KHR_mesh_quantization"});
    GltfModel model = loadGltf(file.glb());
    const auto meshes = meshesOf(*model.scene);
    ASSERT_EQ(meshes.size(), 1u);
    const auto& g = *meshes[0]->geometry();
    EXPECT_EQ(g.attribute("position")->array, (std::vector<float>{0, 0, 0, 100, 0, 0, 0, -300, 0}));
    EXPECT_EQ(g.attribute("uv")->array, (std::vector<float>{0, 0, 1, 0, 0.2f, 1}));
    EXPECT_EQ(g.attribute("normal")->array, (std::vector<float>{0, 0, 1, 0, 0, -1, 0, -1, 0}));
}

TEST(GltfLoaderTest, MaterialKindsAndPropertiesFollowThreeJs) {
    TriangleFile file;
    file.json["materials"] = Value::parseJson(R"([
        {"name":"plain","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25,1,0.5],"metallicFactor":0.2,
         "roughnessFactor":0.3},"alphaMode":"BLEND","doubleSided":true,"emissiveFactor":[1,0,0],
         "extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4}}},
        {"name":"unlit","pbrMetallicRoughness":{"baseColorFactor":[0,1,0,1]},"alphaMode":"MASK",
         "extensions":{"KHR_materials_unlit":{}}},
        {"name":"coat","alphaMode":"MASK","alphaCutoff":0.25,"extensions":{
         "KHR_materials_clearcoat":{"clearcoatFactor":0.7,"clearcoatRoughnessFactor":0.1},
         "KHR_materials_ior":{"ior":1.2},
         "KHR_materials_sheen":{"sheenColorFactor":[1,0.5,0],"sheenRoughnessFactor":0.4},
         "KHR_materials_specular":{"specularFactor":0.3,"specularColorFactor":[0,1,0]},
         "KHR_materials_transmission":{"transmissionFactor":0.6},
         "KHR_materials_volume":{"thicknessFactor":2,"attenuationColor":[1,0,0]}}}])");
    // Each pass adds node i+1 with a new mesh i+1 using material i. The base file's mesh 0, which
    // has no material, stays first, giving four meshes in traversal order.
    for (int i = 0; i < 3; ++i) {
        file.json["nodes"].push(Value::object({{"mesh", double(i + 1)}}));
        file.json["scenes"].asArray()[0]["nodes"].push(i + 1);
        file.json["meshes"].push(Value::parseJson(
            fmt::format(R"({{"primitives":[{{"attributes":{{"POSITION":0}},"material":{}}}]}})", i)));
    }
    GltfModel model = loadGltf(file.glb());
    const auto meshes = meshesOf(*model.scene);
    ASSERT_EQ(meshes.size(), 4u);

    const auto& fallback = dynamic_cast<const render::MeshStandardMaterial&>(*meshes[0]->material());
    EXPECT_EQ(fallback.type(), "MeshStandardMaterial");
    // With no material given, the default material keeps glTF's default metallic factor of 1.
    EXPECT_EQ(fallback.metalness, 1);
    EXPECT_TRUE(fallback.flatShading); // no normals
    EXPECT_EQ(fallback.normalScale.y, -1); // no tangents

    const auto& plain = dynamic_cast<const render::MeshStandardMaterial&>(*meshes[1]->material());
    EXPECT_EQ(plain.type(), "MeshStandardMaterial");
    EXPECT_EQ(plain.color, render::Vec3(0.5, 0.25, 1));
    // The fourth baseColorFactor component, 0.5, becomes the opacity.
    EXPECT_EQ(plain.opacity, 0.5);
    EXPECT_NEAR(plain.metalness, 0.2, 1e-12);
    EXPECT_TRUE(plain.transparent);
    // alphaMode BLEND makes the material transparent and turns off depth writes.
    EXPECT_FALSE(plain.depthWrite);
    EXPECT_EQ(plain.side, render::Side::Double);
    EXPECT_EQ(plain.emissive, render::Vec3(1, 0, 0));
    // emissiveStrength 4 from KHR_materials_emissive_strength becomes the emissive intensity.
    EXPECT_EQ(plain.emissiveIntensity, 4);

    const auto& unlit = *meshes[2]->material();
    EXPECT_EQ(unlit.type(), "MeshBasicMaterial");
    // MASK with no alphaCutoff takes glTF's default cutoff of 0.5.
    EXPECT_EQ(unlit.alphaTest(), 0.5);
    EXPECT_EQ(dynamic_cast<const render::MeshBasicMaterial&>(unlit).color, render::Vec3(0, 1, 0));

    // The clearcoat, ior, sheen, specular, transmission and volume extensions make this a
    // MeshPhysicalMaterial rather than a standard one.
    const auto& coat = dynamic_cast<const render::MeshPhysicalMaterial&>(*meshes[3]->material());
    EXPECT_EQ(coat.type(), "MeshPhysicalMaterial");
    EXPECT_EQ(coat.alphaTest(), 0.25);
    EXPECT_NEAR(coat.clearcoat(), 0.7, 1e-12);
    EXPECT_NEAR(coat.clearcoatRoughness, 0.1, 1e-12);
    EXPECT_NEAR(coat.ior, 1.2, 1e-12);
    // A sheen extension sets sheen to 1; its colour and roughness come from the factors.
    EXPECT_EQ(coat.sheen(), 1);
    EXPECT_EQ(coat.sheenColor, render::Vec3(1, 0.5, 0));
    EXPECT_NEAR(coat.specularIntensity, 0.3, 1e-12);
    EXPECT_NEAR(coat.transmission(), 0.6, 1e-12);
    EXPECT_EQ(coat.thickness, 2);
    // The volume extension gives no attenuationDistance, so it takes glTF's default of infinity.
    EXPECT_TRUE(std::isinf(coat.attenuationDistance));
    EXPECT_EQ(coat.attenuationColor, render::Vec3(1, 0, 0));
}

TEST(GltfLoaderTest, TexturesSamplersTransformsAndColourSpaces) {
    GltfModel textured = loadGltf(blobOf(readFixture("BoxTextured.glb")));
    const auto meshes = meshesOf(*textured.scene);
    ASSERT_EQ(meshes.size(), 1u);
    const auto& material = dynamic_cast<const render::MeshStandardMaterial&>(*meshes[0]->material());
    ASSERT_NE(material.map, nullptr);
    const render::Texture& map = *material.map;
    EXPECT_EQ(map.colorSpace, render::kSrgbColorSpace);
    // The map is not flipped, because glTF texture coordinates put the origin at the image's
    // top-left.
    EXPECT_FALSE(map.flipY);
    EXPECT_EQ(map.minFilter, render::TextureFilter::NearestMipmapLinear);
    EXPECT_EQ(map.wrapS, render::TextureWrap::Repeat);
    EXPECT_GT(map.width, 0);
    // Decoded pixels are RGBA, 4 bytes per pixel.
    EXPECT_EQ(map.data.size(), size_t(map.width) * size_t(map.height) * 4);

    // The same image through KHR_texture_transform and a second uv set: copies with their own settings.
    const std::vector<uint8_t> source = readFixture("BoxTextured.glb");
    // The fixture is read as a document so its JSON can be edited and repacked with the same
    // binary chunk; makeGlb expects buffer 0 to have no uri.
    GltfDocument doc = GltfDocument::read(blobOf(source));
    Value json = doc.json();
    json["extensionsUsed"] = Value::array({"KHR_texture_transform"});
    // The transform's texCoord of 1 overrides the texture info's own set, so this texture reads
    // the second uv set.
    json["materials"].asArray()[0]["emissiveTexture"] = Value::parseJson(
        R"({"index":0,"extensions":{"KHR_texture_transform":{"offset":[0.5,0],"scale":[2,2],"rotation":1,"texCoord":1}}})");
    json["materials"].asArray()[0]["occlusionTexture"] = Value::parseJson(R"({"index":0,"texCoord":1})");
    // Sampler 0 is replaced: mag 9728 is NEAREST, min 9729 is LINEAR with no mipmaps, wrapS 33071
    // is CLAMP_TO_EDGE and wrapT 33648 is MIRRORED_REPEAT.
    json["samplers"].asArray()[0] = Value::parseJson(R"({"magFilter":9728,"minFilter":9729,"wrapS":33071,"wrapT":33648})");
    const std::span<const uint8_t> bin = doc.buffer(0).bytes();
    GltfModel model = loadGltf(blobOf(testing::makeGlb(json, std::vector<uint8_t>(bin.begin(), bin.end()))));
    const auto& m = dynamic_cast<const render::MeshStandardMaterial&>(*meshesOf(*model.scene)[0]->material());
    ASSERT_TRUE(m.map && m.emissiveMap && m.aoMap);
    // The emissive texture needs its own transform and channel, so it is a separate copy rather
    // than the base colour texture itself.
    EXPECT_NE(m.emissiveMap, m.map);
    EXPECT_EQ(m.emissiveMap->offset, glm::dvec2(0.5, 0));
    EXPECT_EQ(m.emissiveMap->repeat, glm::dvec2(2, 2));
    EXPECT_EQ(m.emissiveMap->rotation, 1);
    EXPECT_EQ(m.emissiveMap->channel, 1);
    EXPECT_EQ(m.aoMap->channel, 1);
    EXPECT_EQ(m.map->channel, 0);
    EXPECT_EQ(m.map->magFilter, render::TextureFilter::Nearest);
    EXPECT_EQ(m.map->minFilter, render::TextureFilter::Linear);
    // A min filter with no mipmap level means no mipmaps are generated.
    EXPECT_FALSE(m.map->generateMipmaps);
    EXPECT_EQ(m.map->wrapS, render::TextureWrap::ClampToEdge);
    EXPECT_EQ(m.map->wrapT, render::TextureWrap::MirroredRepeat);
}

TEST(GltfLoaderTest, Ktx2AndUndecodableTexturesAreLeftOutAndTheModelLoads) {
    TriangleFile file;
    // Four junk bytes serve as data for both images; neither can be decoded.
    const size_t junk = file.addView(std::vector<uint8_t>{1, 2, 3, 4});
    file.json["images"] = Value::parseJson(fmt::format(
        R"([{{"bufferView":{0},"mimeType":"image/ktx2"}},{{"bufferView":{0},"mimeType":"image/png"}}])", junk));
    // Texture 0 points at the KTX2 image directly, texture 1 at the undecodable PNG, and texture 2
    // reaches the KTX2 image through KHR_texture_basisu. That gives one error per texture, three
    // in all.
    file.json["textures"] = Value::parseJson(
        R"([{"source":0,"name":"albedo"},{"source":1},{"extensions":{"KHR_texture_basisu":{"source":0}}}])");
    file.json["materials"] = Value::parseJson(R"([{"pbrMetallicRoughness":{"baseColorTexture":{"index":0},
        "metallicRoughnessTexture":{"index":2}},"normalTexture":{"index":1}}])");
    file.json["meshes"].asArray()[0]["primitives"].asArray()[0]["material"] = 0;
    GltfModel model = loadGltf(file.glb());
    ASSERT_EQ(model.errors.size(), 3u);
    // The first error names the KTX2 texture by index and by its quoted name.
    EXPECT_NE(model.errors[0].find("KTX2 texture 0 \"albedo\""), std::string::npos) << model.errors[0];
    const auto meshes = meshesOf(*model.scene);
    ASSERT_EQ(meshes.size(), 1u);
    const auto& m = dynamic_cast<const render::MeshStandardMaterial&>(*meshes[0]->material());
    // Every map that used a failed texture stays null, while the mesh and its material still load.
    EXPECT_EQ(m.map, nullptr);
    EXPECT_EQ(m.normalMap, nullptr);
    EXPECT_EQ(m.metalnessMap, nullptr);
}

TEST(GltfLoaderTest, DataUrisAndThePackageResolverAreTheOnlySources) {
    TriangleFile file;
    // The test works on a copy, so file.json and file.bin remain usable for the resolver below.
    Value json = file.json;
    json["buffers"] = Value::array({Value::object({{"uri", "data:application/octet-stream;base64," +
                                                              testing::base64(file.bin.bytes)},
                                                   {"byteLength", double(file.bin.bytes.size())}})});
    // The buffer is embedded as a base64 data URI and the document is given as JSON text, not as a
    // .glb.
    GltfModel fromText = loadGltf(Blob::fromText(json.toJson()));
    EXPECT_EQ(meshesOf(*fromText.scene).size(), 1u);

    json["buffers"] = Value::array({Value::object({{"uri", "triangle.bin"}, {"byteLength", double(file.bin.bytes.size())}})});
    // Without a resolver, a relative buffer uri cannot be read, and loading throws.
    EXPECT_THROW(loadGltf(Blob::fromText(json.toJson())), GltfError);
    GltfLoadOptions options;
    std::vector<std::string> asked;
    // The resolver records each uri it is asked for and hands back the triangle's bytes.
    options.resolver = [&](std::string_view uri) -> std::optional<Blob> {
        asked.emplace_back(uri);
        return Blob::fromBytes(file.bin.bytes);
    };
    GltfModel resolved = loadGltf(Blob::fromText(json.toJson()), options);
    EXPECT_EQ(meshesOf(*resolved.scene).size(), 1u);
    // The resolver is asked once, with the uri exactly as written in the JSON.
    EXPECT_EQ(asked, std::vector<std::string>{"triangle.bin"});
}

} // namespace
} // namespace korvanix::models::gltf
