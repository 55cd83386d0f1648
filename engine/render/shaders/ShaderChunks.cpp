/*
 * Looks shader chunks up by name in the generated kChunks table, lists their names and reports the
 * three.js version the texts came from.
 */
#include "engine/render/shaders/ShaderChunks.h"

#include "engine/render/shaders/ShaderTables.h"

#include <algorithm>

namespace korvanix::render {

using namespace shadertables;

std::optional<std::string_view> ShaderChunks::get(std::string_view name) {
    const ChunkEntry* begin = kChunks;
    const ChunkEntry* end = kChunks + kChunkCount;
    // The binary search needs kChunks sorted by name in plain byte order. lower_bound yields the
    // first entry not below the name, so a different name there means the chunk is absent.
    const ChunkEntry* it = std::lower_bound(
        begin, end, name, [](const ChunkEntry& entry, std::string_view key) { return std::string_view(entry.name) < key; });
    if (it == end || std::string_view(it->name) != name) return std::nullopt;
    return std::string_view(it->text, it->size);
}

std::vector<std::string_view> ShaderChunks::names() {
    std::vector<std::string_view> result;
    result.reserve(kChunkCount);
    for (size_t i = 0; i < kChunkCount; ++i) result.emplace_back(kChunks[i].name);
    return result;
}

std::string_view ShaderChunks::threeVersion() {
    return kThreeVersion;
}

} // namespace korvanix::render
