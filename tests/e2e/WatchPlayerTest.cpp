// The built player on a watched source folder, off-screen: the project `tolvpack new` writes plays from its
// folder; a folder that does not build keeps the player waiting for a fix, and the run ends failed.

#include "tests/e2e/ChildProcess.h"
#include "tools/tolvpack/NewProject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvanix::e2e {
namespace {

namespace fs = std::filesystem;

TEST(WatchPlayer, PlaysASourceFolderAndWaitsForAFixWhenItDoesNotBuild) {
    std::string pattern = (fs::temp_directory_path() / "korvanix-watch-player-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path project = folder / "demo";
    tolvpack::writeNewProject("Demo", project);

    ChildResult run = runChild(KORVANIX_PLAYER,
                               {"--watch", project.string(), "--headless", "--frames", "30", "--size", "320x180",
                                "--screenshot", (folder / "shot.png").string()},
                               folder, "good", std::chrono::seconds(120));
    EXPECT_TRUE(run.exitedWith(0)) << run.describe() << "\n" << run.stderrText;
    EXPECT_NE(run.stderrText.find("Watching " + project.string()), std::string::npos) << run.stderrText;
    EXPECT_NE(run.stderrText.find("Playback has started."), std::string::npos) << run.stderrText;
    EXPECT_TRUE(fs::exists(folder / "shot.png"));

    std::ofstream(project / "project.json", std::ios::trunc) << "{ \"name\": ";
    run = runChild(KORVANIX_PLAYER, {"--watch", project.string(), "--headless", "--frames", "10"}, folder, "broken",
                   std::chrono::seconds(120));
    EXPECT_TRUE(run.exitedWith(1)) << run.describe() << "\n" << run.stderrText;
    EXPECT_NE(run.stderrText.find("does not build: project.json: invalid JSON"), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("Playback has started."), std::string::npos);
    fs::remove_all(folder);
}

} // namespace
} // namespace korvanix::e2e
