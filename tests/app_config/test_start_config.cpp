// The main window's start with its configuration file: what a first start writes, a stored
// address, hand-edited garbage, the pairing reset and its completion, a pairing that cannot be
// saved, the press update through a recording sudo, the key word and the start-up SPI frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app_config/StartConfig.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PinLevelRecorder.h"

namespace {

using namespace startconfig;

// On a start with no file, the form creates one that holds only the limits, since there is no
// address to store.
TEST_F(StartConfig, AFirstStartWritesTheMeasDataSectionOnlyAndWaitsForAnyPress)
{
    Start();
    EXPECT_EQ(Form->IniFile(), IniPath);
    EXPECT_EQ(ReadText(IniPath), "[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");
    EXPECT_EQ(Form->MinMB(), 4000);
    EXPECT_EQ(Form->MaxMB(), 12000);
    EXPECT_EQ(Dest(), "");
    EXPECT_EQ(Form->Mailbox().Text(), "Wait for any press");
    EXPECT_FALSE(Form_Message->Visible());

    // The mailbox is delivered on the form's tick, so the bar appears 100 ms after the start and
    // the mailbox is then empty.
    Clock.Advance(100);
    EXPECT_TRUE(Form_Message->Visible());
    EXPECT_EQ(Form_Message->Label_Message->Caption(), "Wait for any press");
    EXPECT_EQ(Form->Mailbox().Text(), "");
    Clock.Advance(4999);
    EXPECT_TRUE(Form_Message->Visible());
    // The bar hides at 5100, which is 5000 ms after the tick at 100 ms showed it.
    Clock.Advance(1);
    EXPECT_FALSE(Form_Message->Visible());

    // Nothing goes to any press, and every press's values pass.
    Send(Press3, PressFrame(1, 7));
    // With no destination, every press's values are taken: the 7 from Press3 lands in
    // Values()[19].
    EXPECT_EQ(Form->Values()[19], 7.0f);
    Clock.Advance(2000);
    EXPECT_FALSE(Press2.Receive(50));
    EXPECT_FALSE(Press3.Receive(50));
}

TEST_F(StartConfig, AStoredAddressIsTheDestinationFromTheStartAndOnlyItsValuesPass)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n");
    EXPECT_EQ(Press().UDPHostIP(), "127.0.0.2");
    EXPECT_EQ(Dest(), "127.0.0.2");
    EXPECT_EQ(Form->MinMB(), 1000);
    EXPECT_EQ(Form->MaxMB(), 2000);
    EXPECT_EQ(Form->Mailbox().Text(), "Wait for press with IP 127.0.0.2");
    EXPECT_EQ(Form->Mailbox().Time(), 5000);

    Send(Press3, PressFrame(1, 3));
    // Press3's 3 is dropped, so the value stays at 0.
    EXPECT_EQ(Form->Values()[19], 0.0f);
    Send(Press2, PressFrame(1, 2));
    EXPECT_EQ(Form->Values()[19], 2.0f);
    // The poll reaches the stored press, 2000 ms after the start.
    Clock.Advance(2000);
    EXPECT_TRUE(Press2.Receive());
    EXPECT_FALSE(Press3.Receive(50));
    // Reading changed nothing in the file.
    EXPECT_EQ(ReadText(IniPath), "[NETWORK]\nPRESSIP=127.0.0.2\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n");
}

TEST_F(StartConfig, HandEditedGarbageStartsWithWhatReadsAndDefaultsForTheRest)
{
    // 99999999999 does not fit and reads as the default 4000, while -5 is taken as written. The
    // header missing its closing bracket opens no NETWORK section, so the address is not read.
    Start("", "\x01\x02 junk\n[MeasData]\nMinimum MB=99999999999\nMaximum MB=-5\n[NETWORK\nPRESSIP=1.2.3.4\n");
    EXPECT_EQ(Form->MinMB(), 4000);
    EXPECT_EQ(Form->MaxMB(), -5);
    EXPECT_EQ(Dest(), "");
    EXPECT_EQ(Form->Mailbox().Text(), "Wait for any press");
}

TEST_F(StartConfig, APairingResetIgnoresTheFileAndPairsWithTheFirstCode1Sender)
{
    // Holding pin 17 low is the pairing reset, and for this start the stored address and limits
    // are ignored.
    Start("--low 17", "[NETWORK]\nPRESSIP=10.9.9.9\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n");
    EXPECT_TRUE(Form->PairingReset());
    EXPECT_EQ(Press().UDPHostIP(), "");
    EXPECT_EQ(Dest(), "");
    EXPECT_EQ(Form->MinMB(), 4000);
    EXPECT_EQ(Form->MaxMB(), 12000);
    EXPECT_EQ(Form->Mailbox().Text(), "Pairing reset! Pair with next connected press!");
    EXPECT_EQ(Form->Mailbox().Time(), 5000);
    Clock.Advance(100);
    EXPECT_EQ(Form_Message->Label_Message->Caption(), "Pairing reset! Pair with next connected press!");

    Clock.Advance(1900);
    // The first code-1 frame, sent by Press3 at 2000 ms, ends the reset, becomes the destination
    // and is saved with the default limits.
    Send(Press3, PressFrame(1, 1));
    EXPECT_FALSE(Form->PairingReset());
    EXPECT_EQ(Dest(), "127.0.0.3");
    EXPECT_EQ(Form->Mailbox().Text(), "Pair to press with IP 127.0.0.3");
    EXPECT_EQ(ReadText(IniPath), "[NETWORK]\nPRESSIP=127.0.0.3\n[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");

    // Delivered 2 s after the first 5000 ms message, it ends with that countdown, 3 s later.
    Clock.Advance(99);
    // 2100 ms is the tick that delivers the pairing message into the countdown already running.
    EXPECT_EQ(Clock.NowMs(), 2100u);
    EXPECT_EQ(Form_Message->Label_Message->Caption(), "Pair to press with IP 127.0.0.3");
    Clock.Advance(2999);
    EXPECT_TRUE(Form_Message->Visible());
    Clock.Advance(1);
    EXPECT_FALSE(Form_Message->Visible());

    // From now on only the paired press counts, and the file is not written again.
    const std::string saved = ReadText(IniPath);
    Send(Press2, PressFrame(1, 9));
    // Press2's 9 is dropped, so the value is still the 1 from Press3.
    EXPECT_EQ(Form->Values()[19], 1.0f);
    EXPECT_EQ(ReadText(IniPath), saved);
    EXPECT_EQ(Dest(), "127.0.0.3");
}

// The headers of the frames a press received, the poll's included.
std::vector<std::string> HeadersReceived(testsupport::UdpPeer& Press)
{
    // Feeds every datagram the peer got into a FrameCollector and keeps only each reassembled
    // frame's header.
    FrameCollector c;
    for (const auto& d : testsupport::ArrivedAt(Press))
        c.ReceiveBytes(d.Bytes.data(), d.Bytes.size());
    std::vector<std::string> out;
    for (const auto& f : c.Frames)
        out.push_back(f.Header);
    return out;
}

// How a pairing's save fails: a folder in the file's place, a FIFO there that the save's read
// of the file refuses, or its write past a file-size limit.
enum class TInPlace { Folder, Fifo, None };

// What names the case, Error is the errno whose text the message must carry, and InPlace says what
// takes the file's place before the save.
struct UnsavedCase {
    const char* What;
    int Error;
    TInPlace InPlace;
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const UnsavedCase& Case, std::ostream* Out)
{
    *Out << Case.What;
}

class UnsavedPairing : public StartConfig, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedPairing, HoldsForTheRunIsNotSavedAgainAndTellsTheOperatorWhy)
{
    const std::string ini = "[NETWORK]\nPRESSIP=10.9.9.9\n";
    // A pairing reset with an older address on file, so the first press frame starts a save.
    Start("--low 17", ini);
    const TInPlace inPlace = GetParam().InPlace;
    // The file is replaced only after the start, so only the pairing's save meets the folder or
    // the FIFO.
    if (inPlace != TInPlace::None)
        fs::remove(IniPath);
    if (inPlace == TInPlace::Folder)
        fs::create_directory(IniPath);
    if (inPlace == TInPlace::Fifo) {
        ASSERT_EQ(::mkfifo(IniPath.c_str(), 0600), 0);
    }
    Clock.Advance(100);
    {
        // The 4-byte size limit covers only the Send, so the pairing's save runs into EFBIG while
        // the test's later writes run without a limit.
        std::optional<FileSizeLimit> limit;
        if (inPlace == TInPlace::None)
            limit.emplace(4);
        Send(Press2, PressFrame(1, 1));
    }
    // The expected text is the file name plus the errno text from strerror, for example EISDIR's
    // in the folder case.
    const std::string said =
        std::string("Paired, not saved! BRISOLEX.INI: ") + std::strerror(GetParam().Error);
    EXPECT_FALSE(Form->PairingReset());
    EXPECT_EQ(Dest(), "127.0.0.2");
    EXPECT_EQ(Form->Mailbox().Text(), said);
    // The message is held for 30000 ms rather than the usual 5000, and the UDP link stays up
    // although the save failed.
    EXPECT_EQ(Form->Mailbox().Time(), 30000);
    EXPECT_TRUE(Press().FUDP->Enabled());
    Clock.Advance(99);
    EXPECT_EQ(Form_Message->Label_Message->Caption(), said);

    // The paired press gets its code-12 message and its poll, and is heard; no other press is,
    // and the save is not tried again, now that it could succeed.
    Clock.Advance(1900);
    Send(Press2, PressFrame(1, 2));
    EXPECT_EQ(Form->Values()[19], 2.0f);
    Send(Press3, PressFrame(1, 3));
    EXPECT_EQ(Form->Values()[19], 2.0f);
    // Press2 gets exactly these two headers, in this order, and Press3 gets none.
    EXPECT_EQ(HeadersReceived(Press2),
              (std::vector<std::string>{std::string("\x00\x00\x0C", 3), std::string("\x00\x00\x0B", 3)}));
    EXPECT_TRUE(HeadersReceived(Press3).empty());
    // Whatever stood in the file's place is left as it was, and in the size-limit case the file
    // keeps its older text.
    if (inPlace == TInPlace::Folder)
        EXPECT_TRUE(fs::is_directory(IniPath));
    else if (inPlace == TInPlace::Fifo)
        EXPECT_TRUE(fs::is_fifo(IniPath));
    else
        EXPECT_EQ(ReadText(IniPath), ini);
    // No temporary file from the failed save may remain beside the file.
    for (const auto& e : fs::directory_iterator(fs::path(IniPath).parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("BRISOLEX.INI.tmp.")) << e.path();
}

// Each instance is named by its case's What.
INSTANTIATE_TEST_SUITE_P(SaveFails, UnsavedPairing,
                         ::testing::Values(UnsavedCase{"FolderInItsPlace", EISDIR, TInPlace::Folder},
                                           UnsavedCase{"FifoInItsPlace", EINVAL, TInPlace::Fifo},
                                           UnsavedCase{"WritePastTheFileSizeLimit", EFBIG, TInPlace::None}),
                         [](const auto& Info) { return std::string(Info.param.What); });

TEST_F(StartConfig, APairingResetWhoseFirstFrameHasCode2PairsWithNoAddressAndKeepsTheOlderOne)
{
    // The first frame after the reset carries code 2, so pairing ends with no address.
    Start("--low 17", "[NETWORK]\nPRESSIP=10.9.9.9\n[MeasData]\nMinimum MB=1000\n");
    Send(Press2, PressFrame(2));
    EXPECT_FALSE(Form->PairingReset());
    EXPECT_EQ(Dest(), "");
    EXPECT_EQ(Form->Mailbox().Text(), "Pair to press with IP ");
    // The older PRESSIP stays while the limits are rewritten to the defaults, which adds the
    // missing Maximum MB.
    EXPECT_EQ(ReadText(IniPath), "[NETWORK]\nPRESSIP=10.9.9.9\n[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n");

    // A later code-1 frame lends the press control an address, but it is neither saved nor used.
    Send(Press2, PressFrame(1));
    EXPECT_EQ(Press().UDPHostIP(), "127.0.0.2");
    EXPECT_EQ(Dest(), "");
    EXPECT_NE(ReadText(IniPath).find("PRESSIP=10.9.9.9"), std::string::npos);
}

TEST_F(StartConfig, TheUpdateRunsSudoBashWithTheScriptAndTheWholeAddress20SecondsAfterTheStart)
{
    // Pin 27 low requests the update, and the address containing a space is kept whole.
    Prepare("--low 27", "[NETWORK]\nPRESSIP=127.0.0.2 b\n");
    Script();
    // The only difference from the next test, which runs Sudo(3), is this argument, which decides
    // whether the recorded run succeeds.
    Sudo(0);
    Create();
    const std::string caption = Form->Caption();
    EXPECT_EQ(Form->Mailbox().Text(), "Updating machine! Please wait! 127.0.0.2 b");
    EXPECT_EQ(Form->Mailbox().Time(), 25000);
    EXPECT_TRUE(Form->Timer_Update->Enabled());
    Clock.Advance(100);
    EXPECT_EQ(Form_Message->Label_Message->Caption(), "Updating machine! Please wait! 127.0.0.2 b");

    // 100 + 19899 = 19999 ms, one short of the 20000 ms after which the update runs.
    Clock.Advance(19899);
    EXPECT_FALSE(Board->Tree().Exists("sudo.args"));
    Clock.Advance(1);
    const std::string script = Board->Path("/home/pi/Z_Update_Press.sh");
    // The recorded arguments are separated by NULs: bash, then the script's path, then the address
    // as one argument.
    EXPECT_EQ(SudoArgs(), std::string("bash\0", 5) + script + '\0' + "127.0.0.2 b" + '\0');
    EXPECT_EQ(ReadText(Board->Path("/sudo.cwd")), Board->Path("/home/pi") + "\n");
    EXPECT_EQ(Form->Caption(), caption + "Press updated ");
    EXPECT_EQ(Form->Mailbox().Text(), "Press Update succesfull! Please reboot!127.0.0.2 b");
    EXPECT_EQ(Form->Mailbox().Time(), 150000);
    EXPECT_FALSE(Form->Timer_Update->Enabled());

    // Shown at the next tick for the full 150 s, though the 25 s countdown was still running.
    Clock.Advance(100);
    EXPECT_EQ(Form_Message->Label_Message->Caption(), "Press Update succesfull! Please reboot!127.0.0.2 b");
    // The message was shown at 20100, so the bar hides at 170100, 150000 ms later.
    Clock.Advance(149999);
    EXPECT_TRUE(Form_Message->Visible());
    Clock.Advance(1);
    EXPECT_FALSE(Form_Message->Visible());

    // Once per start.
    Clock.Advance(60000);
    EXPECT_EQ(SudoArgs(), std::string("bash\0", 5) + script + '\0' + "127.0.0.2 b" + '\0');
}

TEST_F(StartConfig, AFailedUpdateLeavesTheCaptionButStillSaysItIsDone)
{
    Prepare("--low 27", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Script();
    Sudo(3);
    Create();
    const std::string caption = Form->Caption();
    Clock.Advance(20000);
    EXPECT_FALSE(SudoArgs().empty());
    // The failing run leaves the caption without the update mark, yet the message is the same as
    // on success.
    EXPECT_EQ(Form->Caption(), caption);
    EXPECT_EQ(Form->Mailbox().Text(), "Press Update succesfull! Please reboot!127.0.0.2");
}

TEST_F(StartConfig, AnUpdateRequestWithoutScriptOrAddressRunsNothing)
{
    struct Case {
        const char* Board;
        const char* Ini;
        const char* Message;
    };
    const Case cases[] = {
        {"--low 27", "[NETWORK]\nPRESSIP=127.0.0.2\n", "No update file found!127.0.0.2"},
        {"--low 27", "", "Cannot update, no machine address!"},
        // The pairing reset reads no address, and the update message replaces its own.
        {"--low 17 --low 27", "[NETWORK]\nPRESSIP=127.0.0.2\n", "Cannot update, no machine address!"},
    };
    // Each case starts its own form, so TearDown runs by hand and Form is cleared before the next
    // Start.
    for (const auto& c : cases) {
        Start(c.Board, std::string(c.Ini));
        EXPECT_EQ(Form->Mailbox().Text(), c.Message) << c.Board;
        EXPECT_EQ(Form->Mailbox().Time(), 5000);
        EXPECT_FALSE(Form->Timer_Update->Enabled());
        Clock.Advance(100);
        EXPECT_EQ(Form_Message->Label_Message->Caption(), c.Message);
        TearDown();
        Form = nullptr;
    }
}

TEST_F(StartConfig, TheKeyWordIsShownOnEveryTick)
{
    Start("--low 17");
    Clock.Advance(100);
    // Pin 17 low clears bit value 1 from 7, giving 6. With pin 27 also low its 4 goes too, giving
    // 2.
    EXPECT_EQ(Form->Button_MsgNo->Caption(), "Keys:6");
    WriteText(Board->Path("/sys/class/gpio/gpio27/value"), "0\n");
    Clock.Advance(100);
    EXPECT_EQ(Form->Button_MsgNo->Caption(), "Keys:2");
}

TEST_F(StartConfig, TheStartWritesOneFrameOfFourTimes128AndLeavesTheLinesOutputs)
{
    Prepare();
    // The recorder is set up before Create so it sees the pin levels from the form's very first
    // write.
    PinLevelRecorder spi(*Board, {20, 21, 26});
    Create();
    spi.ExpectStartUpFrame();
}

TEST_F(StartConfig, AConfigurationFileThatCannotBeWrittenFailsTheStartWithItsMessage)
{
    Prepare();
    // A folder in the file's place makes the first start's write fail, and that failure must stop
    // the form's creation.
    fs::create_directory(IniPath);
    try {
        App.CreateForm(Form);
        FAIL() << "the start went on";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(IniPath), std::string::npos) << e.what();
    }
    struct stat st {};
    // No FIFO may remain at ValuesFifo after the failed start.
    EXPECT_NE(::lstat(ValuesFifo, &st), 0) << "the channel's FIFO stayed behind";
}

}  // namespace
