#pragma once
// The morph target texture of a geometry, as three.js r182's WebGLMorphtargets builds it: a float RGBA texture
// array with one layer per target; each vertex takes MORPHTARGETS_TEXTURE_STRIDE texels in a layer (position,
// then normal, then colour, each present when any target has it), rows wrapped at the maximum texture size.
// Colour texels keep their alpha (1 for three-component colours). GL-free; the renderer keeps one per geometry
// and rebuilds it when the geometry changes.

#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Texture.h"

#include <memory>

namespace korvanix::render {

struct MorphTexture {
    std::shared_ptr<DataTexture> texture; // null when the geometry has no morph targets
    int count = 0;      // targets (layers)
    int width = 0;      // texels per row and rows per layer (morphTargetsTextureSize)
    int height = 0;
    int stride = 0;     // texels per vertex: 1 position, 2 with normals, 3 with colours
};

// Program-relevant morph facts of a geometry (three's getParameters): which attributes have targets, their count
// and the texels per vertex.
struct MorphInfo {
    bool position = false;
    bool normal = false;
    bool color = false;
    int count = 0;
    int stride = 0;
};
MorphInfo morphInfo(const BufferGeometry& geometry);

MorphTexture buildMorphTexture(const BufferGeometry& geometry, int maxTextureSize);

// three's morphTargetBaseInfluence: 1 for relative targets, else 1 - the sum of the influences.
double morphBaseInfluence(const BufferGeometry& geometry, const std::vector<double>& influences);

} // namespace korvanix::render
