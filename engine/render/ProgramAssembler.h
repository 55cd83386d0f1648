#pragma once
// Turns program parameters into the complete GLSL texts three.js r182 would hand to a WebGL 2 context
// (WebGLProgram): the `#version 300 es` header, the GLSL 3 compatibility defines, precision lines, the defines
// derived from the parameters, the built-in uniforms and attributes, the tone-mapping and output-encoding
// functions, then the program body with its chunks included, light counts substituted and loops unrolled.
// GL-free; safe from any thread.

#include "engine/render/ProgramParameters.h"

#include <string>

namespace korvanix::render {

struct AssembledProgram {
    std::string vertexShader;   // complete texts, ready for glShaderSource
    std::string fragmentShader;
    std::string prefixVertex;   // the generated part before the body, kept for diagnostics
    std::string prefixFragment;
    std::string error;          // why the program could not be assembled (unknown library id or #include)

    bool ok() const { return error.empty(); }
};

class ProgramAssembler {
public:
    static AssembledProgram assemble(const ProgramParameters& parameters);

    // Building blocks, exposed for the renderer's own full-screen passes and for tests.
    static std::string precisionPrefix(const std::string& precision);
    static std::string texelEncodingFunction(const std::string& functionName, const std::string& colorSpace);
    static std::string toneMappingFunction(const std::string& functionName, ToneMapping toneMapping);
    static std::string luminanceFunction();
    static std::string replaceLightNums(std::string text, const ProgramParameters& parameters);
    static std::string replaceClippingPlaneNums(std::string text, const ProgramParameters& parameters);
};

} // namespace korvanix::render
