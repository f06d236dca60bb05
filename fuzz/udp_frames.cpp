// Feeds arbitrary datagram sequences through the UDP frame receive state, once byte by byte
// and once a datagram at a time, and checks what must hold whatever arrives:
// - both steps give the same events and leave the same state;
// - no accessor reads outside the buffer (bytes outside read as 0);
// - every accepted advanced frame, built again from its header and payload, is accepted by a
//   fresh receiver with the same header and payload;
// - a hook that throws leaves both steps in the same place;
// - after all of it, a whole good frame in a fresh datagram is received, at the cost of at
//   most one Batch Wrong for a frame that was left open.
//
// Input: one byte N (hooks throw at every N-th event; 0: never), then datagrams, each a
// 16-bit little-endian length and that many bytes (the last one may be cut short).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "links/udp/ZORB_Frames.h"

namespace {

[[noreturn]] void Fail(const char* What)
{
    std::fprintf(stderr, "invariant broken: %s\n", What);
    std::abort();
}

void Check(bool Ok, const char* What)
{
    if (!Ok)
        Fail(What);
}

struct HookThrow {};

struct Event {
    int Kind;
    std::string Header, Payload;
    bool operator==(const Event&) const = default;
};

class Receiver : public TZorbReceiveState {
public:
    std::vector<Event> Events;
    unsigned ThrowEvery = 0;
    bool CheckReencode = true;

protected:
    void DoAdvDataIn() override
    {
        Check(PacketKind == 1, "advanced frame with simple packet kind");
        Check(DataLength >= 0 && DataLength <= ZorbMaxRxPayload, "advanced payload length");
        Check(Count == DataLength + 7, "advanced frame count");
        Check(ErrorType == zorb_NoError, "error kind outside an error");
        const std::string payload = Payload();
        const std::string header(reinterpret_cast<const char*>(Header), 3);
        for (int i = 0; i < 3; ++i)
            Check(Header[i] == Buf[i], "header bytes");
        if (CheckReencode)
            Reencode(header, payload);
        Record({1, header, payload});
    }

    void DoSimpleDataIn() override
    {
        Check(PacketKind == 0, "simple frame with advanced packet kind");
        Check(DataLength >= 0 && DataLength <= 255, "simple payload length");
        Check(Count == DataLength + 1, "simple frame count");
        Record({2, "", Payload()});
    }

    void DoError(zorb_ErrorType Kind) override
    {
        Check(Kind >= zorb_ByteMissing && Kind <= zorb_BatchWrong, "error kind");
        Record({10 + Kind, "", ""});
    }

private:
    std::string Payload() const
    {
        std::string p;
        for (std::int32_t i = 0; i < DataLength; ++i)
            p.push_back(static_cast<char>(GetDataByte(i)));
        // Past the buffer nothing is read: every accessor yields 0 there.
        const std::int32_t outside[] = {std::numeric_limits<std::int32_t>::min(), -8,
                                        ZorbBufSize, std::numeric_limits<std::int32_t>::max()};
        for (std::int32_t i : outside) {
            Check(GetDataByte(i) == 0, "byte outside the buffer");
            Check(GetDataLongWord(i) == 0, "long word outside the buffer");
            float f = GetDataSingle(i);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Check(bits == 0, "single outside the buffer");
        }
        return p;
    }

    static void Reencode(const std::string& Header, const std::string& Payload)
    {
        const std::string frame = BuildAdvFrame(static_cast<std::uint8_t>(Header[0]),
                                                static_cast<std::uint8_t>(Header[1]),
                                                static_cast<std::uint8_t>(Header[2]), Payload);
        Receiver again;
        again.CheckReencode = false;
        again.ReceiveBytes(frame.data(), frame.size());
        Check(again.Events.size() == 1 && again.Events[0] == Event{1, Header, Payload},
              "rebuilt frame not received as sent");
    }

    void Record(Event E)
    {
        Events.push_back(std::move(E));
        if (ThrowEvery != 0 && Events.size() % ThrowEvery == 0)
            throw HookThrow{};
    }
};

// Events up to From were found equal after an earlier datagram; comparing only what came since
// keeps a long input from costing the square of its events.
bool SameState(const Receiver& A, const Receiver& B, std::size_t From)
{
    return A.Count == B.Count && A.EscPending == B.EscPending && A.InAdv == B.InAdv &&
           A.InSimple == B.InSimple && A.PacketKind == B.PacketKind && A.RxCrc == B.RxCrc &&
           std::memcmp(A.Header, B.Header, 3) == 0 && A.DataLength == B.DataLength &&
           std::memcmp(A.Buf, B.Buf, sizeof A.Buf) == 0 && A.Events.size() == B.Events.size() &&
           std::equal(A.Events.begin() + static_cast<std::ptrdiff_t>(From), A.Events.end(),
                      B.Events.begin() + static_cast<std::ptrdiff_t>(From));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    Receiver whole, bytes;
    whole.ThrowEvery = bytes.ThrowEvery = Data[0];
    std::size_t pos = 1;
    std::string last;
    std::size_t compared = 0;
    while (pos < Size) {
        std::size_t len = Data[pos];
        if (pos + 1 < Size)
            len |= std::size_t{Data[pos + 1]} << 8;
        pos += 2;
        if (pos > Size)
            break;
        if (len > Size - pos)
            len = Size - pos;
        const std::uint8_t* d = Data + pos;
        pos += len;

        // As the link does: a throwing hook drops the rest of the datagram.
        try {
            whole.ReceiveDatagram(d, len);
        } catch (const HookThrow&) {
        }
        try {
            // Only the first two bytes decide whether a datagram begins afresh.
            const std::size_t head = len < 2 ? len : 2;
            bytes.ReceiveDatagram(d, head);
            for (std::size_t i = head; i < len; ++i)
                bytes.ReceiveByte(d[i]);
        } catch (const HookThrow&) {
        }
        Check(whole.Count >= 0, "count went negative");
        Check(SameState(whole, bytes, compared), "datagram step and byte step disagree");
        compared = whole.Events.size();
        last.assign(reinterpret_cast<const char*>(d), std::min(len, static_cast<std::size_t>(ZorbMaxRxPayload)));
    }

    const std::string good = BuildAdvFrame(0x81, 0x00, 0x01, last);
    for (Receiver* rx : {&whole, &bytes}) {
        rx->ThrowEvery = 0;
        const bool open = rx->InAdv || rx->InSimple;
        const std::size_t before = rx->Events.size();
        rx->ReceiveDatagram(good.data(), good.size());
        std::vector<Event> expected;
        if (open)
            expected.push_back({10 + zorb_BatchWrong, "", ""});
        expected.push_back({1, std::string("\x81\x00\x01", 3), last});
        Check(std::vector<Event>(rx->Events.begin() + static_cast<std::ptrdiff_t>(before), rx->Events.end()) ==
                  expected,
              "a good frame in a fresh datagram was not received");
        Check(!rx->InAdv && !rx->InSimple && !rx->EscPending, "state left open after a good frame");
    }
    return 0;
}
