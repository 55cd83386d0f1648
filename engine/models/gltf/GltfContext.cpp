/*
 * Keeps the per-load state that must persist across calls. Warnings are deduplicated by their
 * exact text, and node names are made unique with a repeat counter kept per sanitized name.
 */
#include "engine/models/gltf/GltfContext.h"

#include <cctype>

namespace korvanix::models::gltf {

void GltfContext::warnOnce(const std::string& text) {
    if (mWarned.insert(text).second) warnings.push_back(text);
}

std::string GltfContext::createUniqueName(const std::string& originalName) {
    std::string sanitized;
    sanitized.reserve(originalName.size());
    for (char c : originalName) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            sanitized += '_';
        } else if (c != '[' && c != ']' && c != '.' && c != ':' && c != '/') {
            sanitized += c;
        }
    }
    auto found = mNamesUsed.find(sanitized);
    if (found == mNamesUsed.end()) {
        mNamesUsed.emplace(sanitized, 0);
        return sanitized;
    }
    // Repeats of "a b" give a_b, then a_b_1, then a_b_2. Only the sanitized base name is recorded,
    // not the suffixed result.
    return sanitized + "_" + std::to_string(++found->second);
}

} // namespace korvanix::models::gltf
