// The real program copied onto a simulated board (so its configuration file is the board's),
// under its own X server, with the simulated press on 127.0.0.2 and the simulated companion:
// the stored press address, the pairing filter, a pairing-reset start, a press update through
// a recording sudo, the start-up SPI frame and a configuration file that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/RelayWire.h"
#include "tests/e2e/MessageBar.h"
#include "tests/e2e/RelayOnBoard.h"
#include "tests/e2e/XDisplay.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileText.h"
#include "tests/support/FixtureFailure.h"
#include "tests/support/PinLevelRecorder.h"
#include "tests/support/UdpPeer.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Require;

// The counts of the simulated press's closing line.
struct PressTally {
    long Sent = -1, Polls = -1, Code12 = -1, Returns = -1;
};

PressTally Tally(const std::string& Log)
{
    PressTally t;
    const auto at = Log.rfind("press: sent ");
    if (at != std::string::npos)
        std::sscanf(Log.c_str() + at, "press: sent %ld sets; received %ld polls, %ld code-12, %ld returned values",
                    &t.Sent, &t.Polls, &t.Code12, &t.Returns);
    return t;
}

class ConfigE2E : public RelayOnBoardTest {
protected:
    void SetUp() override { ASSERT_TRUE(X.Ok()) << "no X server on " << std::getenv("DISPLAY"); }

    // Lays out the board with the relay copied onto it and, when given, its configuration file.
    // The helpers throw when they fail, so a test never goes on without its board, program or
    // window.
    void Prepare(const std::string& BoardOptions = "", const std::string* Ini = nullptr)
    {
        Exe = NewBoard("--pty " + BoardOptions);
        IniPath = Board->Root() + "/BRISOLEX.INI";
        if (Ini)
            WriteText(IniPath, *Ini);
        Board->Tree().Dir("bin");
    }

    void StartRelay()
    {
        const char* path = std::getenv("PATH");
        StartOnBoard({Exe}, {{"PATH", Board->Path("/bin") + ":" + (path ? path : "/usr/bin:/bin")}});
        Require(Relay.Pid > 0, "cannot start " + Exe);
        Started = std::chrono::steady_clock::now();
    }

    void WaitForBar(const std::string& WithTitle = Title)
    {
        Require(WaitUntil([&] { return (Window = X.FindWindow(WithTitle)) != 0; }, StartMs),
                "no window \"" + WithTitle + "\"; the program wrote:\n" + Relay.Output());
    }

    void Start(const std::string& BoardOptions = "", const std::string* Ini = nullptr)
    {
        Prepare(BoardOptions, Ini);
        StartRelay();
        WaitForBar();
    }

    ChildProcess SimPress(const std::string& Address, const std::string& Seconds, const std::string& Rate = "10")
    {
        return ChildProcess::Start({BRISOLEX_SIM_PRESS, "--bind", Address, "--seconds", Seconds, "--rate", Rate},
                                   {}, Board->Root() + "/press-" + Address + ".log");
    }

    std::string Ini() const { return ReadText(IniPath); }

    std::string Exe, IniPath;
    XDisplay X;
    std::chrono::steady_clock::time_point Started;  // when the program was started
    unsigned long Window = 0;
};

TEST_F(ConfigE2E, AStoredPressGetsThePollItsCode12AndEveryReturnedValue)
{
    const std::string ini = "[NETWORK]\nPRESSIP=127.0.0.2\n";
    Start("", &ini);
    // The waiting message: a borderless 769 by 36 bar in the middle of the screen.
    unsigned long message = 0;
    ASSERT_TRUE(WaitUntil([&] { return (message = X.FindWindow("Form_Message")) != 0; }, ReplyMs));
    const auto g = X.Geometry(message);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Width, 769);
    EXPECT_EQ(g->Height, 36);
    EXPECT_EQ(g->X, (X.ScreenWidth() - 769) / 2);

    ChildProcess companion = ChildProcess::Start(
        {BRISOLEX_SIM_COMPANION, "--dir", "/tmp", "--return-every", "5", "--index", "7", "--value-start",
         "2.5", "--value-step", "1"},
        {}, Board->Root() + "/companion.log");
    ChildProcess press = SimPress("127.0.0.2", "7");
    ASSERT_TRUE(press.WaitExit(StartMs)) << press.Output();
    const std::string log = press.Output();
    const PressTally t = Tally(log);
    ASSERT_GT(t.Sent, 40) << log;
    // Seven seconds of a 2000 ms poll; exactly one code-12 message after the first code-1 frame.
    EXPECT_GE(t.Polls, 3) << log;
    EXPECT_LE(t.Polls, 4) << log;
    EXPECT_EQ(t.Code12, 1) << log;
    EXPECT_GE(t.Returns, 5) << log << companion.Output();
    EXPECT_NE(log.find("press: returned value index=7 value=2.5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("press: returned value index=7 value=3.5\n"), std::string::npos) << log;
    EXPECT_LT(log.find("press: code 12"), log.find("press: returned value")) << log;
}

TEST_F(ConfigE2E, WithAStoredAddressAnotherPressIsDroppedAndGetsNothing)
{
    const std::string ini = "[NETWORK]\nPRESSIP=127.0.0.2\n";
    Start("", &ini);
    const int companion = ::open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(companion, 0);
    testsupport::UdpPeer other{2233, "127.0.0.3"};
    std::vector<float> marked(20, 0.0f);
    marked[19] = 333.0f;
    ChildProcess press = SimPress("127.0.0.2", "5", "5");
    // The first code-1 frame of any press asks for the code-12 message: the stored press's first.
    ASSERT_TRUE(WaitUntil([&] { return press.Output().find("press: sent set 1\n") != std::string::npos; }, ReplyMs));
    for (int i = 0; i < 20; ++i) {
        other.SendTo(2233, DataFrame(marked));
        ::usleep(100000);
    }
    ASSERT_TRUE(press.WaitExit(StartMs));
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(companion, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(companion);
    ASSERT_GE(got.size(), 89u * 10) << press.Output();
    ASSERT_EQ(got.size() % 89, 0u);
    for (std::size_t at = 0; at < got.size(); at += 89)
        EXPECT_NE(SingleAt(got, at + 9 + 4 * 19), 333.0f) << "a set of the other press got through";
    EXPECT_FALSE(other.Receive(100)) << "the other press was sent something";
    EXPECT_EQ(Tally(press.Output()).Code12, 1);
}

TEST_F(ConfigE2E, APairingResetStartPairsWithTheFirstPressToSendAndSavesIt)
{
    const std::string ini = "[NETWORK]\nPRESSIP=10.9.9.9\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n";
    Start("--low 17", &ini);
    ChildProcess first = SimPress("127.0.0.3", "5");
    ASSERT_TRUE(WaitUntil([&] { return Ini().find("PRESSIP=127.0.0.3") != std::string::npos; }, ReplyMs)) << Ini();
    ChildProcess second = SimPress("127.0.0.2", "3");
    ASSERT_TRUE(first.WaitExit(StartMs));
    ASSERT_TRUE(second.WaitExit(StartMs));
    EXPECT_EQ(Ini(), "[NETWORK]\nPRESSIP=127.0.0.3\n[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");
    const PressTally paired = Tally(first.Output());
    // Its first frame both pairs it and asks for the code-12 message, which goes out after.
    EXPECT_EQ(paired.Code12, 1) << first.Output();
    EXPECT_GE(paired.Polls, 1) << first.Output();
    const PressTally late = Tally(second.Output());
    EXPECT_EQ(late.Polls, 0) << second.Output();
    EXPECT_EQ(late.Code12, 0) << second.Output();
}

// How the card fails the pairing's save: a file system of the program folder with no block or
// no inode free, or the save's write refused past a file-size limit on the program.
enum class Refusal { NoBlockFree, NoInodeFree, FileSizeLimit };

std::string RefusalName(Refusal R)
{
    switch (R) {
    case Refusal::NoBlockFree:
        return "NoBlockFree";
    case Refusal::NoInodeFree:
        return "NoInodeFree";
    case Refusal::FileSizeLimit:
        break;
    }
    return "FileSizeLimit";
}

void PrintTo(Refusal R, std::ostream* Out)
{
    *Out << RefusalName(R);
}

class UnsavedPairingE2E : public ConfigE2E, public ::testing::WithParamInterface<Refusal> {
protected:
    void TearDown() override
    {
        Relay.Stop();
        if (!Mounted.empty())
            ::umount2(Mounted.c_str(), MNT_DETACH);
        ConfigE2E::TearDown();
    }

    // Moves the program and its file Ini onto a small file system of its own and fills it.
    // Only in the test's private mount namespace, so nothing outside sees the mount.
    bool OnAFullFileSystem(const std::string& Ini, bool NoInode)
    {
        const std::string prog = Board->Root() + "/prog";
        fs::create_directory(prog);
        const auto size = fs::file_size(Exe) + 256 * 1024;
        const std::string options = "size=" + std::to_string(size) + (NoInode ? ",nr_inodes=3" : "");
        if (::mount("tmpfs", prog.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        Mounted = prog;
        fs::copy_file(Exe, prog + "/brisolex");
        Exe = prog + "/brisolex";
        IniPath = prog + "/BRISOLEX.INI";
        WriteText(IniPath, Ini);
        Require(ReadText(IniPath) == Ini, "cannot write " + IniPath);
        // Whatever room is left goes to files that are no part of the program.
        for (int n = 0; n < 1000; ++n) {
            const int fd = ::open((prog + "/filler" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                break;
            static const std::string block(64 * 1024, 'x');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        }
        struct statvfs st {};
        Require(::statvfs(prog.c_str(), &st) == 0 && (NoInode ? st.f_ffree : st.f_bavail) == 0,
                "room is left on " + prog);
        return true;
    }

    // Room again: the files that filled the file system go, or the program's limit is lifted.
    void MakeRoom()
    {
        if (!Mounted.empty()) {
            for (const auto& e : fs::directory_iterator(Mounted))
                if (e.path().filename().string().starts_with("filler"))
                    fs::remove(e.path());
            return;
        }
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        Require(::prlimit(Relay.Pid, RLIMIT_FSIZE, &none, nullptr) == 0, "cannot lift the program's limit");
    }

    // The sets the simulated companion has read.
    long CompanionSets(const ChildProcess& Companion) const
    {
        const std::string out = Companion.Output();
        long n = 0;
        for (std::size_t at = out.find("set "); at != std::string::npos; at = out.find("set ", at + 1))
            n += at == 0 || out[at - 1] == '\n';
        return n;
    }

    std::string Mounted;
};

TEST_P(UnsavedPairingE2E, ThePairingHoldsTheRelayGoesOnTheOperatorIsToldAndTheFileStays)
{
    const std::string ini = "[NETWORK]\nPRESSIP=10.9.9.9\n[MeasData]\nMinimum MB=1000\n";
    Prepare("--low 17", &ini);
    if (GetParam() == Refusal::FileSizeLimit) {
        // The limit is the program's: set while it starts, and only a write past 16 bytes fails.
        // The signal such a write raises comes at its default, which ends a program that does
        // not ignore it.
        FileSizeLimit limit(16, SIG_DFL);
        StartRelay();
    } else {
        if (!std::getenv("BRISOLEX_ISOLATED"))
            GTEST_SKIP() << "a file system of its own needs the test's private mount namespace";
        if (!OnAFullFileSystem(ini, GetParam() == Refusal::NoInodeFree))
            GTEST_SKIP() << "this test may not mount a file system: " << std::strerror(errno);
        StartRelay();
    }
    WaitForBar();
    MessageBar bar(X);
    const MessageBar::Image reset = bar.NextText(ReplyMs);
    ASSERT_FALSE(reset.empty()) << "no pairing-reset message; the program wrote:\n" << Relay.Output();

    ChildProcess companion = ChildProcess::Start(
        {BRISOLEX_SIM_COMPANION, "--dir", "/tmp", "--return-every", "5", "--index", "7", "--value-start", "2.5"}, {},
        Board->Root() + "/companion.log");
    ChildProcess press = SimPress("127.0.0.2", "6");
    EXPECT_FALSE(bar.NextText([&](const auto& I) { return I != reset; }, ReplyMs).empty())
        << "no message of the unsaved pairing";
    ASSERT_TRUE(press.WaitExit(StartMs)) << press.Output();
    const PressTally t = Tally(press.Output());
    ASSERT_GT(t.Sent, 30) << press.Output();
    EXPECT_TRUE(WaitUntil([&] { return CompanionSets(companion) >= t.Sent; }, ReplyMs))
        << CompanionSets(companion) << " of " << t.Sent << " sets relayed";
    EXPECT_GE(t.Polls, 2) << press.Output();
    EXPECT_EQ(t.Code12, 1) << press.Output();
    EXPECT_GE(t.Returns, 1) << press.Output() << companion.Output();
    EXPECT_EQ(Ini(), ini);
    if (!Mounted.empty()) {
        EXPECT_NE(Relay.Output().find("Pairing not saved: Cannot save file \"" + IniPath + "\": " +
                                      std::strerror(ENOSPC)),
                  std::string::npos)
            << Relay.Output();
    }

    // With room again the paired press is still the one relayed and answered, and the save is
    // not tried again.
    MakeRoom();
    const long before = CompanionSets(companion);
    ChildProcess again = SimPress("127.0.0.2", "3");
    ASSERT_TRUE(again.WaitExit(StartMs)) << again.Output();
    const PressTally later = Tally(again.Output());
    EXPECT_TRUE(WaitUntil([&] { return CompanionSets(companion) >= before + later.Sent; }, ReplyMs))
        << CompanionSets(companion) - before << " of " << later.Sent << " sets relayed";
    EXPECT_GE(later.Polls, 1) << again.Output();
    EXPECT_GE(later.Returns, 1) << again.Output();
    EXPECT_EQ(Ini(), ini);
    for (const auto& e : fs::directory_iterator(fs::path(IniPath).parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("BRISOLEX.INI.tmp.")) << e.path();
    EXPECT_TRUE(Relay.Running());
}

INSTANTIATE_TEST_SUITE_P(CardRefuses, UnsavedPairingE2E,
                         ::testing::Values(Refusal::NoBlockFree, Refusal::NoInodeFree, Refusal::FileSizeLimit),
                         [](const auto& Info) { return RefusalName(Info.param); });

TEST_F(ConfigE2E, AnUpdateStartRunsTheScriptThroughSudoAfter20SecondsAndMarksTheCaption)
{
    const std::string ini = "[NETWORK]\nPRESSIP=127.0.0.2 b\n";
    Prepare("--low 27", &ini);
    WriteText(Board->Path("/home/pi/Z_Update_Press.sh"), "echo \"$1\"\n");
    const std::string sudo = Board->Path("/bin/sudo");
    WriteText(sudo, "#!/bin/sh\npwd > '" + Board->Path("/sudo.cwd") + "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" +
                        Board->Path("/sudo.args") + "'\nexit 0\n");
    fs::permissions(sudo, fs::perms::owner_all);
    StartRelay();
    WaitForBar();
    ASSERT_TRUE(WaitUntil([&] { return X.FindWindow("Form_Message") != 0; }, ReplyMs));
    // The program's 20 s cannot have begun before it was started, however slow its start was.
    std::this_thread::sleep_until(Started + std::chrono::seconds(15));
    EXPECT_FALSE(Board->Tree().Exists("sudo.args")) << "the update ran before its 20 s";
    ASSERT_TRUE(WaitUntil([&] { return X.FindWindow(std::string(Title) + "Press updated ") != 0; }, StartMs))
        << Relay.Output();
    EXPECT_EQ(ReadText(Board->Path("/sudo.args")),
              std::string("bash\0", 5) + Board->Path("/home/pi/Z_Update_Press.sh") + '\0' + "127.0.0.2 b" + '\0');
    EXPECT_EQ(ReadText(Board->Path("/sudo.cwd")), Board->Path("/home/pi") + "\n");
}

TEST_F(ConfigE2E, TheStartWritesFourTimes128OnTheSpiLinesWhichStayOutputsWithThePinsExported)
{
    Prepare();
    PinLevelRecorder spi(*Board, {20, 21, 26});
    StartRelay();
    WaitForBar();
    X.RequestClose(Window);
    ASSERT_TRUE(Relay.WaitExit(EndMs));
    spi.ExpectStartUpFrame();
}

TEST_F(ConfigE2E, AConfigurationFileThatCannotBeWrittenEndsTheStartWithItsMessage)
{
    Prepare();
    fs::create_directory(IniPath);
    StartRelay();
    unsigned long report = 0;
    ASSERT_TRUE(WaitUntil([&] { return (report = X.FindWindow("Error")) != 0; }, StartMs)) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    X.RequestClose(report);
    const auto status = Relay.WaitExit(EndMs);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(Relay.Output().find(IniPath), std::string::npos) << Relay.Output();
    EXPECT_EQ(X.FindWindow(Title), 0u);
}

TEST_F(ConfigE2E, AHandEditedFileWithGarbageStillStarts)
{
    const std::string ini = "\xff\xfe garbage\n[MeasData]\nMinimum MB=-7\nMaximum MB=1e99\n[NETWORK\nPRESSIP=1.2.3.4\n";
    Start("", &ini);
    ChildProcess press = SimPress("127.0.0.2", "3");
    ASSERT_TRUE(press.WaitExit(StartMs));
    // No stored address: the press's values pass but nothing is sent to it.
    const PressTally t = Tally(press.Output());
    EXPECT_EQ(t.Polls, 0);
    EXPECT_EQ(t.Code12, 0);
    EXPECT_TRUE(Relay.Running());
    EXPECT_EQ(Ini(), ini);
}

}  // namespace
