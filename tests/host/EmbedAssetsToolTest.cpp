/*
 * Runs the embed_assets tool as a child process and checks what it writes. The output is a C++
 * source with a named function returning the table data. Small compressed blocks become arrays,
 * and large ones go to separate .br files pulled in with .incbin. HTML inputs also get their
 * inline-script digests. Each test gets a fresh temporary directory holding a small page and 200
 * KiB of random bytes. Bad invocations must exit with status 1 and print one message prefixed
 * "embed_assets: ", without creating the output file.
 */
#include "engine/embedded/AssetTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvanix {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

RunResult runTool(const std::string& arguments) {
    // KORVANIX_BIN_DIR is a compile-time macro locating the tool; "2>&1" merges stderr into the
    // pipe so error messages are captured with stdout.
    std::string command = std::string(KORVANIX_BIN_DIR) + "/embed_assets " + arguments + " 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    // exitCode stays -1 when the tool did not exit normally, for example when a signal ended it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class EmbedAssetsToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name in the directory name keep parallel runs and separate tests
        // apart.
        mDir = fs::temp_directory_path() / ("korvanix-embed-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that died before TearDown.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        writeFile(mDir / "page.html", {'<', 's', 'c', 'r', 'i', 'p', 't', '>', 'x', '<', '/', 's', 'c', 'r', 'i',
                                       'p', 't', '>'});
        std::mt19937 random(99);
        // A fixed seed gives the same 204800 random bytes each run; random data barely compresses,
        // so big.bin stays large enough to become an .incbin block.
        for (int i = 0; i < 200 * 1024; ++i) mBig.push_back(static_cast<uint8_t>(random()));
        writeFile(mDir / "big.bin", mBig);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Wraps a path in single quotes so the shell keeps it as one word.
    std::string arg(const fs::path& path) const { return "'" + path.string() + "'"; }

    fs::path mDir;
    std::vector<uint8_t> mBig;
};

// Small blocks become arrays in the source; a large one is written beside it for .incbin, and that file
// holds the complete compressed stream.
TEST_F(EmbedAssetsToolTest, WritesArraysAndIncbinBlocks) {
    auto output = mDir / "Table.cpp";
    auto result = runTool("--output " + arg(output) + " --name testAssets /page.html=" + arg(mDir / "page.html") +
                          " /big.bin=" + arg(mDir / "big.bin"));
    ASSERT_EQ(result.exitCode, 0) << result.output;

    std::vector<uint8_t> sourceBytes = readFile(output);
    std::string source(sourceBytes.begin(), sourceBytes.end());
    EXPECT_NE(source.find("const AssetTableData& testAssets()"), std::string::npos);
    EXPECT_NE(source.find("kBlock0[]"), std::string::npos);
    // The block directory is the output name plus ".blocks"; page.html became kBlock0, so big.bin,
    // the second input, is block1.
    auto blockFile = fs::absolute(mDir / "Table.cpp.blocks" / "block1.br");
    // \042 is the octal escape for a double quote inside the generated assembler string.
    EXPECT_NE(source.find(".incbin \\042" + blockFile.string() + "\\042"), std::string::npos) << source;
    // The page's inline script digest: printf x | openssl dgst -sha256 -binary | base64
    EXPECT_NE(source.find("'sha256-LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE='"), std::string::npos);

    std::vector<uint8_t> compressed = readFile(blockFile);
    ASSERT_FALSE(compressed.empty());
    // A hand-made entry gives the path, its 8-character length, the compressed bytes and big.bin's
    // original size.
    AssetEntry entry{"/big.bin", 8, compressed.data(), compressed.size(), mBig.size()};
    auto bytes = AssetTable::decompress(entry);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes == mBig);
}

TEST_F(EmbedAssetsToolTest, BadInvocationsFailWithOneMessage) {
    auto page = mDir / "page.html";
    auto output = arg(mDir / "out.cpp");
    struct Case {
        std::string arguments;
        std::string message;
    };
    // Each case breaks one rule: no --output, a path given twice, an unreadable file, no '=', no
    // leading '/', an unknown option, quality above 11, a name starting with a digit and --output
    // with no value.
    const Case cases[] = {
        {"/page.html=" + arg(page), "--output FILE.cpp is required"},
        {"--output " + output + " /a=" + arg(page) + " /a=" + arg(page), "given twice"},
        {"--output " + output + " /a=" + arg(mDir / "missing.bin"), "cannot read"},
        {"--output " + output + " " + arg(page), "is not of the form PATH=FILE"},
        {"--output " + output + " page.html=" + arg(page), "must start with '/'"},
        {"--output " + output + " --fast /a=" + arg(page), "unknown option '--fast'"},
        {"--output " + output + " --large-quality 12 /a=" + arg(page), "0 to 11"},
        {"--output " + output + " --name 9lives /a=" + arg(page), "not a C++ identifier"},
        {"--output", "--output needs a value"},
    };
    for (const auto& c : cases) {
        auto result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << " -> " << result.output;
        EXPECT_TRUE(result.output.starts_with("embed_assets: ")) << result.output;
    }
    EXPECT_FALSE(fs::exists(mDir / "out.cpp"));
}

} // namespace
} // namespace korvanix
