// Broken glTF files: each fails with one GltfError that says what is wrong, and nothing reads out of bounds.

#include "engine/models/gltf/GltfLoader.h"
#include "tests/models/GltfTestFiles.h"

#include <gtest/gtest.h>

namespace korvanix::models::gltf {
namespace {

using testing::TriangleFile;

// Each case pairs a label with a factory that rebuilds the file on every run, plus a fragment the
// error text must contain.
struct BadCase {
    const char* name;
    std::function<Blob()> file;
    const char* message; // a part of the error's text
};

// Each case starts from a fresh valid TriangleFile, so it differs from a loadable file only by the
// one edit.
Blob edited(const std::function<void(TriangleFile&)>& edit) {
    TriangleFile file;
    edit(file);
    return file.glb();
}

// Keeps only the first `keep` bytes, which must be no more than the GLB's size. A GLB header is 12
// bytes, so 10 ends inside it, while 40 passes the header and the first chunk header and ends
// inside the JSON.
Blob truncatedGlb(size_t keep) {
    TriangleFile file;
    Blob whole = file.glb();
    std::vector<uint8_t> bytes(whole.bytes().begin(), whole.bytes().begin() + ptrdiff_t(keep));
    return testing::blobOf(std::move(bytes));
}

// Lets gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class GltfBadInputTest : public ::testing::TestWithParam<BadCase> {};

// A load that returns fails the test, and any exception other than GltfError escapes the catch and
// also fails it.
TEST_P(GltfBadInputTest, FailsWithOneClearError) {
    const BadCase& c = GetParam();
    try {
        loadGltf(c.file());
        FAIL() << "loaded";
    } catch (const GltfError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GltfBadInputTest,
    ::testing::Values(
        BadCase{"TruncatedHeader", [] { return truncatedGlb(10); }, "truncated"},
        BadCase{"TruncatedJsonChunk", [] { return truncatedGlb(40); }, "truncated binary glTF"},
        BadCase{"TruncatedBinaryChunk",
                [] {
                    TriangleFile file;
                    Blob whole = file.glb();
                    // The last 8 bytes are cut from the end of the binary chunk.
                    std::vector<uint8_t> bytes(whole.bytes().begin(), whole.bytes().end() - 8);
                    // Keep the header's length consistent so the chunk itself is what runs past the end.
                    const uint32_t length = uint32_t(bytes.size());
                    // Bytes 8 to 11 of a GLB header hold the total length in little-endian order;
                    // memcpy writes host order, so this assumes a little-endian host.
                    std::memcpy(&bytes[8], &length, 4);
                    return testing::blobOf(std::move(bytes));
                },
                "chunk runs past the end"},
        BadCase{"NotJson", [] { return Blob::fromText("{\"asset\": "); }, "does not parse"},
        BadCase{"OldVersion", [] { return Blob::fromText(R"({"asset":{"version":"1.0"}})"); }, "versions >=2.0"},
        BadCase{"BufferViewPastItsBuffer",
                [] { return edited([](TriangleFile& f) { f.json["bufferViews"].asArray()[0]["byteLength"] = 4000; }); },
                "lies outside buffer 0"},
        BadCase{"AccessorPastItsView",
                [] { return edited([](TriangleFile& f) { f.json["accessors"].asArray()[0]["count"] = 4; }); },
                "reads past the end"},
        BadCase{"AccessorIndexOutOfRange",
                [] {
                    return edited([](TriangleFile& f) {
                        // POSITION is pointed at accessor 9, beyond the accessors the file
                        // defines.
                        f.json["meshes"].asArray()[0]["primitives"].asArray()[0]["attributes"]["POSITION"] = 9;
                    });
                },
                "accessor index 9 is out of range"},
        BadCase{"VertexIndexOutOfRange",
                [] {
                    return edited([](TriangleFile& f) {
                        // addView appends a view and returns its index; the vertex index 7 lies
                        // past the vertices that positions provide.
                        const size_t view = f.addView(std::vector<uint16_t>{0, 1, 7});
                        // Accessor 1 is the index accessor the primitive uses; here it is
                        // repointed at the bad indices.
                        f.json["accessors"].asArray()[1]["bufferView"] = double(view);
                    });
                },
                "index 7 is out of range"},
        BadCase{"SparseIndexOutOfRange",
                [] {
                    return edited([](TriangleFile& f) {
                        // The sparse index 5 targets a vertex of accessor 0 that does not exist,
                        // while the values view holds one VEC3 for the count of 1.
                        const size_t indices = f.addView(std::vector<uint16_t>{5, 0});
                        const size_t values = f.addView(std::vector<float>{1, 1, 1});
                        f.json["accessors"].asArray()[0]["sparse"] = Value::object(
                            {{"count", 1},
                             {"indices", Value::object({{"bufferView", double(indices)}, {"componentType", 5123}})},
                             {"values", Value::object({{"bufferView", double(values)}})}});
                    });
                },
                "sparse index 5 out of range"},
        BadCase{"CyclicNodes",
                [] {
                    return edited([](TriangleFile& f) {
                        // Nodes 0 and 1 list each other as children.
                        f.json["nodes"] = Value::parseJson(R"([{"mesh":0,"children":[1]},{"children":[0]}])");
                    });
                },
                "cycle"},
        BadCase{"SelfParentNode",
                [] { return edited([](TriangleFile& f) { f.json["nodes"] = Value::parseJson(R"([{"children":[0]}])"); }); },
                "cycle"},
        BadCase{"UnknownComponentType",
                [] { return edited([](TriangleFile& f) { f.json["accessors"].asArray()[0]["componentType"] = 5124; }); },
                "unknown componentType"},
        BadCase{"UnsupportedPrimitiveMode",
                [] {
                    return edited([](TriangleFile& f) {
                        f.json["meshes"].asArray()[0]["primitives"].asArray()[0]["mode"] = 9;
                    });
                },
                "Primitive mode unsupported"}),
    [](const auto& info) { return std::string(info.param.name); });

// Node i has node i + 1 as its only child, so the chain is 5001 nodes deep with the mesh on the
// last one. Loading must end in a GltfError rather than recursing that deep.
TEST(GltfBadInputTest, DeepNodeChainsAreRefusedBeforeTheStackRunsOut) {
    TriangleFile file;
    Array nodes;
    for (int i = 0; i < 5000; ++i) nodes.push_back(Value::object({{"children", Value::array({i + 1})}}));
    nodes.push_back(Value::object({{"mesh", 0}}));
    file.json["nodes"] = Value(std::move(nodes));
    EXPECT_THROW(loadGltf(file.glb()), GltfError);
}

} // namespace
} // namespace korvanix::models::gltf
