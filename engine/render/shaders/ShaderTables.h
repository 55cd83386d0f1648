#pragma once
// The tables that the build step embed_shaders.mjs generates from the installed three@0.182.0 package
// (ShaderTables.cpp in the build tree). Internal to engine/render/shaders: use ShaderChunks and ShaderLib.

#include "engine/render/shaders/UniformKind.h"

#include <cstddef>
#include <cstdint>

namespace korvanix::render::shadertables {

struct ChunkEntry {
    const char* name;
    const char* text;
    size_t size; // bytes of text
};

// One uniform of a shader library entry with its default value: `count` doubles at `offset` in kUniformValues
// (colours in the linear working colour space, matrices column-major as three stores them).
struct UniformDefault {
    const char* name;
    UniformKind kind;
    size_t offset;
    size_t count;
};

struct LibEntry {
    const char* id;            // three's ShaderLib key, e.g. "physical"
    const char* vertexChunk;   // e.g. "meshphysical_vert"
    const char* fragmentChunk; // e.g. "meshphysical_frag"
    size_t firstUniform;       // index into kUniforms
    size_t uniformCount;
};

struct InternalProgram {
    const char* name;
    const char* vertex;
    size_t vertexSize;
    const char* fragment;
    size_t fragmentSize;
};

extern const char* const kThreeVersion;
extern const ChunkEntry kChunks[]; // sorted by name
extern const size_t kChunkCount;
extern const double kUniformValues[];
extern const UniformDefault kUniforms[];
extern const size_t kUniformCount;
extern const LibEntry kLib[]; // sorted by id
extern const size_t kLibCount;
extern const InternalProgram kInternalPrograms[];
extern const size_t kInternalProgramCount;
extern const uint16_t kDfgLut[512];

} // namespace korvanix::render::shadertables
