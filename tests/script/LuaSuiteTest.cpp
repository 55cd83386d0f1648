// The Lua-side tests: every tests/script/lua/*.lua runs inside the engine's own VM and fails by raising.
#include "ScriptFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvanix::script::testing {
namespace {

// Reads the whole file in binary mode through the stream buffer, so the Lua text reaches the VM
// byte for byte.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class LuaSuiteTest : public ScriptFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(LuaSuiteTest, Runs) {
    const std::filesystem::path file = std::filesystem::path(KORVANIX_SOURCE_DIR) / "tests/script/lua" / GetParam();
    // check raises at level 2, so a failure is reported at the line of the test file that called
    // check and not inside check.
    const std::string prelude =
        "function check(condition, message) if not condition then error('check failed: ' .. tostring(message), 2) "
        "end end\n";
    // The prelude is one line ending in a newline, so a reported line number is one more than the
    // line in the file, and the "@" chunk name shows the file name.
    Value result = runUntilSettled(loop, engine.runText(prelude + readFile(file), "@" + GetParam()));
    for (const auto& entry : log.entries()) {
        // Any error-level log entry fails the test, even when the script still returns true.
        if (entry.level == LogLevel::Error) ADD_FAILURE() << entry.message;
    }
    EXPECT_EQ(result, Value(true)) << "the file runs to its end";
}

std::vector<std::string> luaFiles() {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(KORVANIX_SOURCE_DIR) / "tests/script/lua")) {
        if (entry.path().extension() == ".lua") files.push_back(entry.path().filename().string());
    }
    // directory_iterator has no fixed order; sorting keeps the test order stable.
    std::sort(files.begin(), files.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(Files, LuaSuiteTest, ::testing::ValuesIn(luaFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Drops the four characters of ".lua" and turns every
                             // non-alphanumeric character into '_', since test names allow only
                             // letters, digits and underscores: "save-load.lua" becomes
                             // "save_load".
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

} // namespace
} // namespace korvanix::script::testing
