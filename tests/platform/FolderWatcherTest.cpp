// The folder watcher on a temporary folder: what it reports after files and folders are written, created, renamed
// and removed, and what it leaves alone.

#include "engine/platform/FolderWatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvanix {
namespace {

namespace fs = std::filesystem;

struct FolderWatcherTest : ::testing::Test {
    fs::path root;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvanix-watch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "scripts");
        write("scripts/Hover.lua", "return 1");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& relative, const std::string& text) {
        std::ofstream(root / relative, std::ios::binary) << text;
    }
    static bool has(const std::vector<std::string>& changes, const std::string& path) {
        return std::find(changes.begin(), changes.end(), path) != changes.end();
    }
};

TEST_F(FolderWatcherTest, ReportsEachChangedPathOnceAndNothingWhenQuiet) {
    FolderWatcher watcher(root);
    EXPECT_TRUE(watcher.takeChanges().empty()) << "files present at the start are no change";

    // A save is several writes; it is reported as one path.
    {
        std::ofstream out(root / "scripts/Hover.lua", std::ios::binary);
        out << "return 2";
        out.flush();
        out << " + 1";
    }
    write("project.json", "{}");
    std::vector<std::string> changes = watcher.takeChanges();
    EXPECT_EQ(changes, (std::vector<std::string>{"project.json", "scripts/Hover.lua"}));
    EXPECT_TRUE(watcher.takeChanges().empty()) << "changes are taken once";

    fs::rename(root / "scripts/Hover.lua", root / "scripts/Float.lua");
    changes = watcher.takeChanges();
    EXPECT_TRUE(has(changes, "scripts/Hover.lua"));
    EXPECT_TRUE(has(changes, "scripts/Float.lua"));

    fs::remove(root / "project.json");
    EXPECT_EQ(watcher.takeChanges(), std::vector<std::string>{"project.json"});
}

TEST_F(FolderWatcherTest, FoldersMadeLaterAreWatchedAndHiddenFoldersAreNot) {
    FolderWatcher watcher(root);
    fs::create_directories(root / "levels/two");
    EXPECT_TRUE(has(watcher.takeChanges(), "levels"));
    // Files written in the new folders after they were seen are reported under their own paths.
    write("levels/two/Level.item.json", "{}");
    EXPECT_EQ(watcher.takeChanges(), std::vector<std::string>{"levels/two/Level.item.json"});

    fs::create_directories(root / ".git/objects");
    watcher.takeChanges();
    write(".git/objects/pack", "x");
    write(".git/index", "x");
    EXPECT_TRUE(watcher.takeChanges().empty()) << "version control's own files are no change to the content";

    // A removed folder: its path is reported, and later folders of the same name are watched again.
    fs::remove_all(root / "levels");
    EXPECT_TRUE(has(watcher.takeChanges(), "levels"));
    fs::create_directories(root / "levels");
    watcher.takeChanges();
    write("levels/Again.lua", "x");
    EXPECT_EQ(watcher.takeChanges(), std::vector<std::string>{"levels/Again.lua"});
}

TEST_F(FolderWatcherTest, AFolderThatCannotBeWatchedIsRefusedWithItsName) {
    try {
        FolderWatcher watcher(root / "missing");
        FAIL() << "a missing folder was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
    EXPECT_THROW(FolderWatcher(root / "scripts/Hover.lua"), std::runtime_error) << "a file is no folder";
}

} // namespace
} // namespace korvanix
