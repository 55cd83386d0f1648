#pragma once
// glTF textures as render-scene textures, as three.js r182's GLTFLoader makes them: the image decoded from its
// buffer view or data URI (PNG, JPEG, WebP, AVIF through the project's image decoders; EXT_texture_webp and
// EXT_texture_avif sources preferred), flipY off, the sampler's filters and wrapping (linear / linear-mipmap-linear
// and repeat by default), one texture per image and sampler, and per use a copy when the use reads another uv
// set or carries a KHR_texture_transform.
//
// KTX2 (Basis Universal) textures have no decoder here: each is left out and named in one error of the context;
// an image that does not decode is left out the same way. Materials then simply lack that map.

#include "engine/models/gltf/GltfContext.h"

#include <memory>
#include <string_view>

namespace korvanix::models::gltf {

// The texture of a texture-info record ({"index", "texCoord", "extensions"}) in the given colour space ("" for
// data maps), or null when it cannot be made (the reason is in the context's errors).
std::shared_ptr<render::Texture> textureForUse(GltfContext& context, const Value& textureInfo,
                                               std::string_view colorSpace);

// A new texture with the settings and texels of `source` (three's Texture.clone).
std::shared_ptr<render::Texture> cloneTexture(const render::Texture& source);

} // namespace korvanix::models::gltf
