/*
 * Turns the player's arguments into PlayerOptions or a single error message. The first error stops
 * parsing. Arguments are scanned left to right: bare words become the package path, and "--" ends
 * option parsing. Long options take their value either inline after "=" or from the next argument.
 * Help and version stop at once, and the cross-option rule on audio capture is checked only after
 * every argument is seen, so its order does not matter. When an option is repeated, the last value
 * wins.
 */
#include "host/CommandLine.h"

#include "engine/core/BuildInfo.h"

#include <fmt/format.h>

#include <charconv>

namespace korvanix {

namespace {

// The whole text must be consumed, so "12abc", " 12" and "+12" all fail. Out-of-range values fail
// because from_chars reports result_out_of_range. For an unsigned T, a leading '-' is rejected.
template <typename T>
bool parseWhole(std::string_view text, T& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool parseSize(std::string_view text, SurfaceSize& out) {
    // The text is split at the first 'x' or 'X': "640x480" gives 640 and 480. "640x480x2" fails
    // because "480x2" is not a whole number. On failure, out is left untouched.
    size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    int width = 0, height = 0;
    if (!parseWhole(text.substr(0, x), width) || !parseWhole(text.substr(x + 1), height)) return false;
    if (width < 1 || height < 1 || width > CommandLine::kMaxSurfaceSide || height > CommandLine::kMaxSurfaceSide)
        return false;
    out = {width, height};
    return true;
}

CommandLineResult failure(std::string message) {
    CommandLineResult result;
    result.error = std::move(message);
    return result;
}

} // namespace

CommandLineResult CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    // argv[0], the program name, is skipped. The views are only used during parsing; every stored
    // value is copied into a std::string.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return parse(arguments);
}

CommandLineResult CommandLine::parse(const std::vector<std::string_view>& arguments) {
    CommandLineResult result;
    PlayerOptions& options = result.options;
    bool optionsEnded = false;

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view arg = arguments[i];
        // A lone "-" counts as a bare word. After "--", even "-x" becomes the package path.
        bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            // '--watch' and a package exclude each other in either order. This branch catches the
            // package given after '--watch'; the '--watch' branch catches it given before.
            if (options.watchDir)
                return failure(fmt::format("unexpected argument '{}': '--watch' plays its source folder, not a package", arg));
            if (options.packagePath)
                return failure(fmt::format("unexpected argument '{}': only one package may be given", arg));
            options.packagePath = std::string(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Only arguments starting with "--" are split at '='. "-h=x" keeps its whole text as its
        // name and is reported as an unknown option.
        if (size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }

        if (name == "--help" || name == "-h" || name == "--version" || name == "-V" || name == "--headless" ||
            name == "--stats") {
            if (inlineValue) return failure(fmt::format("option '{}' takes no value", name));
            if (name == "--headless" || name == "--stats") {
                (name == "--headless" ? options.headless : options.stats) = true;
                continue;
            }
            (name == "--help" || name == "-h" ? options.help : options.version) = true;
            // The remaining arguments are not examined, so "--help --bogus" succeeds. An error in
            // an earlier argument still wins.
            return result;
        }

        // The message quotes the full argument, including any "=value".
        if (name != "--frames" && name != "--screenshot" && name != "--size" && name != "--log-level" &&
            name != "--audio-capture" && name != "--watch")
            return failure(fmt::format("unknown option '{}'", arg));
        std::string_view value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value even when it looks like an option:
            // "--screenshot --stats" saves to a file named "--stats".
            value = arguments[++i];
        } else {
            return failure(fmt::format("option '{}' needs a value", name));
        }

        if (name == "--frames") {
            uint64_t frames = 0;
            // An empty value, as in "--frames=", fails parseWhole. Zero is rejected explicitly.
            if (!parseWhole(value, frames) || frames == 0)
                return failure(fmt::format("invalid value '{}' for '--frames': expected a whole number of at least 1", value));
            options.frames = frames;
        } else if (name == "--screenshot") {
            if (value.empty()) return failure("option '--screenshot' needs a file name");
            options.screenshotPath = std::string(value);
        } else if (name == "--watch") {
            if (value.empty()) return failure("option '--watch' needs a source folder");
            if (options.packagePath)
                return failure(fmt::format("unexpected argument '{}': '--watch' plays its source folder, not a package",
                                           *options.packagePath));
            options.watchDir = std::string(value);
        } else if (name == "--audio-capture") {
            if (value.empty()) return failure("option '--audio-capture' needs a file name");
            options.audioCapturePath = std::string(value);
        } else if (name == "--size") {
            SurfaceSize size;
            if (!parseSize(value, size))
                return failure(fmt::format("invalid value '{}' for '--size': expected WxH with each side 1 to {}",
                                           value, kMaxSurfaceSide));
            options.size = size;
        } else {
            LogLevel level;
            if (!parseLogLevel(value, level))
                return failure(fmt::format("invalid value '{}' for '--log-level': expected debug, log, warn, error or off",
                                           value));
            options.logLevel = level;
        }
    }
    // Only off-screen runs render their sound by game time; a window's sound goes to the device.
    if (options.audioCapturePath && !options.headless) return failure("option '--audio-capture' needs '--headless'");
    return result;
}

// The program name fills both usage lines, hence it is passed twice.
std::string CommandLine::usage(std::string_view program) {
    return fmt::format(
        "Usage: {} [OPTIONS] [PACKAGE]\n"
        "       {} [OPTIONS] --watch SOURCE_DIR\n"
        "Plays PACKAGE, or the built-in game when none is given.\n"
        "With --watch, builds the package from a tolvpack source folder, plays it, and follows the folder:\n"
        "a saved script is reloaded into the running game, any other change restarts the game.\n"
        "\n"
        "Options:\n"
        "  --watch SOURCE_DIR  play a source folder and reload it on every save\n"
        "  --headless          draw off-screen, without a window\n"
        "  --frames N          stop after N frames\n"
        "  --screenshot FILE   write a PNG of the drawing surface after the last frame\n"
        "  --audio-capture FILE  with --headless: write the game's sound as a WAV file at the end\n"
        "  --size WxH          drawing surface size (default 1280x720)\n"
        "  --log-level LEVEL   debug, log, warn, error or off (default log)\n"
        "  --stats             show the frame statistics overlay (F3 shows or hides it)\n"
        "  -h, --help          show this text and exit\n"
        "  -V, --version       show the version and exit\n",
        program, program);
}

std::string CommandLine::versionText() {
    return fmt::format("korvanix-player {} (engine {})\n", KORVANIX_PLAYER_VERSION, KORVANIX_ENGINE_VERSION);
}

} // namespace korvanix
