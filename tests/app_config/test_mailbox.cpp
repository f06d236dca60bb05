/*
 * Checks TMessageMailbox, which keeps one pending text and time from ShowMsg until Deliver hands
 * them to a callback once and clears them. Each Tick delivers into Log, so the tests see exactly
 * what was shown and how often.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/Message.h"

namespace {

using Shown = std::vector<std::pair<std::string, std::int32_t>>;

struct MailboxTest : ::testing::Test {
    TMessageMailbox Box;
    Shown Log;
    void Tick()
    {
        Box.Deliver([this](const std::string& t, std::int32_t ms) { Log.emplace_back(t, ms); });
    }
};

TEST_F(MailboxTest, TheLastPostBeforeATickWinsTextAndTimeTogether)
{
    Box.ShowMsg("Pairing reset! Pair with next connected press!", 5000);
    Box.ShowMsg("Cannot update, no machine address!", 7000);
    Tick();
    EXPECT_EQ(Log, (Shown{{"Cannot update, no machine address!", 7000}}));
}

TEST_F(MailboxTest, ADeliveryEmptiesTheMailboxSoTheNextTickShowsNothing)
{
    Box.ShowMsg("Wait for any press", 5000);
    Tick();
    EXPECT_EQ(Box.Text(), "");
    EXPECT_EQ(Box.Time(), 0);
    Tick();
    Tick();
    EXPECT_EQ(Log.size(), 1u);
}

TEST_F(MailboxTest, AnEmptyPostCancelsAPendingMessage)
{
    Box.ShowMsg("Wait for any press", 5000);
    // An empty text cancels the pending message even though its time is non-zero, so nothing is
    // delivered.
    Box.ShowMsg("", 9000);
    Tick();
    EXPECT_TRUE(Log.empty());
}

TEST_F(MailboxTest, APostDuringTheShowWaitsForTheNextTick)
{
    Box.ShowMsg("first", 1);
    Box.Deliver([this](const std::string& t, std::int32_t ms) {
        Log.emplace_back(t, ms);
        // A post made inside the callback is kept for the next tick and is not lost to the
        // delivery's clearing.
        Box.ShowMsg("second", 2);
    });
    EXPECT_EQ(Log, (Shown{{"first", 1}}));
    Tick();
    EXPECT_EQ(Log, (Shown{{"first", 1}, {"second", 2}}));
}

}  // namespace
