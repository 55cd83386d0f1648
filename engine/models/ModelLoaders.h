#pragma once
// The model loaders of Mesh and Points items, chosen by the file's MIME type:
//
//   "model/gltf-binary"  glTF 2.0 (GltfLoader); the object is the file's scene
//   "model/draco"        a Draco geometry with computed vertex normals, one mesh with a standard material of
//                        colour 0x606060
//   "model/fbx", "model/obj", "model/ply"   assimp (AssimpLoader.h)
//   anything else        fails with "Format <type> not supported"
//
// Each object is named after the item. Runs on any one thread (the items run it on the decoders' worker pool);
// throws ModelLoadError for a format without a loader or a file the loader rejects.

#include "engine/models/gltf/GltfLoader.h"
#include "engine/platform/Blob.h"
#include "engine/render/scene/Node.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanix::models {

class ModelLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadedModel {
    std::string type; // the MIME type it was loaded as
    std::shared_ptr<render::Node> object;
    // The whole glTF result (document, node objects by index) for the steps that build skins and animations.
    std::shared_ptr<gltf::GltfModel> container;
    // Messages for the item's log: parts left out (errors) and features not drawn (warnings).
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// True for the MIME types the table above loads.
bool isSupportedModelType(const std::string& mimeType);

LoadedModel loadModelFile(const Blob& file, const std::string& mimeType, const std::string& name,
                          const gltf::UriResolver& resolver = {});

} // namespace korvanix::models
