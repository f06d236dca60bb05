/*
 * Helpers shared by the frame tests. Hex turns spaced hex text into bytes, and ToHex turns bytes
 * back into spaced hex text. The event builders and Describe let a test compare what a receiver
 * reported as readable text. RecordingReceiver turns each receive hook into an RxEvent, appends it
 * to Events, and then runs InHook if one is set.
 */
#include "FrameTestSupport.h"

#include <cstdio>
#include <stdexcept>

std::string Hex(const std::string& Text)
{
    std::string out, digits;
    for (char c : Text)
        if (c != ' ')
            digits.push_back(c);
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("odd hex text: " + Text);
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::string& Bytes)
{
    std::string out;
    // Four chars hold two hex digits, the space and the terminator. The trailing space after the
    // last byte is removed, and empty input gives "".
    char buf[4];
    for (unsigned char c : Bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

RxEvent AdvEvent(const std::string& Header, const std::string& Payload)
{
    return {RxEvent::Adv, zorb_NoError, Header, Payload};
}

RxEvent SimpleEvent(const std::string& Payload)
{
    return {RxEvent::Simple, zorb_NoError, "", Payload};
}

RxEvent ErrorEvent(zorb_ErrorType Kind)
{
    return {RxEvent::Error, Kind, "", ""};
}

std::string Describe(const std::vector<RxEvent>& Events)
{
    std::string out;
    // Each event ends with a space, so an empty list describes as "". Error kinds are named
    // through ErrorText.
    for (const RxEvent& e : Events) {
        switch (e.What) {
        case RxEvent::Adv:
            out += "adv[" + ToHex(e.Header) + " | " + ToHex(e.Payload) + "] ";
            break;
        case RxEvent::Simple:
            out += "simple[" + ToHex(e.Payload) + "] ";
            break;
        case RxEvent::Error:
            out += std::string("error[") + ErrorText[e.Err] + "] ";
            break;
        }
    }
    return out;
}

std::string RecordingReceiver::Payload() const
{
    std::string p;
    for (std::int32_t i = 0; i < DataLength; ++i)
        p.push_back(static_cast<char>(GetDataByte(i)));
    return p;
}

void RecordingReceiver::DoAdvDataIn()
{
    // The header is the first three bytes A B C of the frame.
    Record(AdvEvent(std::string(reinterpret_cast<const char*>(Header), 3), Payload()));
}

void RecordingReceiver::DoSimpleDataIn()
{
    Record(SimpleEvent(Payload()));
}

void RecordingReceiver::DoError(zorb_ErrorType Kind)
{
    Record(ErrorEvent(Kind));
}

void RecordingReceiver::Record(RxEvent E)
{
    Events.push_back(E);
    if (InHook)
        InHook(E);
}
