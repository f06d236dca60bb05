// A press that answers the serial link's file transfers at random. The input is a list of
// steps: start a receive or a send (local files of 0, 5 and 4069 bytes, a folder that is
// refused, an unwritable device, a path that cannot be created), send a frame of the host's
// own, or play the press: ready, the verdict, a reply frame ("ClFT", "ClFR", "InFR", "ReFi",
// "GeDi", "TRST", "PaHa" or the reply the running transfer waits for, with a success text, a
// failure text, a block count or any data), a reply announcement with a wrong complement or
// of 0 blocks, garbage, or silence for up to 70 ticks. The press keeps what each send carried:
// every frame whose exchange ended with a verdict counts as taken, an "InFT" opens the file it
// names and each "TrFi" after it adds its bytes. After every step:
// - the send queue holds no more than one send's frames, one receive request, one reset
//   answer and the host's own frames;
// - a running transfer has a time-out armed, so it can never wait for good;
// - no more jobs wait than were asked for;
// - a send that closes with success carried its file's bytes exactly, in order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "links/serial/ModemFrame.h"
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
    std::string Contents[4];
    std::string Receives[4];

    TWorld()
    {
        Contents[1] = "hello";
        // Two blocks that differ, so a block carried twice or out of order shows.
        for (int i = 0; i < 4069; ++i)
            Contents[2].push_back(static_cast<char>('a' + i % 23));
        for (int i = 0; i < 3; ++i)
            WriteText(Files.Path("s" + std::to_string(i)), Contents[i]);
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

// Each send names its file on the press after the local one, so the press knows which file
// it should have got.
std::string RemoteName(int Send)
{
    return "remote" + std::to_string(Send);
}

// What the press has taken of the sends: the file the last "InFT" opened and the bytes of the
// "TrFi" blocks taken since. A frame is taken when its exchange ends with a verdict, as the
// link's "CRC OK" tells; a frame whose verdict was lost is not, and has to come again.
struct TPressFiles {
    bool Open = false;
    std::string Name;
    std::string Carried;

    void Took(const BufType& Frame)
    {
        TReplyFrame f;
        if (CheckReplyFrame(Frame, f) != TReplyCheck::Good)
            return;
        const std::string data(reinterpret_cast<const char*>(Frame.GetPtr(f.DataPos)),
                               static_cast<std::size_t>(f.DataLen));
        if (f.Command == "InFT") {
            Open = true;
            Name = data;
            Carried.clear();
        } else if (f.Command == "TrFi") {
            // A block with no file open is kept too, so a close after it cannot pass.
            Carried += data;
        }
    }
};

std::string TxCommand(const TQVModem& Modem)
{
    const BufType& tx = Modem.TxFrame();
    return tx.Count >= ModemHeaderSize ? tx.GetStr(7, 4) : std::string();
}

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
    TPressFiles pressFiles;
    modem.OnStateChanged = [&](TObject*) {
        const std::string& text = modem.StateText();
        if (text.size() >= 6 && text.compare(text.size() - 6, 6, "CRC OK") == 0)
            pressFiles.Took(modem.TxFrame());
    };
    modem.SetEnabled(true);
    TInput in(Data, Size);
    int jobsAsked = 0;
    int ownFrames = 0;
    static const char* const Replies[] = {"ClFT", "ClFR", "InFR", "ReFi", "GeDi", "TRST", "PaHa"};

    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        Bytes press;
        int ticks = 1;
        // A close reply of success to the send's own close, with the close out and waiting for
        // its verdict: the link ends the send as sent within this step.
        bool closesSend = false;
        switch (in.Next() % 9) {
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
                const int send = in.Next() % 4;
                modem.SendFile(w.Sends[send], RemoteName(send));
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
            const std::string text = ReplyData(in);
            press = ReplyBytes(cmd, text);
            closesSend = cmd == "ClFT" && !text.empty() && text[0] == 'G' && modem.SendState() == 2 &&
                         modem.LinkState() == 2 && TxCommand(modem) == "ClFT";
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
        case 7: {
            // The announcement's complement or block count is wrong: the verdict is lost.
            const std::uint8_t blocks = in.Next();
            press = {0x09, blocks, static_cast<std::uint8_t>(blocks == 0 ? 0xFF : blocks ^ 0xFF ^ (1 + in.Next() % 255))};
            break;
        }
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
        // The press takes each frame at its verdict from the transmit frame, the bytes that went
        // on the line, so what the host wrote is not parsed; taking it keeps the terminal from
        // filling.
        w.Terminal.ReceiveAll(0);

        Check(modem.SendQueueCount() <= SendFrames + 1 + 1 + ownFrames, "the queue holds one copy of a send");
        Check((modem.RecvState() == 0 && modem.SendState() == 0) || modem.TimeOutArmed(),
              "a running transfer has a time-out armed");
        Check(modem.JobCount() <= jobsAsked, "no more jobs than asked for");
        if (closesSend) {
            bool named = false;
            for (int i = 0; i < 3; ++i)
                named = named || (pressFiles.Name == RemoteName(i) && pressFiles.Carried == w.Contents[i]);
            Check(pressFiles.Open && named, "a send that closes with success carried its file's bytes, in order");
            pressFiles = TPressFiles{};
        }
    }
    return 0;
}
