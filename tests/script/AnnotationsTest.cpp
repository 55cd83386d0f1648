// The editor definitions beside the player (bin/lua-api): for every module of the library that loads, a file that is
// a valid Lua chunk declaring every public function the module really has, so the definitions cannot drift from
// the modules (accessors a module makes in a loop included).

#include "ScriptFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvanix::script::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

using AnnotationsTest = ScriptFixture;

TEST_F(AnnotationsTest, EveryModuleDeclaresEachOfItsFunctions) {
    const fs::path sources = fs::path(KORVANIX_SOURCE_DIR) / "engine/script/lua";
    const fs::path api = fs::path(KORVANIX_BIN_DIR) / "lua-api";
    size_t modules = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sources / "engine")) {
        const fs::path file = entry.path();
        if (file.extension() != ".lua" || file.filename().string().starts_with("_")) continue;
        if (readFile(file).starts_with("error(")) continue; // a kind this build lacks
        const std::string module = fs::relative(file, sources).replace_extension().generic_string();
        SCOPED_TRACE(module);
        const std::string definitions = readFile(api / (module + ".lua"));
        ASSERT_TRUE(definitions.starts_with("---@meta")) << api / (module + ".lua");
        ASSERT_EQ(definitions.find("]=====]"), std::string::npos);
        // The definitions run as a chunk beside the real module; every public function of the module must be there.
        Value missing = run("local ok, definitions = pcall(assert(load([=====[" + definitions +
                            "]=====], '=definitions')))\n"
                            "if not ok then return { 'the definitions fail to run: ' .. tostring(definitions) } end\n"
                            "local module = require('" + module + "')\n"
                            "local missing = {}\n"
                            "if type(module) ~= 'table' or type(definitions) ~= 'table' then return missing end\n"
                            "for name, value in pairs(module) do\n"
                            "  if type(value) == 'function' and type(name) == 'string' and not name:match('^_')\n"
                            "     and name ~= 'new' and name ~= 'getClass' and rawget(definitions, name) == nil then\n"
                            "    missing[#missing + 1] = name\n"
                            "  end\n"
                            "end\n"
                            "table.sort(missing)\n"
                            "return missing");
        EXPECT_EQ(missing, Value::array());
        ++modules;
    }
    EXPECT_GT(modules, 40u);
}

} // namespace
} // namespace korvanix::script::testing
