/*
 * Checks how BoardPath places paths under a board root read from an environment variable: with it
 * unset or empty, paths stay as they are; with it set, absolute paths go below it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pxl/BoardRoot.h"
#include "tests/support/ScopedEnv.h"

namespace {

TEST(BoardRoot, WithoutARootThePathsAreTheRealOnes)
{
    unsetenv("BRISOLEX_BOARD_ROOT");
    EXPECT_EQ(BoardPath("/dev/mem"), "/dev/mem");
    ScopedEnv Empty("BRISOLEX_BOARD_ROOT", "");
    EXPECT_EQ(BoardPath("/sys/class/gpio"), "/sys/class/gpio");
    EXPECT_EQ(BoardRoot(), "");
}

TEST(BoardRoot, WithARootEveryBoardPathLiesUnderIt)
{
    ScopedEnv Root("BRISOLEX_BOARD_ROOT", "/tmp/board/");
    // The root's trailing slash is dropped, so joining "/tmp/board" with "/dev/..." gives a single
    // slash.
    EXPECT_EQ(BoardRoot(), "/tmp/board");
    EXPECT_EQ(BoardPath("/dev/ttyAMA0"), "/tmp/board/dev/ttyAMA0");
    EXPECT_EQ(BoardPath("/dev/mem"), "/tmp/board/dev/mem");
    EXPECT_EQ(BoardPath("/sys/class/gpio"), "/tmp/board/sys/class/gpio");
    EXPECT_EQ(BoardPath("/home/pi/Z_Update_Press.sh"), "/tmp/board/home/pi/Z_Update_Press.sh");
    // Only absolute paths are moved, so a relative one comes back unchanged even with a root set.
    EXPECT_EQ(BoardPath("relative/file"), "relative/file");
}

} // namespace
