#pragma once
// three.js r182's GLSL shader chunks, embedded at build time from the installed npm package. These are the texts
// `#include <name>` refers to in built-in and project shader code. Read-only tables: safe from any thread.

#include <optional>
#include <string_view>
#include <vector>

namespace korvanix::render {

class ShaderChunks {
public:
    // The chunk text, or nothing for an unknown name. Library programs are chunks too ("meshphysical_frag").
    static std::optional<std::string_view> get(std::string_view name);
    // Every chunk name, sorted.
    static std::vector<std::string_view> names();
    // The three.js package version the texts were taken from ("0.182.0").
    static std::string_view threeVersion();
};

} // namespace korvanix::render
