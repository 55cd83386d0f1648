#include "engine/render/ProgramCache.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

ProgramParameters library(const char* id, int pointLights = 0) {
    ProgramParameters p;
    p.shaderId = id;
    p.numPointLights = pointLights;
    return p;
}

ProgramParameters custom(std::string vertex, std::string fragment) {
    ProgramParameters p;
    p.shaderType = "ShaderMaterial";
    p.vertexShader = std::move(vertex);
    p.fragmentShader = std::move(fragment);
    return p;
}

TEST(ProgramCache, SharesProgramsByKeyAndFreesThemWithTheirLastUser) {
    ProgramCache cache;
    ShaderProgram* a = cache.acquire(library("standard", 1));
    ShaderProgram* b = cache.acquire(library("standard", 1));
    ShaderProgram* c = cache.acquire(library("standard", 2));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->usedTimes(), 2);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(a->source().ok());
    EXPECT_FALSE(a->compiled()); // no GL work until first use

    cache.release(a);
    EXPECT_EQ(cache.size(), 2u);
    cache.release(b);
    EXPECT_EQ(cache.size(), 1u);
    // Acquired again after being freed: a new program.
    ShaderProgram* again = cache.acquire(library("standard", 1));
    EXPECT_EQ(again->usedTimes(), 1);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(ProgramCache, GivesCustomCodeTextsStableIds) {
    ProgramCache cache;
    ShaderProgram* first = cache.acquire(custom("void main() {}\n", "void main() { gl_FragColor = vec4(1.0); }\n"));
    ShaderProgram* same = cache.acquire(custom("void main() {}\n", "void main() { gl_FragColor = vec4(1.0); }\n"));
    ShaderProgram* other = cache.acquire(custom("void main() {}\n", "void main() { gl_FragColor = vec4(0.0); }\n"));
    EXPECT_EQ(first, same);
    EXPECT_NE(first, other);
    // Equal texts share an id: the vertex code of both has the first id.
    EXPECT_EQ(first->parameters().customVertexShaderId, other->parameters().customVertexShaderId);
    EXPECT_NE(first->parameters().customFragmentShaderId, other->parameters().customFragmentShaderId);
    EXPECT_EQ(first->cacheKey().rfind("0,1,", 0), 0u);

    // Code texts of freed programs get new ids: no reuse of a stale key.
    cache.release(first);
    cache.release(same);
    cache.release(other);
    ShaderProgram* fresh = cache.acquire(custom("void main() {}\n", "void main() { gl_FragColor = vec4(1.0); }\n"));
    EXPECT_EQ(fresh->parameters().customVertexShaderId, 3);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ProgramCache, KeepsAssemblyErrorsWithTheProgram) {
    ProgramCache cache;
    ShaderProgram* broken = cache.acquire(custom("#include <missing_chunk>\nvoid main() {}\n", "void main() {}\n"));
    EXPECT_FALSE(broken->source().ok());
    EXPECT_EQ(broken->gl(), nullptr); // nothing to compile: no GL call is made
}

} // namespace
} // namespace korvanix::render
