/*
 * Builds, once, a ShaderLibProgram for every kLib entry by pairing its vertex and fragment chunk
 * texts with views of its uniform defaults, then serves lookups over that list. The list keeps
 * kLib's order, so table[i] and kLib[i] describe the same program, and get relies on this for its
 * search by source name. The internal programs and the DFG table are read straight from the
 * generated tables.
 */
#include "engine/render/shaders/ShaderLib.h"

#include "engine/render/shaders/ShaderChunks.h"
#include "engine/render/shaders/ShaderTables.h"

#include <string>

namespace korvanix::render {

using namespace shadertables;

namespace {

std::vector<ShaderLibProgram> buildPrograms() {
    std::vector<ShaderLibProgram> programs;
    programs.reserve(kLibCount);
    for (size_t i = 0; i < kLibCount; ++i) {
        const LibEntry& entry = kLib[i];
        ShaderLibProgram program;
        program.id = entry.id;
        // The generator only lists chunks that exist.
        program.vertexShader = ShaderChunks::get(entry.vertexChunk).value_or(std::string_view());
        program.fragmentShader = ShaderChunks::get(entry.fragmentChunk).value_or(std::string_view());
        // An entry's uniforms are a contiguous run of kUniforms. Each value is a view of count
        // doubles into kUniformValues, and it is empty when count is zero.
        for (size_t u = entry.firstUniform; u < entry.firstUniform + entry.uniformCount; ++u) {
            const UniformDefault& def = kUniforms[u];
            program.uniforms.push_back({def.name, def.kind, std::span<const double>(kUniformValues + def.offset, def.count)});
        }
        programs.push_back(std::move(program));
    }
    return programs;
}

const std::vector<ShaderLibProgram>& programs() {
    static const std::vector<ShaderLibProgram> table = buildPrograms();
    return table;
}

} // namespace

const ShaderLibProgram* ShaderLib::get(std::string_view name) {
    const auto& table = programs();
    for (const ShaderLibProgram& program : table) {
        if (program.id == name) return &program;
    }
    // By source file name: the entry whose vertex chunk is "<name>_vert". Standard and physical share
    // "meshphysical"; the name means physical, whose uniforms are a superset of standard's.
    const std::string vertexChunk = std::string(name) + "_vert";
    const ShaderLibProgram* found = nullptr;
    for (size_t i = 0; i < kLibCount; ++i) {
        if (vertexChunk == kLib[i].vertexChunk) {
            // Keeps the first match unless a later one is physical. For example, "meshphysical"
            // becomes "meshphysical_vert", which both standard and physical match, and physical
            // wins whichever of them comes first.
            if (found == nullptr || std::string_view(kLib[i].id) == "physical") found = &table[i];
        }
    }
    return found;
}

std::vector<std::string_view> ShaderLib::ids() {
    std::vector<std::string_view> result;
    for (size_t i = 0; i < kLibCount; ++i) result.emplace_back(kLib[i].id);
    return result;
}

std::optional<ShaderLib::InternalProgram> ShaderLib::internalProgram(std::string_view name) {
    for (size_t i = 0; i < kInternalProgramCount; ++i) {
        const shadertables::InternalProgram& p = kInternalPrograms[i];
        if (name == p.name)
            return InternalProgram{std::string_view(p.vertex, p.vertexSize), std::string_view(p.fragment, p.fragmentSize)};
    }
    return std::nullopt;
}

std::span<const uint16_t> ShaderLib::dfgLut() {
    // 512 = kDfgLutSize x kDfgLutSize x 2 halves = 16 x 16 x 2.
    return std::span<const uint16_t>(kDfgLut, 512);
}

} // namespace korvanix::render
