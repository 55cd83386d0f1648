// Feeds arbitrary bytes to the glTF loader (binary .glb or JSON text; buffers and images only from the file
// itself): container, JSON, accessors (strided, sparse, normalized), Draco and meshopt streams, images, materials
// and the node tree. Findings: a crash, a hang, or an exception other than GltfError (undecodable images and KTX2
// textures are reported in the result, not thrown).

#include "engine/models/gltf/GltfLoader.h"

#include <cstdint>

using namespace korvanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        models::gltf::GltfModel model =
            models::gltf::loadGltf(Blob::fromBytes(std::vector<uint8_t>(data, data + size)));
        (void)model;
    } catch (const models::gltf::GltfError&) {
    }
    return 0;
}
