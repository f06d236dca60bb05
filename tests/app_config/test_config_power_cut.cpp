// A pairing's save stopped dead, as a power cut stops it: a child saves the pairing under the
// test's trace and is killed at one system-call stop after another, from before its first call
// to after its last. Whatever point the kill hits, the file holds the old text or the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Config.h"
#include "tests/support/FileText.h"
#include "tests/support/TempTree.h"
#include "tests/support/TracedChild.h"

namespace fs = std::filesystem;

namespace {

const char* const OldText = "[NETWORK]\nPRESSIP=192.168.0.5\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n";
const char* const NewText = "[NETWORK]\nPRESSIP=192.168.0.7\n[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n";
const TRelayConfig Paired{"192.168.0.7", 4000, 12000};

enum class SaveEnd { Killed, Finished, Failed, NoTrace };

// Runs the pairing's save in a traced child and kills it at its Stop-th system-call stop (the
// entry and the exit of a call are two stops), or lets it finish when it makes fewer.
SaveEnd SaveKilledAt(const std::string& Ini, int Stop)
{
    testsupport::TracedChild child([&] {
        WriteRelayConfig(Ini, Paired);
        return 0;
    });
    if (!child.Traced())
        return SaveEnd::NoTrace;
    for (int stops = 0;; ++stops) {
        if (!child.Step())
            return child.End() == 0 ? SaveEnd::Finished : SaveEnd::Failed;
        if (stops == Stop) {
            child.Kill();
            return SaveEnd::Killed;
        }
    }
}

int TemporaryFiles(const std::string& Dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(Dir))
        n += e.path().filename().string().rfind("BRISOLEX.INI.tmp.", 0) == 0;
    return n;
}

TEST(PairingSaveAcrossPowerCuts, AKillAtAnyPointLeavesTheOldFileOrTheNewOneAndTheNextSaveClearsUp)
{
    TempTree tree;
    const std::string ini = tree.Path("BRISOLEX.INI");
    int olds = 0, news = 0, mostLeft = 0;
    for (int stop = 0;; ++stop) {
        ASSERT_LT(stop, 20000) << "the save never ends";
        WriteText(ini, OldText);
        const SaveEnd end = SaveKilledAt(ini, stop);
        if (end == SaveEnd::NoTrace)
            GTEST_SKIP() << "this machine does not let a test trace its child";
        ASSERT_NE(end, SaveEnd::Failed) << "at stop " << stop;
        const std::string text = ReadText(ini);
        if (text == OldText)
            ++olds;
        else if (text == NewText)
            ++news;
        else
            ADD_FAILURE() << "killed at system-call stop " << stop << ", the file holds:\n" << text;
        mostLeft = std::max(mostLeft, TemporaryFiles(tree.Root()));
        if (end == SaveEnd::Finished)
            break;
    }
    // The kills hit before, inside and after the save.
    EXPECT_GT(olds, 1);
    EXPECT_GT(news, 1);
    EXPECT_GT(mostLeft, 0) << "no kill left a temporary file: the clear-up below shows nothing";

    // The next start's save takes away what the killed saves left, and only that.
    WriteRelayConfig(ini, Paired);
    EXPECT_EQ(TemporaryFiles(tree.Root()), 0);
    EXPECT_EQ(ReadText(ini), NewText);
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.Root()), fs::directory_iterator()), 1);
}

}  // namespace
