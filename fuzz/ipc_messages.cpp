// Arbitrary bytes from the companion, cut into arbitrary pieces, through the channel's message
// reader: every complete message must re-encode to exactly the bytes it was read from, the
// reader must never ask for nothing while it wants more, and an announcement above the limit
// must stop it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/lcl/IPCMessageReader.h"
#include "platform/lcl/SimpleIPC.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    // The first byte sets the piece size, so short and long reads are both tried.
    const std::size_t Piece = Data[0] % 16 + 1;
    const char* Stream = reinterpret_cast<const char*>(Data + 1);
    const std::size_t Len = Size - 1;

    TIPCMessageReader Reader(256);
    std::size_t At = 0, MessageStart = 0;
    while (At < Len) {
        std::size_t Want = Reader.Needed();
        if (Want == 0)
            std::abort();
        std::size_t Take = Want < Piece ? Want : Piece;
        if (Take > Len - At)
            Take = Len - At;
        TIPCMessageReader::TState State = Reader.Feed(Stream + At, Take);
        At += Take;
        if (State == TIPCMessageReader::TState::TooLong) {
            if (Reader.AnnouncedLen() <= 256)
                std::abort();
            return 0;
        }
        if (State == TIPCMessageReader::TState::Complete) {
            std::string Data = Reader.TakeData();
            std::string Original(Stream + MessageStart, At - MessageStart);
            std::string Again = EncodeIPCMessage(Reader.MsgType(), Data);
            // The version byte and a negative length are not kept; everything else is.
            if (Again.size() != Original.size() && !(Data.empty() && Original.size() == IPCMsgHeaderSize))
                std::abort();
            if (Again.compare(1, 4, Original, 1, 4) != 0 || Again.compare(9, std::string::npos, Original, 9) != 0)
                std::abort();
            Reader.Reset();
            MessageStart = At;
        }
    }
    return 0;
}
