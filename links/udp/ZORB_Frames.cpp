#include "links/udp/ZORB_Frames.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/CommonUtils.h"

static_assert(std::numeric_limits<float>::is_iec559);

namespace {

constexpr std::uint8_t Esc = 0xAA;

void AppendStuffed(std::string& S, const std::uint8_t* P, std::size_t N)
{
    const std::uint8_t* end = P + N;
    while (P != end) {
        const void* hit = std::memchr(P, Esc, static_cast<std::size_t>(end - P));
        const std::uint8_t* stop = hit ? static_cast<const std::uint8_t*>(hit) + 1 : end;
        S.append(reinterpret_cast<const char*>(P), static_cast<std::size_t>(stop - P));
        if (hit)
            S.push_back(static_cast<char>(Esc));
        P = stop;
    }
}

} // namespace

void AddStuffedByte(std::string& S, std::uint8_t B)
{
    S.push_back(static_cast<char>(B));
    if (B == Esc)
        S.push_back(static_cast<char>(Esc));
}

void AddStuffedWord(std::string& S, std::uint16_t W)
{
    AddStuffedByte(S, static_cast<std::uint8_t>(W >> 8));
    AddStuffedByte(S, static_cast<std::uint8_t>(W & 0xFF));
}

std::string StuffString(const std::string& Src)
{
    std::string s;
    s.reserve(Src.size() + Src.size() / 64 + 8);
    AppendStuffed(s, reinterpret_cast<const std::uint8_t*>(Src.data()), Src.size());
    return s;
}

void AppendAdvFrame(std::string& S, std::uint8_t A, std::uint8_t B, std::uint8_t C,
                    const void* Data, std::size_t Size)
{
    if (Size > ZorbMaxTxPayload)
        throw std::length_error("advanced frame payload longer than 65535 bytes");
    S.push_back(static_cast<char>(Esc));
    S.push_back(static_cast<char>(0x81));
    AddStuffedByte(S, A);
    AddStuffedByte(S, B);
    AddStuffedByte(S, C);
    AppendStuffed(S, static_cast<const std::uint8_t*>(Data), Size);
    AddStuffedWord(S, static_cast<std::uint16_t>(Size));
    // The check runs over the frame from the 81 of the start marker up to here, stuffed as on
    // the wire, and one extra 00. With the ORed polynomial only the last two bytes processed
    // leave a trace, so the last byte of the stuffed length and that 00 decide it alone.
    const std::uint16_t k = Crc16AddByte(Crc16AddByte(0xFFFF, static_cast<std::uint8_t>(S.back())), 0x00);
    AddStuffedWord(S, k);
    S.push_back(static_cast<char>(Esc));
    S.push_back(static_cast<char>(0xFF));
}

void AppendAdvFrame(std::string& S, std::uint8_t A, std::uint8_t B, std::uint8_t C,
                    const std::string& Data)
{
    AppendAdvFrame(S, A, B, C, Data.data(), Data.size());
}

std::string BuildAdvFrame(std::uint8_t A, std::uint8_t B, std::uint8_t C, const std::string& Data)
{
    std::string s;
    s.reserve(Data.size() + Data.size() / 64 + 32);
    AppendAdvFrame(s, A, B, C, Data);
    return s;
}

// ---- receiving

void TZorbReceiveState::Store(std::uint8_t X)
{
    if (Count >= 0 && Count < ZorbBufSize) {
        Buf[Count] = X;
        RxCrc = Crc16AddByte(RxCrc, X);
    }
    if (Count < std::numeric_limits<std::int32_t>::max())
        ++Count;
}

// N bytes without 0xAA: what Store would do for each of them, in one go.
void TZorbReceiveState::StoreRun(const std::uint8_t* P, std::size_t N)
{
    if (Count < 0) {
        for (std::size_t i = 0; i < N; ++i)
            Store(P[i]);
        return;
    }
    const std::size_t room = Count < ZorbBufSize ? static_cast<std::size_t>(ZorbBufSize - Count) : 0;
    const std::size_t k = std::min(N, room);
    if (k > 0) {
        std::memcpy(Buf + Count, P, k);
        // Only the last two bytes added leave a trace in the check value.
        RxCrc = k >= 2 ? Crc16AddByte(Crc16AddByte(0, P[k - 2]), P[k - 1]) : Crc16AddByte(RxCrc, P[0]);
    }
    constexpr std::int64_t maxCount = std::numeric_limits<std::int32_t>::max();
    const std::int64_t grown = std::int64_t{Count} + static_cast<std::int64_t>(std::min<std::size_t>(N, maxCount));
    Count = static_cast<std::int32_t>(std::min(grown, maxCount));
}

void TZorbReceiveState::ReceiveByteSlow(std::uint8_t X)
{
    if (EscPending)
        EscapedByte(X);
    else if (X == Esc)
        EscPending = true;
    else
        Store(X);
}

void TZorbReceiveState::ReceiveBytes(const void* Data, std::size_t Size)
{
    const auto* p = static_cast<const std::uint8_t*>(Data);
    const std::uint8_t* end = p + Size;
    while (p != end) {
        if (EscPending) {
            EscapedByte(*p++);
            continue;
        }
        const void* hit = std::memchr(p, Esc, static_cast<std::size_t>(end - p));
        const std::uint8_t* stop = hit ? static_cast<const std::uint8_t*>(hit) : end;
        if (stop != p)
            StoreRun(p, static_cast<std::size_t>(stop - p));
        if (!hit)
            break;
        EscPending = true;
        p = stop + 1;
    }
}

void TZorbReceiveState::ReceiveDatagram(const void* Data, std::size_t Size)
{
    const auto* p = static_cast<const std::uint8_t*>(Data);
    // A start marker that meets an open frame neither resets nor ends it, so one start that
    // never meets its end (a stray datagram from any host, a frame cut short) would spoil
    // every frame after it. A datagram that begins with a start marker cannot go on with an
    // earlier frame, so whatever was left open costs no more than that frame. The price: a
    // frame cut inside a stuffed AA AA whose next content byte is 80 or 81 reads as a new one.
    if (Size >= 2 && p[0] == Esc && (p[1] == 0x80 || p[1] == 0x81)) {
        if (InAdv || InSimple)
            DoError(zorb_BatchWrong);
        InAdv = false;
        InSimple = false;
        EscPending = false;
    }
    ReceiveBytes(Data, Size);
}

void TZorbReceiveState::EscapedByte(std::uint8_t X)
{
    EscPending = false;
    switch (X) {
    case 0x80:
        StartSimplePacket();
        break;
    case 0x81:
        StartAdvPacket();
        break;
    case Esc:
        // Stored once, but counted twice in the check value: the sender's check runs over
        // the stuffed bytes.
        if (Count >= 0 && Count < ZorbBufSize) {
            Buf[Count] = Esc;
            RxCrc = Crc16AddByte(Crc16AddByte(RxCrc, Esc), Esc);
        }
        if (Count < std::numeric_limits<std::int32_t>::max())
            ++Count;
        break;
    case 0xFE:
        EndSimplePacket();
        break;
    case 0xFF:
        EndAdvPacket();
        break;
    default:
        // An unknown marker: it and its code byte are dropped.
        break;
    }
}

void TZorbReceiveState::StartAdvPacket()
{
    if (InAdv || InSimple) {
        DoError(zorb_BatchWrong);
    } else {
        RxCrc = 0;
        Count = 0;
        PacketKind = 1;
        std::memset(Buf, 0, sizeof Buf);
    }
    InAdv = true;
}

void TZorbReceiveState::StartSimplePacket()
{
    if (InAdv || InSimple) {
        DoError(zorb_BatchWrong);
    } else {
        Count = 0;
        PacketKind = 0;
        std::memset(Buf, 0, sizeof Buf);
    }
    InSimple = true;
}

void TZorbReceiveState::EndAdvPacket()
{
    const std::int32_t n = Count;
    if (!InAdv) {
        DoError(zorb_BatchWrong);
    } else if (n >= ZorbBufSize) {
        // Too long for the buffer: dropped without a report.
    } else if (n < 7 || n != (Buf[n - 4] * 256 + Buf[n - 3]) + 7) {
        DoError(zorb_ByteMissing);
    } else {
        const auto w = static_cast<std::uint16_t>(Buf[n - 2] * 256 + Buf[n - 1]);
        const std::uint16_t v = Crc16AddByte(Crc16AddByte(w, Buf[n - 2]), Buf[n - 1]);
        if (v != RxCrc) {
            DoError(zorb_ChecksumWrong);
        } else {
            Header[0] = Buf[0];
            Header[1] = Buf[1];
            Header[2] = Buf[2];
            DataLength = n - 7;
            // A frame begun as simple and ended as advanced (both open at once) must still be
            // read as advanced, or the handler would get its header as payload.
            PacketKind = 1;
            DoAdvDataIn();
        }
    }
    InAdv = false;
}

void TZorbReceiveState::EndSimplePacket()
{
    const std::int32_t n = Count;
    if (!InSimple) {
        DoError(zorb_BatchWrong);
    } else if (n >= 1 && n <= 256 && Buf[n - 1] == n - 1) {
        DataLength = n - 1;
        PacketKind = 0;
        DoSimpleDataIn();
    } else {
        DoError(zorb_ByteMissing);
    }
    InSimple = false;
}

// ---- payload accessors

std::uint8_t TZorbReceiveState::ByteAt(std::int64_t Index) const
{
    const std::int64_t pos = (PacketKind == 1 ? 3 : 0) + Index;
    return pos >= 0 && pos < ZorbBufSize ? Buf[pos] : 0;
}

std::uint8_t TZorbReceiveState::GetDataByte(std::int32_t Index) const
{
    return ByteAt(Index);
}

std::uint32_t TZorbReceiveState::GetDataLongWord(std::int32_t Index) const
{
    const std::int64_t i = Index;
    return std::uint32_t{ByteAt(i)} << 24 | std::uint32_t{ByteAt(i + 1)} << 16 |
           std::uint32_t{ByteAt(i + 2)} << 8 | std::uint32_t{ByteAt(i + 3)};
}

float TZorbReceiveState::GetDataSingle(std::int32_t Index) const
{
    const std::int64_t i = Index;
    const std::uint32_t bits = std::uint32_t{ByteAt(i)} | std::uint32_t{ByteAt(i + 1)} << 8 |
                               std::uint32_t{ByteAt(i + 2)} << 16 | std::uint32_t{ByteAt(i + 3)} << 24;
    return std::bit_cast<float>(bits);
}
