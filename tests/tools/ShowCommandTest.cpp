// tolvpack show, and the read-then-write round trip over every project the repository packs (the test
// projects here and the samples).

#include "engine/content/PackageReader.h"
#include "tests/content/ItemModelFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanix {
namespace {

namespace fs = std::filesystem;

// status is the tool's exit code, or -1 when popen failed or the process did not exit normally;
// output holds stdout and stderr merged.
struct ToolResult {
    int status;
    std::string output;
};

// Single-quotes text for /bin/sh and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and spaces or $ reach the tool literally.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the built tolvpack through the shell with every argument quoted, redirects stderr into the
// pipe with 2>&1 so error messages land in output, and reads 4096-byte chunks until fread returns
// 0.
ToolResult tolvpack(const std::vector<std::string>& args) {
    std::string command = quote(std::string(KORVANIX_BIN_DIR) + "/tolvpack");
    for (const auto& arg : args) command += " " + quote(arg);
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose gives the wait status; only a normal exit yields WEXITSTATUS, and death by a signal
    // becomes -1.
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class ShowCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrently running test binaries apart; within one process every
        // test of this fixture reuses the folder, which TearDown empties after each.
        dir = fs::temp_directory_path() / ("show-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Packs a source folder into dir/<folder name>.pkg; a failed build is recorded as a test
    // failure but the path is returned all the same.
    fs::path build(const fs::path& source) {
        fs::path out = dir / (source.filename().string() + ".pkg");
        ToolResult run = tolvpack({"build", source.string(), "-o", out.string()});
        EXPECT_EQ(run.status, 0) << run.output;
        return out;
    }
    // Reads the whole package into memory and parses it, passing "root" as readPackage's package
    // name.
    static ParsedPackage read(const fs::path& package) {
        std::ifstream in(package, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        return readPackage(bytes, "root");
    }
    fs::path dir;
};

TEST_F(ShowCommandTest, EveryItemOfTheSampleAndTestProjectsRoundTrips) {
    // The test projects are packed here; the samples are packed by the build (samples/*.pkg in the build tree).
    std::vector<fs::path> packages;
    // Only subfolders that hold a project.json are built; anything else in projects is skipped.
    for (const auto& entry : fs::directory_iterator(fs::path(KORVANIX_SOURCE_DIR) / "tests/tools/projects")) {
        if (fs::exists(entry.path() / "project.json")) packages.push_back(build(entry.path()));
    }
    // The samples folder sits next to the bin folder in the build tree; when it is absent only the
    // test projects are checked.
    fs::path samples = fs::path(KORVANIX_BIN_DIR).parent_path() / "samples";
    if (fs::exists(samples)) {
        for (const auto& entry : fs::directory_iterator(samples)) {
            if (entry.path().extension() == ".pkg") packages.push_back(entry.path());
        }
    }
    // Stops the test if neither source produced a package, so nothing passes vacuously.
    ASSERT_FALSE(packages.empty());
    size_t items = 0;
    for (const auto& package : packages) {
        SCOPED_TRACE(package.string());
        ParsedPackage parsed = read(package);
        std::vector<Value> records;
        for (const auto& [id, record] : parsed.metadata) records.push_back(record);
        // The set is built from every record of the package at once; set.get(id) then supplies the
        // object compared against each original record, and roundTripProblems returns one message
        // per difference.
        testing::RecordSet set(records);
        for (const auto& [id, record] : set.records()) {
            for (const auto& problem : testing::roundTripProblems(*set.get(id), record)) ADD_FAILURE() << problem;
            ++items;
        }
    }
    // Counts items across all packages so a run that finds almost nothing does not pass.
    EXPECT_GE(items, 6u);
}

TEST_F(ShowCommandTest, ShowsTheItemAsThePlayerPreparesIt) {
    fs::path package = build(fs::path(KORVANIX_SOURCE_DIR) / "tests/tools/projects/mini");
    std::string sceneId;
    for (const auto& [id, record] : read(package).metadata) {
        // If several Scene items existed, the last one in metadata order would win; mini has one.
        if (record.get("type") == Value("Scene")) sceneId = id;
    }
    ASSERT_FALSE(sceneId.empty());
    // The plain id works as well as the qualified one.
    ToolResult run = tolvpack({"show", "--json", package.string(), sceneId.substr(sceneId.find('/') + 1)});
    ASSERT_EQ(run.status, 0) << run.output;
    // --json must print the item as exactly one newline-terminated line.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
    Value shown = Value::parseJson(run.output);

    EXPECT_EQ(shown.get("id"), Value(sceneId));
    EXPECT_EQ(shown.get("type"), Value("Scene"));
    const Value& fields = shown.get("fields");
    EXPECT_EQ(fields.get("CameraMode"), Value("Main camera"));
    EXPECT_EQ(fields.get("ShadowType"), Value("PCF Shadow Map")); // not stored: the schema's default
    EXPECT_EQ(fields.get("Environment").get("type"), Value("Image"));
    // A field shown as null differs from one left out entirely, which the next check covers.
    EXPECT_TRUE(fields.get("Composition").isNull());
    EXPECT_FALSE(fields.has("Separator"));

    const Value& blocks = fields.get("Scenegraph");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.at(0).get("id"), Value("c0ffee000001"));
    EXPECT_EQ(blocks.at(0).get("type"), Value("Camera"));
    EXPECT_EQ(blocks.at(0).get("fields").get("FieldOfView"), Value(60));
    EXPECT_EQ(blocks.at(0).get("fields").get("Transform").get("position").get("y"), Value(2));
    const Value& ship = blocks.at(1);
    EXPECT_EQ(ship.get("fields").get("Layers"), Value::array({0, 4}));
    EXPECT_EQ(ship.get("fields").get("Mesh").get("type"), Value("Mesh"));
    EXPECT_EQ(ship.get("fields").get("Mass"), Value(1));
    ASSERT_EQ(ship.get("scripts").size(), 1u);
    const Value& script = ship.get("scripts").at(0);
    EXPECT_EQ(script.get("script").get("type"), Value("Script"));
    EXPECT_EQ(script.get("properties").get("speed"), Value(2.5));
    // A block reference property holds the camera block's id, the same "c0ffee000001" checked
    // above.
    EXPECT_EQ(script.get("properties").get("target"), Value("c0ffee000001"));
    EXPECT_EQ(script.get("properties").get("music").get("type"), Value("Audio"));
    ASSERT_EQ(ship.get("children").size(), 1u);
    EXPECT_EQ(ship.get("children").at(0).get("fields").get("Name"), Value("Pivot"));

    // Without --json the output is still parsed as JSON here.
    ToolResult root = tolvpack({"show", package.string(), "root"});
    ASSERT_EQ(root.status, 0) << root.output;
    Value project = Value::parseJson(root.output);
    EXPECT_EQ(project.get("type"), Value("Project"));
    const Value& scenes = project.get("fields").get("Scenes");
    ASSERT_EQ(scenes.size(), 1u);
    // Each entry of the project's Scenes list links to the scene by its qualified id.
    EXPECT_EQ(scenes.at(0).get("Scene").get("link"), Value(sceneId));
    EXPECT_EQ(scenes.at(0).get("Active"), Value(true));

    // An id that is in no item gives exit status 2 and names the id; omitting the id altogether,
    // below, also gives 2.
    ToolResult unknown = tolvpack({"show", "--json", package.string(), "feedfeedfeed"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("no item with the id feedfeedfeed"), std::string::npos) << unknown.output;
    EXPECT_EQ(tolvpack({"show", package.string()}).status, 2);
}

} // namespace
} // namespace korvanix
