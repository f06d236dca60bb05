// Forms, the screen and the application object of the class library, state only. The event
// loop is GLib's default main context, which the GTK layer shares; without a widget set the
// same code runs with no window at all, so logic tests build forms and press their buttons
// without a display.
#pragma once

#include <string>

#include "platform/lcl/Controls.h"

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsStayOnTop, fsSystemStayOnTop };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& CloseAction)>;

// A top-level window. Left and Top are its place on the screen, Width and Height its client
// area. A form starts hidden.
class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle Value);
    // Either stay-on-top style.
    bool StaysOnTop() const { return FFormStyle == fsStayOnTop || FFormStyle == fsSystemStayOnTop; }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }

    // Showing a hidden form places it by Position (poScreenCenter, poDesktopCenter: centred on
    // the screen) and attaches the views when a widget set is installed.
    void SetVisible(bool Value) override;
    // Visible and in front of the other windows.
    void Show();
    void Hide() { SetVisible(false); }
    void BringToFront();
    // Runs OnClose with caHide; then caNone keeps the form, the main form ends the event loop,
    // caHide and caMinimize hide it, caFree hides it and frees it once the current event is
    // over.
    void Close();
    // Frees the form once the current event is over.
    void Release();

    // Runs OnCreate, once; the application object calls it when the form is built.
    void AfterConstruction();

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

private:
    TBorderStyle FBorderStyle = bsSizeable;
    TFormStyle FFormStyle = fsNormal;
    TPosition FPosition = poDesigned;
    bool FCreated = false;
    unsigned FReleaseSource = 0;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

// The screen's size: the widget set's, else what SetSize gave (1280 by 800 to begin with).
class TScreen {
public:
    int Width() const;
    int Height() const;
    // A size of our own, for logic tests; it takes precedence over the widget set's.
    void SetSize(int AWidth, int AHeight);
    void ClearSize() { FWidth = FHeight = 0; }

private:
    int FWidth = 0;
    int FHeight = 0;
};

extern TScreen* Screen;

// Owns the forms it creates; the first one becomes the main form.
class TApplication : public TComponent {
public:
    TApplication() : TComponent(nullptr) {}
    ~TApplication() override;

    // Gets the installed widget set ready (raises Exception when there is no display).
    void Initialize();

    // Creates a form owned by the application: Reference holds it before its OnCreate runs
    // (and when OnCreate raises, which goes to the caller).
    template <class T>
    void CreateForm(T*& Reference)
    {
        T* form = new T(this);
        Reference = form;
        if (!FMainForm)
            SetMainForm(form);
        form->AfterConstruction();
    }

    TCustomForm* MainForm() const { return FMainForm; }
    // Shows the main form and handles events until Terminate. Returns at once when Terminate
    // came first. A request to end by signal (EndSignals.h) runs OnEndRequest once, from the
    // loop itself and after every nested loop has ended, and then the loop ends, whatever the
    // handler did; a request that came before Run is served before the main form shows.
    void Run();
    // The loop ends after the current event.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Handles the events that are waiting, then returns.
    void ProcessMessages();
    // Full path of the running program file.
    std::string ExeName() const;

    // The program's normal way out, for a signal that asks it to end.
    TNotifyEvent OnEndRequest;

    // Frees every form the application owns, newest first (the program's last step).
    using TComponent::DestroyComponents;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void SetMainForm(TCustomForm* Form);
    void ServeEndRequest();

    TCustomForm* FMainForm = nullptr;
    bool FTerminated = false;
    bool FEndServed = false;
};

// The program's application object. It is never freed by static destruction: the program
// frees its forms with Application->DestroyComponents() while everything else still lives.
extern TApplication* Application;

// Puts another application object in place for a scope, typically a test's own.
class ScopedApplication {
public:
    explicit ScopedApplication(TApplication& App) : FPrevious(Application) { Application = &App; }
    ~ScopedApplication() { Application = FPrevious; }
    ScopedApplication(const ScopedApplication&) = delete;
    ScopedApplication& operator=(const ScopedApplication&) = delete;

private:
    TApplication* FPrevious;
};
