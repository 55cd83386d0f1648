// embed_assets: compresses files into an embedded asset table and writes it as C++ source.
//
//   embed_assets --output FILE.cpp [--name FUNCTION] [--no-incbin] [--large-quality Q]
//                [--large-threshold BYTES] PATH=FILE...
//
// The blocks written for .incbin go to FILE.cpp's name plus ".blocks/". Exit code 0 on success,
// 1 with one message on stderr otherwise.

#include "tools/embed_assets/AssetSourceWriter.h"
#include "tools/embed_assets/AssetTableBuilder.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened throws runtime_error, which main
// turns into exit code 1 with that message.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read '" + path + "'");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// from_chars must consume the whole text, so "12kb" stops at 'k' and fails the end check. A
// leading '-' or a value above uint64_t's range sets an error code and also throws.
uint64_t parseNumber(std::string_view option, std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::runtime_error(fmt::format("{} needs a whole number, not '{}'", option, text));
    return value;
}

// Options and PATH=FILE arguments may come in any order and mix freely; a repeated option keeps
// its last value. Nothing is read or written until every argument has been parsed and checked.
int run(int argc, char** argv) {
    std::string output;
    korvanix::AssetSourceOptions sourceOptions;
    korvanix::AssetCompression compression;
    std::vector<std::pair<std::string, std::string>> assets;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Consumes the following argument by advancing the loop index, so the loop does not see it
        // again; an option given as the last argument throws instead.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw std::runtime_error(fmt::format("{} needs a value", arg));
            return argv[++i];
        };
        if (arg == "--output") output = value();
        else if (arg == "--name") sourceOptions.functionName = value();
        else if (arg == "--no-incbin") sourceOptions.incbinThreshold = 0;
        else if (arg == "--large-quality") compression.largeQuality = static_cast<int>(parseNumber(arg, value()));
        else if (arg == "--large-threshold") compression.largeThreshold = parseNumber(arg, value());
        else if (arg.starts_with("--")) throw std::runtime_error(fmt::format("unknown option '{}'", arg));
        else {
            // Splits at the first '=', so "a=b=c" gives path "a" and file "b=c". "=x" (empty
            // path), "x=" (empty file) and arguments without '=' are rejected.
            size_t equals = arg.find('=');
            if (equals == std::string_view::npos || equals == 0 || equals + 1 == arg.size())
                throw std::runtime_error(fmt::format("'{}' is not of the form PATH=FILE", arg));
            assets.emplace_back(std::string(arg.substr(0, equals)), std::string(arg.substr(equals + 1)));
        }
    }
    // Checked only after the loop, so an unknown option or a bad PATH=FILE is reported before a
    // missing --output.
    if (output.empty()) throw std::runtime_error("--output FILE.cpp is required");
    if (compression.largeQuality < 0 || compression.largeQuality > 11)
        throw std::runtime_error("--large-quality must be 0 to 11");

    auto started = std::chrono::steady_clock::now();
    korvanix::AssetTableBuilder builder(compression);
    // Files are read and added in command-line order, after all arguments are validated.
    for (auto& [path, file] : assets) builder.add(path, readFile(file));
    auto table = builder.build();

    // For "out/assets.cpp" the blocks go to "out/assets.cpp.blocks".
    sourceOptions.blobDirectory = output + ".blocks";
    std::string source = korvanix::writeAssetTableSource(*table, sourceOptions);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source;
    // A stream that failed to open stays failed, so both open and write errors are caught by this
    // flush check.
    if (!out.flush()) throw std::runtime_error("cannot write '" + output + "'");

    // The measured time covers reading, compressing and writing the source, but not argument
    // parsing.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    for (const auto& block : table->blocks())
        fmt::print("embed_assets: {} {} -> {} bytes (quality {})\n", block.path, block.rawSize,
                   block.compressed.size(), block.quality);
    fmt::print("embed_assets: wrote {} in {} ms\n", output, ms.count());
    return 0;
}

} // namespace

// Only std::exception and its subclasses are caught; each becomes one stderr line and exit code 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "embed_assets: %s\n", error.what());
        return 1;
    }
}
