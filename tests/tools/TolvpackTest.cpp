// Runs the built tolvpack executable on source folders and packages, and checks what it wrote.

#include "engine/content/PackageReader.h"
#include "engine/content/PackageRegistry.h"
#include "engine/content/PackageWriter.h"
#include "engine/core/Sha256.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanix {
namespace {

namespace fs = std::filesystem;

// The small test project that most tests build; its files also serve as the expected bytes after
// building and extracting.
const fs::path kMini = fs::path(KORVANIX_SOURCE_DIR) / "tests/tools/projects/mini";

// status carries the exit code, or -1 on a popen failure or abnormal termination; output is stdout
// and stderr together.
struct ToolRun {
    int status;
    std::string output;
};

// Produces a single-quoted shell word: each ' inside becomes '\'' so the quoting closes, an
// escaped quote follows and quoting reopens, e.g. Box "Hover" passes unchanged inside the quotes.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Builds one shell command from the tolvpack path and the quoted arguments, sends stderr to the
// same pipe, and collects everything until end of file before waiting for the exit code.
ToolRun tolvpack(const std::vector<std::string>& args) {
    std::string command = quote(std::string(KORVANIX_BIN_DIR) + "/tolvpack");
    for (const std::string& arg : args) command += " " + quote(arg);
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Returns the whole file as bytes; a file that cannot be opened reads as an empty vector.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Creates missing parent folders first, so nested source paths such as a/Ship.lua can be written
// directly.
void writeFile(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Unlike the text overload this one creates no folders; callers write into mDir, which SetUp
// creates.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class TolvpackTest : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so each test gets its own folder;
    // remove_all first clears whatever an earlier run with the same pid left behind.
    void SetUp() override {
        mDir = fs::temp_directory_path() /
               fmt::format("tolvpack-test-{}-{}", getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Builds the mini project into mDir/mini.pkg; a failed build is recorded but the path is still
    // returned.
    fs::path buildMini() {
        fs::path out = mDir / "mini.pkg";
        ToolRun run = tolvpack({"build", kMini.string(), "-o", out.string()});
        EXPECT_EQ(run.status, 0) << run.output;
        return out;
    }

    fs::path mDir;
};

TEST_F(TolvpackTest, BuildsASourceFolderThatReadsBackAsWritten) {
    fs::path package = buildMini();
    std::vector<uint8_t> bytes = readFile(package);
    PackageRegistry registry;
    // The package is registered under "root", and registry.getItem("root") below finds its project
    // item by that name.
    registry.addPackage("root", readPackage(bytes, "root"));

    RecordPtr project = registry.getItem("root");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->get("type").asString(), "Project");
    EXPECT_EQ(project->get("name").asString(), "Mini");
    // Nested project attributes are stored flattened under path keys such as Scenes[0]->Load.
    EXPECT_EQ(project->get("attributes").get("Scenes[0]->Load"), Value(true));
    EXPECT_EQ(project->get("attributes").get("LayerNames").size(), 5u);

    // Items are found by name in their folders, the way scripts import each other.
    RecordPtr rootFolder = registry.getFolder(project->get("folder").get("_id").asString());
    ASSERT_TRUE(rootFolder);
    EXPECT_EQ(rootFolder->get("name").asString(), "Mini");
    // Finds a folder by name directly under the root folder and then an item by name inside it; a
    // missing folder gives nullptr rather than searching elsewhere.
    auto item = [&](const char* folder, const char* name) {
        RecordPtr f = registry.findFolder(folder, rootFolder->get("_id").asString());
        return f ? registry.findItem(name, f->get("_id").asString()) : nullptr;
    };
    RecordPtr scene = item("scenes", "Main"), script = item("scripts", "Spin"), sky = item("images", "Sky"),
              ship = item("models", "ship"), theme = item("audio", "theme");
    ASSERT_TRUE(scene && script && sky && ship && theme);
    EXPECT_FALSE(item("images", "sky")); // the PNG belongs to the "Sky" description, not an item of its own
    EXPECT_FALSE(registry.findItem("README", rootFolder->get("_id").asString())); // ignored

    // The project's first link points at the scene and carries the attribute path it came from.
    const Value& link = project->get("links").at(0);
    EXPECT_EQ(link.get("to").asString(), scene->get("_id").asString());
    EXPECT_EQ(link.get("usage").asString(), "Scenes[0]->Scene");
    EXPECT_EQ(link.get("stopRecursion"), Value(true));

    // The scene tree is flattened to attribute paths, in the engine's own order.
    const Object& attributes = scene->get("attributes").asObject();
    std::vector<std::string> keys;
    for (const auto& [key, value] : attributes) keys.push_back(key);
    // Block fields use # for the block's own data (usage, type, id, posx, posy) and -> for its
    // fields; a child is addressed as Scenegraph[1][0] and a script entry as
    // Scenegraph[1]#scripts[0].
    const std::vector<std::string> expected = {
        "Scenegraph[0]#usage", "Scenegraph[0]#type", "Scenegraph[0]#id", "Scenegraph[0]#posx", "Scenegraph[0]#posy",
        "Scenegraph[0]->Name", "Scenegraph[0]->Transform",
        "Scenegraph[1]#usage", "Scenegraph[1]#type", "Scenegraph[1]#id", "Scenegraph[1]#posx", "Scenegraph[1]#posy",
        "Scenegraph[1]->Name", "Scenegraph[1]->Layers",
        "Scenegraph[1]#scripts[0]#usage", "Scenegraph[1]#scripts[0]#id", "Scenegraph[1]#scripts[0]->speed",
        "Scenegraph[1]#scripts[0]->target",
        "Scenegraph[1][0]#usage", "Scenegraph[1][0]#type", "Scenegraph[1][0]#id", "Scenegraph[1][0]#posx",
        "Scenegraph[1][0]#posy", "Scenegraph[1][0]->Name",
        "CameraMode"};
    EXPECT_EQ(keys, expected);
    // The camera keeps the id given in the source; the ship's id is generated and only its length
    // of 12 characters is checked.
    EXPECT_EQ(*attributes.find("Scenegraph[0]#id"), Value("c0ffee000001"));
    EXPECT_EQ(*attributes.find("Scenegraph[1][0]#type"), Value("Group"));
    EXPECT_EQ(attributes.find("Scenegraph[1]#id")->asString().size(), 12u);
    std::vector<std::pair<std::string, std::string>> links;
    // References become links rather than attributes; their order is checked too.
    for (const Value& l : scene->get("links").asArray()) links.emplace_back(l.get("usage").asString(), l.get("to").asString());
    EXPECT_EQ(links, (std::vector<std::pair<std::string, std::string>>{
                         {"Scenegraph[1]->Mesh", ship->get("_id").asString()},
                         {"Scenegraph[1]#scripts[0]#item", script->get("_id").asString()},
                         {"Scenegraph[1]#scripts[0]->music", theme->get("_id").asString()},
                         {"Environment", sky->get("_id").asString()}}));

    // Files carry the source bytes, their hashes and MIME types; attachments too.
    struct File {
        RecordPtr record;
        const char* source;
        const char* mimeType;
    };
    // Each file item is checked for its exact source bytes, their SHA-256 hex, the MIME type
    // chosen from the extension, and a filename equal to the source file's name.
    for (const File& f : {File{script, "scripts/Spin.lua", "text/x-lua"}, File{sky, "images/sky.png", "image/png"},
                          File{ship, "models/ship.glb", "model/gltf-binary"}, File{theme, "audio/theme.mp3", "audio/mpeg"}}) {
        auto file = registry.getFile(f.record->get("_id").asString());
        ASSERT_TRUE(file) << f.source;
        std::vector<uint8_t> source = readFile(kMini / f.source);
        // The four-iterator std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(source.begin(), source.end(), file->blob.bytes().begin(), file->blob.bytes().end())) << f.source;
        EXPECT_EQ(file->hash, Sha256::hex(source)) << f.source;
        EXPECT_EQ(file->mimeType, f.mimeType) << f.source;
        EXPECT_EQ(f.record->get("filename").asString(), fs::path(f.source).filename().string());
    }
    // Image properties such as width are stored as strings, here "4".
    EXPECT_EQ(sky->get("properties").get("width"), Value("4"));
    // The source file images/sky_lod0.png becomes the "lod" attachment with index 0 of the Sky
    // item.
    auto lod = registry.getAttachment(sky->get("_id").asString(), "lod", 0);
    ASSERT_TRUE(lod);
    EXPECT_EQ(Sha256::hex(lod->blob.bytes()), Sha256::hex(readFile(kMini / "images/sky_lod0.png")));
    // The project's preview attachment is checked by hash against images/preview360.png.
    auto preview = registry.getAttachment(project->get("_id").asString(), "preview", 720);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->hash, Sha256::hex(readFile(kMini / "images/preview360.png")));

    // Rebuilding an unchanged folder gives the same bytes.
    fs::path again = mDir / "again.pkg";
    ASSERT_EQ(tolvpack({"build", kMini.string(), "-o", again.string()}).status, 0);
    // Building twice must produce identical bytes, so nothing in the package may depend on when or
    // where it was built.
    EXPECT_EQ(readFile(again), bytes);
}

TEST_F(TolvpackTest, ListJsonHasOneObjectPerItemInPackageOrder) {
    fs::path package = buildMini();
    ToolRun run = tolvpack({"list", "--json", package.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    ParsedPackage parsed = readPackage(readFile(package), "root");

    std::vector<Value> lines;
    size_t start = 0;
    // Splits the output at each newline and parses every line as JSON; text after the last newline
    // would be ignored.
    for (size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(Value::parseJson(run.output.substr(start, end - start)));
    // One line per metadata record, and the loop below pairs them up in the same order.
    ASSERT_EQ(lines.size(), parsed.metadata.size());
    size_t i = 0;
    for (const auto& [id, record] : parsed.metadata) {
        const Value& line = lines[i++];
        std::vector<std::string> keys;
        for (const auto& [key, value] : line.asObject()) keys.push_back(key);
        // Each line must carry exactly these keys in this order.
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "name", "folder", "links", "file", "attachments"}));
        EXPECT_EQ(line.get("id").asString(), id);
        EXPECT_EQ(line.get("type"), record.get("type"));
        EXPECT_EQ(line.get("folder"), record.get("folder").get("_id"));
        EXPECT_EQ(line.get("links").size(), record.get("links").size());
        // Items without a main file have no blob under their id, and then "file" must be null.
        const Blob* file = parsed.files.find(id);
        if (!file) {
            EXPECT_TRUE(line.get("file").isNull()) << id;
        } else {
            EXPECT_EQ(line.get("file").get("size"), Value(file->size()));
            EXPECT_EQ(line.get("file").get("mimeType"), record.get("mimeType"));
            EXPECT_EQ(line.get("file").get("sha256").asString(), Sha256::hex(file->bytes()));
        }
        // Every attachment listed must exist as a blob under its own id, with a matching hash.
        for (const Value& attachment : line.get("attachments").asArray()) {
            const Blob* bytes = parsed.files.find(attachment.get("id").asString());
            ASSERT_TRUE(bytes) << attachment.toJson();
            EXPECT_EQ(attachment.get("sha256").asString(), Sha256::hex(bytes->bytes()));
        }
    }
    // The first line is the root project; its first attachment id is the root id followed by
    // _preview_360_0.
    EXPECT_EQ(lines[0].get("attachments").at(0).get("id").asString(), parsed.rootId + "_preview_360_0");

    // Without --json the listing is a table that shows folder paths such as Mini/scenes.
    ToolRun table = tolvpack({"list", package.string()});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.output.find("Mini/scenes"), std::string::npos) << table.output;
}

TEST_F(TolvpackTest, ExtractWritesOnlyInsideTheTargetFolder) {
    // A hostile package: names and folders that try to climb out, and a link planted in the target.
    PackageWriter writer;
    // The root item "p" is a Project whose folder is "f0".
    writer.setRoot("p", "Project", "f0");
    writer.addItem(Value::object({{"_id", "p"}, {"name", "P"}, {"type", "Project"},
                                  {"folder", Value::object({{"_id", "f0"}})}, {"links", Value::array()}}));
    // Adds a Binary item with the given filename, folder and text as its file content.
    auto file = [&](const char* id, const char* filename, const char* folder, const char* text) {
        writer.addItem(Value::object({{"_id", id}, {"name", id}, {"type", "Binary"}, {"filename", filename},
                                      {"folder", Value::object({{"_id", folder}})}, {"links", Value::array()}}),
                       std::vector<uint8_t>(text, text + std::strlen(text)));
    };
    // Cases: a climbs up with ../, b names an absolute path, c is just "..", d and e share one
    // name in one folder, and g sits in the folder mapped onto the planted link.
    file("a", "../../escape-a.txt", "f0", "A");
    file("b", "/tmp/escape-b.txt", "f1", "B");
    file("c", "..", "f2", "C");
    file("d", "same.txt", "f0", "D1");
    file("e", "same.txt", "f0", "D2");
    file("g", "ok.txt", "link", "G");
    // Folder names are hostile too: f0 is named ".." with a parent that is no folder of the
    // package, f1 climbs with ../../x, f2 is named "/".
    writer.addFolder(Value::object({{"_id", "f0"}, {"name", ".."}, {"parent", "outside"}}));
    writer.addFolder(Value::object({{"_id", "f1"}, {"name", "../../x"}, {"parent", "f0"}}));
    writer.addFolder(Value::object({{"_id", "f2"}, {"name", "/"}, {"parent", "f2"}})); // its own parent
    // This folder's name matches the symbolic link created inside the target below.
    writer.addFolder(Value::object({{"_id", "link"}, {"name", "planted"}, {"parent", "outside"}}));
    fs::path package = mDir / "hostile.pkg";
    writeFile(package, writer.write());

    fs::path target = mDir / "deep/target";
    fs::path outside = mDir / "outside";
    fs::create_directories(target);
    fs::create_directories(outside);
    // target/planted is a link to a folder outside the target, so a file written through it would
    // land in outside.
    fs::create_directory_symlink(outside, target / "planted");

    ToolRun run = tolvpack({"extract", package.string(), target.string()});
    // The planted link stops the one file that would pass through it; nothing lands outside the target.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("planted"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(outside));
    // Every regular file under mDir must be inside the target, apart from the package itself.
    for (const auto& entry : fs::recursive_directory_iterator(mDir)) {
        if (!entry.is_regular_file()) continue;
        std::string path = entry.path().string();
        EXPECT_TRUE(path.starts_with(target.string()) || entry.path() == package) << path;
    }
    // With the link gone the same package extracts completely.
    fs::remove(target / "planted");
    run = tolvpack({"extract", package.string(), target.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    size_t files = 0;
    std::set<std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(mDir)) {
        if (!entry.is_regular_file() || entry.path() == package) continue;
        EXPECT_TRUE(entry.path().string().starts_with(target.string())) << entry.path();
        auto bytes = readFile(entry.path());
        contents.insert(std::string(bytes.begin(), bytes.end()));
        ++files;
    }
    // Six Binary items carry bytes (a, b, c, d, e, g); the project item has none, so six files are
    // expected.
    EXPECT_EQ(files, 6u);
    // d and e both name same.txt in f0, yet both contents survive.
    EXPECT_EQ(contents, (std::set<std::string>{"A", "B", "C", "D1", "D2", "G"})); // same names kept apart
    // Only a file at /tmp/escape-b.txt holding exactly B counts as an escape, so an unrelated file
    // there does not fail the test.
    EXPECT_FALSE(fs::exists("/tmp/escape-b.txt") && readFile("/tmp/escape-b.txt") == std::vector<uint8_t>{'B'});
}

// Extracted files land under target/Mini, the root folder's name, and match the source bytes.
TEST_F(TolvpackTest, ExtractThenMatchesTheSourceFiles) {
    fs::path package = buildMini();
    fs::path target = mDir / "out";
    ToolRun run = tolvpack({"extract", package.string(), target.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* path : {"scripts/Spin.lua", "images/sky.png", "models/ship.glb", "audio/theme.mp3"})
        EXPECT_EQ(readFile(target / "Mini" / path), readFile(kMini / path)) << path;
    // The lod attachment is extracted under the name sky.lod_0_0.png.
    EXPECT_EQ(readFile(target / "Mini/images/sky.lod_0_0.png"), readFile(kMini / "images/sky_lod0.png"));
}

TEST_F(TolvpackTest, VerifyReportsMismatchesWithExitStatusOne) {
    ToolRun good = tolvpack({"verify", buildMini().string()});
    EXPECT_EQ(good.status, 0) << good.output;
    // The mini package holds six files with stored hashes, all expected to match.
    EXPECT_NE(good.output.find("6 files checked, 0 mismatches"), std::string::npos) << good.output;

    PackageWriter writer;
    writer.setRoot("p", "Project", "f");
    // Builds a Binary record with a stored hash in folder "f".
    auto record = [](const char* id, const char* hash) {
        return Value::object({{"_id", id}, {"name", id}, {"type", "Binary"}, {"hash", hash},
                              {"folder", Value::object({{"_id", "f"}})}, {"links", Value::array()}});
    };
    // The project record has an empty hash and no bytes, so it is not among the files checked.
    writer.addItem(record("p", ""));
    writer.addItem(record("good", "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"), {'a'});
    writer.addItem(record("bad", "0000000000000000000000000000000000000000000000000000000000000000"), {'b'});
    // With computeHashes off, the mismatch the test expects can only come from the hashes written
    // in the records.
    PackageWriter::Options options;
    options.computeHashes = false;
    fs::path package = mDir / "tampered.pkg";
    writeFile(package, writer.write(options));
    ToolRun bad = tolvpack({"verify", package.string()});
    // Mismatches give exit status 1, unlike unreadable input or bad usage, which give 2.
    EXPECT_EQ(bad.status, 1) << bad.output;
    // Only the mismatching item is reported, with its qualified id, its name and the start of the
    // stored hash; good stays unmentioned.
    EXPECT_NE(bad.output.find("mismatch: root/bad (bad): stored 0000"), std::string::npos) << bad.output;
    EXPECT_EQ(bad.output.find("root/good"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("2 files checked, 1 mismatches"), std::string::npos) << bad.output;
}

TEST_F(TolvpackTest, UnreadablePackagesFailWithOneLineNamingThem) {
    std::vector<uint8_t> good = readFile(buildMini());
    fs::path truncated = mDir / "truncated.pkg";
    // Keeping half the bytes of a valid package makes the gzip body unreadable.
    writeFile(truncated, std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
    fs::path missing = mDir / "missing.pkg";
    for (const char* command : {"list", "verify"}) {
        ToolRun run = tolvpack({command, truncated.string()});
        EXPECT_EQ(run.status, 2);
        // The whole output must be exactly this one line, with no further diagnostics.
        EXPECT_EQ(run.output, fmt::format("tolvpack: Failed to read package '{}': gzip member 1 of the body is corrupt or "
                                          "truncated\n",
                                          truncated.string()));
        run = tolvpack({command, missing.string()});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(fmt::format("Failed to read package '{}': cannot be opened", missing.string())),
                  std::string::npos)
            << run.output;
    }
    // An unknown command is a usage error with status 2, while --help exits with 0.
    ToolRun usage = tolvpack({"frobnicate"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.output.find("unknown command frobnicate"), std::string::npos);
    EXPECT_EQ(tolvpack({"--help"}).status, 0);
}

TEST_F(TolvpackTest, SourceMistakesNameTheFileAndTheProblem) {
    // Default manifest, written for every case that supplies no project.json of its own.
    const std::string manifest = R"({"attributes": {"AspectRatio": "Custom"}})";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no manifest", {{"a.lua", "x"}}, "no project.json"},
        {"invalid JSON", {{"project.json", "{\n  \"name\": \"x\",\n  oops\n}"}}, "project.json: invalid JSON: parse error at line 3"},
        {"unknown key", {{"project.json", R"({"nmae": "x"})"}}, "project.json: unknown key \"nmae\""},
        {"dangling link", {{"s.item.json", R"({"type": "Scene", "attributes": {"Environment": {"$link": "sky.hdr"}}})"}},
         "s.item.json: the link \"sky.hdr\" names no item of the project"},
        {"link out of the folder", {{"s.item.json", R"({"type": "Scene", "attributes": {"E": {"$link": "../../etc/x"}}})"}},
         "s.item.json: \"../../etc/x\" leads out of the source folder"},
        {"unknown directive", {{"s.item.json", R"({"type": "Scene", "attributes": {"E": {"$lnk": "x"}}})"}},
         "s.item.json: attributes.E: unknown directive"},
        {"block without type", {{"s.item.json", R"({"type": "Scene", "attributes": {"Scenegraph": {"$tree": [{"fields": {}}]}}})"}},
         "s.item.json: attributes.Scenegraph[0]: a block needs its \"type\""},
        {"misspelt block key",
         {{"s.item.json", R"({"type": "Scene", "attributes": {"Scenegraph": {"$tree": [{"type": "Group", "chldren": []}]}}})"}},
         "unexpected key \"chldren\" in a block"},
        {"duplicate block id",
         {{"s.item.json",
           R"({"type": "Scene", "attributes": {"Scenegraph": {"$tree": [{"type": "Group", "id": "a"}, {"type": "Group", "id": "a"}]}}})"}},
         "s.item.json: attributes.Scenegraph[1]: the id \"a\" is used twice in this item"},
        {"unknown type", {{"m.item.json", R"({"type": "Materail"})"}}, "m.item.json: \"Materail\" is no content type"},
        {"unknown extension", {{"notes.txt", "hello"}}, "notes.txt: no content type for this extension"},
        {"duplicate names", {{"a/Ship.item.json", R"({"type": "Material"})"}, {"a/Ship.lua", "x"}},
         "the name \"Ship\" is already used in this folder by a/Ship.item.json"},
        {"missing main file", {{"m.item.json", R"({"type": "Mesh", "file": "m.glb"})"}},
         "m.item.json: \"file\" \"m.glb\" names no file of the source folder"},
        {"bad id", {{"m.item.json", R"({"type": "Material", "id": "XYZ"})"}}, "\"id\" must be 24 lowercase hexadecimal digits"},
        {"empty list entry", {{"project.json", R"({"attributes": {"Scenes": {"$list": [{}]}}})"}},
         "project.json: attributes.Scenes[0]: a list entry must be an object with at least one field"},
    };
    // Each case starts from an empty source folder, so files of an earlier case cannot affect it.
    for (const Case& c : cases) {
        fs::path source = mDir / "source";
        fs::remove_all(source);
        fs::create_directories(source);
        bool hasManifest = false;
        for (const auto& [path, text] : c.files) {
            writeFile(source / path, text);
            hasManifest |= std::string(path) == "project.json";
        }
        // The "no manifest" case is left without one so the missing-manifest error can appear.
        if (!hasManifest && std::string(c.name) != "no manifest") writeFile(source / "project.json", manifest);
        fs::path output = mDir / "out.pkg";
        ToolRun run = tolvpack({"build", source.string(), "-o", output.string()});
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
        // A failed build must not leave an output file, even a partial one.
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
}

} // namespace
} // namespace korvanix

namespace korvanix {
namespace {

TEST_F(TolvpackTest, NewWritesAProjectThatBuildsAndRefusesAFolderInUse) {
    // A name with a quote and a space: the manifest stays valid JSON and the package carries the name as given.
    const fs::path folder = mDir / "first";
    // A project name with double quotes and spaces checks that the generated manifest escapes
    // them.
    ToolRun made = tolvpack({"new", "Box \"Hover\" Demo", folder.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* file : {"project.json", "scenes/Main.item.json", "scripts/Hover.lua", "README.md"})
        EXPECT_TRUE(fs::exists(folder / file)) << file;

    const fs::path package = mDir / "first.pkg";
    ToolRun built = tolvpack({"build", folder.string(), "-o", package.string()});
    ASSERT_EQ(built.status, 0) << built.output;
    ToolRun listed = tolvpack({"list", "--json", package.string()});
    ASSERT_EQ(listed.status, 0) << listed.output;
    // The JSON listing shows the name with its quotes escaped, exactly as given on the command
    // line.
    EXPECT_NE(listed.output.find(R"("type":"Project","name":"Box \"Hover\" Demo")"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(R"("type":"Scene","name":"Main")"), std::string::npos);
    EXPECT_NE(listed.output.find(R"("type":"Script","name":"Hover")"), std::string::npos);
    // The box's behaviour is attached: the scene links the script.
    EXPECT_NE(listed.output.find(R"(Scenegraph[4]#scripts[0]#item)"), std::string::npos) << listed.output;

    // A folder with files in it is never written into; nothing in it changes.
    writeFile(mDir / "busy" / "notes.txt", "mine");
    ToolRun refused = tolvpack({"new", "Again", (mDir / "busy").string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("exists already and is not an empty folder"), std::string::npos) << refused.output;
    // The folder's first entry is still notes.txt and no project.json appeared, so refusing left
    // the folder as it was.
    EXPECT_EQ(fs::directory_iterator(mDir / "busy")->path().filename(), "notes.txt");
    EXPECT_FALSE(fs::exists(mDir / "busy" / "project.json"));
}

} // namespace
} // namespace korvanix
