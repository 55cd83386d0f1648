/*
 * Turns an FBX, OBJ or PLY file held in memory into a render-scene tree with assimp, with file
 * access switched off by NoFiles. loadWithAssimp imports the bytes with triangulation and
 * primitive-type splitting, then hands the scene to SceneBuilder. SceneBuilder walks the node
 * tree, turns each triangle mesh into a BufferGeometry through geometryOf and, for FBX only,
 * builds Phong materials and embedded textures. Geometries and materials are cached by their
 * assimp index, so one used by several nodes is converted once and shared. Problems that only drop
 * a part are collected as strings, while anything that leaves the scene unusable throws
 * AssimpLoadError.
 */
#include "engine/models/AssimpLoader.h"

#include "engine/assets/ImageDecoder.h"
#include "engine/models/ModelBounds.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fmt/format.h>

#include <cmath>

namespace korvanix::models {

namespace {

// Refuses every file: an import sees only the bytes it was given (an OBJ's material library, an FBX's external
// textures and the like are never opened).
class NoFiles : public Assimp::IOSystem {
public:
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
    void Close(Assimp::IOStream* stream) override { delete stream; }
};

float srgbToLinear(float c) {
    return c < 0.04045f ? c * 0.0773993808f : std::pow(c * 0.9478672986f + 0.0521327014f, 2.4f);
}

render::Vec3 linearColor(const aiColor3D& c) {
    return render::Vec3(srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b));
}

// Copies one assimp mesh into flat float arrays: three values per vertex for position, for normal
// when present and for colour set 0 (alpha dropped, linearised), and two per vertex for UV sets 0
// and 1. The third UV component and any further colour or UV sets are never read.
std::shared_ptr<render::BufferGeometry> geometryOf(const aiMesh& mesh, AssimpFormat format) {
    auto geometry = std::make_shared<render::BufferGeometry>();
    const size_t n = mesh.mNumVertices;
    render::BufferAttribute position;
    position.array.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        position.array.insert(position.array.end(), {mesh.mVertices[i].x, mesh.mVertices[i].y, mesh.mVertices[i].z});
    }
    geometry->setAttribute("position", std::move(position));
    if (mesh.mNormals) {
        render::BufferAttribute normal;
        normal.array.reserve(n * 3);
        for (size_t i = 0; i < n; ++i) {
            normal.array.insert(normal.array.end(), {mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z});
        }
        geometry->setAttribute("normal", std::move(normal));
    }
    if (mesh.mColors[0]) {
        render::BufferAttribute color;
        color.array.reserve(n * 3);
        for (size_t i = 0; i < n; ++i) {
            const aiColor4D& c = mesh.mColors[0][i];
            color.array.insert(color.array.end(), {srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)});
        }
        geometry->setAttribute("color", std::move(color));
    }
    for (unsigned set = 0; set < 2; ++set) {
        if (!mesh.mTextureCoords[set]) continue;
        render::BufferAttribute uv;
        uv.itemSize = 2;
        uv.array.reserve(n * 2);
        for (size_t i = 0; i < n; ++i) {
            uv.array.insert(uv.array.end(), {mesh.mTextureCoords[set][i].x, mesh.mTextureCoords[set][i].y});
        }
        geometry->setAttribute(set == 0 ? "uv" : "uv1", std::move(uv));
    }
    std::vector<uint32_t> index;
    index.reserve(size_t(mesh.mNumFaces) * 3);
    // Only three-index faces go into the index buffer, so a mesh that mixes triangles with points
    // or lines keeps just its triangles.
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3) continue; // points and lines are not drawn
        for (unsigned c = 0; c < 3; ++c) {
            // Indices are checked against the vertex count, so a malformed file throws instead of
            // producing an index past the end of every attribute.
            if (face.mIndices[c] >= n) throw AssimpLoadError("a face refers to a vertex that does not exist");
            index.push_back(face.mIndices[c]);
        }
    }
    geometry->setIndex(std::move(index));
    // Normals are computed only for OBJ meshes that lack them; FBX and PLY meshes without normals
    // keep none.
    if (!mesh.mNormals && format == AssimpFormat::Obj) computeVertexNormals(*geometry);
    return geometry;
}

class SceneBuilder {
public:
    // Both caches run parallel to the scene's material and mesh arrays and start as null entries,
    // which are filled on first use.
    SceneBuilder(const aiScene& scene, AssimpFormat format) : mScene(scene), mFormat(format) {
        mMaterials.resize(scene.mNumMaterials);
        mGeometries.resize(scene.mNumMeshes);
    }

    std::shared_ptr<render::Node> node(const aiNode& source, int depth) {
        // Recursion is capped at 512 levels, so a very deep node tree fails with AssimpLoadError
        // rather than exhausting the stack.
        if (depth > 512) throw AssimpLoadError("the node tree is too deep");
        auto node = std::make_shared<render::Group>();
        node->setName(source.mName.C_Str());
        const aiMatrix4x4& t = source.mTransformation;
        render::Mat4 m(1.0);
        // assimp stores the transform as t[row][col] while m is indexed [column][row], so each
        // element is transposed on copy; a translation in t[0][3] ends up in m[3][0].
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m[c][r] = t[r][c];
        }
        node->applyMatrix4(m);
        for (unsigned i = 0; i < source.mNumMeshes; ++i) {
            // The index is checked here because meshOf reads mScene.mMeshes[index] without a
            // bounds check.
            if (source.mMeshes[i] >= mScene.mNumMeshes) throw AssimpLoadError("a node refers to a missing mesh");
            // Meshes without triangles give null and are left out; one aiMesh referenced by
            // several nodes becomes several Mesh objects sharing one cached geometry.
            if (auto mesh = meshOf(source.mMeshes[i])) node->add(mesh);
        }
        for (unsigned i = 0; i < source.mNumChildren; ++i) node->add(this->node(*source.mChildren[i], depth + 1));
        return node;
    }

    std::shared_ptr<render::Mesh> meshOf(unsigned index) {
        const aiMesh& mesh = *mScene.mMeshes[index];
        // After aiProcess_SortByPType a mesh normally carries one primitive type, so this bit test
        // drops point-only and line-only meshes.
        if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) return nullptr;
        if (!mGeometries[index]) mGeometries[index] = geometryOf(mesh, mFormat);
        std::shared_ptr<render::Material> material;
        // Only FBX meshes get a material from the file, and an out-of-range material index leaves
        // it null. OBJ meshes keep a null material, and each PLY mesh gets its own new basic
        // material.
        if (mFormat == AssimpFormat::Fbx && mesh.mMaterialIndex < mScene.mNumMaterials) {
            material = materialOf(mesh.mMaterialIndex);
        } else if (mFormat == AssimpFormat::Ply) {
            material = std::make_shared<render::MeshBasicMaterial>();
        }
        auto out = std::make_shared<render::Mesh>(mGeometries[index], material);
        out->setName(mesh.mName.C_Str());
        return out;
    }

    std::shared_ptr<render::Material> materialOf(unsigned index) {
        // Cached per material index, so all meshes sharing a material share one MeshPhongMaterial.
        if (mMaterials[index]) return mMaterials[index];
        const aiMaterial& source = *mScene.mMaterials[index];
        auto material = std::make_shared<render::MeshPhongMaterial>();
        aiString name;
        if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material->name = name.C_Str();
        aiColor3D color;
        if (source.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS) material->color = linearColor(color);
        if (source.Get(AI_MATKEY_COLOR_EMISSIVE, color) == AI_SUCCESS) material->emissive = linearColor(color);
        if (source.Get(AI_MATKEY_COLOR_SPECULAR, color) == AI_SUCCESS) material->specular = linearColor(color);
        float value = 0;
        // A shininess of zero or below, or an opacity of 1 or more, leaves the material's default
        // in place; only an opacity below 1 turns on transparency.
        if (source.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS && value > 0) material->shininess = value;
        if (source.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS && value < 1) {
            material->opacity = value;
            material->transparent = true;
        }
        aiString path;
        if (source.GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS) {
            material->map = textureOf(path.C_Str());
            // textureOf gives null on failure after recording an error; a map that does load holds
            // colour data and is tagged sRGB.
            if (material->map) material->map->colorSpace = std::string(render::kSrgbColorSpace);
        }
        mMaterials[index] = material;
        return material;
    }

    // An embedded texture ("*<index>" or the name of an embedded file); external files are never read.
    std::shared_ptr<render::Texture> textureOf(const std::string& path) {
        const aiTexture* embedded = mScene.GetEmbeddedTexture(path.c_str());
        if (!embedded) {
            errors.push_back(fmt::format("texture \"{}\" is not inside the model", path));
            return nullptr;
        }
        auto texture = std::make_shared<render::Texture>();
        texture->name = path;
        texture->flipY = true;
        // In assimp a height of zero marks compressed file data whose byte length is mWidth,
        // handed to the image decoder. Any other height means an uncompressed array of mWidth ×
        // mHeight aiTexel values.
        if (embedded->mHeight == 0) {
            try {
                assets::DecodedImage image = assets::decodeImage(
                    {reinterpret_cast<const uint8_t*>(embedded->pcData), size_t(embedded->mWidth)});
                texture->width = image.width;
                texture->height = image.height;
                texture->data = std::move(image.texels);
            } catch (const std::exception& e) {
                errors.push_back(fmt::format("texture \"{}\" does not decode: {}", path, e.what()));
                return nullptr;
            }
        } else {
            texture->width = int(embedded->mWidth);
            texture->height = int(embedded->mHeight);
            texture->data.reserve(size_t(embedded->mWidth) * embedded->mHeight * 4);
            // Each aiTexel is written as four bytes in r, g, b, a order, so a 2 × 2 texture gives
            // 16 bytes.
            for (size_t i = 0; i < size_t(embedded->mWidth) * embedded->mHeight; ++i) {
                const aiTexel& t = embedded->pcData[i];
                texture->data.insert(texture->data.end(), {t.r, t.g, t.b, t.a});
            }
        }
        texture->wrapS = texture->wrapT = render::TextureWrap::Repeat;
        texture->needsUpdate();
        return texture;
    }

    // Public so that loadWithAssimp can move the collected messages into the result.
    std::vector<std::string> errors;

private:
    const aiScene& mScene;
    AssimpFormat mFormat;
    std::vector<std::shared_ptr<render::Material>> mMaterials;
    std::vector<std::shared_ptr<render::BufferGeometry>> mGeometries;
};

} // namespace

AssimpModel loadWithAssimp(const Blob& file, AssimpFormat format) {
    Assimp::Importer importer;
    importer.SetIOHandler(new NoFiles()); // the importer owns it
    // The hint tells assimp which format the buffer holds, since a memory import has no file
    // extension to go by.
    const char* hint = format == AssimpFormat::Fbx ? "fbx" : format == AssimpFormat::Obj ? "obj" : "ply";
    const aiScene* scene =
        importer.ReadFileFromMemory(file.data(), file.size(), aiProcess_Triangulate | aiProcess_SortByPType, hint);
    // A null scene, a missing root node and a scene flagged incomplete all count as failures,
    // reported with assimp's own error text.
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        throw AssimpLoadError(fmt::format("the {} file does not import: {}", hint, importer.GetErrorString()));
    }
    // The builder reads the scene, which the importer owns; both live until this function returns.
    SceneBuilder builder(*scene, format);
    AssimpModel model;
    // PLY yields the first mesh that contains triangles instead of a node tree. If mesh 0 holds
    // only points and mesh 1 triangles, the loop stops once mesh 1 sets model.object.
    if (format == AssimpFormat::Ply) {
        // One mesh of the file's geometry.
        for (unsigned i = 0; i < scene->mNumMeshes && !model.object; ++i) model.object = builder.meshOf(i);
        if (!model.object) throw AssimpLoadError("the ply file holds no triangles");
    } else {
        model.object = builder.node(*scene->mRootNode, 0);
    }
    model.errors = std::move(builder.errors);
    return model;
}

} // namespace korvanix::models
