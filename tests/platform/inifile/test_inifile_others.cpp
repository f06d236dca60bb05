// A save beside processes it does not control: another account that can enter the folder and
// open what it may, a second save of the same account cleaning up meanwhile, and entries of the
// temporary files' pattern that are no leftovers of this account. Whatever they hold or put
// there, the save neither waits nor opens nor removes what is not its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/lcl/IniFile.h"
#include "tests/support/FileText.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/TempTree.h"
#include "tests/support/TracedChild.h"

namespace fs = std::filesystem;
using testsupport::RunInChild;
using testsupport::TracedChild;

namespace {

const char* const OldText = "[MeasData]\nMinimum MB=1\n";
const char* const NewText = "[MeasData]\nMinimum MB=4000\n";

int Save(const std::string& Path, std::int32_t Minimum)
{
    TIniFile(Path).WriteInteger("MeasData", "Minimum MB", Minimum);
    return 0;
}

// The names in a folder that were opened (by anyone) while the watch was on; on a watch of
// one file (or FIFO), whether it was opened under any name.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& Path)
    {
        FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd >= 0 && ::inotify_add_watch(FFd, Path.c_str(), IN_OPEN) < 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~OpenWatch()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Works() const { return FFd >= 0; }
    std::set<std::string> Opened()
    {
        alignas(inotify_event) char buf[8192];
        ssize_t n;
        while ((n = ::read(FFd, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                FAny = true;
                if (e->len)
                    FOpened.insert(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        return FOpened;
    }
    bool AnyOpened()
    {
        Opened();
        return FAny;
    }

private:
    int FFd = -1;
    std::set<std::string> FOpened;
    bool FAny = false;
};

// Whether this kernel keeps an O_PATH open, which opens no file, out of the open events. Older
// kernels report it as an open, and there a watch cannot tell looking from opening.
bool OPathOpensAreUnseen()
{
    static const bool unseen = [] {
        TempTree tree;
        const std::string file = tree.Path("probe");
        WriteText(file, "");
        OpenWatch watch(tree.Root());
        if (!watch.Works())
            return false;
        const int fd = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return watch.Opened().empty();
    }();
    return unseen;
}

// The temporary files of the pattern in Dir.
std::set<std::string> Temporaries(const std::string& Dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(Dir))
        if (e.path().filename().string().rfind("BRISOLEX.INI.tmp.", 0) == 0)
            out.insert(e.path().filename().string());
    return out;
}

struct SaveBesideOthers : ::testing::Test {
    TempTree Tree;
    std::string Dir = Tree.Root();
    std::string Path = Tree.Path("BRISOLEX.INI");

    void SetUp() override
    {
        WriteText(Path, OldText);
        // The other account may enter and read the folder, as it may the program folder.
        ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    }
};

TEST_F(SaveBesideOthers, NoLockThatAnotherAccountHoldsMakesTheSaveWait)
{
    if (!testsupport::CanActAsOtherAccount())
        GTEST_SKIP() << testsupport::SkipReason;
    ASSERT_EQ(::chmod(Path.c_str(), 0644), 0);
    // A leftover of this account that a save killed after opening it to others, and one of the
    // other account's own.
    const std::string ownLeft = Path + ".tmp.4711.0";
    const std::string otherLeft = Path + ".tmp.4711.1";
    WriteText(otherLeft, "theirs");
    ASSERT_EQ(::chown(otherLeft.c_str(), testsupport::OtherUid, testsupport::OtherGid), 0);
    ASSERT_EQ(::chmod(otherLeft.c_str(), 0644), 0);

    struct Case {
        const char* What;
        std::string File;
        int Operation;
    };
    const Case cases[] = {
        {"a shared lock on the file itself", Path, LOCK_SH},
        {"an exclusive lock on the file itself", Path, LOCK_EX},
        {"a shared lock on a leftover of this account", ownLeft, LOCK_SH},
        {"an exclusive lock on a leftover of this account", ownLeft, LOCK_EX},
        {"a shared lock on a leftover of its own", otherLeft, LOCK_SH},
        {"an exclusive lock on a leftover of its own", otherLeft, LOCK_EX},
    };
    std::int32_t minimum = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteText(ownLeft, "left");
        ASSERT_EQ(::chmod(ownLeft.c_str(), 0644), 0);
        testsupport::HeldLock lock(c.File, c.Operation, true);
        ASSERT_TRUE(lock.Held());
        ++minimum;
        EXPECT_EQ(RunInChild([&] { return Save(Path, minimum); }), 0) << "the save waited or failed";
        EXPECT_EQ(ReadText(Path), "[MeasData]\nMinimum MB=" + std::to_string(minimum) + "\n");
        // A leftover that someone else holds locked may still be written by a save: it stays.
        EXPECT_EQ(fs::exists(ownLeft), c.File == ownLeft);
        EXPECT_TRUE(fs::exists(otherLeft));
    }
    // Let go, this account's leftover goes with the next save; the other account's stays.
    WriteText(ownLeft, "left");
    Save(Path, 1);
    EXPECT_EQ(Temporaries(Dir), std::set<std::string>{"BRISOLEX.INI.tmp.4711.1"});
}

TEST_F(SaveBesideOthers, ALockTakenOnTheNewTemporaryFileBeforeTheSaversOwnDoesNotHoldIt)
{
    // Between the creation of its temporary file and its lock, the save is stopped, and another
    // process (of an account that can open the file) locks the file first.
    TracedChild saver([&] { return Save(Path, 4000); });
    if (!saver.Traced())
        GTEST_SKIP() << "this machine does not let a test trace its child";
    ASSERT_TRUE(saver.RunToCall([](const TracedChild::Call& C) { return C.Nr == SYS_flock; }));
    const auto made = Temporaries(Dir);
    ASSERT_EQ(made.size(), 1u);
    const std::string first = Tree.Path(*made.begin());
    {
        testsupport::HeldLock lock(first, LOCK_SH, false);
        ASSERT_TRUE(lock.Held());
        EXPECT_EQ(saver.Finish(), 0) << "the save waited for the lock, or failed";
        EXPECT_EQ(ReadText(Path), NewText);
    }
    // The file the save gave up is a leftover like any other.
    Save(Path, 4000);
    EXPECT_TRUE(Temporaries(Dir).empty());
}

TEST_F(SaveBesideOthers, AnotherAccountCannotOpenTheTemporaryFileUntilItsTextIsWhole)
{
    if (!testsupport::CanActAsOtherAccount())
        GTEST_SKIP() << testsupport::SkipReason;
    ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);
    // The save is stopped at every system call it makes; wherever its temporary file is there
    // and not yet whole, the other account tries to open it for reading and for writing.
    TracedChild saver([&] { return Save(Path, 4000); });
    if (!saver.Traced())
        GTEST_SKIP() << "this machine does not let a test trace its child";
    int tried = 0;
    while (auto call = saver.Step()) {
        if (!call->Entry)
            continue;
        for (const auto& name : Temporaries(Dir)) {
            const std::string tmp = Tree.Path(name);
            if (ReadText(tmp) == NewText)
                continue;
            ++tried;
            EXPECT_EQ(testsupport::OpenErrorAsOtherAccount(tmp, O_RDONLY), EACCES) << "at a stop of " << name;
            EXPECT_EQ(testsupport::OpenErrorAsOtherAccount(tmp, O_WRONLY), EACCES) << "at a stop of " << name;
        }
    }
    EXPECT_GT(tried, 0) << "no stop met the temporary file before its text was whole";
    EXPECT_EQ(ReadText(Path), NewText);
    struct stat st {};
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u) << "the file lost the mode it had";
}

TEST_F(SaveBesideOthers, ASaveLeavesAloneWhatIsNotAnOwnLeftoverAndOpensNoneOfIt)
{
    if (!testsupport::CanActAsOtherAccount())
        GTEST_SKIP() << testsupport::SkipReason;
    const std::string own = Tree.Path("own-file");
    WriteText(own, "keep");
    const std::string theirs = Tree.Path("their-file");
    WriteText(theirs, "keep");
    ASSERT_EQ(::chown(theirs.c_str(), testsupport::OtherUid, testsupport::OtherGid), 0);

    auto entry = [&](int N) { return Path + ".tmp.99." + std::to_string(N); };
    // Regular files of the other account's, of both modes a save gives its files.
    WriteText(entry(1), "theirs");
    ASSERT_EQ(::chown(entry(1).c_str(), testsupport::OtherUid, testsupport::OtherGid), 0);
    ASSERT_EQ(::chmod(entry(1).c_str(), 0600), 0);
    WriteText(entry(2), "theirs");
    ASSERT_EQ(::chown(entry(2).c_str(), testsupport::OtherUid, testsupport::OtherGid), 0);
    // A FIFO of this account's, with the other account's writer waiting for a reader.
    ASSERT_EQ(::mkfifo(entry(3).c_str(), 0600), 0);
    ASSERT_EQ(::chmod(entry(3).c_str(), 0666), 0);
    // A character device (the null device) and a block device.
    ASSERT_EQ(::mknod(entry(4).c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(entry(5).c_str(), S_IFBLK | 0600, ::makedev(7, 0)), 0);
    // Links: symbolic ones to a file of this account and of the other, and a hard one to the
    // other account's file.
    ASSERT_EQ(::symlink(own.c_str(), entry(6).c_str()), 0);
    ASSERT_EQ(::symlink(theirs.c_str(), entry(7).c_str()), 0);
    ASSERT_EQ(::link(theirs.c_str(), entry(8).c_str()), 0);
    // A listening socket and a folder.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un sa {};
    sa.sun_family = AF_UNIX;
    ASSERT_LT(entry(9).size(), sizeof sa.sun_path);
    std::strcpy(sa.sun_path, entry(9).c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(sock, 1), 0);
    fs::create_directory(entry(10));
    // And one leftover of this account's, which goes.
    WriteText(entry(11), "left");

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        if (!testsupport::BecomeOtherAccount())
            ::_exit(2);
        ::_exit(::open(entry(3).c_str(), O_WRONLY | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    // However the test ends, the writer does not outlive it.
    struct KilledAtEnd {
        pid_t Pid;
        ~KilledAtEnd()
        {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    } writerGone{writer};
    // The writer is waiting inside its open once the kernel shows it asleep there. The kernel
    // shows another account's call only to a tracer's rights; without them nothing is read.
    enum class Seen { Unreadable, Elsewhere, InOpen };
    auto writerCall = [&] {
        std::ifstream stat("/proc/" + std::to_string(writer) + "/syscall");
        std::string word;
        if (!(stat >> word))
            return Seen::Unreadable;
        long nr = -1;
        std::from_chars(word.data(), word.data() + word.size(), nr);
#ifdef SYS_open
        if (nr == SYS_open)
            return Seen::InOpen;
#endif
        return nr == SYS_openat ? Seen::InOpen : Seen::Elsewhere;
    };
    int status = 0;
    Seen seen = Seen::Elsewhere;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((seen = writerCall()) == Seen::Elsewhere && ::waitpid(writer, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (seen == Seen::Unreadable) {
        ::close(sock);
        GTEST_SKIP() << "this test may not see another account's system call in /proc";
    }
    ASSERT_EQ(seen, Seen::InOpen) << "the writer could not open the FIFO";

    if (!OPathOpensAreUnseen()) {
        ::close(sock);
        GTEST_SKIP() << "this kernel reports a look through O_PATH as an open";
    }
    OpenWatch watch(Dir);
    ASSERT_TRUE(watch.Works());
    Save(Path, 4000);
    EXPECT_EQ(ReadText(Path), NewText);

    std::set<std::string> expected;
    for (int n = 1; n <= 10; ++n)
        expected.insert("BRISOLEX.INI.tmp.99." + std::to_string(n));
    EXPECT_EQ(Temporaries(Dir), expected);
    EXPECT_EQ(ReadText(own), "keep");
    EXPECT_EQ(ReadText(theirs), "keep");
    const auto opened = watch.Opened();
    for (const auto& name : expected)
        EXPECT_EQ(opened.count(name), 0u) << name << " was opened";
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the FIFO's writer was woken";
    ::close(sock);
}

// Whether a call looks at or opens the path that ends in Name, by any of the calls that take one.
bool CallNames(const TracedChild& Child, const TracedChild::Call& C, const std::string& Name)
{
    std::optional<std::uint64_t> path;
    if (C.Nr == SYS_openat || C.Nr == SYS_newfstatat || C.Nr == SYS_statx || C.Nr == SYS_openat2 ||
        C.Nr == SYS_readlinkat || C.Nr == SYS_faccessat || C.Nr == SYS_faccessat2)
        path = C.Args[1];
#ifdef SYS_open
    if (C.Nr == SYS_open || C.Nr == SYS_stat || C.Nr == SYS_lstat || C.Nr == SYS_readlink || C.Nr == SYS_access)
        path = C.Args[0];
#endif
    return path && Child.StringAt(*path).ends_with(Name);
}

bool IsOpen(const TracedChild::Call& C)
{
#ifdef SYS_open
    if (C.Nr == SYS_open)
        return true;
#endif
    return C.Nr == SYS_openat || C.Nr == SYS_openat2;
}

TEST_F(SaveBesideOthers, AFifoSwappedInForALeftoverTheCleanerLooksAtIsNeverOpenedNorRemoved)
{
    if (!OPathOpensAreUnseen())
        GTEST_SKIP() << "this kernel reports a look through O_PATH as an open";
    // The cleaner meets a leftover of this account, and an account that can write the folder
    // puts a FIFO in its place: as the cleaner first looks at the name, or once it has found
    // a regular file of its own there and goes on to open what it checked.
    const std::string leftName = "BRISOLEX.INI.tmp.4711.0";
    const std::string left = Tree.Path(leftName);
    for (const bool afterTheCheck : {false, true}) {
        SCOPED_TRACE(afterTheCheck ? "swapped between the check and the open" : "swapped before the first look");
        WriteText(left, "left");
        const std::string fifo = Tree.Path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        OpenWatch watch(fifo);
        ASSERT_TRUE(watch.Works());
        TracedChild saver([&] { return Save(Path, 4000); });
        if (!saver.Traced())
            GTEST_SKIP() << "this machine does not let a test trace its child";
        ASSERT_TRUE(saver.RunToCall([&](const TracedChild::Call& C) { return CallNames(saver, C, leftName); }))
            << "the save never looked at the leftover";
        if (afterTheCheck) {
            ASSERT_TRUE(saver.RunToCall(IsOpen)) << "the save opened nothing after its look";
        }
        ASSERT_EQ(::rename(fifo.c_str(), left.c_str()), 0);
        EXPECT_EQ(saver.Finish(), 0);
        EXPECT_EQ(ReadText(Path), NewText);
        EXPECT_FALSE(watch.AnyOpened()) << "the FIFO was opened";
        EXPECT_TRUE(fs::is_fifo(left));
        ASSERT_TRUE(fs::remove(left));
    }
}

TEST_F(SaveBesideOthers, ALinkOfThePatternIsNeitherFollowedNorRemoved)
{
    if (!OPathOpensAreUnseen())
        GTEST_SKIP() << "this kernel reports a look through O_PATH as an open";
    // A file of this account's own outside the pattern: followed, the link would lead the
    // cleaner to a regular file of its own, which it would open to try its lock.
    const std::string outside = Tree.Path("elsewhere/own-file");
    fs::create_directory(Tree.Path("elsewhere"));
    WriteText(outside, "keep");
    const std::string link = Path + ".tmp.4711.0";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    OpenWatch watch(outside);
    ASSERT_TRUE(watch.Works());
    Save(Path, 4000);
    EXPECT_EQ(ReadText(Path), NewText);
    EXPECT_FALSE(watch.AnyOpened()) << "the file the link points to was opened";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(outside), "keep");
}

TEST_F(SaveBesideOthers, ARunningSaveKeepsItsTemporaryFileWhileASecondSaveCleansUp)
{
    // The first save is stopped with its text whole, just before it renames its temporary file;
    // a second save of the same account runs meanwhile, cleaner and all.
    TracedChild first([&] {
        TIniFile ini(Path);
        ini.WriteInteger("MeasData", "Minimum MB", 4000);
        return 0;
    });
    if (!first.Traced())
        GTEST_SKIP() << "this machine does not let a test trace its child";
    ASSERT_TRUE(first.RunToCall(TracedChild::IsRename));
    const auto running = Temporaries(Dir);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(RunInChild([&] { return Save(Path, 5000); }), 0) << "the second save waited or failed";
    EXPECT_EQ(ReadText(Path), "[MeasData]\nMinimum MB=5000\n");
    EXPECT_EQ(Temporaries(Dir), running) << "the second save removed the first one's file";
    EXPECT_EQ(first.Finish(), 0) << "the first save failed";
    EXPECT_EQ(ReadText(Path), NewText);
    EXPECT_TRUE(Temporaries(Dir).empty());
}

TEST(NewConfigurationFile, TakesTheModeTheFileCreationMaskGives)
{
    for (const mode_t mask : {022, 077, 002, 027}) {
        TempTree tree;
        const std::string path = tree.Path("BRISOLEX.INI");
        const mode_t before = ::umask(mask);
        Save(path, 4000);
        ::umask(before);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "mask " << std::oct << mask;
    }
}

}  // namespace
