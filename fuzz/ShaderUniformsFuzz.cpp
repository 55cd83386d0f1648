// Feeds arbitrary text to the custom-shader uniform parser, split at the first NUL into a vertex and a pixel
// code. Findings: a crash, an exception, or a result that breaks the parser's promises (an empty or duplicate
// name, an array larger than the limit, an array default of the wrong length).

#include "engine/assets/ShaderUniforms.h"
#include "engine/core/Logger.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

using namespace korvanix;
using namespace korvanix::assets;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LogCapture* quiet = new LogCapture(true);
    quiet->clear();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\0');
    std::string_view vertex = text.substr(0, split);
    std::string_view pixel = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    std::set<std::string> names;
    for (const auto& u : parseShaderUniforms({vertex, pixel})) {
        if (u.name.empty() || u.type.empty() || !names.insert(u.name).second) std::abort();
        if (u.arraySize && (*u.arraySize <= 0 || *u.arraySize > kMaxUniformArraySize ||
                            u.value.size() != size_t(*u.arraySize))) {
            std::abort();
        }
    }
    return 0;
}
