#include "app/Message.h"

void TMessageMailbox::Deliver(const std::function<void(const std::string& Text, std::int32_t TimeMs)>& Show)
{
    if (FMsgText.empty())
        return;
    // Emptied before the show, so a show that posts again (or raises) leaves no stale message.
    const TUserMessage pending{FMsgText, FMsgTime};
    FMsgTime = 0;
    FMsgText.clear();
    Show(pending.Text, pending.TimeMs);
}
