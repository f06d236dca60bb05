/*
 * Runs the IPC client against a real server in the fixture's private directory: the bytes one send
 * puts in the FIFO, round trips read back by the server, refusal to connect when nothing reads the
 * path or a link or regular file sits there, SIGPIPE handling when the reader is gone, the message
 * length limit and a full pipe. The server is global and both sides share the ID "PRESSBUF", so
 * both resolve to In("PRESSBUF"). Each test either starts the server or plants something at that
 * path before it calls Connect.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/lcl/FileErrors.h"
#include "platform/lcl/SimpleIPCClient.h"
#include "platform/lcl/SimpleIPCServer.h"
#include "tests/platform/ipc/IpcFixture.h"

namespace {

// The server is set global so its path carries no process suffix; a client with no instance set
// resolves the same path.
struct ClientTest : IpcFixture {
    TSimpleIPCServer Server{nullptr};
    TSimpleIPCClient Client{nullptr};

    void SetUp() override
    {
        // The base SetUp runs first, so TMPDIR already names the private directory when a FIFO
        // path is resolved.
        IpcFixture::SetUp();
        Server.SetGlobal(true);
        Server.SetServerID("PRESSBUF");
        Client.SetServerID("PRESSBUF");
        // Name becomes the prefix of every error text expected below.
        Client.Name = "SimpleIPCClient1";
    }
};

// 89 bytes are a 9-byte header (version 1, type 1 as four little-endian bytes, length 80 as four
// little-endian bytes) followed by the 80 value bytes.
TEST_F(ClientTest, AValuesMessageIs89BytesInTheFifo)
{
    Server.StartServer();
    Client.Connect();
    EXPECT_TRUE(Client.Active());
    std::string Values(80, '\0');
    // One non-zero byte, so shifted or cut-off data would not compare equal to an all-zero block.
    Values[16] = '\x11';
    ASSERT_TRUE(Client.TrySendMessage(1, Values));
    // A second reader takes the bytes before the server reads them; the server's open descriptor
    // keeps the data in the pipe until then.
    std::string Raw = DrainRaw(In("PRESSBUF"));
    EXPECT_EQ(Raw, Bytes({1, 1, 0, 0, 0, 80, 0, 0, 0}) + Values);
    EXPECT_EQ(Raw.size(), 89u);
}

TEST_F(ClientTest, WhatTheClientSendsTheServerReadsBack)
{
    Server.StartServer();
    Client.Connect();
    Client.SendMessage(5, "hello");
    // An empty message must still arrive as a message of its own, with length 0.
    Client.SendMessage(6, "");
    // The wait is at most 1000 ms, and true consumes the message, so the two messages come back in
    // the order they were sent.
    ASSERT_TRUE(Server.PeekMessage(1000, true));
    EXPECT_EQ(Server.MsgType(), 5);
    EXPECT_EQ(Server.MsgData(), "hello");
    ASSERT_TRUE(Server.PeekMessage(1000, true));
    EXPECT_EQ(Server.MsgType(), 6);
    EXPECT_EQ(Server.MsgData(), "");
}

TEST_F(ClientTest, ConnectWithoutAServerRaisesNotActiveWithTheId)
{
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Client.Connect(); }),
              "SimpleIPCClient1: Server with ID PRESSBUF is not active.");
    EXPECT_FALSE(Client.Active());
}

// The FIFO has no reader, so the probe reports the server as not active and removes the FIFO.
TEST_F(ClientTest, TheProbeDeletesAFifoThatNobodyReads)
{
    ASSERT_EQ(mkfifo(In("PRESSBUF").c_str(), 0600), 0);
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Client.Connect(); }),
              "SimpleIPCClient1: Server with ID PRESSBUF is not active.");
    EXPECT_EQ(FileKind(In("PRESSBUF")), "missing");
}

TEST_F(ClientTest, AProbeThatFailsForWantOfDescriptorsLeavesTheRunningServersFifo)
{
    Server.StartServer();
    // Every descriptor number below the limit is taken, so the probe's open fails with EMFILE
    // although the server holds the FIFO open for reading.
    rlimit Old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Old), 0);
    // The lowest free descriptor number; with the soft limit set to it, every number below the
    // limit is in use. For example, with 0 to 5 open, Lowest is 6 and a limit of 6 leaves no free
    // slot.
    int Lowest = open("/dev/null", O_RDONLY);
    ASSERT_GE(Lowest, 0);
    close(Lowest);
    rlimit Low = Old;
    Low.rlim_cur = static_cast<rlim_t>(Lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
    // Nothing here may need a descriptor (a thrown error does, under the sanitizers).
    const bool Running = Client.ServerRunning();
    // The limit is restored before any assertion, since reporting a failure may need descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Old), 0);

    EXPECT_FALSE(Running);
    EXPECT_EQ(FileKind(In("PRESSBUF")), "fifo");
    // Connecting succeeds once descriptors are free again, so the server's FIFO is intact.
    Client.Connect();
    EXPECT_TRUE(Client.Active());
}

TEST_F(ClientTest, AWriteWithNoReaderLeftRaisesAWriteErrorInsteadOfEndingTheProcess)
{
    Server.StartServer();
    Client.Connect();
    // A write with no reader would raise SIGPIPE, whose default action ends the process; the
    // client must turn it into an error instead.
    Server.StopServer(); // the only reader is gone; the client still holds its descriptor
    EXPECT_EQ(ErrorOf<EWriteError>([&] { Client.TrySendMessage(1, "x"); }),
              "SimpleIPCClient1: Unable to write named pipe \"" + In("PRESSBUF") + "\": Broken pipe");
    // The reason travels on its own too, for a caller that names it without path or component.
    try {
        // The same send fails again in the same way; the error also carries the errno value on its
        // own.
        Client.TrySendMessage(1, "x");
        ADD_FAILURE() << "the write went through";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.ErrorNumber(), EPIPE);
    }
    sigset_t Pending;
    sigpending(&Pending);
    // The send must not leave a SIGPIPE of its own pending to be delivered later.
    EXPECT_FALSE(sigismember(&Pending, SIGPIPE)); // nothing left to strike later
}

TEST_F(ClientTest, ACallerThatHoldsSigpipeBlockedKeepsItsOwnPendingOneAndItsMask)
{
    Server.StartServer();
    Client.Connect();
    Server.StopServer();
    sigset_t Pipe, Old;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &Pipe, &Old), 0);
    // A SIGPIPE pending before the send; the send may produce its own but must not consume this
    // one or unblock the signal.
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);  // the caller's own, before the send
    EXPECT_THROW(Client.TrySendMessage(1, "x"), EWriteError);
    sigset_t Pending, Mask;
    sigpending(&Pending);
    pthread_sigmask(SIG_SETMASK, nullptr, &Mask);
    const bool StillPending = sigismember(&Pending, SIGPIPE) == 1;
    const bool StillBlocked = sigismember(&Mask, SIGPIPE) == 1;
    const timespec Now{0, 0};
    // A zero timeout takes every pending SIGPIPE without waiting, so restoring the old mask at 228
    // does not deliver one and end the process.
    while (sigtimedwait(&Pipe, nullptr, &Now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    EXPECT_TRUE(StillPending) << "the send took the caller's signal for its own";
    EXPECT_TRUE(StillBlocked);
}

TEST_F(ClientTest, ASendLeavesTheSendersSignalMaskAsItWas)
{
    Server.StartServer();
    Client.Connect();
    sigset_t Before, After;
    pthread_sigmask(SIG_SETMASK, nullptr, &Before);
    ASSERT_FALSE(sigismember(&Before, SIGPIPE));
    // The send may block SIGPIPE while it writes, but the mask must be back as it was afterwards.
    EXPECT_TRUE(Client.TrySendMessage(1, "x"));
    pthread_sigmask(SIG_SETMASK, nullptr, &After);
    EXPECT_FALSE(sigismember(&After, SIGPIPE));
}

TEST_F(ClientTest, SendingWhileInactiveRaises)
{
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Client.TrySendMessage(1, "x"); }),
              "SimpleIPCClient1: This operation is illegal when the server is inactive.");
    Server.StartServer();
    Client.Connect();
    // The server ID cannot be changed while the client is connected.
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Client.SetServerID("X"); }),
              "SimpleIPCClient1: This operation is illegal when the server is active.");
    Client.Disconnect();
    EXPECT_FALSE(Client.Active());
    // Only checks that an error is raised; any text passes.
    EXPECT_NE(ErrorOf<EIPCError>([&] { Client.SendMessage(1, "x"); }), "no error");
}

TEST_F(ClientTest, APlantedLinkIsNeverWrittenThroughNorDeleted)
{
    // The target is a FIFO with a reader, so a client that followed the link would connect.
    ASSERT_EQ(mkfifo(In("victim").c_str(), 0600), 0);
    // The target gets a reader first, so following the link would be enough to connect.
    int Reader = open(In("victim").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0);
    ASSERT_EQ(symlink(In("victim").c_str(), In("PRESSBUF").c_str()), 0);
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Client.Connect(); }),
              "SimpleIPCClient1: Not a named pipe (found a symbolic link): " + In("PRESSBUF"));
    EXPECT_FALSE(Client.Active());
    EXPECT_EQ(FileKind(In("PRESSBUF")), "link");
    char Buf[16];
    // A nonblocking read returns 0 or -1 while nothing was written; any delivered byte would make
    // the count positive.
    EXPECT_LE(read(Reader, Buf, sizeof Buf), 0); // nothing arrived
    close(Reader);
}

TEST_F(ClientTest, APlantedRegularFileIsNeverWrittenNorDeleted)
{
    WriteFile(In("PRESSBUF"), "precious");
    EXPECT_EQ(ErrorOf<EIPCError>([&] { Client.Connect(); }),
              "SimpleIPCClient1: Not a named pipe (found a regular file): " + In("PRESSBUF"));
    EXPECT_EQ(ReadFile(In("PRESSBUF")), "precious");
}

TEST_F(ClientTest, AMessageTooLongToGoInWholeIsRefused)
{
    Server.StartServer();
    Client.Connect();
    // A message of exactly MaxMsgLen bytes passes; one byte more raises an EIPCError.
    EXPECT_TRUE(Client.TrySendMessage(1, std::string(TSimpleIPCClient::MaxMsgLen, 'a')));
    EXPECT_NE(ErrorOf<EIPCError>([&] {
                  Client.TrySendMessage(1, std::string(TSimpleIPCClient::MaxMsgLen + 1, 'a'));
              }),
              "no error");
}

TEST_F(ClientTest, AReaderThatNeverReadsCannotHoldTheSender)
{
    Server.StartServer();
    Client.Connect();
    // Bounds how long a send waits on a full pipe: TrySendMessage then returns false, and
    // SendMessage raises.
    Client.SetSendTimeoutMs(5);
    // A second reader is opened only to ask the pipe's capacity through F_GETPIPE_SZ.
    const int Probe = open(In("PRESSBUF").c_str(), O_RDONLY | O_NONBLOCK);
    const int PipeSize = fcntl(Probe, F_GETPIPE_SZ);
    close(Probe);
    ASSERT_GT(PipeSize, 0);
    const std::string Values(80, '\x5A');

    int Sent = 0;
    auto T0 = std::chrono::steady_clock::now();
    while (Client.TrySendMessage(1, Values))
        ++Sent;
    // Each refused attempt gives up after the short send timeout, so the loop ends quickly.
    EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::seconds(5));
    // 64 KiB by default: 736 whole values messages, then the pipe is full.
    EXPECT_EQ(Sent, PipeSize / 89);
    EXPECT_FALSE(Client.TrySendMessage(1, Values));
    EXPECT_NE(ErrorOf<EIPCError>([&] { Client.SendMessage(1, Values); }), "no error");

    // Every message in the pipe is whole: a reader finds Sent messages of 80 bytes, nothing torn.
    int Read = 0;
    // With a zero wait, the server consumes until the pipe is empty.
    while (Server.PeekMessage(0, true)) {
        ASSERT_EQ(Server.MsgType(), 1);
        ASSERT_EQ(Server.MsgData(), Values);
        ++Read;
    }
    EXPECT_EQ(Read, Sent);
    // Once the pipe is drained there is room again, so the next send succeeds.
    EXPECT_TRUE(Client.TrySendMessage(1, Values));
}

} // namespace
