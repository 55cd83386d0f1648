// Feeds arbitrary text to the script text tools: the import scanner and the script-location correction.
// Findings: a crash, an import path that is not a substring of the input, or a correction of a text without any
// "::" that changes it.

#include "engine/script/ScriptText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace korvanix::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : findImports(text)) {
        if (text.find(path) == std::string_view::npos) std::abort();
    }
    static const std::map<std::string, int, std::less<>> offsets{{"Player", 6}, {"A", 0}, {"Lib::x", 3}};
    std::string corrected = correctScriptLocs(text, offsets);
    if (text.find("::") == std::string_view::npos && corrected != text) std::abort();
    return 0;
}
