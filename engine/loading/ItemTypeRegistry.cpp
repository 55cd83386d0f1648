/*
 * Process-wide table from loading type names to item factories. Every key is stored and looked up
 * with spaces removed, so "Variable Set" and "VariableSet" reach the same factory.
 */
#include "engine/loading/ItemTypeRegistry.h"

namespace korvanix {

// A function-local static, built on first call, so registrations made during static initialisation
// of other files find it ready.
ItemTypeRegistry& ItemTypeRegistry::instance() {
    static ItemTypeRegistry registry;
    return registry;
}

// Removes only spaces; case and other characters stay, e.g. "HDR Image" -> "HDRImage".
std::string ItemTypeRegistry::loadingName(std::string_view contentTypeName) {
    std::string out;
    for (char c : contentTypeName) {
        if (c != ' ') out += c;
    }
    return out;
}

// Names missing from the table come back unchanged, e.g. "Texture" -> "Texture".
std::string ItemTypeRegistry::contentTypeName(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> kNames = {
        {"AudioCollection", "Audio Collection"},   {"BackgroundShader", "Background Shader"},
        {"GaussianSplats", "Gaussian Splats"},     {"MaterialCollection", "Material Collection"},
        {"MeshCollection", "Mesh Collection"},     {"PixelShader", "Pixel Shader"},
        {"VariableSet", "Variable Set"},           {"VertexShader", "Vertex Shader"},
        {"HDRImage", "HDR Image"}};
    auto it = kNames.find(name);
    return it == kNames.end() ? std::string(name) : it->second;
}

void ItemTypeRegistry::add(const std::string& typeName, Factory factory) {
    // A second add under the same name, spaced or not, replaces the earlier factory.
    mFactories.insert_or_assign(loadingName(typeName), std::move(factory));
}

bool ItemTypeRegistry::remove(const std::string& typeName) { return mFactories.erase(loadingName(typeName)) > 0; }

const ItemTypeRegistry::Factory* ItemTypeRegistry::find(std::string_view typeName) const {
    auto it = mFactories.find(loadingName(typeName));
    return it == mFactories.end() ? nullptr : &it->second;
}

// Keys in the map's sorted order, in their space-free form.
std::vector<std::string> ItemTypeRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, factory] : mFactories) out.push_back(name);
    return out;
}

} // namespace korvanix
