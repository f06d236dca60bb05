/*
 * Plays the press's side of the framed serial exchange over the pseudo-terminal. The host offers a
 * frame with 0x06, a block count and its complement, and the press accepts with 0x06 and then
 * reads that many 16-byte blocks. Replies go back with a 0x09 header, in chunks, with link ticks
 * run after each chunk.
 */
#include "serial_press.h"

#include <algorithm>
#include <stdexcept>

Bytes FrameBytes(const std::string& Cmd, const std::string& Data)
{
    BufType frame(ModemMaxFrameSize);
    BuildModemFrame(frame, Cmd, reinterpret_cast<const std::uint8_t*>(Data.data()), static_cast<std::int32_t>(Data.size()));
    return Bytes(frame.Data, frame.Data + frame.Count);
}

Bytes ReplyBytes(const std::string& Cmd, const std::string& Data)
{
    const Bytes frame = FrameBytes(Cmd, Data);
    // m counts whole 16-byte blocks, and the third byte is its complement. A 48-byte frame, for
    // example, goes out as 09 03 FC followed by the frame.
    const auto m = static_cast<std::uint8_t>(frame.size() / 16);
    Bytes out(frame.size() + 3);
    out[0] = 0x09;
    out[1] = m;
    out[2] = static_cast<std::uint8_t>(m ^ 0xFF);
    std::copy(frame.begin(), frame.end(), out.begin() + 3);
    return out;
}

TSerialPress::TSerialPress() : Root("BRISOLEX_BOARD_ROOT", Board.Root())
{
    Board.Dir("dev");
    // The slave is linked as dev/ttyAMA0 in the board tree, so code that opens that device under
    // the board root reaches this pseudo-terminal.
    Board.Link(Terminal.SlavePath(), "dev/ttyAMA0");
}

std::optional<int> TSerialPress::TakeOffer()
{
    // The three bytes are consumed even when they do not form a valid offer; a wrong lead byte or
    // a mismatched complement gives nullopt.
    const Bytes offer = Terminal.Receive(3, 300);
    if (offer.size() != 3 || offer[0] != 0x06 || (offer[1] ^ 0xFF) != offer[2])
        return std::nullopt;
    return offer[1];
}

THostFrame TSerialPress::AcceptFrame(int Blocks)
{
    Terminal.Send({0x06});
    // The tick lets the link see the acceptance and send its blocks before they are read.
    Ticks(1);
    THostFrame f;
    f.Wire = Terminal.Receive(static_cast<std::size_t>(Blocks) * 16);
    BufType frame(ModemMaxFrameSize);
    frame.Add(f.Wire.data(), static_cast<std::int32_t>(f.Wire.size()));
    TReplyFrame reply;
    if (f.Wire.size() != static_cast<std::size_t>(Blocks) * 16 || CheckReplyFrame(frame, reply) != TReplyCheck::Good)
        throw std::runtime_error("the host sent no good frame");
    f.Command = reply.Command;
    f.Data.assign(reinterpret_cast<const char*>(frame.GetPtr(reply.DataPos)), static_cast<std::size_t>(reply.DataLen));
    return f;
}

THostFrame TSerialPress::NextFrame()
{
    const auto blocks = TakeOffer();
    if (!blocks)
        throw std::runtime_error("the host offered no frame");
    return AcceptFrame(*blocks);
}

void TSerialPress::Answer(const Bytes& Reply)
{
    // The link reads at most 250 bytes a tick; the terminal's queue holds about 4 KiB.
    std::size_t done = 0;
    while (done < Reply.size()) {
        // Each chunk of 2000 bytes stays under Send's 4000-byte wait limit. The ticks run
        // afterwards are rounded up at 250 bytes a tick: 2000 bytes gives 8 ticks, 5 bytes gives
        // 1.
        const std::size_t n = std::min<std::size_t>(2000, Reply.size() - done);
        Terminal.Send(Bytes(Reply.begin() + static_cast<long>(done), Reply.begin() + static_cast<long>(done + n)));
        done += n;
        Ticks(static_cast<int>((n + 249) / 250));
    }
}

std::vector<THostFrame> TSerialPress::AcceptAll(int Max)
{
    std::vector<THostFrame> frames;
    // Collection stops at the first missing offer, so the result holds between zero and Max
    // frames.
    for (int i = 0; i < Max; ++i) {
        const auto blocks = TakeOffer();
        if (!blocks)
            break;
        frames.push_back(AcceptFrame(*blocks));
        Accept();
    }
    return frames;
}
