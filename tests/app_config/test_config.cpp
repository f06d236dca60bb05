/*
 * Checks the relay's configuration file, read and written through ReadRelayConfig and
 * WriteRelayConfig, and the message texts built from the press address. Each test gets a fresh
 * TempTree holding BRISOLEX.INI, which Put fills and Get reads back whole, so expectations compare
 * the exact file text, section order and blank lines included. Reads fall back to an empty address
 * and to 4000 and 12000 MB wherever a value is missing or does not parse. Writes always set the
 * limits, but set the address only when one is given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Config.h"
#include "platform/lcl/Exceptions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempTree.h"

namespace {

struct ConfigTest : ::testing::Test {
    TempTree Tree;
    // Declared after Tree, so the temporary directory exists before its path is taken.
    std::string Ini = Tree.Path("BRISOLEX.INI");

    void Put(const std::string& Text) const { WriteText(Ini, Text); }
    std::string Get() const { return ReadText(Ini); }
};

TEST_F(ConfigTest, AFirstStartWritesOnlyTheMeasDataSectionAndReadsBackTheDefaults)
{
    // A default TRelayConfig has an empty address, so no NETWORK section is written at all.
    WriteRelayConfig(Ini, TRelayConfig{});
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");
    const TRelayConfig c = ReadRelayConfig(Ini);
    EXPECT_EQ(c.PressIP, "");
    EXPECT_EQ(c.MinMB, 4000);
    EXPECT_EQ(c.MaxMB, 12000);
    const TUserMessage m = WaitingMessage(c.PressIP);
    EXPECT_EQ(m.Text, "Wait for any press");
    EXPECT_EQ(m.TimeMs, 5000);
}

TEST_F(ConfigTest, AStoredAddressIsWaitedFor)
{
    Put("[NETWORK]\nPRESSIP=192.168.0.5\n");
    const TRelayConfig c = ReadRelayConfig(Ini);
    EXPECT_EQ(c.PressIP, "192.168.0.5");
    EXPECT_EQ(WaitingMessage(c.PressIP).Text, "Wait for press with IP 192.168.0.5");
    EXPECT_EQ(WaitingMessage(c.PressIP).TimeMs, 5000);
}

TEST_F(ConfigTest, APairingWritesTheAddressAndTheDefaultLimitsOverOlderOnes)
{
    Put("[NETWORK]\nPRESSIP=10.0.0.1\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n");
    // The older 1000 and 2000 are overwritten, not merged, so the file afterwards holds only the
    // new values.
    WriteRelayConfig(Ini, TRelayConfig{"192.168.0.7", DefaultMinMB, DefaultMaxMB});
    EXPECT_EQ(Get(), "[NETWORK]\nPRESSIP=192.168.0.7\n[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");
    EXPECT_EQ(PairedMessage("192.168.0.7").Text, "Pair to press with IP 192.168.0.7");
    EXPECT_EQ(PairedMessage("192.168.0.7").TimeMs, 5000);
}

TEST_F(ConfigTest, APairingWithoutAnAddressKeepsTheOlderOne)
{
    // The sections stand in reverse order with a blank line between them, and the expected text
    // shows the save keeps that layout and edits the values in place.
    Put("[MeasData]\nMinimum MB=1000\n\n[NETWORK]\nPRESSIP=10.0.0.1\n");
    WriteRelayConfig(Ini, TRelayConfig{"", DefaultMinMB, DefaultMaxMB});
    EXPECT_EQ(Get(), "[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n\n[NETWORK]\nPRESSIP=10.0.0.1\n");
    EXPECT_EQ(ReadRelayConfig(Ini).PressIP, "10.0.0.1");
    EXPECT_EQ(PairedMessage("").Text, "Pair to press with IP ");
}

TEST_F(ConfigTest, HandEditedFilesReadAsTheirValuesOrTheDefaults)
{
    struct Case {
        const char* Text;
        const char* PressIP;
        std::int32_t Min, Max;
    };
    // Numbers past 32-bit int and numbers with trailing text fall back to the defaults, while
    // negatives and the int32 extremes are taken as written. The last case shows that section and
    // key names match whatever their case.
    const Case cases[] = {
        {"", "", 4000, 12000},
        {"garbage\n\x01\x02\xff\n=\n[", "", 4000, 12000},
        {"[MeasData]\n", "", 4000, 12000},
        {"[MeasData]\nMinimum MB=-1\nMaximum MB=-2147483648\n", "", -1, INT32_MIN},
        {"[MeasData]\nMinimum MB=99999999999\nMaximum MB=4000000000\n", "", 4000, 12000},
        {"[MeasData]\nMinimum MB=1000 MB\nMaximum MB=twelve\n", "", 4000, 12000},
        {"[MeasData]\nMinimum MB=2147483647\nMaximum MB=0\n", "", 2147483647, 0},
        {"[NETWORK]\nPRESSIP=not an address\n", "not an address", 4000, 12000},
        {"[NETWORK]\nPRESSIP=\n[MeasData]\nMaximum MB=13000\n", "", 4000, 13000},
        {"[network]\npressip=192.168.0.9\n[measdata]\nminimum mb=5\n", "192.168.0.9", 5, 12000},
    };
    for (const auto& c : cases) {
        Put(c.Text);
        const TRelayConfig r = ReadRelayConfig(Ini);
        EXPECT_EQ(r.PressIP, c.PressIP) << c.Text;
        EXPECT_EQ(r.MinMB, c.Min) << c.Text;
        EXPECT_EQ(r.MaxMB, c.Max) << c.Text;
    }
}

TEST_F(ConfigTest, AMissingFileReadsAsTheDefaultsAndIsNotCreatedByReading)
{
    const TRelayConfig r = ReadRelayConfig(Ini);
    EXPECT_EQ(r.PressIP, "");
    EXPECT_EQ(r.MinMB, 4000);
    EXPECT_EQ(r.MaxMB, 12000);
    // Reading must not create the file; only WriteRelayConfig does.
    EXPECT_FALSE(Tree.Exists("BRISOLEX.INI"));
}

TEST_F(ConfigTest, AFileThatCannotBeSavedIsAnErrorNamingIt)
{
    // A directory standing where the file should be makes the save fail, and the error must carry
    // the file's path.
    Tree.Dir("BRISOLEX.INI");
    try {
        WriteRelayConfig(Ini, TRelayConfig{});
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(Ini), std::string::npos) << e.Message();
    }
}

TEST(ConfigMessages, PairingResetSaysSoForFiveSeconds)
{
    EXPECT_EQ(PairingResetMessage().Text, "Pairing reset! Pair with next connected press!");
    EXPECT_EQ(PairingResetMessage().TimeMs, 5000);
}

}  // namespace
