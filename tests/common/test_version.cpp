// The version text comes from the executable's own version resource, looked up by name.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "common/CommonUtils.h"
#include "platform/lcl/VersionResource.h"
#include "tests/support/TempTree.h"

namespace {

using namespace std::string_literals;

struct ProbeResult {
    std::string Output;
    int Status = -1;
};

// Reads the probe's whole output until end of file; Status stays -1 when popen fails or the probe
// did not exit normally.
ProbeResult RunProbe(const std::string& Path)
{
    ProbeResult r;
    FILE* p = popen(Path.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), p))
        r.Output += buf.data();
    const int st = pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(FileVersion, IsTheBuildsVersionFromThisExecutablesResource)
{
    // The expected text is the version built into this test executable's own resource.
    EXPECT_EQ(GetFileVersion(), "1.0.0.20");
}

TEST(FileVersion, OtherEntriesOfTheTableAreEmpty)
{
    TVersionResource res;
    res.LoadFromExecutable();
    ASSERT_GE(res.Entries().size(), 2u);
    for (const auto& [name, value] : res.Entries()) {
        if (name != "FileVersion") {
            EXPECT_EQ(value, "") << name;
        }
    }
    EXPECT_EQ(res.StringValue("ProductName"), "");
}

TEST(FileVersion, ATableWithoutTheEntryGivesTheEmptyText)
{
    // A probe built with a table but without the FileVersion entry prints its empty version in
    // brackets and exits with 0.
    const ProbeResult r = RunProbe(PROBE_WITHOUT_ENTRY);
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_EQ(r.Output, "[]\n");
}

TEST(FileVersion, AMissingResourceIsAnErrorForTheCaller)
{
    // A probe built without any version resource reaches the error branch and exits with 2.
    const ProbeResult r = RunProbe(PROBE_WITHOUT_RESOURCE);
    EXPECT_EQ(r.Status, 2) << r.Output;
    EXPECT_NE(r.Output.find("error: "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("no version resource"), std::string::npos) << r.Output;
}

TEST(VersionResource, LooksEntriesUpByTheirWholeName)
{
    TVersionResource res;
    // A section is the tag "BRXVER1", then NUL-terminated name and value pairs, ended by an empty
    // name. The literal is split before each digit so that "\0" is not read together with it as
    // one octal escape. Lookup takes only an exactly equal name, so a prefix like "FileVers" finds
    // nothing, and "Comments" holds an empty value.
    res.LoadFromSection("BRXVER1\0Comments\0\0File\0short\0FileVersion\0" "2.3.4.5\0FileVersionX\0long\0\0"s);
    EXPECT_EQ(res.StringValue("FileVersion"), "2.3.4.5");
    EXPECT_EQ(res.StringValue("File"), "short");
    EXPECT_EQ(res.StringValue("FileVers"), "");
    EXPECT_EQ(res.StringValue("Comments"), "");
}

TEST(VersionResource, PaddingAfterTheEndOfTheTableIsIgnored)
{
    TVersionResource res;
    // Bytes after the empty name that ends the table are not read as entries.
    res.LoadFromSection("BRXVER1\0FileVersion\0" "1.2\0\0\0\0\0"s);
    EXPECT_EQ(res.StringValue("FileVersion"), "1.2");
}

TEST(VersionResource, DamagedTablesAreErrors)
{
    // The cases are an empty section, a wrong tag, a value without its NUL, a name without a
    // value, and a table with no empty name to end it.
    const std::string cases[] = {
        ""s,
        "BRXVER2\0FileVersion\0" "1\0\0"s,
        "BRXVER1\0FileVersion\0" "1"s,     // value not terminated
        "BRXVER1\0FileVersion\0"s,         // no value
        "BRXVER1\0"s,                      // no end of table
    };
    for (const std::string& c : cases) {
        TVersionResource res;
        EXPECT_THROW(res.LoadFromSection(c), EVersionResourceError) << c.size();
    }
}

TEST(VersionResource, FilesThatAreNoExecutableWithATableAreErrors)
{
    TempTree tree;
    tree.File("empty", 0);
    {
        FILE* f = std::fopen(tree.Path("text").c_str(), "w");
        std::fputs("FileVersion=1.0.0.20\n", f);
        std::fclose(f);
    }
    // A missing file, an empty file, a text file, a directory and an executable without the
    // resource all throw. An executable whose table lacks the entry loads and yields the empty
    // text.
    for (const std::string& path : {tree.Path("missing"), tree.Path("empty"), tree.Path("text"),
                                    tree.Root(), std::string(PROBE_WITHOUT_RESOURCE)}) {
        TVersionResource res;
        EXPECT_THROW(res.LoadFromFile(path), EVersionResourceError) << path;
    }
    TVersionResource res;
    EXPECT_NO_THROW(res.LoadFromFile(PROBE_WITHOUT_ENTRY));
    EXPECT_EQ(res.StringValue("FileVersion"), "");
}

} // namespace
