/*
 * Tests TThread. Start runs the overridden Execute on a new thread with the requested stack size.
 * Terminate only sets a flag that the body polls through Terminated, and WaitFor joins the thread
 * and returns the value given to SetReturnValue. An exception leaving Execute is kept as
 * FatalException and ends only that thread. The last test shares one TSimpleIPCServer across
 * threads: it is started on the test's thread and read and stopped by a thread body, while the
 * test watches Active.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/lcl/SimpleIPCClient.h"
#include "platform/lcl/SimpleIPCServer.h"
#include "platform/lcl/Thread.h"

namespace {

// Counts passes until the end is requested; reports its own thread and stack.
class Counter : public TThread {
public:
    using TThread::TThread;
    // Ends and joins the thread before the members go, so a test that stops early leaves no body
    // running.
    ~Counter() override
    {
        Terminate();
        WaitFor();
    }
    std::atomic<int> Passes{0};
    std::thread::id Id;
    std::size_t Stack = 0;

protected:
    void Execute() override
    {
        Id = std::this_thread::get_id();
        pthread_attr_t Attr;
        // Reads the stack size the running thread actually got.
        pthread_getattr_np(pthread_self(), &Attr);
        pthread_attr_getstacksize(&Attr, &Stack);
        pthread_attr_destroy(&Attr);
        while (!Terminated()) {
            ++Passes;
            std::this_thread::yield();
        }
        // 1 after at least one pass, 2 if the end was requested before any; WaitFor hands this
        // value back.
        SetReturnValue(Passes.load() > 0 ? 1 : 2);
    }
};

TEST(Thread, BodyRunsOnAThreadOfItsOwnWithTheGivenStackUntilAskedToEnd)
{
    Counter T(TThread::DefaultStackSize);
    // 4194304 bytes is 4 MiB.
    EXPECT_EQ(TThread::DefaultStackSize, 4194304u);
    T.Start();
    while (T.Passes.load() < 3)
        std::this_thread::yield();
    EXPECT_FALSE(T.Finished());
    T.Terminate();
    EXPECT_EQ(T.WaitFor(), 1);
    EXPECT_TRUE(T.Finished());
    EXPECT_NE(T.Id, std::this_thread::get_id());
    // At least, not equal, since the system may round the size up.
    EXPECT_GE(T.Stack, 4194304u);
    EXPECT_EQ(T.FatalException(), nullptr);
}

TEST(Thread, NothingRunsBeforeStartAndWaitForReturnsAtOnce)
{
    Counter T;
    // Before Start, WaitFor returns 0 at once and Finished stays false.
    EXPECT_EQ(T.WaitFor(), 0);
    EXPECT_EQ(T.Passes.load(), 0);
    EXPECT_FALSE(T.Finished());
}

TEST(Thread, ASecondStartRaises)
{
    Counter T;
    T.Start();
    // The first thread keeps running, and the destructor ends and joins it.
    EXPECT_THROW(T.Start(), std::exception);
}

class Failing : public TThread {
protected:
    // The error does not reach the caller of Start or WaitFor; it is only available through
    // FatalException.
    void Execute() override { throw std::runtime_error("body failed"); }
};

TEST(Thread, AnErrorLeavingTheBodyEndsOnlyThatThread)
{
    Failing T;
    T.Start();
    T.WaitFor();
    EXPECT_TRUE(T.Finished());
    ASSERT_NE(T.FatalException(), nullptr);
    try {
        std::rethrow_exception(T.FatalException());
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "body failed");
    }
}

// Waits on a condition until released, so the test knows the body is inside its work when it
// asks it to end.
class Blocked : public TThread {
public:
    // Only joins the thread, so every test must call Release first or the body waits forever.
    ~Blocked() override { WaitFor(); }
    void Release()
    {
        std::lock_guard<std::mutex> G(Lock);
        Go = true;
        Cv.notify_all();
    }
    std::atomic<bool> SawRequest{false};

protected:
    void Execute() override
    {
        std::unique_lock<std::mutex> G(Lock);
        Cv.wait(G, [this] { return Go; });
        // The flag is read only after the release, while the lock is held.
        SawRequest = Terminated();
    }

private:
    std::mutex Lock;
    std::condition_variable Cv;
    bool Go = false;
};

TEST(Thread, TheRequestIsSeenOnceTheBodyLooksAtTheFlag)
{
    Blocked T;
    T.Start();
    // The request is set while the body is still blocked, before it can look at the flag.
    T.Terminate();
    T.Release();
    T.WaitFor();
    EXPECT_TRUE(T.SawRequest.load());
}

} // namespace

namespace {

// The receiver's pattern: a server started on one thread, waited on and stopped by the body on
// another, while the first thread watches Active.
class Receiver : public TThread {
public:
    explicit Receiver(TSimpleIPCServer& S) : Server(S) {}
    ~Receiver() override
    {
        Terminate();
        WaitFor();
    }
    std::atomic<int> Count{0};

protected:
    void Execute() override
    {
        // Counts every PeekMessage call that returns true, and loops until the end is requested.
        // The server is then stopped on this thread.
        while (!Terminated())
            if (Server.PeekMessage(20, true))
                ++Count;
        Server.StopServer();
    }

private:
    TSimpleIPCServer& Server;
};

TEST(Thread, AServerStartedHereIsServedAndStoppedByTheBody)
{
    // mkdtemp replaces the X's with a unique suffix.
    char Dir[] = "/tmp/brisolex-thread-XXXXXX";
    ASSERT_NE(mkdtemp(Dir), nullptr);
    const std::string Fifo = std::string(Dir) + "/RET";
    TSimpleIPCServer Server(nullptr);
    Server.SetGlobal(true);
    Server.SetServerID(Fifo);
    // Started before the receiver thread, so the FIFO already exists when the client connects.
    Server.StartServer();
    Receiver R(Server);
    R.Start();
    TSimpleIPCClient Client(nullptr);
    Client.SetServerID(Fifo);
    Client.Connect();
    Client.SendMessage(1, "12345678");
    // An empty message still counts as one.
    Client.SendMessage(1, "");
    while (R.Count.load() < 2)
        std::this_thread::yield();
    // The server stays active for as long as the body is serving it.
    EXPECT_TRUE(Server.Active());
    R.Terminate();
    R.WaitFor();
    EXPECT_FALSE(Server.Active());
    // Stopping the server removed the FIFO, so only the empty directory is left to remove.
    EXPECT_NE(access(Fifo.c_str(), F_OK), 0);
    rmdir(Dir);
}

} // namespace
