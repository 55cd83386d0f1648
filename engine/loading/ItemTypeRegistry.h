#pragma once
// The table from loading type names ("Project", "Scene", "Mesh", "VariableSet", ...) to the runtime item
// classes that make them. Item kinds register themselves (each kind's library adds its entry), so the
// loading manager knows only the kinds present in the build. Content type names with spaces ("Variable Set")
// match the loading names without them. Main thread only.

#include "engine/content/Item.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

class ItemTypeRegistry {
public:
    using Factory = std::function<std::shared_ptr<Item>(PreparedItemPtr item, ItemEngine* engine,
                                                        std::optional<LodMode> lodMode)>;

    static ItemTypeRegistry& instance();

    // Registers (or replaces) the class of a loading type name.
    void add(const std::string& typeName, Factory factory);
    bool remove(const std::string& typeName);
    // Null when the name (compared without spaces) is not registered.
    const Factory* find(std::string_view typeName) const;
    std::vector<std::string> names() const;

    // "Variable Set" -> "VariableSet": the loading name of a content type name.
    static std::string loadingName(std::string_view contentTypeName);
    // "VariableSet" -> "Variable Set": the content type name of a loading name ("Texture" stays).
    static std::string contentTypeName(std::string_view loadingName);

private:
    std::map<std::string, Factory, std::less<>> mFactories;
};

// Registers a kind at static-initialisation time: `static ItemKindRegistration r("Mesh", make...);`.
struct ItemKindRegistration {
    ItemKindRegistration(const std::string& typeName, ItemTypeRegistry::Factory factory) {
        ItemTypeRegistry::instance().add(typeName, std::move(factory));
    }
};

} // namespace korvanix
