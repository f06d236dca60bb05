/*
 * Keeps the state of forms, the screen size and the application object, and drives GLib's default
 * main context. Run shows the main form and iterates the context until Terminate sets its flag,
 * and it looks for a signal's request to end before every blocking wait. Close picks between
 * hiding, freeing and ending the loop. Release defers a form's deletion to an idle callback that
 * is guarded like any event.
 */
#include "platform/lcl/Forms.h"

#include <glib.h>
#include <unistd.h>

#include <climits>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/EndSignals.h"

namespace {
TScreen theScreen;
constexpr int kDefaultScreenWidth = 1280;
constexpr int kDefaultScreenHeight = 800;
}  // namespace

TScreen* Screen = &theScreen;
TApplication* Application = new TApplication();

// ---- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner)
{
    // The base class setter is called so that a new form starts hidden without being placed or
    // attached.
    TWinControl::SetVisible(false);
}

TCustomForm::~TCustomForm()
{
    // A form freed before its idle callback runs removes that callback, so the callback never
    // reaches freed memory.
    if (FReleaseSource)
        g_source_remove(FReleaseSource);
}

void TCustomForm::SetBorderStyle(TBorderStyle Value)
{
    if (Value == FBorderStyle)
        return;
    FBorderStyle = Value;
    NotifyView(TControlChange::BorderStyle);
}

void TCustomForm::SetFormStyle(TFormStyle Value)
{
    if (Value == FFormStyle)
        return;
    FFormStyle = Value;
    NotifyView(TControlChange::FormStyle);
}

void TCustomForm::SetVisible(bool Value)
{
    if (Value && !Visible()) {
        // On a 1280 by 800 screen, a 400 by 300 form goes to 440, 250.
        if (FPosition == poScreenCenter || FPosition == poDesktopCenter)
            SetBounds((Screen->Width() - Width()) / 2, (Screen->Height() - Height()) / 2, Width(),
                      Height());
        AttachView();
    }
    TWinControl::SetVisible(Value);
}

void TCustomForm::Show()
{
    SetVisible(true);
    BringToFront();
}

void TCustomForm::BringToFront()
{
    NotifyView(TControlChange::BringToFront);
}

void TCustomForm::Close()
{
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone)
        return;
    // The main form is neither hidden nor freed here: the loop ends and the form stays as it is.
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    Hide();
    if (action == caFree)
        Release();
}

void TCustomForm::Release()
{
    // A second call while one is pending adds nothing, so the form is deleted only once.
    if (FReleaseSource)
        return;
    FReleaseSource = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* form = static_cast<TCustomForm*>(data);
            // This is cleared before the delete, so the destructor does not remove the source that
            // is being dispatched.
            form->FReleaseSource = 0;
            DispatchGuarded([form] { delete form; });
            return G_SOURCE_REMOVE;
        },
        this);
}

void TCustomForm::AfterConstruction()
{
    if (FCreated)
        return;
    FCreated = true;
    if (OnCreate)
        OnCreate(this);
}

// ---- TScreen

int TScreen::Width() const
{
    if (FWidth > 0)
        return FWidth;
    return WidgetSet() ? WidgetSet()->ScreenWidth() : kDefaultScreenWidth;
}

int TScreen::Height() const
{
    if (FHeight > 0)
        return FHeight;
    return WidgetSet() ? WidgetSet()->ScreenHeight() : kDefaultScreenHeight;
}

void TScreen::SetSize(int AWidth, int AHeight)
{
    FWidth = AWidth;
    FHeight = AHeight;
}

// ---- TApplication

TApplication::~TApplication()
{
    DestroyComponents();
}

void TApplication::Initialize()
{
    if (WidgetSet())
        WidgetSet()->Initialize();
}

void TApplication::SetMainForm(TCustomForm* Form)
{
    FMainForm = Form;
    // The application registers for the form's removal so that Notification clears FMainForm when
    // the form is freed.
    FreeNotification(Form);
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == TOperation::opRemove && AComponent == FMainForm)
        FMainForm = nullptr;
}

void TApplication::Run()
{
    // A request that came before Run is served here, so the main form never shows.
    if (!FTerminated && EndRequested())
        ServeEndRequest();
    if (FTerminated)
        return;
    if (FMainForm)
        FMainForm->Show();
    while (!FTerminated) {
        // Checked before every wait: the watch that wakes the loop fires once only.
        if (EndRequested()) {
            ServeEndRequest();
            continue;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
}

void TApplication::ServeEndRequest()
{
    // OnEndRequest runs only once, however many requests come, but Terminate runs every time.
    if (!FEndServed) {
        FEndServed = true;
        if (OnEndRequest)
            DispatchGuarded([this] { OnEndRequest(this); });
    }
    Terminate();
}

void TApplication::Terminate()
{
    FTerminated = true;
    // This wakes a blocked g_main_context_iteration, so the loop sees FTerminated without waiting
    // for another event.
    g_main_context_wakeup(nullptr);
}

void TApplication::ProcessMessages()
{
    // Bounded, so that 1 ms timers that fall due again while we work cannot keep us here.
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i)
        g_main_context_iteration(nullptr, FALSE);
}

std::string TApplication::ExeName() const
{
    char path[PATH_MAX];
    // One byte is held back, and because readlink adds no null, the string is built from n. A
    // failure gives an empty name.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, static_cast<std::size_t>(n));
}
