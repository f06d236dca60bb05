// A send whose block loses its verdict (a wrong complement, an announcement of 0 blocks) while
// the caller or the poll hands over a frame: the press still gets every block, in file order,
// and the send ends as the close reply says.
#include <gtest/gtest.h>

#include <algorithm>

#include "serial_transfer_fixture.h"
#include "tests/support/FileText.h"

namespace {
// Three blocks that differ: two of the largest frame data and a short one.
std::string ThreeBlocks()
{
    return std::string(4068, 'A') + std::string(4068, 'B') + "CCCC";
}

enum class TFollow { Caller, Poll, Nothing };
}  // namespace

TEST_F(SerialTransfer, BlockWhoseVerdictWasLostReachesThePressBeforeTheRestOfItsSend)
{
    const struct {
        const char* Name;
        Bytes Lost;
    } losses[] = {{"wrong complement", {0x09, 0x01, 0x00}}, {"announcement of 0 blocks", {0x09, 0x00, 0xFF}}};
    const struct {
        const char* Name;
        TFollow Follow;
    } follows[] = {{"caller's frame", TFollow::Caller}, {"poll", TFollow::Poll}, {"nothing", TFollow::Nothing}};
    const std::string content = ThreeBlocks();
    WriteText(Dir.Path("out"), content);
    int run = 0;
    for (const auto& loss : losses) {
        for (const auto& follow : follows) {
            for (int block = 0; block < 3; ++block) {
                for (const std::string close : {"G", "F"}) {
                    SCOPED_TRACE(std::string(loss.Name) + " on block " + std::to_string(block) + ", then " +
                                 follow.Name + ", close " + close);
                    const std::string remote = "out" + std::to_string(run++);
                    Modem->SendFile(Dir.Path("out"), remote);
                    // The press's side: the file it assembles from the frames it gave a verdict.
                    std::string name;
                    std::string assembled;
                    std::vector<std::string> others;
                    int blocksSeen = 0;
                    bool lost = false;
                    for (int exchange = 0; exchange < 20; ++exchange) {
                        const THostFrame f = Press.NextFrame();
                        if (f.Command == "TrFi" && blocksSeen++ == block && !lost) {
                            lost = true;
                            Press.Answer(loss.Lost);
                            States.clear();
                            if (follow.Follow == TFollow::Caller)
                                Modem->SendCommand("SeCS", "1234", false, true);
                            else if (follow.Follow == TFollow::Poll)
                                Modem->SendParams();
                            Press.Ticks(3);
                            // The error text and the time-out of a lost verdict stay as they were.
                            EXPECT_TRUE(!States.empty() && States.back().find("Unknown Blocksize") != std::string::npos);
                            continue;
                        }
                        if (f.Command == "ClFT") {
                            Press.Answer(ReplyBytes("ClFT", close));
                            break;
                        }
                        if (f.Command == "InFT") {
                            name = f.Data;
                            assembled.clear();
                        } else if (f.Command == "TrFi") {
                            assembled += f.Data;
                        } else {
                            others.push_back(f.Command);
                        }
                        Press.Accept();
                    }
                    EXPECT_TRUE(lost);
                    EXPECT_EQ(name, remote);
                    EXPECT_TRUE(assembled == content) << assembled.size() << " bytes assembled";
                    EXPECT_EQ(Modem->SendState(), close == "G" ? 0 : 2);
                    // What was handed over alongside still goes out, once; after a failed close
                    // the whole send comes again and ends well.
                    while (const auto blocks = Press.TakeOffer()) {
                        const THostFrame f = Press.AcceptFrame(*blocks);
                        others.push_back(f.Command);
                        Press.Answer(f.Command == "ClFT" ? ReplyBytes("ClFT", "G") : Bytes{0x10});
                    }
                    EXPECT_EQ(Modem->SendState(), 0);
                    const auto count = [&](const char* Cmd) { return std::count(others.begin(), others.end(), Cmd); };
                    EXPECT_EQ(count("SeCS"), follow.Follow == TFollow::Caller ? 1 : 0);
                    EXPECT_EQ(count("PaHa"), follow.Follow == TFollow::Poll ? 1 : 0);
                }
            }
        }
    }
}
