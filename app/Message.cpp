/*
 * Implements the one-slot mailbox's hand-over and the message bar. Deliver passes a pending text
 * to a show callback. The bar's ShowMsg puts the text on its label and arms its timer, and the
 * timer's first tick disables it and hides the bar, so each countdown fires once. The global
 * Form_Message is set when the application creates the form and cleared by the destructor.
 */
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

TForm_Message* Form_Message = nullptr;

TForm_Message::TForm_Message(TComponent* AOwner) : TForm(AOwner)
{
    Name = "Form_Message";
    SetBounds(509, 36, 769, 36);
    SetBorderStyle(bsNone);
    SetCaption("Form_Message");
    SetFormStyle(fsSystemStayOnTop);
    SetPosition(poScreenCenter);

    Label_Message = new TLabel(this);
    Label_Message->Name = "Label_Message";
    Label_Message->SetParent(this);
    Label_Message->SetAlign(alClient);
    Label_Message->SetAlignment(taCenter);
    Label_Message->Font().SetHeight(-21);
    Label_Message->SetParentFont(false);
    Label_Message->SetParentColor(false);
    Label_Message->SetCaption("");

    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    Timer1->SetEnabled(false);
    Timer1->SetInterval(5000);
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
}

TForm_Message::~TForm_Message()
{
    // Cleared only when it points at this window, so code that tests Form_Message for null never
    // reaches a destroyed bar.
    if (Form_Message == this)
        Form_Message = nullptr;
}

void TForm_Message::ShowMsg(const std::string& Text, std::int32_t TimeMs)
{
    Show();
    BringToFront();
    Label_Message->SetCaption(Text);
    // A negative time is no time: it shows the text without a countdown, as 0 does.
    Timer1->SetInterval(TimeMs > 0 ? static_cast<std::uint32_t>(TimeMs) : 0);
    Timer1->SetEnabled(true);
}

void TForm_Message::Timer1Timer(TObject*)
{
    Timer1->SetEnabled(false);
    Hide();
}
