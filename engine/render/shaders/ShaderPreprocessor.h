#pragma once
// The text transformations three.js applies to shader code before compiling it, reproduced exactly:
// `#include <chunk>` expansion (WebGLProgram's resolveIncludes) and `#pragma unroll_loop_start` expansion
// (unrollLoops). Pure functions over strings: safe from any thread.

#include <string>
#include <string_view>

namespace korvanix::render {

struct ShaderTextResult {
    std::string text;
    std::string error; // empty on success

    bool ok() const { return error.empty(); }
};

class ShaderPreprocessor {
public:
    // Replaces every line-leading `#include <name>` (indentation, the directive and the name; the rest of the line
    // stays) by the named shader chunk, itself resolved recursively. An unknown chunk fails with
    // "Can not resolve #include <name>", as in three. Include chains deeper than kMaxIncludeDepth fail too
    // (three would recurse until the stack overflows on a cycle).
    static ShaderTextResult resolveIncludes(std::string_view source);

    // Expands `#pragma unroll_loop_start for ( int i = A; i < B; i ++ ) { ... } #pragma unroll_loop_end` into B - A
    // copies of the body with `[ i ]` and UNROLLED_LOOP_INDEX replaced by the iteration's index. A loop of more than
    // kMaxUnrolledIterations iterations fails instead of exhausting memory.
    static ShaderTextResult unrollLoops(std::string_view source);

    static constexpr int kMaxIncludeDepth = 64;
    static constexpr long kMaxUnrolledIterations = 65536;
};

} // namespace korvanix::render
