// Helpers for the frame tests: hex byte strings and a receive state that records every hook.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/udp/ZORB_Frames.h"

// "AA 81 01" -> the three bytes; spaces are ignored.
std::string Hex(const std::string& Text);
std::string ToHex(const std::string& Bytes);

struct RxEvent {
    enum Kind { Adv, Simple, Error } What;
    zorb_ErrorType Err = zorb_NoError;
    std::string Header;  // A B C of an advanced frame
    std::string Payload; // read back through GetDataByte
    bool operator==(const RxEvent&) const = default;
};

RxEvent AdvEvent(const std::string& Header, const std::string& Payload);
RxEvent SimpleEvent(const std::string& Payload);
RxEvent ErrorEvent(zorb_ErrorType Kind);
std::string Describe(const std::vector<RxEvent>& Events);

class RecordingReceiver : public TZorbReceiveState {
public:
    std::vector<RxEvent> Events;
    // Runs inside each hook after recording; may throw.
    std::function<void(const RxEvent&)> InHook;

    // One datagram, as the link hands it over.
    void Feed(const std::string& Datagram) { ReceiveDatagram(Datagram.data(), Datagram.size()); }
    // The same datagram a byte at a time: only its first two bytes decide whether it begins
    // afresh, the rest is the byte step.
    void FeedByteWise(const std::string& Datagram)
    {
        const std::size_t head = std::min<std::size_t>(Datagram.size(), 2);
        ReceiveDatagram(Datagram.data(), head);
        for (std::size_t i = head; i < Datagram.size(); ++i)
            ReceiveByte(static_cast<std::uint8_t>(Datagram[i]));
    }
    // Bytes with no datagram bound before them.
    void FeedStream(const std::string& Bytes) { ReceiveBytes(Bytes.data(), Bytes.size()); }

protected:
    void DoAdvDataIn() override;
    void DoSimpleDataIn() override;
    void DoError(zorb_ErrorType Kind) override;

private:
    void Record(RxEvent E);
    std::string Payload() const;
};
