// Loading a Draco-compressed .glb (a 1024 x 1024 vertex grid with normals and uvs, about 2M triangles, made and
// compressed here with Draco's encoder) with the glTF loader, beside Draco's decoder alone on the same compressed
// bytes, and the same model uncompressed (about 59 MB). The loader's share is what
// it adds to the libraries: JSON, accessors into the render geometry, the node tree and materials.
//
//   build/bin/ModelLoadBench --benchmark_counters_tabular=true

#include "engine/models/gltf/GltfLoader.h"
#include "engine/render/scene/Mesh.h"

#include <benchmark/benchmark.h>
#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace {

using namespace korvanix;

// Side of the vertex grid: 1024 × 1024 = 1,048,576 vertices and 2 × 1023 × 1023 = 2,093,058
// triangles. The load checks compare against kGrid * kGrid.
constexpr int kGrid = 1024;

struct Grid {
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
};

// Builds the plain mesh arrays in which vertex index = y * kGrid + x. Both the Draco file and the
// uncompressed file are made from them.
Grid makeGrid() {
    Grid g;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            // Dividing by kGrid - 1 makes u and v run from 0 to 1 inclusive. Positions therefore
            // span -5 to 5 in x and z, and the wave height stays within ±0.05.
            const float u = float(x) / (kGrid - 1), v = float(y) / (kGrid - 1);
            const float h = 0.05f * std::sin(u * 20.0f) * std::cos(v * 17.0f);
            g.positions.insert(g.positions.end(), {u * 10 - 5, h, v * 10 - 5});
            // Every normal points straight up. They are not derived from the wave.
            g.normals.insert(g.normals.end(), {0, 1, 0});
            g.uvs.insert(g.uvs.end(), {u, v});
        }
    }
    // Stopping at kGrid - 1 leaves each quad a neighbour to the right and below. uint32_t is
    // enough because the largest index is 1,048,575.
    for (uint32_t y = 0; y + 1 < kGrid; ++y) {
        for (uint32_t x = 0; x + 1 < kGrid; ++x) {
            // a is the quad's corner, b the one to its right, c the one below, d the diagonal. For
            // x = 0, y = 0 this gives a = 0, b = 1, c = 1024, d = 1025, and the triangles (0,
            // 1024, 1) and (1, 1024, 1025).
            const uint32_t a = y * kGrid + x, b = a + 1, c = a + kGrid, d = c + 1;
            g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
        }
    }
    return g;
}

// Appends v in little-endian order: 0x01020304 pushes 04, 03, 02, 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Wraps JSON and binary data in a GLB container. bin is taken by value because it is padded here.
// The JSON is padded with spaces and the binary with zeros to multiples of 4, as the format
// requires.
std::vector<uint8_t> glb(const std::string& json, std::vector<uint8_t> bin) {
    std::string text = json;
    while (text.size() % 4) text += ' ';
    while (bin.size() % 4) bin.push_back(0);
    std::vector<uint8_t> out;
    // The 12-byte header is magic, version 2 and total length. Total length = 12 + the JSON chunk
    // (8-byte chunk header plus text) + the binary chunk (8-byte chunk header plus bin).
    put32(out, 0x46546C67);
    put32(out, 2);
    put32(out, uint32_t(12 + 8 + text.size() + 8 + bin.size()));
    // Chunk lengths count only the payload, not the 8-byte chunk header, and use the padded sizes.
    put32(out, uint32_t(text.size()));
    put32(out, 0x4E4F534A);
    out.insert(out.end(), text.begin(), text.end());
    put32(out, uint32_t(bin.size()));
    put32(out, 0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

struct Files {
    std::vector<uint8_t> draco;      // the compressed mesh alone
    std::vector<uint8_t> dracoGlb;   // the same inside a .glb
    std::vector<uint8_t> plainGlb;   // the uncompressed model
};

const Files& files() {
    // A function-local static, so the grid is generated and encoded once, on the first call. Each
    // benchmark calls files() before its timed loop, so none of this is measured.
    static const Files f = [] {
        const Grid g = makeGrid();
        Files files;
        draco::TriangleSoupMeshBuilder builder;
        // Faces are fed as a triangle soup. Each face receives copies of its three corners'
        // values, read from the grid arrays through the index list.
        const int faces = int(g.indices.size() / 3);
        builder.Start(faces);
        const int pos = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
        const int nor = builder.AddAttribute(draco::GeometryAttribute::NORMAL, 3, draco::DT_FLOAT32);
        const int tex = builder.AddAttribute(draco::GeometryAttribute::TEX_COORD, 2, draco::DT_FLOAT32);
        for (int f = 0; f < faces; ++f) {
            // c points at face f's three vertex indices. Positions and normals are offset by index
            // × 3 floats, uvs by index × 2.
            const uint32_t* c = &g.indices[size_t(f) * 3];
            builder.SetAttributeValuesForFace(pos, draco::FaceIndex(f), &g.positions[c[0] * 3], &g.positions[c[1] * 3],
                                              &g.positions[c[2] * 3]);
            builder.SetAttributeValuesForFace(nor, draco::FaceIndex(f), &g.normals[c[0] * 3], &g.normals[c[1] * 3],
                                              &g.normals[c[2] * 3]);
            builder.SetAttributeValuesForFace(tex, draco::FaceIndex(f), &g.uvs[c[0] * 2], &g.uvs[c[1] * 2],
                                              &g.uvs[c[2] * 2]);
        }
        auto mesh = builder.Finalize();
        draco::Encoder encoder;
        // Quantization bits per attribute: 14 for positions, 10 for normals, 12 for uvs. These
        // trade precision for size.
        encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
        encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
        encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, 12);
        draco::EncoderBuffer encoded;
        // Without encoded bytes none of the Draco benchmarks can run, so a failed encode ends the
        // process.
        if (!encoder.EncodeMeshToBuffer(*mesh, &encoded).ok()) std::abort();
        files.draco.assign(encoded.data(), encoded.data() + encoded.size());
        // Accessor counts use Draco's point count after Finalize rather than the grid's, so they
        // match what decoding yields.
        const size_t vertices = mesh->num_points();
        // In the Draco GLB the accessors have no bufferView. The data comes through the
        // extension's bufferView 0, which spans the whole compressed blob, and its attribute map
        // names Draco's unique ids. Doubled braces are fmt escapes for literal braces.
        files.dracoGlb = glb(
            fmt::format(
                R"({{"asset":{{"version":"2.0"}},"extensionsUsed":["KHR_draco_mesh_compression"],
                "extensionsRequired":["KHR_draco_mesh_compression"],"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],
                "meshes":[{{"primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}},"indices":3,
                "extensions":{{"KHR_draco_mesh_compression":{{"bufferView":0,"attributes":{{"POSITION":{},"NORMAL":{},
                "TEXCOORD_0":{}}}}}}}}}]}}],
                "accessors":[{{"componentType":5126,"count":{},"type":"VEC3"}},{{"componentType":5126,"count":{},"type":"VEC3"}},
                {{"componentType":5126,"count":{},"type":"VEC2"}},{{"componentType":5125,"count":{},"type":"SCALAR"}}],
                "bufferViews":[{{"buffer":0,"byteLength":{}}}],"buffers":[{{"byteLength":{}}}]}})",
                mesh->attribute(pos)->unique_id(), mesh->attribute(nor)->unique_id(), mesh->attribute(tex)->unique_id(),
                vertices, vertices, vertices, g.indices.size(), files.draco.size(), files.draco.size()),
            files.draco);
        std::vector<uint8_t> bin;
        // Returns the offset at which the appended bytes start, used as a bufferView byteOffset.
        // Every array holds 4-byte elements, so all offsets stay 4-aligned.
        auto append = [&](const void* p, size_t n) {
            const size_t offset = bin.size();
            bin.insert(bin.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
            return offset;
        };
        // Vertex count. Positions and normals both take n × 12 bytes, which is why argument {3}
        // serves both views.
        const size_t n = g.positions.size() / 3;
        const size_t p0 = append(g.positions.data(), g.positions.size() * 4);
        const size_t n0 = append(g.normals.data(), g.normals.size() * 4);
        const size_t u0 = append(g.uvs.data(), g.uvs.size() * 4);
        const size_t i0 = append(g.indices.data(), g.indices.size() * 4);
        // Positional fmt arguments let n, the index count and the view length be reused. Sizes:
        // 12.6 MB each for positions and normals, 8.4 MB of uvs and 25.1 MB of indices, about 59
        // MB in total.
        files.plainGlb = glb(
            fmt::format(
                R"({{"asset":{{"version":"2.0"}},"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],
                "meshes":[{{"primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}},"indices":3}}]}}],
                "accessors":[{{"bufferView":0,"componentType":5126,"count":{0},"type":"VEC3"}},
                {{"bufferView":1,"componentType":5126,"count":{0},"type":"VEC3"}},
                {{"bufferView":2,"componentType":5126,"count":{0},"type":"VEC2"}},
                {{"bufferView":3,"componentType":5125,"count":{1},"type":"SCALAR"}}],
                "bufferViews":[{{"buffer":0,"byteOffset":{2},"byteLength":{3}}},{{"buffer":0,"byteOffset":{4},"byteLength":{3}}},
                {{"buffer":0,"byteOffset":{5},"byteLength":{6}}},{{"buffer":0,"byteOffset":{7},"byteLength":{8}}}],
                "buffers":[{{"byteLength":{9}}}]}})",
                n, g.indices.size(), p0, n * 12, n0, u0, n * 8, i0, g.indices.size() * 4, bin.size()),
            bin);
        return files;
    }();
    return f;
}

// The loaded model's vertex count (a check that the file loaded whole).
size_t vertexCount(const models::gltf::GltfModel& model) {
    size_t n = 0;
    // Sums the position counts of every mesh node in the loaded tree. Here there is one mesh, so a
    // whole load gives kGrid * kGrid.
    model.scene->traverse([&](render::Node& node) {
        if (node.isMesh()) n += static_cast<render::Mesh&>(node).geometry()->attribute("position")->count();
    });
    return n;
}

void setCounters(benchmark::State& state, size_t bytes) {
    state.counters["file_MB"] = double(bytes) / 1e6;
    // The rate is in bytes of the input file per second, not in bytes of decoded geometry.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_GltfLoader_DracoGlb(benchmark::State& state) {
    // Made once, before the loop, so only loadGltf is timed.
    const Blob file = Blob::fromBytes(files().dracoGlb);
    for (auto _ : state) {
        models::gltf::GltfModel model = models::gltf::loadGltf(file);
        // A partial load would still be fast. SkipWithError marks the run as failed rather than
        // reporting it.
        if (vertexCount(model) != size_t(kGrid) * kGrid) state.SkipWithError("the model did not load whole");
        // Keeps the loaded scene observably used, so the load is not optimized away.
        benchmark::DoNotOptimize(model.scene.get());
    }
    setCounters(state, file.size());
}
BENCHMARK(BM_GltfLoader_DracoGlb)->Unit(benchmark::kMillisecond);

// What the Draco library itself takes: decoding the mesh and reading its points and faces out.
void BM_DracoDecoderAlone(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = files().draco;
    for (auto _ : state) {
        draco::DecoderBuffer buffer;
        buffer.Init(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        draco::Decoder decoder;
        auto mesh = decoder.DecodeMeshFromBuffer(&buffer);
        if (!mesh.ok()) std::abort();
        const draco::Mesh& m = *mesh.value();
        // 8 floats per point: 3 for position, 3 for normal and 2 for uv. The attributes are
        // written one after another, not interleaved.
        std::vector<float> out(size_t(m.num_points()) * 8);
        float* p = out.data();
        for (int a = 0; a < m.num_attributes(); ++a) {
            const draco::PointAttribute* attribute = m.attribute(a);
            const int components = attribute->num_components();
            for (draco::PointIndex i(0); i < m.num_points(); ++i) {
                // mapped_index maps a point to its entry in the attribute's values. ConvertValue
                // writes that entry as components floats.
                attribute->ConvertValue<float>(attribute->mapped_index(i), int8_t(components), p);
                p += components;
            }
        }
        // Three indices per face. The 12-byte copy moves the face's three 4-byte point indices,
        // giving the same flat index list a renderer would take.
        std::vector<uint32_t> index(size_t(m.num_faces()) * 3);
        for (draco::FaceIndex f(0); f < m.num_faces(); ++f) {
            std::memcpy(&index[f.value() * 3], &m.face(f)[0], 12);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(index.data());
    }
    setCounters(state, bytes.size());
}
BENCHMARK(BM_DracoDecoderAlone)->Unit(benchmark::kMillisecond);

void BM_GltfLoader_PlainGlb(benchmark::State& state) {
    const Blob file = Blob::fromBytes(files().plainGlb);
    for (auto _ : state) {
        models::gltf::GltfModel model = models::gltf::loadGltf(file);
        if (vertexCount(model) != size_t(kGrid) * kGrid) state.SkipWithError("the model did not load whole");
        benchmark::DoNotOptimize(model.scene.get());
    }
    setCounters(state, file.size());
}
BENCHMARK(BM_GltfLoader_PlainGlb)->Unit(benchmark::kMillisecond);


} // namespace

BENCHMARK_MAIN();
