/*
 * Tests the player's command-line parser. CommandLine::parse takes argc and argv or a list of
 * argument views and returns the options plus an error string; ok() is false on failure. Options
 * take a value either as a separate argument or after '=', a later value overrides an earlier one,
 * --help and --version end parsing, and '--' ends option handling. Each error is a single line
 * that names the bad argument or value.
 */
#include "host/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvanix {
namespace {

TEST(CommandLineTest, NoArgumentsPlayTheBuiltInPackageInAWindow) {
    // argv[0] is the program name and is skipped, so an argc of 1 means no arguments and every
    // checked field stays unset or false.
    const char* argv[] = {"korvanix-player"};
    auto result = CommandLine::parse(1, argv);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_FALSE(result.options.packagePath);
    EXPECT_FALSE(result.options.headless);
    EXPECT_FALSE(result.options.frames);
    EXPECT_FALSE(result.options.screenshotPath);
    EXPECT_FALSE(result.options.size);
    EXPECT_FALSE(result.options.logLevel);
    EXPECT_FALSE(result.options.help);
    EXPECT_FALSE(result.options.version);
}

TEST(CommandLineTest, FullCommandLine) {
    const char* argv[] = {"korvanix-player", "--headless", "--frames", "180", "--screenshot", "out/shot.png",
                          "--size=640x360", "--log-level", "warn", "game.pkg"};
    // Separate and '=' value forms mix in one call, and the single positional argument becomes
    // packagePath.
    auto result = CommandLine::parse(10, argv);
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& o = result.options;
    EXPECT_EQ(o.packagePath, "game.pkg");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 180u);
    EXPECT_EQ(o.screenshotPath, "out/shot.png");
    EXPECT_EQ(o.size, (SurfaceSize{640, 360}));
    EXPECT_EQ(o.logLevel, LogLevel::Warn);
}

TEST(CommandLineTest, ValuesAndForms) {
    struct Case {
        std::vector<std::string_view> args;
        PlayerOptions expected;
    };
    // with applies one change to a default PlayerOptions, so each case states only what differs
    // from the defaults.
    auto with = [](auto change) {
        PlayerOptions o;
        change(o);
        return o;
    };
    // Edge values: frames takes the full uint64 range, size runs from 1x1 to 16384x16384 with x or
    // X, a value may start with '-', and a lone '-' or anything after '--' is a package path.
    const Case cases[] = {
        {{"--frames=1"}, with([](auto& o) { o.frames = 1; })},
        {{"--frames", "18446744073709551615"}, with([](auto& o) { o.frames = UINT64_MAX; })},
        {{"--size", "1x1"}, with([](auto& o) { o.size = SurfaceSize{1, 1}; })},
        {{"--size", "16384X16384"}, with([](auto& o) { o.size = SurfaceSize{16384, 16384}; })},
        {{"--log-level=off"}, with([](auto& o) { o.logLevel = LogLevel::Off; })},
        {{"--log-level", "debug"}, with([](auto& o) { o.logLevel = LogLevel::Debug; })},
        {{"--screenshot", "-x.png"}, with([](auto& o) { o.screenshotPath = "-x.png"; })},
        {{"--", "--headless"}, with([](auto& o) { o.packagePath = "--headless"; })},
        {{"-"}, with([](auto& o) { o.packagePath = "-"; })},
        {{"--frames", "5", "--frames", "7"}, with([](auto& o) { o.frames = 7; })},
        // --help and --version stop parsing: what follows them is not looked at.
        {{"--help", "--bogus"}, with([](auto& o) { o.help = true; })},
        {{"-h"}, with([](auto& o) { o.help = true; })},
        {{"--headless", "-V", "--frames"}, with([](auto& o) { o.headless = true; o.version = true; })},
        {{"--stats", "game.pkg"}, with([](auto& o) { o.stats = true; o.packagePath = "game.pkg"; })},
        {{"--watch", "demo", "--headless"}, with([](auto& o) { o.watchDir = "demo"; o.headless = true; })},
        {{"--watch=my games/demo"}, with([](auto& o) { o.watchDir = "my games/demo"; })},
    };
    for (const auto& c : cases) {
        // This overload takes only the arguments, with no program name in front.
        auto result = CommandLine::parse(c.args);
        std::string joined;
        for (auto arg : c.args) joined += std::string(arg) + " ";
        ASSERT_TRUE(result.ok()) << joined << ": " << result.error;
        const auto& o = result.options;
        EXPECT_EQ(o.packagePath, c.expected.packagePath) << joined;
        EXPECT_EQ(o.watchDir, c.expected.watchDir) << joined;
        EXPECT_EQ(o.headless, c.expected.headless) << joined;
        EXPECT_EQ(o.frames, c.expected.frames) << joined;
        EXPECT_EQ(o.screenshotPath, c.expected.screenshotPath) << joined;
        EXPECT_EQ(o.size, c.expected.size) << joined;
        EXPECT_EQ(o.logLevel, c.expected.logLevel) << joined;
        EXPECT_EQ(o.help, c.expected.help) << joined;
        EXPECT_EQ(o.version, c.expected.version) << joined;
    }
}

TEST(CommandLineTest, BadInputNamesTheCulprit) {
    struct Case {
        std::vector<std::string_view> args;
        std::string_view named; // text the message must contain
    };
    // Rejected: unknown options; missing or empty values; frames of zero, negative, with trailing
    // junk or one past UINT64_MAX; sizes with a zero, a missing or over-16384 side, or a leading
    // space; values on plain flags; a second package; and a package beside --watch. Bad values are
    // quoted.
    const Case cases[] = {
        {{"--fullscreen"}, "--fullscreen"},
        {{"-x"}, "-x"},
        {{"--frames"}, "--frames"},
        {{"--frames", "0"}, "'0'"},
        {{"--frames", "-3"}, "'-3'"},
        {{"--frames", "ten"}, "'ten'"},
        {{"--frames", "10x"}, "'10x'"},
        {{"--frames", "18446744073709551616"}, "18446744073709551616"},
        {{"--frames="}, "--frames"},
        {{"--size", "1280"}, "'1280'"},
        {{"--size", "0x720"}, "'0x720'"},
        {{"--size", "1280x"}, "'1280x'"},
        {{"--size", "16385x10"}, "'16385x10'"},
        {{"--size", "-1x-1"}, "'-1x-1'"},
        {{"--size", " 640x480"}, "' 640x480'"},
        {{"--log-level", "verbose"}, "'verbose'"},
        {{"--log-level"}, "--log-level"},
        {{"--screenshot"}, "--screenshot"},
        {{"--screenshot="}, "--screenshot"},
        {{"--headless=yes"}, "--headless"},
        {{"--help=1"}, "--help"},
        {{"a.pkg", "b.pkg"}, "'b.pkg'"},
        // --watch plays a source folder: a package beside it is a mistake, whichever comes first.
        {{"--watch"}, "--watch"},
        {{"--watch="}, "--watch"},
        {{"--watch", "demo", "game.pkg"}, "'game.pkg'"},
        {{"game.pkg", "--watch", "demo"}, "'game.pkg'"},
    };
    for (const auto& c : cases) {
        auto result = CommandLine::parse(c.args);
        std::string joined;
        for (auto arg : c.args) joined += std::string(arg) + " ";
        ASSERT_FALSE(result.ok()) << joined;
        EXPECT_NE(result.error.find(c.named), std::string::npos) << joined << "-> " << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line: " << result.error;
    }
}

TEST(CommandLineTest, UsageListsEveryOptionAndVersionNamesThePlayer) {
    // The name passed to usage is printed right after "Usage: ".
    std::string usage = CommandLine::usage("player");
    for (std::string_view option : {"--headless", "--frames", "--screenshot", "--size", "--log-level", "--help",
                                    "--version", "PACKAGE", "--watch SOURCE_DIR"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_TRUE(usage.starts_with("Usage: player "));
    EXPECT_TRUE(CommandLine::versionText().starts_with("korvanix-player 1.0.0"));
}

} // namespace
} // namespace korvanix
