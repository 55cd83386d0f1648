#pragma once
// A texture as materials and lights refer to it: the settings that select shader code (mapping, texture
// coordinate set, colour space). Image data and GL objects are attached by the renderer's texture layer.

#include "engine/render/RenderConstants.h"

#include <atomic>
#include <string>

namespace korvanix::render {

class Texture {
public:
    Texture() : mId(sNextId++) {}
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int id() const { return mId; }

    TextureMapping mapping = TextureMapping::UV;
    int channel = 0;                 // texture coordinate set: 0 "uv", 1 "uv1", ...
    std::string colorSpace = "";     // kSrgbColorSpace, kLinearSrgbColorSpace or none
    bool isVideo = false;

private:
    static inline std::atomic<int> sNextId{0};
    int mId;
};

} // namespace korvanix::render
