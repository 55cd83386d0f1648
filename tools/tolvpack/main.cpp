// tolvpack: builds packages from a source folder, and lists, extracts and verifies packages.

#include "engine/content/PackageError.h"
#include "engine/core/BuildInfo.h"
#include "tools/tolvpack/NewProject.h"
#include "tools/tolvpack/PackageCommands.h"
#include "tools/tolvpack/ShowCommand.h"
#include "tools/tolvpack/SourceError.h"
#include "tools/tolvpack/SourceProject.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korvanix;

namespace {

// Usage text, printed by help and after every UsageError; the exit statuses it lists are the ones
// main and the command functions return.
constexpr const char* kUsage = R"(Usage: tolvpack COMMAND [ARGUMENTS]

Commands:
  new NAME [DIR]         write a minimal project to start from into DIR (default: ./NAME)
  build SOURCE_DIR -o OUT.pkg [--level N]
                         pack a source folder (see docs/tolvpack.md) into a package;
                         N is the compression level, 1 (fast) to 12 (small), default 6
  list [--json] PACKAGE  list the items: a table, or one JSON object per line per item
  extract PACKAGE DIR    write every item file and attachment under DIR
  verify PACKAGE         compare every stored SHA-256 with the bytes
  show [--json] PACKAGE ITEM_ID
                         one item as the player prepares it: fields with defaults, blocks, scripts

Options:
  -h, --help             show this help
  --version              show the version

Exit status: 0 on success, 1 when verify finds mismatches, 2 on any other failure.
)";

// Marks command-line mistakes so main can tell them from build or package failures and print the
// usage text only for them.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options may come before or after SOURCE_DIR, e.g. "build -o out.pkg src" and "build src -o
// out.pkg" both work; the returned 0 is the only success status.
int build(const std::vector<std::string>& args) {
    std::string source, output;
    int level = 6;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" || args[i] == "--output") {
            // Advances past the flag to its value; reaching the end means the flag was the last
            // argument.
            if (++i == args.size()) throw UsageError("-o needs the output file");
            output = args[i];
        } else if (args[i] == "--level") {
            if (++i == args.size()) throw UsageError("--level needs a number");
            auto [end, error] = std::from_chars(args[i].data(), args[i].data() + args[i].size(), level);
            // The whole argument must parse, so "7x" is rejected because end stops at 'x', and
            // "13" parses but fails the range check.
            if (error != std::errc() || end != args[i].data() + args[i].size() || level < 1 || level > 12)
                throw UsageError("--level must be a number from 1 to 12");
        } else if (args[i].starts_with("-")) {
            throw UsageError(fmt::format("unknown option {}", args[i]));
        } else if (source.empty()) {
            source = args[i];
        } else {
            throw UsageError(fmt::format("unexpected argument {}", args[i]));
        }
    }
    if (source.empty() || output.empty()) throw UsageError("build needs SOURCE_DIR and -o OUT.pkg");

    tolvpack::SourceSummary summary;
    // Reading the source throws before anything is created on disk, so a bad source leaves no
    // output file or folder.
    PackageWriter writer = tolvpack::readSourceProject(source, &summary);
    PackageWriter::Options options;
    options.level = level;
    // The whole package is built in memory before anything is written.
    std::vector<uint8_t> package = writer.write(options);

    // Write beside the target and rename, so a failed build never leaves half a package behind.
    fs::path target(output);
    // Creates missing output folders, e.g. "dist/game.pkg" creates dist; a bare file name has no
    // parent and needs nothing.
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    // Appending to the full path gives "game.pkg.tmp" in the same folder as the target, so the
    // rename stays within one folder.
    fs::path temporary = target;
    temporary += ".tmp";
    {
        // The scope closes and flushes the stream before the rename below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
        if (!out) throw std::runtime_error(fmt::format("cannot write {}", temporary.string()));
    }
    fs::rename(temporary, target);
    std::cout << fmt::format("tolvpack: wrote {} ({} items, {} files, {} folders, {} bytes)\n", output, summary.items,
                             summary.files, summary.folders, package.size());
    return 0;
}

// Dispatches on the first argument; each command checks its own argument count and throws
// UsageError when it is wrong.
int run(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("no command given");
    const std::string& command = args[0];
    // Everything after the command, so each handler sees only its own arguments.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "-h" || command == "--help" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "tolvpack " << KORVANIX_PLAYER_VERSION << " (engine " << KORVANIX_ENGINE_VERSION << ")\n";
        return 0;
    }
    if (command == "new") {
        if (rest.empty() || rest.size() > 2) throw UsageError("new needs NAME and, optionally, DIR");
        // With one argument the name doubles as the folder, so "new demo" writes into ./demo.
        const fs::path folder = rest.size() == 2 ? fs::path(rest[1]) : fs::path(rest[0]);
        tolvpack::writeNewProject(rest[0], folder);
        std::cout << fmt::format("tolvpack: wrote the project {} into {}\n", rest[0], folder.string());
        return 0;
    }
    if (command == "build") return build(rest);
    if (command == "list") {
        // "--json" is recognised only right after the command; "list pkg --json" leaves two
        // arguments and is rejected.
        bool json = !rest.empty() && rest[0] == "--json";
        if (json) rest.erase(rest.begin());
        if (rest.size() != 1) throw UsageError("list needs one PACKAGE");
        return tolvpack::listPackage(rest[0], json, std::cout);
    }
    if (command == "extract") {
        if (rest.size() != 2) throw UsageError("extract needs PACKAGE and DIR");
        return tolvpack::extractPackage(rest[0], rest[1], std::cout);
    }
    if (command == "verify") {
        if (rest.size() != 1) throw UsageError("verify needs one PACKAGE");
        return tolvpack::verifyPackage(rest[0], std::cout);
    }
    if (command == "show") {
        bool json = !rest.empty() && rest[0] == "--json";
        if (json) rest.erase(rest.begin());
        if (rest.size() != 2) throw UsageError("show needs PACKAGE and ITEM_ID");
        return tolvpack::showPackageItem(rest[0], rest[1], json, std::cout);
    }
    throw UsageError(fmt::format("unknown command {}", command));
}

} // namespace

// UsageError must be caught before std::exception because it derives from std::runtime_error; in
// the other order the usage text would never print.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return run(args);
    } catch (const UsageError& error) {
        std::cerr << "tolvpack: " << error.what() << "\n\n" << kUsage;
    } catch (const std::exception& error) {
        // Package errors already name the package; source errors name the file.
        std::cerr << "tolvpack: " << error.what() << '\n';
    }
    // Reached only after a caught exception; the status 1 for verify mismatches comes from
    // verifyPackage's own return value.
    return 2;
}
