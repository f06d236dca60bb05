/*
 * Tests the server's FIFO lifecycle and reading. It covers creation under the umask, reuse of a
 * leftover FIFO, and refusal of planted links and regular files. It covers framing of messages out
 * of the raw bytes, waits that end on a half message, the length limit and the error texts. It
 * also covers removal at stop, at destruction and at process exit, but not when a forked child
 * exits or another program made the FIFO again. Start sets Global and the ID before starting, so
 * the FIFO sits at In(Id).
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/lcl/FileErrors.h"
#include "platform/lcl/SimpleIPCServer.h"
#include "tests/platform/ipc/IpcFixture.h"
#include "tests/support/Unheld.h"

namespace {

struct ServerTest : IpcFixture {
    TSimpleIPCServer Server{nullptr};
    void Start(const std::string& Id = "PRESSBUF_RET")
    {
        Server.SetGlobal(true);
        Server.SetServerID(Id);
        Server.StartServer();
    }
};

TEST_F(ServerTest, StartCreatesTheFifoWithMode0666UnderTheUmaskAndStopDeletesIt)
{
    // The server asks for 0666, so with umask 022 the FIFO gets 0666 & ~022 = 0644.
    mode_t Old = umask(022);
    Start();
    // The umask is process-wide, so it is put back right after the FIFO is made.
    umask(Old);
    EXPECT_TRUE(Server.Active());
    struct stat St {};
    ASSERT_EQ(lstat(In("PRESSBUF_RET").c_str(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode));
    EXPECT_EQ(St.st_mode & 0777, 0644u);
    Server.StopServer();
    EXPECT_FALSE(Server.Active());
    EXPECT_EQ(FileKind(In("PRESSBUF_RET")), "missing");
}

TEST_F(ServerTest, ALeftoverFifoIsUsedUnchangedAndDeletedAtStop)
{
    ASSERT_EQ(mkfifo(In("PRESSBUF_RET").c_str(), 0600), 0);
    struct stat Before {};
    lstat(In("PRESSBUF_RET").c_str(), &Before);
    Start();
    struct stat After {};
    lstat(In("PRESSBUF_RET").c_str(), &After);
    // The same inode with mode 0600 kept shows that an existing FIFO is neither made again nor
    // changed, yet it is still removed at stop.
    EXPECT_EQ(After.st_ino, Before.st_ino);
    EXPECT_EQ(After.st_mode & 0777, 0600u);
    Server.StopServer();
    EXPECT_EQ(FileKind(In("PRESSBUF_RET")), "missing");
}

TEST_F(ServerTest, ReadsTypeAndDataWithoutLookingAtTheVersion)
{
    Start();
    // Version byte 9 is accepted; the header announces 12 bytes.
    WriteRaw(In("PRESSBUF_RET"), Bytes({9, 7, 0, 0, 0, 12, 0, 0, 0}) + "0123456789AB");
    ASSERT_TRUE(Server.PeekMessage(1000, true));
    EXPECT_EQ(Server.MsgType(), 7);
    EXPECT_EQ(Server.MsgData(), "0123456789AB");
}

TEST_F(ServerTest, MessagesBackToBackInOneWriteAreReadOneByOne)
{
    Start();
    WriteRaw(In("PRESSBUF_RET"), EncodeIPCMessage(1, "first") + EncodeIPCMessage(2, "") +
                                     EncodeIPCMessage(3, "third"));
    std::string Seen;
    // Three messages in one write are split by their header lengths; a zero wait returns false
    // once none is left.
    while (Server.PeekMessage(0, true))
        Seen += std::to_string(Server.MsgType()) + ":" + Server.MsgData() + ";";
    EXPECT_EQ(Seen, "1:first;2:;3:third;");
}

TEST_F(ServerTest, ZeroOrNegativeLengthCarriesNoData)
{
    Start();
    // Length 0 and FF FF FF FF (-1) both give empty data, and the next header is read straight
    // after the 9 bytes, so "after" is still framed correctly.
    WriteRaw(In("PRESSBUF_RET"), Bytes({1, 1, 0, 0, 0, 0, 0, 0, 0}) +
                                     Bytes({1, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}) +
                                     EncodeIPCMessage(3, "after"));
    ASSERT_TRUE(Server.PeekMessage(1000, true));
    EXPECT_EQ(Server.MsgData(), "");
    ASSERT_TRUE(Server.PeekMessage(1000, true));
    EXPECT_EQ(Server.MsgType(), 2);
    EXPECT_EQ(Server.MsgData(), "");
    ASSERT_TRUE(Server.PeekMessage(1000, true));
    EXPECT_EQ(Server.MsgData(), "after");
}

TEST_F(ServerTest, AWaitWithNoMessageTimesOutFalseAndReadsNothing)
{
    Start();
    EXPECT_FALSE(Server.PeekMessage(30, true));
    // With false, PeekMessage only reports whether a message is waiting, without consuming it.
    EXPECT_FALSE(Server.PeekMessage(0, false));
    WriteRaw(In("PRESSBUF_RET"), EncodeIPCMessage(1, "x"));
    EXPECT_TRUE(Server.PeekMessage(0, false));
    EXPECT_TRUE(Server.PeekMessage(0, false)); // peeking does not consume
    ASSERT_TRUE(Server.PeekMessage(0, true));
    EXPECT_EQ(Server.MsgData(), "x");
}

TEST_F(ServerTest, DataThatStopsArrivingEndsTheWaitAndIsCompletedLater)
{
    Start();
    // The header announces 8 bytes; only 3 come before the writer pauses.
    WriteRaw(In("PRESSBUF_RET"), Bytes({1, 1, 0, 0, 0, 8, 0, 0, 0}) + "abc");
    // A wait of 50 ms; one held by the half message would wait for its rest for good.
    bool Got = true;
    EXPECT_TRUE(testsupport::ReturnsUnheld([&] { Got = Server.PeekMessage(50, true); },
                                           [&] { WriteRaw(In("PRESSBUF_RET"), "defgh"); }))
        << "the wait went on for the rest of the message";
    EXPECT_FALSE(Got);
    // Nothing new arrived, so the half message is still not complete.
    EXPECT_FALSE(Server.PeekMessage(0, true));
    // The piece already read is not in the pipe any more: the FIFO is not readable.
    EXPECT_FALSE(Server.PeekMessage(0, false));
    // The server joins the held "abc" with "defgh" into the 8 announced bytes, then reads the next
    // message.
    WriteRaw(In("PRESSBUF_RET"), std::string("defgh") + EncodeIPCMessage(2, "next"));
    EXPECT_TRUE(Server.PeekMessage(0, false));
    ASSERT_TRUE(Server.PeekMessage(50, true));
    EXPECT_EQ(Server.MsgData(), "abcdefgh");
    ASSERT_TRUE(Server.PeekMessage(50, true));
    EXPECT_EQ(Server.MsgData(), "next");
}

TEST_F(ServerTest, AHeaderAnnouncingMoreThanTheLimitRaisesInsteadOfWaiting)
{
    Server.Name = "Srv";
    Start();
    // FF FF FF 7F is 2147483647 in little-endian order, above the 1048576-byte limit, so the
    // server raises at once instead of waiting for that much data.
    WriteRaw(In("PRESSBUF_RET"), Bytes({1, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}));
    std::string Text = ErrorOf<EIPCError>([&] { Server.PeekMessage(100, true); });
    EXPECT_EQ(Text, "Srv: Message of 2147483647 bytes announced on " + In("PRESSBUF_RET") +
                        " is longer than the limit of 1048576 bytes");
}

TEST_F(ServerTest, ErrorTextsBeginWithTheComponentName)
{
    Server.Name = "SimpleIPCServer1";
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Server.PeekMessage(0, true); }),
              "SimpleIPCServer1: This operation is illegal when the server is inactive.");
    Start("PRESSBUF");
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Server.SetServerID("OTHER"); }),
              "SimpleIPCServer1: This operation is illegal when the server is active.");
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Server.SetGlobal(false); }),
              "SimpleIPCServer1: This operation is illegal when the server is active.");
    // A refused change leaves the ID as it was.
    EXPECT_EQ(Server.ServerID(), "PRESSBUF");

    // The FIFO is removed behind the server's back, so its own removal fails; the server still
    // ends inactive.
    unlink(In("PRESSBUF").c_str());
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Server.StopServer(); }),
              "SimpleIPCServer1: Failed to remove named pipe: " + In("PRESSBUF"));
    EXPECT_FALSE(Server.Active());

    // The path is resolved at start, so pointing TMPDIR at a missing directory makes FIFO creation
    // fail.
    setenv("TMPDIR", (Dir + "/no-such-dir").c_str(), 1);
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Server.StartServer(); }),
              "SimpleIPCServer1: Failed to create named pipe: " + Dir + "/no-such-dir/PRESSBUF");
    EXPECT_FALSE(Server.Active());
}

TEST_F(ServerTest, AServerWithoutANameGivesATextBeginningWithColon)
{
    // With an empty Name, the text starts with ": ".
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Server.PeekMessage(0, true); }),
              ": This operation is illegal when the server is inactive.");
}

TEST_F(ServerTest, APlantedLinkIsRefusedAndItsTargetUntouched)
{
    WriteFile(In("target"), "keep");
    ASSERT_EQ(symlink(In("target").c_str(), In("PRESSBUF_RET").c_str()), 0);
    std::string Text = ErrorOf<EIPCError>([&] { Start(); });
    EXPECT_EQ(Text, ": Not a named pipe (found a symbolic link): " + In("PRESSBUF_RET"));
    EXPECT_FALSE(Server.Active());
    EXPECT_EQ(FileKind(In("PRESSBUF_RET")), "link");
    // Both the link and its target file are left as they were.
    EXPECT_EQ(FileKind(In("target")), "file");
    EXPECT_EQ(ReadFile(In("target")), "keep");
}

TEST_F(ServerTest, ALinkToAFifoIsRefusedToo)
{
    // Even a link to a real FIFO is refused.
    ASSERT_EQ(mkfifo(In("elsewhere").c_str(), 0600), 0);
    ASSERT_EQ(symlink(In("elsewhere").c_str(), In("PRESSBUF_RET").c_str()), 0);
    EXPECT_NE(ErrorOf<EIPCError>([&] { Start(); }), "no error");
    EXPECT_FALSE(Server.Active());
}

TEST_F(ServerTest, APlantedRegularFileIsRefusedAndLeftAsItWas)
{
    WriteFile(In("PRESSBUF_RET"), "data");
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Start(); }),
              ": Not a named pipe (found a regular file): " + In("PRESSBUF_RET"));
    EXPECT_EQ(ReadFile(In("PRESSBUF_RET")), "data");
}

TEST_F(ServerTest, ReleasingAnActiveServerDeletesItsFifo)
{
    {
        // Destroying an active server stops it and removes its FIFO.
        TSimpleIPCServer Temporary(nullptr);
        Temporary.SetGlobal(true);
        Temporary.SetServerID("GONE");
        Temporary.StartServer();
        EXPECT_EQ(FileKind(In("GONE")), "fifo");
    }
    EXPECT_EQ(FileKind(In("GONE")), "missing");
}

TEST_F(ServerTest, FifosStillOpenWhenTheProcessEndsAreDeleted)
{
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // Leaked and never destroyed; the FIFO must still be gone after std::exit, so removal
        // happens at process exit for servers still running.
        auto* Leaked = new TSimpleIPCServer(nullptr);
        Leaked->SetGlobal(true);
        Leaked->SetServerID("LEFT_OPEN");
        Leaked->StartServer();
        std::exit(0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    EXPECT_EQ(FileKind(In("LEFT_OPEN")), "missing");
}

TEST_F(ServerTest, AFifoStoppedEarlierAndMadeAgainByAnotherProgramOutlivesTheProcess)
{
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        TSimpleIPCServer Once(nullptr);
        Once.SetGlobal(true);
        Once.SetServerID("REUSED");
        Once.StartServer();
        Once.StopServer();
        // This FIFO no longer belongs to the stopped server, so exit-time removal must leave it.
        mkfifo(In("REUSED").c_str(), 0600); // the companion's own FIFO now
        std::exit(0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    EXPECT_EQ(FileKind(In("REUSED")), "fifo");
}

TEST_F(ServerTest, AForkedChildThatExitsLeavesTheParentsFifo)
{
    Start();
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    // The child inherits the running server through fork, but its exit must not remove the
    // parent's FIFO.
    if (Child == 0)
        std::exit(0);
    int Status = 0;
    // The child's exit status is not checked; only the FIFO's state after the wait counts.
    waitpid(Child, &Status, 0);
    EXPECT_EQ(FileKind(In("PRESSBUF_RET")), "fifo");
}

} // namespace
