// User messages: the one-slot mailbox that code posts into at any time (last post wins, an
// empty post cancels), and that the main window's status timer empties into the message
// window, at most one message a tick.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TUserMessage {
    std::string Text;
    std::int32_t TimeMs = 0;
};

class TMessageMailbox {
public:
    // Replaces whatever is pending, text and time together; nothing else happens.
    void ShowMsg(const std::string& Text, std::int32_t TimeMs)
    {
        FMsgText = Text;
        FMsgTime = TimeMs;
    }
    void ShowMsg(const TUserMessage& Message) { ShowMsg(Message.Text, Message.TimeMs); }

    // When a text is pending: hands it with its time to Show and empties the mailbox.
    void Deliver(const std::function<void(const std::string& Text, std::int32_t TimeMs)>& Show);

    const std::string& Text() const { return FMsgText; }
    std::int32_t Time() const { return FMsgTime; }

private:
    std::string FMsgText;
    std::int32_t FMsgTime = 0;
};
