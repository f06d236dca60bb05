/*
 * Tests the press update: RequestPressUpdate decides from the script file and the address whether
 * an update is armed and which message shows for how long. PressUpdateCommand builds the sudo
 * call, and RunPressUpdate runs it from the home folder. PressUpdatePlace derives both paths from
 * BRISOLEX_BOARD_ROOT. The fixture keeps everything in a temporary tree whose bin folder, holding
 * a recording sudo, comes first on PATH.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Update.h"
#include "tests/support/FileText.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempTree.h"

namespace {

// A board tree with a home folder and, first on PATH, a sudo that records its arguments
// (one per line, NUL-terminated) and its working directory, and exits with a chosen status.
struct UpdateTest : ::testing::Test {
    TempTree Tree;
    // The script and home folder lie inside the temporary tree, so no test touches the real
    // /home/pi.
    TPressUpdatePlace Place{Tree.Path("home/pi/Z_Update_Press.sh"), Tree.Path("home/pi")};
    ScopedEnv Path{"PATH", ScopedEnv::PathWith(Tree.Path("bin"))};

    void SetUp() override
    {
        Tree.Dir("home/pi");
        Tree.Dir("bin");
    }

    void Sudo(int Status) const
    {
        const std::string p = Tree.Path("bin/sudo");
        // Each argument is written NUL-terminated, so a test can compare the exact argument list,
        // e.g. "bash\0<script>\0192.168.0.5\0".
        std::ofstream(p) << "#!/bin/sh\npwd > '" << Tree.Path("cwd") << "'\n"
                         << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << Tree.Path("args") << "'\n"
                         << "exit " << Status << "\n";
        // Without the execute bit, starting sudo would fail and every run would report false.
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
    void Script() const { std::ofstream(Place.Script) << "echo updating \"$1\"\n"; }
};

TEST_F(UpdateTest, TheRequestNeedsAnAddressAndTheScript)
{
    TUpdateRequest r = RequestPressUpdate(Place, "192.168.0.5");
    EXPECT_FALSE(r.Armed);
    EXPECT_EQ(r.Message.Text, "No update file found!192.168.0.5");
    EXPECT_EQ(r.Message.TimeMs, 5000);

    // A directory at the script's path does not count as the script.
    Tree.Dir("home/pi/Z_Update_Press.sh");
    EXPECT_FALSE(RequestPressUpdate(Place, "192.168.0.5").Armed);
    std::filesystem::remove(Place.Script);

    Script();
    r = RequestPressUpdate(Place, "");
    EXPECT_FALSE(r.Armed);
    EXPECT_EQ(r.Message.Text, "Cannot update, no machine address!");
    EXPECT_EQ(r.Message.TimeMs, 5000);

    r = RequestPressUpdate(Place, "192.168.0.5");
    EXPECT_TRUE(r.Armed);
    EXPECT_EQ(r.Message.Text, "Updating machine! Please wait! 192.168.0.5");
    EXPECT_EQ(r.Message.TimeMs, 25000);
}

TEST_F(UpdateTest, SudoGetsExactlyBashTheScriptAndTheAddressAsOneArgumentInTheHomeFolder)
{
    Script();
    Sudo(0);
    // Spaces, shell syntax and a leading dash must reach the script as one unchanged argument,
    // which holds only if no shell parses the address.
    for (const std::string address : {"192.168.0.5", "192.168 .0.5; rm -rf /", "$(reboot)", "-c"}) {
        EXPECT_TRUE(RunPressUpdate(Place, PressUpdateCommand(Place, address)));
        EXPECT_EQ(ReadText(Tree.Path("args")), std::string("bash\0", 5) + Place.Script + '\0' + address + '\0');
        EXPECT_EQ(ReadText(Tree.Path("cwd")), Place.Home + "\n");
    }
}

TEST_F(UpdateTest, ARunSucceedsOnlyWhenSudoStartsAndExitsWithZero)
{
    Script();
    Sudo(1);
    EXPECT_FALSE(RunPressUpdate(Place, PressUpdateCommand(Place, "192.168.0.5")));
    Sudo(0);
    EXPECT_TRUE(RunPressUpdate(Place, PressUpdateCommand(Place, "192.168.0.5")));
    ::setenv("PATH", Tree.Path("home").c_str(), 1);
    // PATH now names a folder with no sudo, so the program cannot start and the run fails.
    EXPECT_FALSE(RunPressUpdate(Place, PressUpdateCommand(Place, "192.168.0.5")));
}

TEST(UpdatePlace, TheScriptAndHomeFolderLieUnderTheBoardRootWhenOneIsSet)
{
    {
        // An empty root counts as unset, so the plain /home/pi paths are used.
        ScopedEnv none("BRISOLEX_BOARD_ROOT", "");
        EXPECT_EQ(PressUpdatePlace().Script, "/home/pi/Z_Update_Press.sh");
        EXPECT_EQ(PressUpdatePlace().Home, "/home/pi");
    }
    ScopedEnv root("BRISOLEX_BOARD_ROOT", "/srv/board");
    EXPECT_EQ(PressUpdatePlace().Script, "/srv/board/home/pi/Z_Update_Press.sh");
    EXPECT_EQ(PressUpdatePlace().Home, "/srv/board/home/pi");
    EXPECT_EQ(PressUpdateCommand(PressUpdatePlace(), "1.2.3.4").Executable, "sudo");
}

TEST(UpdateMessages, TheClosingMessageStandsForTwoAndAHalfMinutes)
{
    const TUserMessage m = UpdateFinishedMessage("192.168.0.5");
    EXPECT_EQ(m.Text, "Press Update succesfull! Please reboot!192.168.0.5");
    // 150000 ms is two and a half minutes.
    EXPECT_EQ(m.TimeMs, 150000);
    EXPECT_EQ(std::string(PressUpdatedCaption), "Press updated ");
}

}  // namespace
