/*
 * Turns a model file's bytes into a node tree chosen by MIME type: glTF through the glTF loader,
 * Draco through the Draco decoder into a single mesh, and FBX, OBJ and PLY through assimp. Each
 * loader fills a LoadedModel with the root object, named after the item, plus its log messages.
 * loadModelFile picks the loader, turns glTF and assimp exceptions into ModelLoadError, and stamps
 * the MIME type on the result.
 */
#include "engine/models/ModelLoaders.h"

#include "engine/models/AssimpLoader.h"
#include "engine/models/ModelBounds.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"

#include <draco/compression/decode.h>

namespace korvanix::models {

namespace {

LoadedModel loadGltfFile(const Blob& file, const std::string& name, const gltf::UriResolver& resolver) {
    gltf::GltfLoadOptions options;
    options.resolver = resolver;
    // The whole result is kept as the container, so the scene root and the document it came from
    // both stay available for building skins and animations.
    auto model = std::make_shared<gltf::GltfModel>(gltf::loadGltf(file, options));
    LoadedModel loaded;
    loaded.object = model->scene;
    loaded.object->setName(name);
    loaded.errors = model->errors;
    loaded.warnings = model->warnings;
    loaded.container = std::move(model);
    return loaded;
}

LoadedModel loadDracoFile(const Blob& file, const std::string& name) {
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(file.data()), file.size());
    draco::Decoder decoder;
    // Decodes point clouds and triangle meshes alike; for a mesh the result is a draco::Mesh,
    // which is detected below to build the index.
    auto decoded = decoder.DecodePointCloudFromBuffer(&buffer);
    if (!decoded.ok()) throw ModelLoadError("Draco file does not decode: " + decoded.status().error_msg_string());
    const draco::PointCloud& cloud = *decoded.value();
    auto geometry = std::make_shared<render::BufferGeometry>();
    const size_t points = cloud.num_points();
    // three's DRACOLoader: the named attributes it reads and the names it gives them.
    const std::pair<draco::GeometryAttribute::Type, const char*> kinds[] = {
        {draco::GeometryAttribute::POSITION, "position"},
        {draco::GeometryAttribute::NORMAL, "normal"},
        {draco::GeometryAttribute::COLOR, "color"},
        {draco::GeometryAttribute::TEX_COORD, "uv"}};
    for (const auto& [kind, attributeName] : kinds) {
        const int id = cloud.GetNamedAttributeId(kind);
        if (id < 0) continue;
        const draco::PointAttribute* attribute = cloud.attribute(id);
        const int components = attribute->num_components();
        // An attribute with zero or more than four components is left out.
        if (components < 1 || components > 4) continue;
        render::BufferAttribute out;
        out.itemSize = components;
        out.array.resize(points * size_t(components));
        for (size_t p = 0; p < points; ++p) {
            // mapped_index turns the point index into the attribute's own value index, because a
            // Draco attribute may store fewer unique values than there are points; ConvertValue
            // writes the components as floats.
            attribute->ConvertValue<float>(attribute->mapped_index(draco::PointIndex(uint32_t(p))), int8_t(components),
                                           &out.array[p * size_t(components)]);
        }
        geometry->setAttribute(attributeName, std::move(out));
    }
    if (!geometry->attribute("position")) throw ModelLoadError("Draco file without positions");
    if (const auto* mesh = dynamic_cast<const draco::Mesh*>(&cloud)) {
        std::vector<uint32_t> index;
        index.reserve(size_t(mesh->num_faces()) * 3);
        for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
            // Each face contributes its three point indices, giving a triangle list of 3 ×
            // num_faces entries.
            for (int c = 0; c < 3; ++c) index.push_back(mesh->face(f)[c].value());
        }
        geometry->setIndex(std::move(index));
    }
    // Runs after the index is set, so normals are averaged over the triangles that share a point;
    // it writes "normal" from the positions, after any decoded normals were set.
    computeVertexNormals(*geometry);
    auto material = std::make_shared<render::MeshStandardMaterial>();
    material->color = render::Vec3(0.11697066775851084); // 0x606060 in linear sRGB
    auto mesh = std::make_shared<render::Mesh>(std::move(geometry), std::move(material));
    mesh->setName(name);
    LoadedModel loaded;
    loaded.object = std::move(mesh);
    return loaded;
}

LoadedModel loadAssimpFile(const Blob& file, AssimpFormat format, const std::string& name) {
    AssimpModel model = loadWithAssimp(file, format);
    LoadedModel loaded;
    loaded.object = std::move(model.object);
    loaded.object->setName(name);
    // Only errors are taken from assimp; this result has no warnings and no container.
    loaded.errors = std::move(model.errors);
    return loaded;
}

} // namespace

bool isSupportedModelType(const std::string& mimeType) {
    // Must list the same MIME types that loadModelFile dispatches on.
    return mimeType == "model/gltf-binary" || mimeType == "model/draco" || mimeType == "model/fbx" ||
           mimeType == "model/obj" || mimeType == "model/ply";
}

LoadedModel loadModelFile(const Blob& file, const std::string& mimeType, const std::string& name,
                          const gltf::UriResolver& resolver) {
    LoadedModel loaded;
    try {
        if (mimeType == "model/gltf-binary") {
            loaded = loadGltfFile(file, name, resolver);
        } else if (mimeType == "model/draco") {
            loaded = loadDracoFile(file, name);
        } else if (mimeType == "model/fbx") {
            loaded = loadAssimpFile(file, AssimpFormat::Fbx, name);
        } else if (mimeType == "model/obj") {
            loaded = loadAssimpFile(file, AssimpFormat::Obj, name);
        } else if (mimeType == "model/ply") {
            loaded = loadAssimpFile(file, AssimpFormat::Ply, name);
        } else {
            throw ModelLoadError("Format " + mimeType + " not supported");
        }
    } catch (const gltf::GltfError& e) {
        throw ModelLoadError(e.what());
    } catch (const AssimpLoadError& e) {
        throw ModelLoadError(e.what());
    }
    // Set only after a successful load.
    loaded.type = mimeType;
    return loaded;
}

} // namespace korvanix::models
