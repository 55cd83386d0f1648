// The scripts of scripts/, run on a copy of the tree with stand-ins for CMake and the programs they start:
// run.sh (the first thing a new user runs) says that a build is starting and lets the build tool's progress
// through before it plays; fuzz.sh runs every fuzz target with several seeds and stops at a failing run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void writeExecutable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

// Runs a command through the shell; returns its exit status and standard output (standard error joined).
std::pair<int, std::string> runShell(const std::string& command) {
    std::string output;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, output};
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A scratch copy of scripts/ that removes itself.
struct ScratchTree {
    ScratchTree() {
        char pattern[] = "/tmp/korvanix-scripts-XXXXXX";
        if (::mkdtemp(pattern)) path = pattern;
        fs::create_directories(path / "scripts");
        for (const char* script : {"run.sh", "build.sh", "fuzz.sh"})
            fs::copy_file(fs::path(KORVANIX_SOURCE_DIR) / "scripts" / script, path / "scripts" / script);
    }
    ~ScratchTree() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RunScript, SaysTheBuildIsStartingAndShowsTheBuildToolsProgress) {
    ScratchTree scratch;
    const fs::path& tree = scratch.path;
    // CMake's stand-in prints what Ninja prints while it builds.
    writeExecutable(tree / "stubs" / "cmake", R"(#!/bin/sh
if [ "$1" = "--build" ]; then
  echo "[1/2] Building CXX object engine/core/CMakeFiles/korvanix_core.dir/Value.cpp.o"
  echo "[2/2] Linking CXX executable bin/korvanix-player"
else
  mkdir -p build && : > build/build.ninja
fi
)");
    writeExecutable(tree / "build" / "bin" / "korvanix-player", "#!/bin/sh\necho \"player $*\"\n");

    const std::string command = "cd '" + tree.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY PATH='" +
                                (tree / "stubs").string() + ":/usr/bin:/bin' KORVANIX_SCREENSHOT='" +
                                (tree / "shot.png").string() + "' bash scripts/run.sh --size 64x48";
    auto [status, output] = runShell(command);
    EXPECT_EQ(status, 0) << output;
    const size_t starting = output.find("Building the player");
    const size_t progress = output.find("[1/2] Building CXX object");
    const size_t played = output.find("player --headless --frames 180 --screenshot");
    EXPECT_NE(starting, std::string::npos) << output;
    EXPECT_NE(progress, std::string::npos) << "the build tool's progress is hidden:\n" << output;
    EXPECT_NE(output.find("[2/2] Linking"), std::string::npos) << output;
    ASSERT_NE(played, std::string::npos) << output;
    EXPECT_LT(starting, progress);
    EXPECT_LT(progress, played);
    EXPECT_NE(output.find("--size 64x48"), std::string::npos) << "extra arguments reach the player";
}

TEST(FuzzScript, RunsEveryTargetWithSeveralSeedsAndTheFixturesAndStopsAtAFailure) {
    ScratchTree scratch;
    const fs::path& tree = scratch.path;
    fs::create_directories(tree / "fuzz" / "corpus" / "AlphaFuzz");
    for (const char* target : {"AlphaFuzz", "BetaFuzz"}) {
        std::ofstream(tree / "fuzz" / (std::string(target) + ".cpp")) << "";
        // The target's stand-in reports its arguments; Beta fails under seed 3.
        writeExecutable(tree / "build-fuzz" / "bin" / target,
                        std::string("#!/bin/sh\necho \"") + target + " $*\"\n" +
                            "case \"$*\" in *-seed=3*) [ " + target + " = BetaFuzz ] && exit 7;; esac\nexit 0\n");
    }
    writeExecutable(tree / "stubs" / "cmake", "#!/bin/sh\n[ \"$1\" = --build ] || { mkdir -p build-fuzz; : > build-fuzz/build.ninja; }\n");
    const std::string command = "cd '" + tree.string() + "' && PATH='" + (tree / "stubs").string() +
                                ":/usr/bin:/bin' bash scripts/fuzz.sh all 40 -max_len=64";
    auto [status, output] = runShell(command);
    EXPECT_EQ(status, 7) << "the failing run's status ends the script:\n" << output;
    for (int seed = 1; seed <= 4; ++seed) {
        EXPECT_EQ(countOf(output, "AlphaFuzz -seed=" + std::to_string(seed) + " -max_total_time=10 "), 1u)
            << "seed " << seed << ":\n" << output;
    }
    EXPECT_EQ(countOf(output, "-max_len=64 build-fuzz/corpus/AlphaFuzz fuzz/corpus/AlphaFuzz"), 4u)
        << "each run also replays the kept inputs:\n" << output;
    EXPECT_EQ(countOf(output, "BetaFuzz -seed="), 3u) << "nothing runs after the failure:\n" << output;
    EXPECT_EQ(countOf(output, "fuzz/corpus/BetaFuzz"), 3u) << "only the build's corpus for a target without fixtures";
}

} // namespace
