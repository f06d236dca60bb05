// A press that answers the serial link's file transfers at random. The input is a list of
// steps: start a receive or a send (local files of 0, 5 and 4069 bytes, a folder that is
// refused, an unwritable device, a path that cannot be created), send a frame of the host's
// own, or play the press: ready, the verdict, a reply frame ("ClFT", "ClFR", "InFR", "ReFi",
// "GeDi", "TRST", "PaHa" or the reply the running transfer waits for, with a success text, a
// failure text, a block count or any data), garbage, or silence for up to 70 ticks. After
// every step:
// - the send queue holds no more than one send's frames, one receive request, one reset
//   answer and the host's own frames;
// - a running transfer has a time-out armed, so it can never wait for good;
// - no more jobs wait than were asked for.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "links/serial/QVModem.h"
#include "platform/lcl/Dispatch.h"
#include "platform/lcl/FileErrors.h"
#include "platform/lcl/VirtualClock.h"
#include "tests/links/serial/pseudo_terminal.h"
#include "tests/links/serial/serial_press.h"
#include "tests/support/FileText.h"
#include "tests/support/PtyBoard.h"
#include "tests/support/TempTree.h"

namespace {

void Check(bool Ok, const char* What)
{
    if (!Ok) {
        std::fprintf(stderr, "invariant broken: %s\n", What);
        std::abort();
    }
}

struct TWorld {
    VirtualClock Clock;
    ScopedScheduler Use{Clock};
    TPressTerminal Terminal;
    PtyBoard Board{Terminal.SlavePath()};
    TempTree Files;
    std::string Sends[4];
    std::string Receives[4];

    TWorld()
    {
        WriteText(Files.Path("s0"), "");
        WriteText(Files.Path("s1"), "hello");
        WriteText(Files.Path("s2"), std::string(4069, 'x'));
        Files.Dir("folder");
        Sends[0] = Files.Path("s0");
        Sends[1] = Files.Path("s1");
        Sends[2] = Files.Path("s2");
        Sends[3] = Files.Path("folder");
        Receives[0] = Files.Path("r0");
        Receives[1] = Files.Path("r1");
        Receives[2] = "/dev/full";
        Receives[3] = Files.Path("missing/r");
        SetExceptionReport([](const std::string&) {});
    }
};

TWorld& World()
{
    static TWorld world;
    return world;
}

// The largest send: "InFT", two blocks, "GeDi" and "ClFT".
constexpr std::int32_t SendFrames = 5;

class TInput {
public:
    TInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    bool Empty() const { return FAt >= FSize; }
    std::uint8_t Next() { return FAt < FSize ? FData[FAt++] : 0; }
    std::string Take(std::size_t Count)
    {
        std::string out;
        while (out.size() < Count && !Empty())
            out.push_back(static_cast<char>(Next()));
        return out;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};

// The reply the running transfer waits for, as far as its state tells.
std::string AwaitedReply(const TQVModem& Modem)
{
    switch (Modem.RecvState()) {
    case 1:
        return "InFR";
    case 2:
        return "ReFi";
    case 3:
        return "ClFR";
    default:
        return "ClFT";
    }
}

std::string ReplyData(TInput& In)
{
    switch (In.Next() % 5) {
    case 0:
        return "G";
    case 1:
        return "Fail";
    case 2:
        return "";
    case 3:
        return "    " + std::to_string(In.Next() % 4);
    default:
        return In.Take(In.Next() % 24);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TWorld& w = World();
    TQVModem modem(nullptr);
    modem.SetEnabled(true);
    TInput in(Data, Size);
    int jobsAsked = 0;
    int ownFrames = 0;
    static const char* const Replies[] = {"ClFT", "ClFR", "InFR", "ReFi", "GeDi", "TRST", "PaHa"};

    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        Bytes press;
        int ticks = 1;
        switch (in.Next() % 8) {
        case 0:
            if (modem.RecvState() != 0)
                ++jobsAsked;
            modem.ReceiveFile("remote" + std::to_string(in.Next() % 3), w.Receives[in.Next() % 4]);
            ticks = 0;
            break;
        case 1:
            if (modem.SendState() != 0)
                ++jobsAsked;
            try {
                modem.SendFile(w.Sends[in.Next() % 4], "remote");
            } catch (const EInOutError&) {
            }
            ticks = 0;
            break;
        case 2:
            press = {0x06};
            break;
        case 3:
            press = {0x10};
            break;
        case 4: {
            const std::uint8_t pick = in.Next() % 8;
            const std::string cmd = pick < 7 ? Replies[pick] : AwaitedReply(modem);
            press = ReplyBytes(cmd, ReplyData(in));
            break;
        }
        case 5: {
            const std::string raw = in.Take(in.Next() % 16);
            press.assign(raw.begin(), raw.end());
            break;
        }
        case 6:
            ticks = 1 + in.Next() % 70;
            break;
        default:
            if (ownFrames < 8) {
                ++ownFrames;
                modem.SendCommand("GeDi", "", false, false);
            }
            ticks = 0;
            break;
        }
        if (!press.empty())
            w.Terminal.Send(press);
        w.Clock.Advance(100ull * static_cast<unsigned>(ticks));
        // What the host wrote is not looked at; taking it keeps the terminal from filling.
        w.Terminal.ReceiveAll(0);

        Check(modem.SendQueueCount() <= SendFrames + 1 + 1 + ownFrames, "the queue holds one copy of a send");
        Check((modem.RecvState() == 0 && modem.SendState() == 0) || modem.TimeOutArmed(),
              "a running transfer has a time-out armed");
        Check(modem.JobCount() <= jobsAsked, "no more jobs than asked for");
    }
    return 0;
}
