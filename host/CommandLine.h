#pragma once
// The player's command line:
//
//   korvanix-player [OPTIONS] [PACKAGE]
//   korvanix-player [OPTIONS] --watch SOURCE_DIR
//     PACKAGE              a package file to play instead of the built-in one
//     --watch SOURCE_DIR   build the package from a tolvpack source folder, play it, reload it on every save
//     --headless           no window: draw into an off-screen surface
//     --frames N           stop after N frames (N >= 1)
//     --screenshot FILE    write a PNG of the whole drawing surface after the last frame
//     --audio-capture FILE with --headless: write the sound the game made as a WAV file when the run ends
//     --size WxH           drawing surface size in layout pixels (1 to 16384 each)
//     --log-level LEVEL    debug, log, warn, error or off
//     --stats              show the frame statistics overlay from the start (F3 toggles it)
//     --help, -h           usage text;  --version, -V   version text
//
// Options take their value as the next argument or after "=" ("--frames=10"); "--" ends the options.
// --help and --version win over everything after them. Parsing has no side effects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Logger.h"

namespace korvanix {

struct SurfaceSize {
    int width = 0;
    int height = 0;
    bool operator==(const SurfaceSize&) const = default;
};

struct PlayerOptions {
    std::optional<std::string> packagePath;
    std::optional<std::string> watchDir;
    bool headless = false;
    bool stats = false;
    std::optional<uint64_t> frames;
    std::optional<std::string> screenshotPath;
    std::optional<std::string> audioCapturePath;
    std::optional<SurfaceSize> size;
    std::optional<LogLevel> logLevel;
    bool help = false;
    bool version = false;
};

struct CommandLineResult {
    PlayerOptions options;
    std::string error; // one line naming the bad argument; empty when parsing succeeded

    bool ok() const { return error.empty(); }
};

class CommandLine {
public:
    static constexpr int kMaxSurfaceSide = 16384;

    // argv[0] is the program name and is skipped.
    static CommandLineResult parse(int argc, const char* const* argv);
    static CommandLineResult parse(const std::vector<std::string_view>& arguments);

    static std::string usage(std::string_view program = "korvanix-player");
    static std::string versionText();
};

} // namespace korvanix
