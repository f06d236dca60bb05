// Feeds arbitrary bytes from the press through the serial link's exchange state machine, as if
// the host had just offered a frame and offers again whenever an exchange ends or times out.
// Every complete reply is checked and its data go through the reply decoders. What must hold:
// - the reply frame never grows past its announced length or the largest frame;
// - a good reply's data lie inside the received frame;
// - a good reply with the standard padding, built again from its command and data, gives the
//   same bytes;
// - the decoders read only the reply data.
//
// Input: one byte N (an idle link tick after every N-th byte; 0: never), then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "links/serial/ModemExchange.h"
#include "links/serial/ModemFrame.h"
#include "links/serial/ModemReplies.h"

namespace {

void Check(bool Ok, const char* What)
{
    if (!Ok) {
        std::fprintf(stderr, "invariant broken: %s\n", What);
        std::abort();
    }
}

void Decode(const BufType& Frame, const TReplyFrame& Reply)
{
    Check(Reply.DataLen >= 0 && Reply.DataPos + Reply.DataLen - 1 <= Frame.Count, "data inside the frame");
    // The decoders get a buffer of exactly the data, so a read past it is caught by ASan.
    BufType data(Reply.DataLen);
    data.Add(Frame.GetPtr(Reply.DataPos), Reply.DataLen);
    const std::string text = data.GetStr(1, data.Count);
    Check(text.size() <= 255, "reply text cut at 255");

    if (auto k = ParseBlockCount(data.Data, data.Count))
        Check(*k <= 0xFFFF, "block count fits 16 bits");
    std::size_t chars = 0;
    for (const auto& line : SplitLines(data.Data, data.Count))
        chars += line.size();
    Check(chars <= static_cast<std::size_t>(data.Count), "lines hold no more than the data");
    DecodePortValue(data.Data, data.Count);
    float sum = 0;
    for (std::int32_t i = 0; 4 * i + 4 <= data.Count; ++i)
        sum += SingleFromLE(data.GetPtr(1 + 4 * i));
    (void)sum;

    // Standard padding: the frame is exactly what the host would have built.
    const std::int32_t padFrom = Reply.DataPos + Reply.DataLen;
    bool standard = Frame.Count == ModemFrameLength(Reply.DataLen);
    for (std::int32_t p = padFrom; standard && p <= Frame.Count; ++p)
        standard = Frame.GetByte(p) == ModemPadByte;
    if (standard) {
        BufType rebuilt(ModemMaxFrameSize);
        BuildModemFrame(rebuilt, Reply.Command, data.Data, data.Count);
        Check(rebuilt.Count == Frame.Count && std::memcmp(rebuilt.Data, Frame.Data, static_cast<std::size_t>(Frame.Count)) == 0,
              "a good reply rebuilds to the same bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size == 0)
        return 0;
    const unsigned tickEvery = Data[0];
    TModemExchange x;
    x.Offered();
    for (std::size_t i = 1; i < Size; ++i) {
        switch (x.FeedByte(Data[i])) {
        case TExchangeEvent::ReplyComplete: {
            const BufType& frame = x.RxFrame();
            Check(frame.Count == x.RxExpected(), "complete at the announced length");
            TReplyFrame reply;
            if (CheckReplyFrame(frame, reply) == TReplyCheck::Good)
                Decode(frame, reply);
            x.Offered();
            break;
        }
        case TExchangeEvent::Accepted:
            x.Offered();
            break;
        default:
            break;
        }
        Check(x.RxFrame().Count <= x.RxExpected() || x.LinkState() != lsReceiving, "frame within its length");
        Check(x.RxFrame().Count <= ModemMaxFrameSize, "frame within the largest frame");
        if (tickEvery != 0 && i % tickEvery == 0 && x.IdleTick())
            x.Offered();
    }
    return 0;
}
