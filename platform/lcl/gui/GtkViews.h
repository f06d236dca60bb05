// The views of the GTK widget set, one class per kind of control. A view owns a reference to
// its outer widget, puts it into its parent's container, and mirrors every change it is told
// of. Only the widget set itself creates them.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/lcl/Controls.h"
#include "platform/lcl/Forms.h"

namespace gtkviews {

// Text for GTK, which takes UTF-8 only; bytes that are not are replaced.
std::string Utf8(const std::string& Bytes);
void ApplyFont(GtkWidget* Widget, const TFont& Font);
GdkColor ToGdk(TColor Color);
// Background of Widget from a control's colour; clDefault or clNone give the theme's.
void ApplyBackground(GtkWidget* Widget, TColor Color);
// The colour a control is drawn with: its own, or its parent's while ParentColor is set.
TColor EffectiveColor(const TControl& Control);

class ControlView : public IControlView {
public:
    ControlView(TControl& Control, GtkWidget* Outer, GtkWidget* Container);
    ~ControlView() override;

    void Changed(TControlChange What) override;

    GtkWidget* Outer() const { return FOuter; }
    // Where the children go, or nullptr when the control holds none.
    GtkWidget* Container() const { return FContainer; }
    virtual GtkWidget* CaptionWidget() const { return nullptr; }

protected:
    // Sets every property from the control; views call it at the end of their constructor.
    void Refresh();
    virtual void ApplyBounds();
    virtual void ApplyVisible();
    virtual void ApplyCaption() {}
    virtual void ApplyFont();
    virtual void ApplyColor() {}
    virtual void ApplyOther(TControlChange) {}
    void Place();

    TControl& FControl;
    GtkWidget* FOuter;
    GtkWidget* FContainer;
};

class FormView : public ControlView {
public:
    explicit FormView(TCustomForm& Form);
    ~FormView() override;

    unsigned long XWindow() const;

private:
    void ApplyBounds() override;
    void ApplyVisible() override;
    void ApplyCaption() override;
    void ApplyColor() override;
    void ApplyOther(TControlChange What) override;
    void ApplyFrame();
    void ApplyStayOnTop();
    void RaiseAboveStrangers();

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer Self);
    static gboolean OnVisibility(GtkWidget*, GdkEventVisibility* Event, gpointer Self);
    static void OnRealize(GtkWidget*, gpointer Self);

    TCustomForm& FForm;
};

class LabelView : public ControlView {
public:
    explicit LabelView(TLabel& Label);
    GtkWidget* CaptionWidget() const override { return FOuter; }

private:
    void ApplyBounds() override;
    void ApplyCaption() override;
    void ApplyOther(TControlChange What) override;

    TLabel& FLabel;
};

class ButtonView : public ControlView {
public:
    explicit ButtonView(TButton& Button);
    GtkWidget* CaptionWidget() const override { return FLabel; }

private:
    void ApplyCaption() override;
    void ApplyFont() override;
    static void OnClicked(GtkButton*, gpointer Self);

    TButton& FButton;
    GtkWidget* FLabel;
};

class PanelView : public ControlView {
public:
    explicit PanelView(TPanel& Panel);
    GtkWidget* CaptionWidget() const override { return FLabel; }

private:
    void ApplyBounds() override;
    void ApplyCaption() override;
    void ApplyFont() override;
    void ApplyColor() override;
    void ApplyOther(TControlChange What) override;

    TPanel& FPanel;
    GtkWidget* FLabel;
};

class MemoView : public ControlView {
public:
    explicit MemoView(TMemo& Memo);
    ~MemoView() override;
    GtkWidget* TextView() const { return FText; }
    // The whole text the view shows now.
    std::string Text() const;

private:
    void ApplyFont() override;
    void ApplyColor() override;
    void ApplyOther(TControlChange What) override;
    void ApplyLines();
    static void OnBufferChanged(GtkTextBuffer*, gpointer Self);

    TMemo& FMemo;
    GtkWidget* FText;
    bool FUpdating = false;
};

// Any other windowed control: a plain container.
class WinControlView : public ControlView {
public:
    explicit WinControlView(TControl& Control);

private:
    void ApplyColor() override;
};

}  // namespace gtkviews
