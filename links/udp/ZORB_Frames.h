// Framing of the press UDP link: 0xAA byte stuffing, the advanced frame that the link sends,
// and the receive state that unstuffs and checks the advanced and simple frames of every
// datagram, byte by byte, across datagram boundaries. Pure: bytes in, hooks and bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "common/CommonUtils.h"

enum zorb_ErrorType { zorb_NoError, zorb_ByteMissing, zorb_ChecksumWrong, zorb_BatchWrong };

inline constexpr const char* ErrorText[4] = {"No Error", "Bytes lost", "Checksum wrong",
                                             "Batch Wrong"};

// Receive buffer size; an advanced frame of this many counted bytes or more (payload of
// ZorbMaxRxPayload + 1 or more) is dropped without a report.
inline constexpr std::int32_t ZorbBufSize = 5035;
inline constexpr std::int32_t ZorbMaxRxPayload = 5027;
// The length field is 16 bits wide: no longer payload can be sent.
inline constexpr std::size_t ZorbMaxTxPayload = 65535;

// Appends B, doubled when it is 0xAA.
void AddStuffedByte(std::string& S, std::uint8_t B);
// Appends the high byte of W, then the low byte, each stuffed.
void AddStuffedWord(std::string& S, std::uint16_t W);
// Src with every 0xAA doubled.
std::string StuffString(const std::string& Src);

// Appends one advanced frame (AA 81, stuffed A B C payload length check, AA FF) to S. S keeps
// what it held before; with enough capacity in S nothing is allocated. A payload longer than
// ZorbMaxTxPayload raises std::length_error and leaves S as it was.
void AppendAdvFrame(std::string& S, std::uint8_t A, std::uint8_t B, std::uint8_t C,
                    const void* Data, std::size_t Size);
void AppendAdvFrame(std::string& S, std::uint8_t A, std::uint8_t B, std::uint8_t C,
                    const std::string& Data);
// One advanced frame, which goes out as one datagram.
std::string BuildAdvFrame(std::uint8_t A, std::uint8_t B, std::uint8_t C, const std::string& Data);

// The receive state of the link. It starts zeroed and lives from one datagram to the next, so
// frames may be split over datagrams. Outcomes go to the hooks, called before the next byte
// is taken. An exception from a hook leaves the step at once and propagates to the caller; the
// state stays as it was at that moment (a frame whose data hook threw stays open).
class TZorbReceiveState {
public:
    virtual ~TZorbReceiveState() = default;

    // One datagram. A datagram whose first two bytes are a start marker (AA 80 or AA 81)
    // begins a new frame, whatever earlier datagrams left open: an open frame is abandoned
    // with zorb_BatchWrong, and a pending 0xAA is dropped. Any other datagram goes on where
    // the last one ended. Then every byte is taken as ReceiveBytes takes it.
    void ReceiveDatagram(const void* Data, std::size_t Size);

    // One received byte.
    void ReceiveByte(std::uint8_t X)
    {
        // The common case, a content byte that fits, inline; markers and the rest out of line.
        if (!EscPending && X != 0xAA && Count >= 0 && Count < ZorbBufSize) {
            Buf[Count++] = X;
            RxCrc = Crc16AddByte(RxCrc, X);
        } else {
            ReceiveByteSlow(X);
        }
    }
    // Bytes of a stream, in order, without regard to datagram bounds; the same as ReceiveByte
    // for each byte.
    void ReceiveBytes(const void* Data, std::size_t Size);

    // The frame just received, counted from its first payload byte; valid in the data hook
    // and until the next accepted start marker. Index is not checked against DataLength, but a
    // byte outside Buf is never read: it reads as 0.
    std::uint8_t GetDataByte(std::int32_t Index) const;
    // Big-endian 32-bit value of the payload bytes Index to Index + 3.
    std::uint32_t GetDataLongWord(std::int32_t Index) const;
    // Little-endian IEEE-754 single of the payload bytes Index to Index + 3.
    float GetDataSingle(std::int32_t Index) const;

    // Unstuffed bytes since the last accepted start marker; bytes past the end are counted
    // in Count but not stored.
    std::uint8_t Buf[ZorbBufSize] = {};
    // Bytes counted since the last accepted start marker; stops at INT32_MAX instead of
    // wrapping.
    std::int32_t Count = 0;
    bool EscPending = false;
    bool InAdv = false;
    bool InSimple = false;
    // 1 after an accepted advanced start, 0 after an accepted simple start; set again to the
    // kind of a good frame when it is reported, so the accessors read it as that kind.
    std::int32_t PacketKind = 0;
    std::uint16_t RxCrc = 0;
    // Header bytes and payload length of the last good frame.
    std::uint8_t Header[3] = {};
    std::int32_t DataLength = 0;
    // The kind being reported while the error hook of the link runs; zorb_NoError otherwise.
    zorb_ErrorType ErrorType = zorb_NoError;

protected:
    virtual void DoAdvDataIn() {}
    virtual void DoSimpleDataIn() {}
    virtual void DoError(zorb_ErrorType Kind) { static_cast<void>(Kind); }

private:
    void ReceiveByteSlow(std::uint8_t X);
    void Store(std::uint8_t X);
    void StoreRun(const std::uint8_t* P, std::size_t N);
    void EscapedByte(std::uint8_t X);
    void StartAdvPacket();
    void EndAdvPacket();
    void StartSimplePacket();
    void EndSimplePacket();
    std::uint8_t ByteAt(std::int64_t Index) const;
};
