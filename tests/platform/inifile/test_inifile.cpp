/*
 * Tests TIniFile, which reads values by section and key from a configuration text and writes
 * single keys back to disk, and TIniText, which parses such text directly. Each test writes raw
 * bytes into a fresh temporary tree, opens a TIniFile on the path, and checks reads against their
 * defaults and the exact bytes on disk after writes. Writes save at once unless
 * SetCacheUpdates(true) holds them until UpdateFile or until the cache is switched off again. The
 * save tests check what a save keeps: untouched lines, line endings, the byte order mark, mode,
 * owner and links, and temporary files that are no leftovers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/lcl/Exceptions.h"
#include "platform/lcl/IniFile.h"
#include "tests/support/FileText.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary tree, and Path need not exist there; Put and Get move raw
// bytes, so tests compare exact text, line endings included.
struct IniFileTest : ::testing::Test {
    TempTree Tree;
    // Tree is declared first, so it is constructed before Dir and Path are taken from it; moving
    // these members above Tree would read an unconstructed object.
    fs::path Dir = Tree.Root();
    std::string Path = Tree.Path("BRISOLEX.INI");

    void Put(const std::string& Text) const { WriteText(Path, Text); }
    std::string Get() const { return ReadText(Path); }
};

TEST_F(IniFileTest, AMissingFileReadsAsDefaults)
{
    // Opening a missing file is no error: reads return their defaults, and the last check shows
    // that reading creates nothing.
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("NETWORK", "PRESSIP", ""), "");
    EXPECT_EQ(ini.ReadInteger("MeasData", "Minimum MB", 4000), 4000);
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndValuesLoseSurroundingBlanks)
{
    // Section and key names differ only in case from the lookups, and the value has blanks on both
    // sides; a key missing from an existing section still yields its default.
    Put("[network]\n  pressip =  192.168.0.5  \n[MEASDATA]\nMINIMUM mb=1000\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("NETWORK", "PRESSIP", "x"), "192.168.0.5");
    EXPECT_EQ(ini.ReadInteger("MeasData", "Minimum MB", 4000), 1000);
    EXPECT_EQ(ini.ReadInteger("MeasData", "Maximum MB", 12000), 12000);
}

TEST_F(IniFileTest, AKeyCountsOnlyInItsOwnSection)
{
    // The first PRESSIP stands before any header and the second in [Other]; lines starting with
    // ';' are comments, so neither ';PRESSIP' nor '; [NETWORK]' counts, which leaves [NETWORK]
    // without the key.
    Put("PRESSIP=1.1.1.1\n[Other]\nPRESSIP=2.2.2.2\n; [NETWORK]\n[NETWORK]\n;PRESSIP=3.3.3.3\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("NETWORK", "PRESSIP", "none"), "none");
    EXPECT_EQ(ini.ReadString("Other", "PRESSIP", ""), "2.2.2.2");
}

TEST_F(IniFileTest, TheFirstSectionAndKeyOfANameWin)
{
    // With duplicates, reading takes the first PRESSIP of the first [NETWORK], and the write
    // replaces that same line, leaving the second key and the second section untouched.
    Put("[NETWORK]\nPRESSIP=10.0.0.1\nPRESSIP=10.0.0.2\n[NETWORK]\nPRESSIP=10.0.0.3\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("NETWORK", "PRESSIP", ""), "10.0.0.1");
    ini.WriteString("NETWORK", "PRESSIP", "10.0.0.9");
    EXPECT_EQ(Get(), "[NETWORK]\nPRESSIP=10.0.0.9\nPRESSIP=10.0.0.2\n[NETWORK]\nPRESSIP=10.0.0.3\n");
}

TEST_F(IniFileTest, OnlyWholeNumbersThatFit32BitsReadAsIntegers)
{
    struct Case {
        const char* Value;
        std::int32_t Expected;
    };
    // Only decimal text with at most one sign and surrounding blanks, within INT32_MIN..INT32_MAX,
    // parses; 2147483648 is one past the maximum and falls back to 77, as do hex, exponent,
    // fraction, doubled signs and inner blanks.
    const Case cases[] = {
        {"4000", 4000},          {" -5 ", -5},          {"+7", 7},
        {"0", 0},                {"-0", 0},             {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 77},      {"-2147483649", 77},   {"99999999999999999999999", 77},
        {"", 77},                {"12abc", 77},         {"12 34", 77},
        {"0x10", 77},            {"$10", 77},           {"1e3", 77},
        {"3.5", 77},             {"+-5", 77},           {"--5", 77},
        {"++5", 77},             {"-", 77},             {"\xff\xfe", 77},
    };
    for (const auto& c : cases) {
        // Each case rewrites the file and opens a new TIniFile, so no case reads a value left over
        // from the one before.
        Put(std::string("[MeasData]\nMinimum MB=") + c.Value + "\n");
        TIniFile ini(Path);
        EXPECT_EQ(ini.ReadInteger("MeasData", "Minimum MB", 77), c.Expected) << "value '" << c.Value << "'";
    }
}

TEST_F(IniFileTest, TheFirstWritesOfAMissingFileHoldOnlyTheirSection)
{
    // A write to a missing file creates it with only the written section; a new key is appended to
    // its section, and a new section is separated from the previous one by one empty line.
    TIniFile ini(Path);
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\n");
    ini.WriteInteger("MeasData", "Maximum MB", 12000);
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");
    ini.WriteString("NETWORK", "PRESSIP", "192.168.0.5");
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n\n[NETWORK]\nPRESSIP=192.168.0.5\n");

    // A second object reads the saved file back, with the names in other case.
    TIniFile again(Path);
    EXPECT_EQ(again.ReadString("network", "pressip", ""), "192.168.0.5");
    EXPECT_EQ(again.ReadInteger("MeasData", "Maximum MB", 0), 12000);
}

TEST_F(IniFileTest, AWriteChangesOneKeyAndLeavesEveryOtherLineAsItWas)
{
    // The hand-written file has a comment, lower-case names, blanks around '=', a line without
    // '=', empty lines and a last line without a line break.
    const std::string before =
        "; written by hand\n"
        "[network]\n"
        "pressip = 10.1.1.1\n"
        "Comment=keep me\n"
        "\n"
        "[MeasData]\n"
        "  Minimum MB  =  1000\n"
        "garbage line without equals\n"
        "\n"
        "[Extra]\n"
        "Z=1";
    Put(before);
    TIniFile ini(Path);
    // The existing key keeps its spelling and spacing and only its value changes; the new Maximum
    // MB goes after the last non-empty line of MeasData, before the blank line, and the last line
    // gains a line break.
    ini.WriteString("NETWORK", "PRESSIP", "192.168.0.7");
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    ini.WriteInteger("MeasData", "Maximum MB", 12000);
    EXPECT_EQ(Get(),
              "; written by hand\n"
              "[network]\n"
              "pressip = 192.168.0.7\n"
              "Comment=keep me\n"
              "\n"
              "[MeasData]\n"
              "  Minimum MB  =  4000\n"
              "garbage line without equals\n"
              "Maximum MB=12000\n"
              "\n"
              "[Extra]\n"
              "Z=1\n");
}

TEST_F(IniFileTest, AFileWithCarriageReturnsKeepsThem)
{
    // With CR LF endings the reads ignore the CR, and every line the writes add, the empty
    // separator included, ends in CR LF too.
    Put("[MeasData]\r\nMinimum MB=1000\r\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("MeasData", "Minimum MB", 0), 1000);
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    ini.WriteInteger("MeasData", "Maximum MB", 12000);
    ini.WriteString("NETWORK", "PRESSIP", "1.2.3.4");
    EXPECT_EQ(Get(), "[MeasData]\r\nMinimum MB=4000\r\nMaximum MB=12000\r\n\r\n[NETWORK]\r\nPRESSIP=1.2.3.4\r\n");
}

TEST_F(IniFileTest, AFileSavedWithAByteOrderMarkReadsItsFirstSectionAndKeepsTheMark)
{
    // The byte order mark comes before the first header; it must not become part of the section
    // name, and the save writes it back.
    const std::string bom = "\xEF\xBB\xBF";
    Put(bom + "[NETWORK]\nPRESSIP=192.168.0.5\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("NETWORK", "PRESSIP", ""), "192.168.0.5");
    ini.WriteString("NETWORK", "PRESSIP", "192.168.0.7");
    EXPECT_EQ(Get(), bom + "[NETWORK]\nPRESSIP=192.168.0.7\n");
}

TEST_F(IniFileTest, GarbageAroundTheKeysIsKeptByteForByte)
{
    // The explicit length 32 keeps the leading NUL byte in the string; these control and high
    // bytes, the '=' line without a key and the unclosed brackets must all come back unchanged
    // after the write.
    std::string junk("\x00\x01\xff[[[\n=no key\n[unclosed\n\xc3\x28 ] [\n", 32);
    Put(junk + "[MeasData]\nMaximum MB=-12\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("MeasData", "Maximum MB", 12000), -12);
    ini.WriteInteger("MeasData", "Maximum MB", 12000);
    EXPECT_EQ(Get(), junk + "[MeasData]\nMaximum MB=12000\n");
}

TEST_F(IniFileTest, AValueThatWouldBreakTheLinesIsRefusedAndNothingIsWritten)
{
    Put("[NETWORK]\nPRESSIP=1.2.3.4\n");
    TIniFile ini(Path);
    // Each write would alter the file's structure if written as is: a line break in a value, ']'
    // in a section name, '=' in a key; each throws before anything is saved, and the object still
    // reads the old value.
    EXPECT_THROW(ini.WriteString("NETWORK", "PRESSIP", "1.2.3.4\n[MeasData]"), Exception);
    EXPECT_THROW(ini.WriteString("NET]WORK", "PRESSIP", "x"), Exception);
    EXPECT_THROW(ini.WriteString("NETWORK", "PRESS=IP", "x"), Exception);
    EXPECT_EQ(Get(), "[NETWORK]\nPRESSIP=1.2.3.4\n");
    EXPECT_EQ(ini.ReadString("NETWORK", "PRESSIP", ""), "1.2.3.4");
}

TEST_F(IniFileTest, ASaveThatFailsRaisesAndKeepsWhatWasThere)
{
    // The folders on this path do not exist, so the save fails, and the exception's message must
    // contain the full path.
    const std::string inMissingDir = (Dir / "no" / "such" / "BRISOLEX.INI").string();
    TIniFile nowhere(inMissingDir);
    try {
        nowhere.WriteInteger("MeasData", "Minimum MB", 4000);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(inMissingDir), std::string::npos) << e.Message();
    }

    // A directory stands where the file should be: the save throws, the directory stays, the
    // default is still read, and the folder holds only that one entry, so no temporary file
    // remains.
    fs::create_directory(Path);
    TIniFile onDirectory((Dir / "BRISOLEX.INI").string());
    EXPECT_THROW(onDirectory.WriteInteger("MeasData", "Minimum MB", 4000), Exception);
    EXPECT_TRUE(fs::is_directory(Path));
    EXPECT_EQ(onDirectory.ReadInteger("MeasData", "Minimum MB", 1), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, AFileThatExistsButCannotBeReadIsAnError)
{
    // Reading this process's memory file from offset 0 fails with an I/O error, even for root.
    EXPECT_THROW(TIniFile{"/proc/self/mem"}, Exception);
}

TEST_F(IniFileTest, AFifoInThePlaceOfTheFileIsRefusedWithoutWaiting)
{
    // The constructor must throw on a FIFO at the path instead of blocking in an open that waits
    // for a writer.
    ASSERT_EQ(::mkfifo(Path.c_str(), 0644), 0);
    EXPECT_THROW(TIniFile{Path}, Exception);
}

TEST_F(IniFileTest, SavingLeavesNoTemporaryFileAndKeepsTheFileMode)
{
    // Two saves in a row: after them the mode 0600 set here must still hold and no temporary file
    // may remain beside the file.
    Put("[MeasData]\n");
    ASSERT_EQ(::chmod(Path.c_str(), 0600), 0);
    TIniFile ini(Path);
    ini.WriteInteger("MeasData", "Minimum MB", 1);
    ini.WriteInteger("MeasData", "Minimum MB", 2);
    struct stat st {};
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=2\n");
}

TEST_F(IniFileTest, CachedWritesReachTheDiskTogetherInOneSave)
{
    // The inode recorded here is compared after the cached writes; an unchanged inode shows no
    // save took place, while reads already return the cached values.
    Put("[NETWORK]\nPRESSIP=192.168.0.5\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n");
    struct stat before {};
    ASSERT_EQ(::stat(Path.c_str(), &before), 0);
    TIniFile ini(Path);
    ini.SetCacheUpdates(true);
    ini.WriteString("NETWORK", "PRESSIP", "192.168.0.7");
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    ini.WriteInteger("MeasData", "Maximum MB", 12000);
    EXPECT_EQ(ini.ReadInteger("MeasData", "Minimum MB", 0), 4000);
    struct stat waiting {};
    ASSERT_EQ(::stat(Path.c_str(), &waiting), 0);
    EXPECT_EQ(waiting.st_ino, before.st_ino) << "a cached write was saved";
    // UpdateFile saves all three cached changes at once.
    ini.UpdateFile();
    EXPECT_EQ(Get(), "[NETWORK]\nPRESSIP=192.168.0.7\n[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");

    // Switching the cache off saves what waits.
    ini.WriteInteger("MeasData", "Minimum MB", 5);
    // A fresh TIniFile reads from disk, so reading 5 proves that switching the cache off saved the
    // waiting write.
    ini.SetCacheUpdates(false);
    EXPECT_EQ(TIniFile(Path).ReadInteger("MeasData", "Minimum MB", 0), 5);
}

TEST_F(IniFileTest, ACachedSaveThatFailsKeepsTheFileAndTheWritesWait)
{
    // With the cache on, only UpdateFile tries to save; after it throws the change is still held,
    // so once the directory is removed a second UpdateFile saves it.
    fs::create_directory(Path);
    TIniFile ini(Path);
    ini.SetCacheUpdates(true);
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    EXPECT_THROW(ini.UpdateFile(), Exception);
    EXPECT_TRUE(fs::is_directory(Path));
    fs::remove(Path);
    ini.UpdateFile();
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\n");
}

// What saves cut short by a power cut leave beside the file goes with the next save; nothing
// else does, whatever its name or kind.
TEST_F(IniFileTest, ASaveRemovesOnlyTheTemporaryFilesThatCutShortSavesLeft)
{
    // Only the exact name, then '.tmp.', a number, '.', a number and nothing more, in the file
    // name's own case, counts as a leftover; every other name stays.
    Put("[MeasData]\n");
    const fs::path outside = Tree.Path("outside");
    fs::create_directory(outside);
    std::ofstream(outside / "victim") << "keep";
    struct Entry {
        const char* Name;
        bool Goes;
    };
    const Entry entries[] = {
        {"BRISOLEX.INI.tmp.4711.0", true},
        {"BRISOLEX.INI.tmp.1.23", true},
        {"BRISOLEX.INI.tmp.4711", false},
        {"BRISOLEX.INI.tmp.4711.", false},
        {"BRISOLEX.INI.tmp..0", false},
        {"BRISOLEX.INI.tmp.47a1.0", false},
        {"BRISOLEX.INI.tmp.4711.0.bak", false},
        {"brisolex.ini.tmp.4711.0", false},
        {"OTHER.INI.tmp.4711.0", false},
        {"xBRISOLEX.INI.tmp.4711.0", false},
    };
    for (const auto& e : entries)
        std::ofstream(Dir / e.Name) << "left";
    // A link of the pattern goes as a link never; its target stays too. So do a folder and a
    // FIFO of the pattern.
    fs::create_symlink(outside / "victim", Dir / "BRISOLEX.INI.tmp.99.1");
    fs::create_directory(Dir / "BRISOLEX.INI.tmp.99.2");
    ASSERT_EQ(::mkfifo((Dir / "BRISOLEX.INI.tmp.99.3").c_str(), 0600), 0);

    // One save through a temporary object runs the cleanup; afterwards each entry must exist
    // exactly when it is not meant to go.
    TIniFile(Path).WriteInteger("MeasData", "Minimum MB", 4000);

    for (const auto& e : entries)
        EXPECT_EQ(fs::exists(Dir / e.Name), !e.Goes) << e.Name;
    EXPECT_TRUE(fs::is_symlink(Dir / "BRISOLEX.INI.tmp.99.1"));
    EXPECT_EQ(ReadText((outside / "victim").string()), "keep");
    EXPECT_TRUE(fs::is_directory(Dir / "BRISOLEX.INI.tmp.99.2"));
    EXPECT_TRUE(fs::is_fifo(Dir / "BRISOLEX.INI.tmp.99.3"));
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\n");
}

TEST_F(IniFileTest, ATemporaryFileThatAnotherSaveIsWritingStays)
{
    Put("[MeasData]\n");
    // A name of the leftover pattern, held under an exclusive flock by this process while the
    // child saves.
    const std::string busy = Path + ".tmp.4711.0";
    const int fd = ::open(busy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The lock is taken by another process, as another saver's would be.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            TIniFile(Path).WriteInteger("MeasData", "Minimum MB", 4000);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(busy));
    ::close(fd);
    TIniFile(Path).WriteInteger("MeasData", "Minimum MB", 4001);
    EXPECT_FALSE(fs::exists(busy));
}

TEST_F(IniFileTest, SavingKeepsTheOwnerOfTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another account";
    // A start under another account (say through sudo) must not take the file from the user
    // who runs the relay, or that user's next pairing could no longer save it.
    Put("[MeasData]\n");
    // The file goes to uid and gid 65534 before the save, and both ids must be unchanged
    // afterwards, so the save may not leave the file to the root account that ran it.
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
    TIniFile ini(Path);
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    struct stat st {};
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\n");
}

TEST_F(IniFileTest, AWriteProtectedFileIsNotSavedOverByAnAccountWithoutWriteAccess)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another account";
    // The folder is open to all, so only the file's own protection can stop a replacement.
    Put("[MeasData]\nMinimum MB=1\n");
    // The child runs as the file's owner but the file is read-only, while anyone may write the
    // folder, so a rename could still replace it; the save must refuse instead.
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(Dir.c_str(), 0777), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes: 2 for a failed switch of account, 1 for a save that went through, 3 for an
        // error that does not name the path, 0 for the wanted refusal.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        try {
            TIniFile ini(Path);
            ini.WriteInteger("MeasData", "Minimum MB", 4000);
        } catch (const Exception& e) {
            ::_exit(e.Message().find(Path) != std::string::npos ? 0 : 3);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save went through, 3: the error names no file";
    // The file keeps its old text and the folder holds nothing besides it.
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, AWriteThroughASymbolicLinkUpdatesItsTarget)
{
    const fs::path real = Dir / "real.ini";
    std::ofstream(real) << "[MeasData]\nMinimum MB=1\n";
    // Path is a symbolic link to real.ini; the save must change the target's text and leave Path a
    // link.
    fs::create_symlink(real, Path);
    TIniFile ini(Path);
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\n");
}

TEST_F(IniFileTest, AWriteThroughALinkToAFileNotYetMadeCreatesItAndKeepsTheLink)
{
    fs::create_directory(Dir / "data");
    // A relative link target is resolved from the link's folder, so the save creates brisolex.ini
    // inside data.
    fs::create_symlink("data/brisolex.ini", Path);
    TIniFile ini(Path);
    ini.WriteInteger("MeasData", "Minimum MB", 4000);
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_EQ(ReadText((Dir / "data" / "brisolex.ini").string()), "[MeasData]\nMinimum MB=4000\n");

    // A link that leads round in a circle is no place to save, and stays as it is.
    fs::remove(Path);
    // Path and loop.ini point at each other, so resolving the link never ends; the save throws and
    // both links stay as they were.
    fs::create_symlink("loop.ini", Path);
    fs::create_symlink("BRISOLEX.INI", Dir / "loop.ini");
    EXPECT_THROW(TIniFile(Path).WriteInteger("MeasData", "Minimum MB", 4000), Exception);
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_TRUE(fs::is_symlink(Dir / "loop.ini"));
}

TEST(IniTextTest, AnEmptyValueIsAValueNotAMissingKey)
{
    // Value returns an optional that is empty only when the key is absent; 'PRESSIP=' yields an
    // empty string.
    TIniText text("[NETWORK]\nPRESSIP=\n");
    ASSERT_TRUE(text.Value("NETWORK", "PRESSIP").has_value());
    EXPECT_EQ(*text.Value("NETWORK", "PRESSIP"), "");
    EXPECT_FALSE(text.Value("NETWORK", "OTHER").has_value());
}

}  // namespace
