// Feeds arbitrary text to the attribute-path parser and to item preparation. The first byte chooses the
// content type the rest is read as (Scene, Project, Composition, Material); the rest is a JSON object taken
// as the item's attribute map (or, when it is no JSON, split into lines that become keys with the value 1).
// Every key also goes through the path parser. Findings: a crash, a path whose written form differs from
// what was parsed, preparation throwing, or flattening writing a key that is no path.

#include "engine/content/AttributePath.h"
#include "engine/content/ItemChangeProcessor.h"
#include "engine/content/ItemPreparator.h"
#include "engine/core/Logger.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace korvanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LogCapture* quiet = new LogCapture(true);
    quiet->clear();
    if (size == 0) return 0;
    static constexpr const char* kTypes[] = {"Scene", "Project", "Composition", "Material"};
    const char* type = kTypes[data[0] % 4];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    Object attributes;
    try {
        Value parsed = Value::parseJson(text);
        if (parsed.isObject()) attributes = parsed.asObject();
    } catch (const ValueError&) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!line.empty()) attributes.set(line, Value(1));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    Array links;
    for (const auto& [key, value] : attributes) {
        if (auto path = AttributePath::parse(key)) {
            if (path->toString() != key) std::abort();
            (void)path->role();
        }
        if (value.isString()) links.push_back(Value::object({{"to", value}, {"usage", key}}));
    }
    Value record = Value::object({{"_id", "fuzz"},
                                  {"name", "Fuzz"},
                                  {"type", type},
                                  {"attributes", Value(std::move(attributes))},
                                  {"links", Value(std::move(links))}});
    ItemPreparator preparator;
    PreparedItemPtr item = preparator.prepare(record);
    FlatItem flat = ItemChangeProcessor::flatten(*item);
    for (const auto& [key, value] : flat.attributes) {
        if (!AttributePath::parse(key)) std::abort();
    }
    return 0;
}
