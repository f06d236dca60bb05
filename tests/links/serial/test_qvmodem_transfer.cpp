// File transfer over the serial link, against the pseudo-terminal press and real local files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <optional>

#include "platform/lcl/Dispatch.h"
#include "serial_transfer_fixture.h"
#include "tests/support/FileText.h"

TEST_F(SerialTransfer, ReceiveAsksForBlocksCountingDownAndAppendsThemInOrder)
{
    const std::string local = Dir.Path("local.bin");
    Modem->ReceiveFile("remote.bin", local);
    EXPECT_EQ(Expect("InFR", "InFR", "    3").Data, "remote.bin");
    // The receive's block phase shows in the state text: file, port and blocks still to ask for.
    EXPECT_EQ(States.back(), "Receive\"remote.bin\" to /dev/ttyAMA0:Block[2]CRC OK");
    EXPECT_EQ(Expect("ReFi", "ReFi", "first-").Data, "    3");
    EXPECT_EQ(Expect("ReFi", "ReFi", std::string("\x00\x01\xFF", 3)).Data, "    2");
    EXPECT_EQ(Expect("ReFi", "ReFi", "-last").Data, "    1");
    EXPECT_TRUE(FilesReceived.empty());
    EXPECT_EQ(Expect("ClFR", "ClFR", "Good").Data, "");
    EXPECT_EQ(FilesReceived, (std::vector<std::string>{"remote.bin"}));
    EXPECT_EQ(ReadText(local), std::string("first-\x00\x01\xFF-last", 14));
    EXPECT_EQ(Modem->RecvState(), 0);
}

TEST_F(SerialTransfer, ReceiveOfNoBlocksClosesAtOnceAndLeavesAnEmptyFile)
{
    const std::string local = Dir.Path("empty.bin");
    WriteText(local, "old contents");
    Modem->ReceiveFile("e", local);
    Expect("InFR", "InFR", "    0");
    Expect("ClFR", "ClFR", "G");
    EXPECT_EQ(FilesReceived.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(local));
    EXPECT_EQ(ReadText(local), "");
}

TEST_F(SerialTransfer, BlockCountMayBeShorterThanFiveCharacters)
{
    Modem->ReceiveFile("r", Dir.Path("r"));
    Expect("InFR", "InFR", "12");
    EXPECT_EQ(Press.NextFrame().Data, "   12");
}

TEST_F(SerialTransfer, FailedCloseStartsTheSameReceiveAgainFromAnEmptyFile)
{
    for (const std::string& verdict : {std::string("Fail"), std::string("")}) {
        const std::string local = Dir.Path("again.bin");
        Modem->ReceiveFile("again.bin", local);
        Expect("InFR", "InFR", "1");
        Expect("ReFi", "ReFi", "data");
        EXPECT_EQ(ReadText(local), "data");
        Expect("ClFR", "ClFR", verdict);
        EXPECT_TRUE(FilesReceived.empty()) << '"' << verdict << '"';
        EXPECT_EQ(ReadText(local), "");  // created afresh
        Expect("InFR", "InFR", "1");
        Expect("ReFi", "ReFi", "data");
        Expect("ClFR", "ClFR", "G");
        EXPECT_EQ(ReadText(local), "data");
        FilesReceived.clear();
    }
}

TEST_F(SerialTransfer, UnusableBlockCountStartsTheReceiveAgain)
{
    Modem->ReceiveFile("r", Dir.Path("r"));
    Expect("InFR", "InFR", "abc");
    EXPECT_EQ(Modem->LinkState(), 1);  // the exchange ended and the link went on
    EXPECT_EQ(Press.NextFrame().Command, "InFR");
}

TEST_F(SerialTransfer, ReceiveWhoseLocalFileCannotBeCreatedSendsNothing)
{
    Modem->ReceiveFile("r", Dir.Path("missing/dir/r"));
    EXPECT_EQ(Modem->RecvState(), 0);
    EXPECT_NE(Modem->RecvIOResult(), 0);
    EXPECT_TRUE(Press.Silent());
}

TEST_F(SerialTransfer, AFifoAsLocalFileIsRefusedInsteadOfWaitedOn)
{
    // Opening a FIFO nobody holds open at its other end would wait for ever on the GUI thread,
    // and one that somebody reads would take the file in place of a file.
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "with a reader" : "without a reader");
        const std::string fifo = Dir.Path(reader ? "read-fifo" : "fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const int fd = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_EQ(fd >= 0, reader);
        Modem->ReceiveFile("r", fifo);
        EXPECT_EQ(Modem->RecvState(), 0);
        EXPECT_NE(Modem->RecvIOResult(), 0);
        EXPECT_THROW(Modem->SendFile(fifo, "s"), EInOutError);
        EXPECT_EQ(Modem->SendState(), 0);
        EXPECT_TRUE(Press.Silent());
        if (fd >= 0)
            ::close(fd);
    }
}

TEST_F(SerialTransfer, SendTakesOnlyARegularFileAndQueuesNothingElse)
{
    // A send reads its whole file into the queue at once: an endless device would fill the
    // memory, and a folder cannot be read at all.
    Dir.Dir("folder");
    for (const std::string& path : {std::string("/dev/zero"), Dir.Path("folder")}) {
        try {
            Modem->SendFile(path, "s");
            ADD_FAILURE() << path << " was taken";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "Unable to send file \"" + path + "\": not a regular file");
        }
        EXPECT_EQ(Modem->SendState(), 0);
        EXPECT_EQ(Modem->LinkState(), 0);
        EXPECT_TRUE(Press.Silent()) << path;
    }
}

TEST_F(SerialTransfer, RefusedSendLeavesNothingQueuedAndTheNextSendWorks)
{
    // 65535 blocks of 4068 bytes is the most a send carries; the file is sparse, so it costs
    // nothing on disk. Refused while the link is idle and while a frame is out.
    const std::int64_t largest = 65535LL * 4068;
    Dir.File("big", largest + 1);
    WriteText(Dir.Path("small"), "small file");
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "link busy" : "link idle");
        std::optional<int> offer;
        if (busy) {
            Modem->SendCommand("GeDi", "", false, false);
            offer = Press.TakeOffer();
            ASSERT_TRUE(offer);
        }
        const std::int32_t queued = Modem->SendQueueCount();
        try {
            Modem->SendFile(Dir.Path("big"), "big");
            ADD_FAILURE() << "a file of " << largest + 1 << " bytes was taken";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "Unable to send file \"" + Dir.Path("big") +
                                       "\": larger than 266596380 bytes (65535 blocks of 4068)");
        }
        EXPECT_EQ(Modem->SendState(), 0);
        EXPECT_EQ(Modem->SendQueueCount(), queued);
        EXPECT_TRUE(Press.Silent());
        if (busy) {
            // The frame that was out is still the one offered.
            EXPECT_EQ(Press.AcceptFrame(*offer).Command, "GeDi");
            Press.Accept();
        } else {
            EXPECT_EQ(Modem->LinkState(), 0);
            EXPECT_FALSE(Modem->TimeOutArmed());
        }
        Modem->SendFile(Dir.Path("small"), "small");
        EXPECT_EQ(ExpectAccepted().Data, "small");
        EXPECT_EQ(ExpectAccepted().Data, "small file");
        EXPECT_EQ(ExpectAccepted().Command, "GeDi");
        Expect("ClFT", "ClFT", "G");
        EXPECT_EQ(Modem->SendState(), 0);
        EXPECT_FALSE(Press.TakeOffer());
    }
}

namespace {
// Grows a file by one byte at the first read of it, before that read returns: the kernel holds
// each read of a marked file until the listener allows it. Needs fanotify's permission events.
class TGrowAtFirstRead {
public:
    explicit TGrowAtFirstRead(const std::string& Path) : FPath(Path)
    {
        FFan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (FFan >= 0 && ::fanotify_mark(FFan, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, Path.c_str()) != 0) {
            ::close(FFan);
            FFan = -1;
        }
        if (FFan >= 0)
            FListener = std::thread([this] { Listen(); });
    }
    ~TGrowAtFirstRead()
    {
        FStop = true;
        if (FListener.joinable())
            FListener.join();
        if (FFan >= 0)
            ::close(FFan);
    }
    bool Works() const { return FFan >= 0; }
    bool Grown() const { return FGrown; }

private:
    void Listen()
    {
        while (!FStop) {
            pollfd p{FFan, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buf[4096];
            const ssize_t n = ::read(FFan, buf, sizeof buf);
            auto* e = reinterpret_cast<fanotify_event_metadata*>(buf);
            for (ssize_t left = n; FAN_EVENT_OK(e, left); e = FAN_EVENT_NEXT(e, left)) {
                if (!FGrown) {
                    // Only the first read matters; the rest pass unheld.
                    ::fanotify_mark(FFan, FAN_MARK_REMOVE, FAN_ACCESS_PERM, AT_FDCWD, FPath.c_str());
                    const int fd = ::open(FPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    FGrown = fd >= 0 && ::write(fd, "+", 1) == 1;
                    if (fd >= 0)
                        ::close(fd);
                }
                const fanotify_response allow{e->fd, FAN_ALLOW};
                [[maybe_unused]] const ssize_t w = ::write(FFan, &allow, sizeof allow);
                if (e->fd >= 0)
                    ::close(e->fd);
            }
        }
    }

    std::string FPath;
    int FFan = -1;
    std::thread FListener;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FGrown{false};
};
}  // namespace

TEST_F(SerialTransfer, SendOfAFileThatGrowsPastTheLargestSizeWhileItIsReadQueuesNothing)
{
    const std::int64_t largest = 65535LL * 4068;
    Dir.File("growing", largest);
    TGrowAtFirstRead grow(Dir.Path("growing"));
    if (!grow.Works())
        GTEST_SKIP() << "fanotify permission events are not available here";
    EXPECT_THROW(Modem->SendFile(Dir.Path("growing"), "growing"), EInOutError);
    EXPECT_TRUE(grow.Grown());
    EXPECT_EQ(Modem->SendState(), 0);
    EXPECT_EQ(Modem->SendQueueCount(), 0);
    EXPECT_EQ(Modem->LinkState(), 0);
    EXPECT_TRUE(Press.Silent());
}

TEST_F(SerialTransfer, SendTakesAFileOfExactlyTheLargestSize)
{
    const std::int64_t largest = 65535LL * 4068;
    Dir.File("largest", largest);
    Modem->SendFile(Dir.Path("largest"), "largest");
    EXPECT_EQ(Modem->SendState(), 2);
    // "InFT" is offered; 65535 blocks, "GeDi" and "ClFT" wait behind it.
    EXPECT_EQ(Modem->SendQueueCount(), 65535 + 2);
    EXPECT_EQ(Press.NextFrame().Data, "largest");
}

TEST_F(SerialTransfer, FailedWriteEndsTheReceiveWithoutReportingIt)
{
    // The device that is always full: every write fails.
    Modem->ReceiveFile("big", "/dev/full");
    Expect("InFR", "InFR", "    2");
    Expect("ReFi", "ReFi", "one");
    EXPECT_NE(Modem->RecvIOResult(), 0);
    EXPECT_EQ(Expect("ReFi", "ReFi", "two").Data, "    1");  // still asked for, then ignored
    EXPECT_EQ(Modem->RecvState(), 0);
    EXPECT_FALSE(Press.TakeOffer());  // no close request follows
    EXPECT_TRUE(FilesReceived.empty());

    // A write that fails on the last block is not reported as received either.
    Modem->ReceiveFile("big", "/dev/full");
    Expect("InFR", "InFR", "1");
    Expect("ReFi", "ReFi", "only");
    Expect("ClFR", "ClFR", "G");
    EXPECT_TRUE(FilesReceived.empty());
    EXPECT_EQ(Modem->RecvState(), 0);
}

TEST_F(SerialTransfer, CloseReplyWithoutAReceiveReportsNothing)
{
    Modem->SendCommand("GeDi", "", false, false);
    Expect("GeDi", "ClFR", "G");
    Modem->SendCommand("GeDi", "", false, false);
    Expect("GeDi", "ReFi", "stray block");
    EXPECT_TRUE(FilesReceived.empty());
    EXPECT_EQ(Modem->RecvState(), 0);
    EXPECT_FALSE(Press.TakeOffer());
}

TEST_F(SerialTransfer, SendHandsTheWholeFileToTheLinkInLargestBlocks)
{
    const struct {
        std::size_t Size;
        std::vector<std::size_t> Blocks;
    } cases[] = {{0, {}}, {4068, {4068}}, {4069, {4068, 1}}};
    for (const auto& c : cases) {
        std::string content(c.Size, '\0');
        for (std::size_t i = 0; i < c.Size; ++i)
            content[i] = static_cast<char>(i * 7);
        const std::string local = Dir.Path("send" + std::to_string(c.Size));
        WriteText(local, content);
        Modem->SendFile(local, "remote" + std::to_string(c.Size));
        EXPECT_EQ(Modem->SendState(), 2);
        const THostFrame start = ExpectAccepted();
        EXPECT_EQ(start.Command, "InFT");
        EXPECT_EQ(start.Data, "remote" + std::to_string(c.Size));
        std::string sent;
        for (std::size_t size : c.Blocks) {
            const THostFrame block = ExpectAccepted();
            EXPECT_EQ(block.Command, "TrFi");
            EXPECT_EQ(block.Data.size(), size);
            sent += block.Data;
        }
        EXPECT_EQ(sent, content);
        EXPECT_EQ(ExpectAccepted().Command, "GeDi");
        Expect("ClFT", "ClFT", "G");
        EXPECT_EQ(Modem->SendState(), 0);
    }
}

TEST_F(SerialTransfer, FailedCloseSendsTheSameFileAgainFromItsFirstByte)
{
    const std::string local = Dir.Path("out");
    WriteText(local, "payload");
    Modem->SendFile(local, "out");
    ExpectAccepted();
    EXPECT_EQ(ExpectAccepted().Data, "payload");
    ExpectAccepted();
    Expect("ClFT", "ClFT", "no");
    EXPECT_EQ(ExpectAccepted().Data, "out");
    EXPECT_EQ(ExpectAccepted().Data, "payload");
}

TEST_F(SerialTransfer, SendWhileStateTextNamesItsFile)
{
    const std::string local = Dir.Path("out");
    WriteText(local, "x");
    Modem->SendFile(local, "press.dat");
    ExpectAccepted();
    // "TrFi", "GeDi" and "ClFT" wait behind the accepted "InFT".
    EXPECT_EQ(States.back(), "Send\"press.dat\" to /dev/ttyAMA0:Block[3]CRC OK");
}

TEST_F(SerialTransfer, BusyDirectionMakesAJobTheOtherDirectionRunsAlongside)
{
    WriteText(Dir.Path("s"), "S");
    Modem->ReceiveFile("r1", Dir.Path("r1"));
    Modem->ReceiveFile("r2", Dir.Path("r2"));
    EXPECT_EQ(Modem->JobCount(), 1);
    Modem->SendFile(Dir.Path("s"), "s");
    EXPECT_EQ(Modem->JobCount(), 1);
    EXPECT_EQ(Modem->RecvState(), 1);
    EXPECT_EQ(Modem->SendState(), 2);
    Modem->SendFile(Dir.Path("s"), "s2");
    EXPECT_EQ(Modem->JobCount(), 2);
}

TEST_F(SerialTransfer, JobOfABusyDirectionGoesBackToTheEndOfTheQueue)
{
    WriteText(Dir.Path("s"), "S");
    Modem->ReceiveFile("r1", Dir.Path("r1"));
    Modem->SendFile(Dir.Path("s"), "s1");     // runs beside the receive
    Modem->SendFile(Dir.Path("s"), "s2");     // job 1
    Modem->ReceiveFile("r2", Dir.Path("r2"));  // job 2
    Expect("InFR", "InFR", "0");
    for (int i = 0; i < 3; ++i)
        ExpectAccepted();  // InFT, TrFi, GeDi of s1
    Expect("ClFT", "ClFT", "F");  // s1 starts again, so sending stays busy
    Expect("ClFR", "ClFR", "G");  // the receive ends well
    // The pass took the send job, found sending busy and put it back; the receive job after
    // it was not started by that pass.
    EXPECT_EQ(Modem->RecvState(), 0);
    EXPECT_EQ(Modem->JobCount(), 2);
    for (int i = 0; i < 3; ++i)
        ExpectAccepted();
    Expect("ClFT", "ClFT", "G");  // now the receive job, the oldest, starts
    EXPECT_EQ(Modem->RecvState(), 1);
    EXPECT_EQ(Press.NextFrame().Data, "r2");
}

TEST_F(SerialTransfer, SuccessfulSendCloseStartsAWaitingReceive)
{
    WriteText(Dir.Path("s"), "S");
    Dir.Dir("gone");
    Modem->ReceiveFile("a", Dir.Path("gone/a"));
    Modem->ReceiveFile("b", Dir.Path("b"));  // job
    Expect("InFR", "InFR", "0");
    // The receive of "a" fails and cannot start again: its folder has gone.
    std::filesystem::remove_all(Dir.Path("gone"));
    Expect("ClFR", "ClFR", "F");
    ASSERT_EQ(Modem->RecvState(), 0);
    ASSERT_EQ(Modem->JobCount(), 1);
    Modem->SendFile(Dir.Path("s"), "s");
    for (int i = 0; i < 3; ++i)
        ExpectAccepted();
    Expect("ClFT", "ClFT", "G");
    EXPECT_EQ(Modem->JobCount(), 0);
    const THostFrame start = Press.NextFrame();
    EXPECT_EQ(start.Command, "InFR");
    EXPECT_EQ(start.Data, "b");
}

TEST_F(SerialTransfer, NamesOnThePressTravelAsAtMost255Bytes)
{
    const std::string longName(300, 'n');
    Modem->ReceiveFile(longName, Dir.Path("r"));
    EXPECT_EQ(ExpectAccepted().Data, longName.substr(0, 255));
    Modem->SendFile(Dir.Path("r"), longName);
    EXPECT_EQ(ExpectAccepted().Data, longName.substr(0, 255));
}

TEST_F(SerialTransfer, JobNamesWithLineFeedsStayWhole)
{
    const std::string remote = "part\nwith/line/feed";
    const std::string local = Dir.Path("local\nname");
    Modem->ReceiveFile("first", Dir.Path("first"));
    Modem->ReceiveFile(remote, local);  // waits as a job
    Expect("InFR", "InFR", "0");
    Expect("ClFR", "ClFR", "G");
    EXPECT_EQ(Expect("InFR", "InFR", "0").Data, remote);
    Expect("ClFR", "ClFR", "G");
    EXPECT_TRUE(std::filesystem::exists(local));
    EXPECT_EQ(FilesReceived, (std::vector<std::string>{"first", remote}));
}

TEST_F(SerialTransfer, NothingStartsWhileTheLinkIsOff)
{
    WriteText(Dir.Path("s"), "S");
    Modem->SetEnabled(false);
    Modem->ReceiveFile("r", Dir.Path("r"));
    Modem->SendFile(Dir.Path("s"), "s");
    EXPECT_EQ(Modem->RecvState(), 0);
    EXPECT_EQ(Modem->SendState(), 0);
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("r")));
    Modem->SetEnabled(true);
    Modem->ReceiveFile("r", Dir.Path("r"));  // and later they start normally
    EXPECT_EQ(Press.NextFrame().Command, "InFR");
}

TEST_F(SerialTransfer, RefusedSendInsideReplyHandlingIsReportedAndTheLinkGoesOn)
{
    std::vector<std::string> reports;
    const TExceptionReport old = SetExceptionReport([&](const std::string& M) { reports.push_back(M); });
    WriteText(Dir.Path("s"), "S");
    Dir.Dir("folder");
    Modem->SendFile(Dir.Path("s"), "s");
    Modem->SendFile(Dir.Path("folder"), "f");  // a job that will be refused
    for (int i = 0; i < 3; ++i)
        ExpectAccepted();
    Expect("ClFT", "ClFT", "G");
    SetExceptionReport(old);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("folder"), std::string::npos);
    EXPECT_EQ(Modem->SendState(), 0);
    EXPECT_EQ(Modem->LinkState(), 0);  // the close reply's exchange ended
    Modem->SendCommand("GeDi", "", false, false);
    EXPECT_EQ(Press.NextFrame().Command, "GeDi");
}

TEST_F(SerialTransfer, ReceiveAskedForFromTheReceivedEventStartsRightAfterIt)
{
    int calls = 0;
    Modem->OnFileReceived = [&](TObject*, const std::string& Name) {
        FilesReceived.push_back(Name);
        if (calls++ == 0)
            Modem->ReceiveFile("next", Dir.Path("next"));  // the receive still runs: a job
    };
    Modem->ReceiveFile("first", Dir.Path("first"));
    Expect("InFR", "InFR", "0");
    Expect("ClFR", "ClFR", "G");
    EXPECT_EQ(Modem->JobCount(), 0);
    EXPECT_EQ(Modem->RecvState(), 1);
    EXPECT_EQ(Press.NextFrame().Data, "next");
}

TEST_F(SerialTransfer, HaltWhenIdleSendsHaltAfterATransferEndsWithNoJobWaiting)
{
    Modem->FHaltWhenIdle = true;
    Modem->ReceiveFile("r", Dir.Path("r"));
    Expect("InFR", "InFR", "0");
    Expect("ClFR", "ClFR", "G");
    const THostFrame halt = Press.NextFrame();
    EXPECT_EQ(halt.Command, "Halt");
    EXPECT_EQ(halt.Data, "");
}

TEST(SerialLinkHalt, HaltWhenDoneEndsTheProgramInsteadOfGoingOn)
{
    // The child is forked here and inherits the press; the parent cleans the board up.
    TSerialPress press;
    auto run = [&press](bool PressAnswers) {
        TQVModem modem(nullptr);
        modem.OnHalt = [](TObject*) { std::fputs("OnHalt\n", stderr); };
        modem.OnSendComplete = [](TObject*) { std::fputs("OnSendComplete\n", stderr); };
        modem.SetEnabled(true);
        modem.FHaltWhenDone = true;
        modem.SendHalt();
        if (PressAnswers) {
            press.NextFrame();
            press.Accept();  // the exchange ends with the queue empty
        } else {
            press.Ticks(15);  // the offer times out
        }
        std::fputs("still running\n", stderr);
    };
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(0), "^OnHalt\n$");
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "^OnHalt\n$");
}
