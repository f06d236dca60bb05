// The bounded walk: it holds one descriptor below its top whatever the depth, and when the tree
// changes under it, it goes back up only into directories it came down through.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/lcl/DirTreeWalk.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempTree.h"

namespace {

ino_t InodeOf(const std::string& Path)
{
    struct stat st {};
    return lstat(Path.c_str(), &st) == 0 ? st.st_ino : 0;
}

ino_t InodeOf(int Fd)
{
    struct stat st {};
    return fstat(Fd, &st) == 0 ? st.st_ino : 0;
}

int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Walks into every folder and notes, for every entry, the directory it was met in and its
// name; OnEntry may change the tree on the way.
class Recorder : public TDirTreeVisitor {
public:
    std::function<void(int DirFd, const std::string& Name)> OnEntry;
    std::set<ino_t> DirsSeen;
    std::set<std::string> Names;
    std::set<std::string> LeftNames;

    TWalkStep Entry(int DirFd, const char* Name, unsigned char Type) override
    {
        DirsSeen.insert(InodeOf(DirFd));
        Names.insert(Name);
        if (OnEntry)
            OnEntry(DirFd, Name);
        return Type == DT_DIR ? TWalkStep::Descend : TWalkStep::Continue;
    }
    TWalkStep EnterFailed(int, const char*, int) override { return TWalkStep::Continue; }
    TWalkStep Left(int DirFd, const char* Name) override
    {
        DirsSeen.insert(InodeOf(DirFd));
        LeftNames.insert(Name);
        return TWalkStep::Continue;
    }
};

TWalkResult Walk(const std::string& Dir, TDirTreeVisitor& Visitor)
{
    const int fd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + Dir);
    const TWalkResult r = WalkDirTree(fd, Visitor);
    close(fd);
    return r;
}

TEST(DirTreeWalk, HoldsOneDescriptorBelowItsTopWhileVisitingAtAnyDepth)
{
    TempTree t;
    FolderChain chain(t.Path("top"), 300, 1);
    const int fd = open(t.Path("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int before = OpenDescriptors();
    int most = 0;
    Recorder r;
    r.OnEntry = [&](int, const std::string&) { most = std::max(most, OpenDescriptors()); };
    EXPECT_EQ(WalkDirTree(fd, r), TWalkResult::Done);
    close(fd);
    EXPECT_EQ(r.Names, (std::set<std::string>{"d", "bottom.dat"}));
    EXPECT_EQ(most, before + 1);
    EXPECT_EQ(r.LeftNames, (std::set<std::string>{"d"}));
}

// The tree top/a/b/c/f beside outside/other; the moves are made while the walk is in c, the
// first time it is. Whatever moved where, nothing in outside is read, nor in Replacement (a
// folder that a move puts in the place of one the walk came through).
struct MoveCase {
    const char* Rule;
    std::vector<std::string> MoreFiles;
    std::vector<std::pair<std::string, std::string>> Moves;
    TWalkResult Result;
    std::set<std::string> Names;
    const char* Replacement = nullptr;
};

void PrintTo(const MoveCase& Case, std::ostream* Out)
{
    *Out << Case.Rule;
}

class DirTreeWalkMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(DirTreeWalkMoves, GoesUpOnlyIntoDirectoriesItCameDownThrough)
{
    const MoveCase& m = GetParam();
    TempTree t;
    t.File("top/a/b/c/f", 1);
    t.File("outside/other", 1);
    for (const std::string& f : m.MoreFiles)
        t.File(f, 1);
    const ino_t outside = InodeOf(t.Path("outside"));
    const ino_t replacement = m.Replacement ? InodeOf(t.Path(m.Replacement)) : 0;
    const ino_t c = InodeOf(t.Path("top/a/b/c"));

    Recorder r;
    bool moved = false;
    r.OnEntry = [&](int DirFd, const std::string&) {
        if (moved || InodeOf(DirFd) != c)
            return;
        moved = true;
        for (const auto& [from, to] : m.Moves)
            ASSERT_EQ(std::rename(t.Path(from).c_str(), t.Path(to).c_str()), 0) << from;
    };
    EXPECT_EQ(Walk(t.Path("top"), r), m.Result);
    EXPECT_TRUE(moved);
    EXPECT_EQ(r.DirsSeen.count(outside), 0u);
    EXPECT_TRUE(replacement == 0 || r.DirsSeen.count(replacement) == 0) << "the walk went on in " << m.Replacement;
    EXPECT_EQ(r.Names, m.Names);
}

INSTANTIATE_TEST_SUITE_P(Table, DirTreeWalkMoves, ::testing::Values(
    // b's ".." is outside now: a is found again from the top, and the walk goes on there.
    MoveCase{"ParentMovedOut", {"top/a/y", "top/z"}, {{"top/a/b", "outside/b"}},
             TWalkResult::Done, {"a", "b", "c", "f", "y", "z"}},
    // c's ".." is outside now: b is found again from the top, with its other entries.
    MoveCase{"CurrentMovedOut", {"top/a/b/x1", "top/a/b/x2"}, {{"top/a/b/c", "outside/c"}},
             TWalkResult::Done, {"a", "b", "c", "f", "x1", "x2"}},
    // Neither ".." nor the names lead back to b: the walk ends there.
    MoveCase{"ParentLost", {}, {{"top/a/b/c", "outside/c"}, {"top/a/b", "top/a/b2"}},
             TWalkResult::Incomplete, {"a", "b", "c", "f"}},
    // The name b leads to another folder now: the walk ends rather than go on in that one.
    MoveCase{"ParentReplaced", {"spare/b/y"},
             {{"top/a/b/c", "outside/c"}, {"top/a/b", "outside/b"}, {"spare/b", "top/a/b"}},
             TWalkResult::Incomplete, {"a", "b", "c", "f"}, "spare/b"}),
    [](const ::testing::TestParamInfo<MoveCase>& Info) { return std::string(Info.param.Rule); });

TEST(DirTreeWalk, NeverWalksIntoALinkAndStopsWhenTheVisitorSaysSo)
{
    TempTree t;
    t.File("elsewhere/inside", 1);
    t.File("top/sub/f", 1);
    t.Link(t.Path("elsewhere"), "top/sub/link");

    // A visitor that asks to walk into everything, links included.
    struct DescendAll : Recorder {
        int Refused = 0;
        TWalkStep Entry(int DirFd, const char* Name, unsigned char Type) override
        {
            Recorder::Entry(DirFd, Name, Type);
            return TWalkStep::Descend;
        }
        TWalkStep EnterFailed(int, const char*, int) override
        {
            ++Refused;
            return TWalkStep::Continue;
        }
    } all;
    EXPECT_EQ(Walk(t.Path("top"), all), TWalkResult::Done);
    EXPECT_EQ(all.Names.count("inside"), 0u);
    EXPECT_EQ(all.Refused, 2);  // the link and the file f

    struct StopAtF : Recorder {
        TWalkStep Entry(int DirFd, const char* Name, unsigned char Type) override
        {
            const TWalkStep step = Recorder::Entry(DirFd, Name, Type);
            return std::string(Name) == "f" ? TWalkStep::Stop : step;
        }
    } stop;
    EXPECT_EQ(Walk(t.Path("top"), stop), TWalkResult::Stopped);
    EXPECT_TRUE(stop.LeftNames.empty());
}

// Where, in top/a/b, the walk is ended: b holds the file f and the folder c (with g in it).
struct EndCase {
    const char* Rule;
    enum { StopAtEntry, StopWhenEnterFails, StopWhenLeft, VisitorThrows } How;
    const char* At;
};

void PrintTo(const EndCase& Case, std::ostream* Out)
{
    *Out << Case.Rule;
}

class DirTreeWalkEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(DirTreeWalkEnds, TwoLevelsDownLeaveNoDescriptorOpen)
{
    const EndCase& c = GetParam();
    TempTree t;
    t.File("top/a/b/f", 1);
    t.File("top/a/b/c/g", 1);

    struct Ender : Recorder {
        const EndCase& Case;
        ino_t EndedIn = 0;
        explicit Ender(const EndCase& C) : Case(C) {}
        bool EndsAt(int DirFd, const char* Name, decltype(EndCase::How) How)
        {
            if (Case.How != How || std::string(Name) != Case.At)
                return false;
            EndedIn = InodeOf(DirFd);
            return true;
        }
        TWalkStep Entry(int DirFd, const char* Name, unsigned char Type) override
        {
            const TWalkStep step = Recorder::Entry(DirFd, Name, Type);
            if (EndsAt(DirFd, Name, EndCase::VisitorThrows))
                throw std::runtime_error("visitor failed");
            if (EndsAt(DirFd, Name, EndCase::StopAtEntry))
                return TWalkStep::Stop;
            // A file that the walk is asked to enter: the open fails.
            const bool enterFile = Case.How == EndCase::StopWhenEnterFails && std::string(Name) == Case.At;
            return enterFile ? TWalkStep::Descend : step;
        }
        TWalkStep EnterFailed(int DirFd, const char* Name, int) override
        {
            return EndsAt(DirFd, Name, EndCase::StopWhenEnterFails) ? TWalkStep::Stop : TWalkStep::Continue;
        }
        TWalkStep Left(int DirFd, const char* Name) override
        {
            Recorder::Left(DirFd, Name);
            return EndsAt(DirFd, Name, EndCase::StopWhenLeft) ? TWalkStep::Stop : TWalkStep::Continue;
        }
    } ender(c);

    const int fd = open(t.Path("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int before = OpenDescriptors();
    bool thrown = false;
    try {
        EXPECT_EQ(WalkDirTree(fd, ender), TWalkResult::Stopped);
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    const int after = OpenDescriptors();
    close(fd);
    EXPECT_EQ(thrown, c.How == EndCase::VisitorThrows);
    EXPECT_EQ(ender.EndedIn, InodeOf(t.Path("top/a/b"))) << "the walk did not end in b";
    EXPECT_EQ(after, before) << "descriptors left open";
}

INSTANTIATE_TEST_SUITE_P(Table, DirTreeWalkEnds, ::testing::Values(
    EndCase{"StopAtAnEntry", EndCase::StopAtEntry, "f"},
    EndCase{"StopWhereAFolderCannotBeEntered", EndCase::StopWhenEnterFails, "f"},
    // Said in b, once the walk has come back up from c.
    EndCase{"StopWhenAFolderIsLeft", EndCase::StopWhenLeft, "c"},
    // An error that unwinds the walk, as a request to end at a checkpoint does.
    EndCase{"AnErrorFromTheVisitor", EndCase::VisitorThrows, "f"}),
    [](const ::testing::TestParamInfo<EndCase>& Info) { return std::string(Info.param.Rule); });

}  // namespace
