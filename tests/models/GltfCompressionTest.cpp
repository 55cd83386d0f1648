// Draco- and meshopt-compressed glTF files, compressed here with the same libraries' encoders, read back to the
// geometry the uncompressed file gives.

#include "engine/models/gltf/GltfLoader.h"
#include "engine/render/scene/Mesh.h"
#include "tests/models/GltfTestFiles.h"

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>

namespace korvanix::models::gltf {
namespace {

using testing::TriangleFile;

// Two triangles of a quad: positions, uvs.
const std::vector<float> kPositions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Indices 0-1-2 and 0-2-3 split the four corners into two counter-clockwise triangles.
const std::vector<float> kUvs = {0, 0, 1, 0, 1, 1, 0, 1};
const std::vector<uint32_t> kIndices = {0, 1, 2, 0, 2, 3};

using Triangle = std::array<float, 15>; // three corners of position + uv, rotated so the smallest corner is first

// Builds an order-independent form of the geometry, so decoders that reorder vertices or triangles
// still compare equal. Each triangle is five floats per corner, rotated so the smallest corner
// comes first, and the list is sorted. Geometry without an index is read as consecutive vertex
// triples.
std::vector<Triangle> trianglesOf(const render::BufferGeometry& g) {
    const auto& p = g.attribute("position")->array;
    const auto& uv = g.attribute("uv")->array;
    std::vector<uint32_t> index;
    if (g.index()) {
        index = *g.index();
    } else {
        for (uint32_t i = 0; i < p.size() / 3; ++i) index.push_back(i);
    }
    std::vector<Triangle> out;
    for (size_t t = 0; t + 2 < index.size(); t += 3) {
        std::array<std::array<float, 5>, 3> corners;
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = index[t + size_t(c)];
            corners[size_t(c)] = {p[v * 3], p[v * 3 + 1], p[v * 3 + 2], uv[v * 2], uv[v * 2 + 1]};
        }
        // Rotating rather than sorting the corners keeps the winding, so a flipped triangle still
        // compares unequal.
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
        Triangle tri;
        for (int c = 0; c < 3; ++c) std::copy(corners[size_t(c)].begin(), corners[size_t(c)].end(), tri.begin() + c * 5);
        out.push_back(tri);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The uncompressed reference that both decoded meshes are compared against.
render::BufferGeometry plainQuad() {
    render::BufferGeometry g;
    g.setAttribute("position", render::BufferAttribute{kPositions, 3});
    g.setAttribute("uv", render::BufferAttribute{kUvs, 2});
    g.setIndex(kIndices);
    return g;
}

// Returns the last mesh found in the traversal, or null if there is none.
std::shared_ptr<render::Mesh> onlyMesh(const GltfModel& model) {
    std::shared_ptr<render::Mesh> found;
    model.scene->traverse([&](render::Node& node) {
        // shared_from_this requires the node to be owned by a shared_ptr.
        if (node.isMesh()) found = std::static_pointer_cast<render::Mesh>(node.shared_from_this());
    });
    return found;
}

TEST(GltfCompressionTest, DracoPrimitiveDecodesToTheSameTriangles) {
    draco::TriangleSoupMeshBuilder builder;
    // In a triangle soup each face carries its own three corners, so the two faces hold six corner
    // values for Draco to merge.
    builder.Start(2);
    const int pos = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    const int uv = builder.AddAttribute(draco::GeometryAttribute::TEX_COORD, 2, draco::DT_FLOAT32);
    for (int f = 0; f < 2; ++f) {
        const uint32_t* corner = &kIndices[size_t(f) * 3];
        // The face's three index values pick the position triples out of the flat array.
        builder.SetAttributeValuesForFace(pos, draco::FaceIndex(f), &kPositions[corner[0] * 3],
                                          &kPositions[corner[1] * 3], &kPositions[corner[2] * 3]);
        builder.SetAttributeValuesForFace(uv, draco::FaceIndex(f), &kUvs[corner[0] * 2], &kUvs[corner[1] * 2],
                                          &kUvs[corner[2] * 2]);
    }
    std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
    ASSERT_NE(mesh, nullptr);
    draco::Encoder encoder;
    draco::EncoderBuffer encoded;
    // The exact float comparison later relies on the encoder being given no quantization settings.
    ASSERT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &encoded).ok());
    const std::vector<uint8_t> bytes(encoded.data(), encoded.data() + encoded.size());

    TriangleFile file;
    const size_t view = file.addView(bytes);
    // This accessor has no bufferView, so its uv data can only come from the Draco stream.
    const size_t uvAccessor = file.addAccessor(Value::parseJson(R"({"componentType":5126,"count":4,"type":"VEC2"})"));
    // Accessors 0 and 1 are reduced to type and count (4 vertices, 6 indices), dropping their
    // views, so all data must come through the extension.
    file.json["accessors"].asArray()[0] = Value::parseJson(R"({"componentType":5126,"count":4,"type":"VEC3"})");
    file.json["accessors"].asArray()[1] = Value::parseJson(R"({"componentType":5123,"count":6,"type":"SCALAR"})");
    // The extension maps each glTF attribute to Draco's unique_id for that attribute; doubled
    // braces are fmt's escape for literal braces.
    file.json["meshes"].asArray()[0]["primitives"].asArray()[0] = Value::parseJson(fmt::format(
        R"({{"attributes":{{"POSITION":0,"TEXCOORD_0":{}}},"indices":1,"extensions":{{"KHR_draco_mesh_compression":
            {{"bufferView":{},"attributes":{{"POSITION":{},"TEXCOORD_0":{}}}}}}}}})",
        uvAccessor, view, mesh->attribute(pos)->unique_id(), mesh->attribute(uv)->unique_id()));
    file.json["extensionsUsed"] = Value::array({"KHR_draco_mesh_compression"});
    // Listing the extension as required means a reader without Draco must refuse the file rather
    // than load empty accessors.
    file.json["extensionsRequired"] = Value::array({"KHR_draco_mesh_compression"});
    GltfModel model = loadGltf(file.glb());
    auto decoded = onlyMesh(model);
    ASSERT_NE(decoded, nullptr);
    // A successful decode must not fall back with warnings.
    EXPECT_TRUE(model.warnings.empty());
    EXPECT_EQ(trianglesOf(*decoded->geometry()), trianglesOf(plainQuad()));

    // A truncated stream is one error for the whole model.
    file.json["bufferViews"].asArray()[view]["byteLength"] = 12;
    // With the view cut to 12 bytes the stream is truncated, and the load of the whole model must
    // throw.
    EXPECT_THROW(loadGltf(file.glb()), GltfError);
}

TEST(GltfCompressionTest, MeshoptBufferViewsDecodeToTheSameTriangles) {
    // The vertices are interleaved at a 20-byte stride: 12 bytes of position and 8 of uv, so 4
    // vertices take 80 bytes.
    std::vector<uint8_t> vertices(4 * 20);
    for (size_t v = 0; v < 4; ++v) {
        std::memcpy(&vertices[v * 20], &kPositions[v * 3], 12);
        std::memcpy(&vertices[v * 20 + 12], &kUvs[v * 2], 8);
    }
    // The buffer is sized to meshopt's upper bound, then shrunk to the bytes actually written.
    std::vector<uint8_t> vertexStream(meshopt_encodeVertexBufferBound(4, 20));
    vertexStream.resize(meshopt_encodeVertexBuffer(vertexStream.data(), vertexStream.size(), vertices.data(), 4, 20));
    std::vector<uint8_t> indexStream(meshopt_encodeIndexBufferBound(6, 4));
    // The six indices are encoded against a vertex count of 4.
    indexStream.resize(meshopt_encodeIndexBuffer(indexStream.data(), indexStream.size(), kIndices.data(), 6));

    TriangleFile file;
    const size_t vertexView = file.addView(vertexStream);
    const size_t indexView = file.addView(indexStream);
    // Moves the compressed view's offset and length into the extension, along with the stride,
    // count and mode. The view itself is resized to the decoded size: 4 × 20 = 80 bytes for
    // vertices, 6 × 4 = 24 for indices.
    auto compressed = [&](size_t view, size_t count, size_t stride, const char* mode) {
        Value& def = file.json["bufferViews"].asArray()[view];
        Value ext = Value::object({{"buffer", 0}, {"byteOffset", def.get("byteOffset")},
                                   {"byteLength", def.get("byteLength")}, {"byteStride", double(stride)},
                                   {"count", double(count)}, {"mode", mode}});
        // The view itself points at a fallback buffer without data, as compressors write it.
        def = Value::object({{"buffer", 1}, {"byteLength", double(count * stride)},
                             {"extensions", Value::object({{"EXT_meshopt_compression", ext}})}});
        // glTF allows byteStride only on vertex attribute views, so the index view gets none.
        if (std::string(mode) == "ATTRIBUTES") def["byteStride"] = double(stride);
    };
    compressed(vertexView, 4, 20, "ATTRIBUTES");
    // A stride of 4 matches the 32-bit index accessor defined below.
    compressed(indexView, 6, 4, "TRIANGLES");
    file.json["accessors"].asArray()[0] =
        Value::parseJson(fmt::format(R"({{"bufferView":{},"componentType":5126,"count":4,"type":"VEC3"}})", vertexView));
    file.json["accessors"].asArray()[1] =
        Value::parseJson(fmt::format(R"({{"bufferView":{},"componentType":5125,"count":6,"type":"SCALAR"}})", indexView));
    // The uvs share the interleaved vertex view and start 12 bytes into each 20-byte vertex.
    const size_t uvAccessor = file.addAccessor(Value::parseJson(fmt::format(
        R"({{"bufferView":{},"byteOffset":12,"componentType":5126,"count":4,"type":"VEC2"}})", vertexView)));
    file.json["meshes"].asArray()[0]["primitives"].asArray()[0]["attributes"]["TEXCOORD_0"] = double(uvAccessor);
    file.json["extensionsUsed"] = Value::array({"EXT_meshopt_compression"});
    // The edits go into a copy, so file.json keeps its single buffer. Buffer 0 is reduced to a
    // byteLength over the binary chunk, and buffer 1 is added as a dataless fallback.
    Value json = file.json;
    json["buffers"].asArray()[0] = Value::object({{"byteLength", double(file.bin.bytes.size())}});
    // The 200 bytes cover both decoded views, which start at offset 0 of buffer 1 and need 80 and
    // 24 bytes.
    json["buffers"].push(Value::object({{"byteLength", 200}, {"extensions", Value::parseJson(
                                                                               R"({"EXT_meshopt_compression":{"fallback":true}})")}}));
    // The GLB is built from the edited copy, since file.glb() would serialize the unedited JSON.
    GltfModel model = loadGltf(testing::blobOf(testing::makeGlb(json, file.bin.bytes)));
    auto decoded = onlyMesh(model);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(trianglesOf(*decoded->geometry()), trianglesOf(plainQuad()));
}

} // namespace
} // namespace korvanix::models::gltf
