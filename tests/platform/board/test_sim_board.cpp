#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/FileText.h"
#include "tests/support/SimBoard.h"

namespace {

TEST(SimulatedBoard, HasASparseDevMemKeysHighAndSpiLines)
{
    SimBoard Board;
    struct stat St {};
    ASSERT_EQ(stat(Board.Path("/dev/mem").c_str(), &St), 0);
    EXPECT_EQ(St.st_size, 5LL << 30);
    // st_blocks counts 512-byte units, so less than 1 MiB actually allocated shows the 5 GiB file
    // is sparse.
    EXPECT_LT(St.st_blocks * 512, 1 << 20); // sparse: costs nothing
    const std::string Gpio = Board.Path("/sys/class/gpio");
    for (int Pin : {17, 18, 27}) {
        EXPECT_EQ(ReadText(Gpio + "/gpio" + std::to_string(Pin) + "/direction"), "in\n");
        EXPECT_EQ(ReadText(Gpio + "/gpio" + std::to_string(Pin) + "/value"), "1\n");
    }
    for (int Pin : {20, 21, 26})
        EXPECT_TRUE(std::filesystem::exists(Gpio + "/gpio" + std::to_string(Pin) + "/value"));
    EXPECT_TRUE(std::filesystem::exists(Gpio + "/export"));
    EXPECT_TRUE(std::filesystem::is_directory(Board.Path("/home/pi")));
    EXPECT_FALSE(std::filesystem::exists(Board.Path("/dev/ttyAMA0")));
}

TEST(SimulatedBoard, KeysHeldLowReadZero)
{
    SimBoard Board("--low 17 --low 27");
    const std::string Gpio = Board.Path("/sys/class/gpio");
    EXPECT_EQ(ReadText(Gpio + "/gpio17/value"), "0\n");
    EXPECT_EQ(ReadText(Gpio + "/gpio18/value"), "1\n");
    EXPECT_EQ(ReadText(Gpio + "/gpio27/value"), "0\n");
}

TEST(SimulatedBoard, TheSerialDeviceIsALinkToAPseudoTerminal)
{
    std::string Link;
    {
        SimBoard Board("--pty");
        Link = Board.Path("/dev/ttyAMA0");
        ASSERT_TRUE(std::filesystem::is_symlink(Link));
        int Fd = open(Link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(Fd, 0);
        EXPECT_TRUE(isatty(Fd));
        EXPECT_EQ(write(Fd, "ping", 4), 4);
        close(Fd);
    }
    // The link lives only as long as the board, so leaving the scope above removes it.
    EXPECT_FALSE(std::filesystem::exists(Link));
}

} // namespace
