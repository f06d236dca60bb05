// User messages: the one-slot mailbox that code posts into at any time (last post wins, an
// empty post cancels), which the main window's status timer empties into the message window
// at most once a tick; and that window, a borderless stay-on-top bar centred on the screen
// that hides itself when its display time is over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/lcl/Forms.h"
#include "platform/lcl/Timer.h"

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

class TForm_Message : public TForm {
public:
    explicit TForm_Message(TComponent* AOwner);
    ~TForm_Message() override;

    // Shows Text at once, replacing what is on screen. The countdown follows the timer's
    // rules: a time that differs from the running countdown's restarts it, the same time lets
    // it run on, and 0 leaves the window up until a later countdown ends.
    void ShowMsg(const std::string& Text, std::int32_t TimeMs);
    void Timer1Timer(TObject* Sender);

    TLabel* Label_Message = nullptr;
    TTimer* Timer1 = nullptr;
};

extern TForm_Message* Form_Message;
