#pragma once
// three.js r182's shader library: the vertex and fragment programs of the built-in materials and their uniforms
// with default values. Read-only tables: safe from any thread.

#include "engine/render/shaders/UniformKind.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvanix::render {

struct ShaderLibUniform {
    std::string_view name;
    UniformKind kind;
    std::span<const double> value; // empty for textures and arrays
};

struct ShaderLibProgram {
    std::string_view id;             // three's ShaderLib key ("physical")
    std::string_view vertexShader;   // unresolved: still holds its #include lines
    std::string_view fragmentShader;
    std::vector<ShaderLibUniform> uniforms; // in three's declaration order
};

class ShaderLib {
public:
    // Looks a program up by three's ShaderLib key ("basic", "physical", "depth", ...) or by the name of its source
    // file ("meshbasic", "meshphysical", "linedashed"); nullptr when unknown. Standard and physical share
    // "meshphysical": that name gives the physical entry.
    static const ShaderLibProgram* get(std::string_view name);
    // Every ShaderLib key, sorted.
    static std::vector<std::string_view> ids();

    // Programs of the renderer's own passes that three keeps outside the library ("vsm": the variance shadow map
    // blur). Not includable from shader code.
    struct InternalProgram {
        std::string_view vertexShader;
        std::string_view fragmentShader;
    };
    static std::optional<InternalProgram> internalProgram(std::string_view name);

    // The DFG lookup table of physically based materials ("dfgLUT"): kDfgLutSize x kDfgLutSize texels of two half
    // floats (scale, bias), row by row.
    static constexpr int kDfgLutSize = 16;
    static std::span<const uint16_t> dfgLut();
};

} // namespace korvanix::render
