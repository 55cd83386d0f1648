// FBX, OBJ and PLY files through assimp: the shapes three.js's loaders give them, and no file beyond the given
// bytes is ever read.

#include "engine/models/AssimpLoader.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

namespace korvanix::models {
namespace {

const char* kQuadObj = R"(# a unit quad in two triangles, no normals
mtllib quad.mtl
o Quad
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl Paint
f 1/1 2/2 3/3
f 1/1 3/3 4/4
)";

const char* kColouredPly = R"(ply
format ascii 1.0
element vertex 3
property float x
property float y
property float z
property uchar red
property uchar green
property uchar blue
element face 1
property list uchar int vertex_indices
end_header
0 0 0 255 0 0
1 0 0 0 255 0
0 1 0 188 188 188
3 0 1 2
)";

std::vector<render::Mesh*> meshNodes(render::Node& root) {
    std::vector<render::Mesh*> out;
    root.traverse([&](render::Node& n) {
        if (n.isMesh()) out.push_back(static_cast<render::Mesh*>(&n));
    });
    return out;
}

// Both faces wind counter-clockwise in the z = 0 plane, so (1,0,0) × (1,1,0) gives (0,0,1), and
// every computed normal must have z = 1.
TEST(AssimpLoaderTest, ObjMeshesHaveNoMaterialAndGetComputedNormals) {
    AssimpModel model = loadWithAssimp(Blob::fromText(kQuadObj), AssimpFormat::Obj);
    auto meshes = meshNodes(*model.object);
    ASSERT_EQ(meshes.size(), 1u);
    // The quad's text names a material library, but only the quad's own bytes reach the loader, so
    // the usemtl line has nothing to resolve against.
    EXPECT_EQ(meshes[0]->material(), nullptr); // the material library is a separate file, never read
    const auto& g = *meshes[0]->geometry();
    ASSERT_NE(g.attribute("normal"), nullptr);
    // The normal array is packed as xyz triples, so i * 3 + 2 is the z of vertex i.
    for (size_t i = 0; i < g.attribute("normal")->count(); ++i) EXPECT_FLOAT_EQ(g.attribute("normal")->array[i * 3 + 2], 1);
    // Each OBJ corner pairs a position with a uv, so both attributes end up with one entry per
    // vertex.
    EXPECT_EQ(g.attribute("position")->count(), g.attribute("uv")->count());
    // Two triangles of three corners each give 6 indices.
    EXPECT_EQ(g.index()->size(), 6u);
}

TEST(AssimpLoaderTest, PlyIsOneMeshWithTheDefaultMaterialAndLinearVertexColours) {
    // The PLY input is three coloured vertices and a single triangle, so the loader returns one
    // mesh as the root object rather than a tree.
    AssimpModel model = loadWithAssimp(Blob::fromText(kColouredPly), AssimpFormat::Ply);
    ASSERT_TRUE(model.object->isMesh());
    auto& mesh = static_cast<render::Mesh&>(*model.object);
    EXPECT_EQ(mesh.material()->type(), "MeshBasicMaterial");
    const auto* color = mesh.geometry()->attribute("color");
    ASSERT_NE(color, nullptr);
    ASSERT_EQ(color->count(), 3u);
    // 188 / 255 in sRGB is 0.5 in linear terms.
    std::vector<float> grey;
    for (size_t v = 0; v < 3; ++v) {
        if (color->array[v * 3] > 0.1f && color->array[v * 3 + 1] > 0.1f) grey.push_back(color->array[v * 3]);
    }
    ASSERT_EQ(grey.size(), 1u);
    // The input is 188 / 255 ≈ 0.737 in sRGB, which converts to about 0.503 in linear terms; the
    // tolerance is 1e-3.
    EXPECT_NEAR(grey[0], 0.5029, 1e-3);
}

TEST(AssimpLoaderTest, FbxKeepsItsNodeTreeAndPhongMaterials) {
    // An (ASCII) FBX file made by assimp's own exporter from a scene with a coloured material.
    Assimp::Importer importer;
    const aiScene* source = importer.ReadFileFromMemory(kQuadObj, std::strlen(kQuadObj), aiProcess_Triangulate, "obj");
    ASSERT_NE(source, nullptr);
    // GetOrphanedScene hands ownership of the scene to the caller, so it can be edited here and
    // must be deleted here.
    aiScene* scene = importer.GetOrphanedScene();
    aiColor3D red(1, 0, 0);
    // A red diffuse colour is set on whatever material the first mesh uses; the loaded Phong
    // colour is later checked against it.
    scene->mMaterials[scene->mMeshes[0]->mMaterialIndex]->AddProperty(&red, 1, AI_MATKEY_COLOR_DIFFUSE);
    Assimp::Exporter exporter;
    // "fbxa" selects assimp's ASCII FBX exporter; the blob belongs to the exporter, so the scene
    // can be deleted while the bytes stay valid.
    const aiExportDataBlob* blob = exporter.ExportToBlob(scene, "fbxa");
    delete scene;
    ASSERT_NE(blob, nullptr) << exporter.GetErrorString();
    const auto* bytes = static_cast<const uint8_t*>(blob->data);
    // The exported bytes are copied into a Blob, so the loader reads from memory only.
    AssimpModel model = loadWithAssimp(Blob::fromBytes(std::vector<uint8_t>(bytes, bytes + blob->size)), AssimpFormat::Fbx);
    auto meshes = meshNodes(*model.object);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_NE(meshes[0]->material(), nullptr);
    EXPECT_EQ(meshes[0]->material()->type(), "MeshPhongMaterial");
    const auto& phong = static_cast<const render::MeshPhongMaterial&>(*meshes[0]->material());
    EXPECT_NEAR(phong.color.x, 1, 1e-6);
    EXPECT_NEAR(phong.color.y, 0, 1e-6);
}

TEST(AssimpLoaderTest, BrokenFilesFailWithAnError) {
    for (AssimpFormat format : {AssimpFormat::Fbx, AssimpFormat::Ply}) {
        // The same bytes, which start like an FBX file but hold nothing valid, must fail as both
        // FBX and PLY.
        EXPECT_THROW(loadWithAssimp(Blob::fromText("Kaydara FBX Binary  \x00\x1a\x00 broken"), format), AssimpLoadError);
    }
    // The header declares 99 vertices with no properties, but the body has only one short line.
    EXPECT_THROW(loadWithAssimp(Blob::fromText("ply\nformat ascii 1.0\nelement vertex 99\nend_header\n1 2\n"),
                                AssimpFormat::Ply),
                 AssimpLoadError);
}

} // namespace
} // namespace korvanix::models
