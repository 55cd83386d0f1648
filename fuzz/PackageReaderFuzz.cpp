// Feeds arbitrary bytes to the package reader and registers what it accepts. The first byte chooses the form:
//   even: the bytes after it are a whole package file (compressed body and all);
//   odd:  they are "<header JSON>\n<uncompressed body>", compressed here, so mutations reach the JSON and
//         record handling behind the decompressor instead of dying in it.
// Any outcome but a result or a PackageError is a finding.

#include "engine/content/PackageError.h"
#include "engine/content/PackageReader.h"
#include "engine/content/PackageRegistry.h"
#include "engine/content/PackageWriter.h"
#include "engine/core/Logger.h"

#include <cstdint>
#include <span>
#include <string_view>

using namespace korvanix;

namespace {

void exercise(const PackageRegistry& registry) {
    for (const auto& [id, record] : registry.getItems()) {
        registry.getFile(id);
        registry.getAttachment(id, "lod", 1);
        registry.getAttachment(id, "preview", Value(), 0);
        const Value& name = record->get("name");
        const Value& folder = record->get("folder").get("_id");
        if (name.isString() && folder.isString()) registry.findItem(name.asString(), folder.asString());
    }
    for (const auto& [id, folder] : registry.getFolders()) {
        const Value& name = folder->get("name");
        const Value& parent = folder->get("parent");
        if (name.isString() && parent.isString()) registry.findFolder(name.asString(), parent.asString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Logger::instance().setLevel(LogLevel::Off);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    std::span<const uint8_t> input(data + 1, size - 1);
    std::vector<uint8_t> assembled;
    if (data[0] & 1) {
        std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
        size_t newline = text.find('\n');
        if (newline == std::string_view::npos) return 0;
        PackageWriter::Options options;
        options.level = 1;
        options.gzipMembers = 1 + (data[0] >> 1) % 3;
        assembled = PackageWriter::assemble(text.substr(0, newline),
                                            PackageWriter::compress(input.subspan(newline + 1), options));
        input = assembled;
    }
    try {
        PackageReadOptions options;
        options.maximumBodySize = 64 << 20;
        ParsedPackage parsed = readPackage(input, "root", {}, options);
        PackageRegistry registry;
        registry.addPackage("root", std::move(parsed));
        exercise(registry);
    } catch (const PackageError&) {
    }
    return 0;
}
