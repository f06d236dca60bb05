// The views of the GTK widget set, one class per kind of control. A view owns a reference to
// its outer widget, puts it into its parent's container, and mirrors every change it is told
// of when it is flushed (GtkMirror.h). Only the widget set itself creates them.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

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
// Sets a GtkLabel's text from a byte string; false when the label showed it already.
bool SetLabelText(GtkWidget* Label, const std::string& Bytes);

class ControlView : public IControlView {
public:
    ControlView(TControl& Control, GtkWidget* Outer, GtkWidget* Container);
    ~ControlView() override;

    // Marks the change for the next flush; only a new parent is applied at once.
    void Changed(TControlChange What) override;
    // Applies what was marked since the last flush; a caption goes to the mirror, which shows
    // it with the other captions of its burst (GtkMirror.h).
    void Flush();
    // Whether the caption widget shows another text than the control's caption.
    bool CaptionDiffers() const;
    // When the caption may change again: kCaptionIntervalMs after it was last shown.
    std::uint64_t CaptionFreeAt() const;
    void ShowCaption();

    GtkWidget* Outer() const { return FOuter; }
    // Where the children go, or nullptr when the control holds none.
    GtkWidget* Container() const { return FContainer; }
    // The GtkLabel that shows the caption; a view that has one holds its changes to the
    // status lines' rate.
    virtual GtkWidget* CaptionWidget() const { return nullptr; }

protected:
    // Sets every property from the control; views call it at the end of their constructor.
    void Refresh();
    void MarkDirty(TControlChange What);
    virtual void ApplyBounds();
    virtual void ApplyVisible();
    // False when the widget showed that caption already.
    virtual bool ApplyCaption();
    virtual void ApplyFont();
    virtual void ApplyColor() {}
    virtual void ApplyOther(TControlChange) {}
    void Place();

    TControl& FControl;
    GtkWidget* FOuter;
    GtkWidget* FContainer;

private:
    // One bit per TControlChange.
    unsigned FDirty = 0;
    bool FCaptionShown = false;
    std::uint64_t FCaptionShownAt = 0;
    unsigned FCaptionClockEpoch = 0;
};

class FormView : public ControlView {
public:
    explicit FormView(TCustomForm& Form);
    ~FormView() override;

    unsigned long XWindow() const;

private:
    void ApplyBounds() override;
    void ApplyVisible() override;
    bool ApplyCaption() override;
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
    void ApplyOther(TControlChange What) override;

    TLabel& FLabel;
};

class ButtonView : public ControlView {
public:
    explicit ButtonView(TButton& Button);
    GtkWidget* CaptionWidget() const override { return FLabel; }

private:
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
    void ApplyFont() override;
    void ApplyColor() override;
    void ApplyOther(TControlChange What) override;

    TPanel& FPanel;
    GtkWidget* FLabel;
};

// A memo follows its lines edit by edit: appending a line inserts it at the end of the
// buffer and deleting the first one deletes that line, so a list of n lines costs n edits,
// never n rewrites. The edits of one burst are kept, with runs of appends and of deletes of
// the first line folded into one edit each, until the flush.
class MemoView : public ControlView {
public:
    explicit MemoView(TMemo& Memo);
    ~MemoView() override;
    void Changed(TControlChange What) override;
    void LinesChanged(const TStringsChange& Change) override;
    GtkWidget* TextView() const { return FText; }
    // The whole text the view shows now.
    std::string Text() const;

private:
    struct Edit {
        enum TKind { Append, DeleteFirst, Insert, Delete };
        TKind Kind;
        int Index;
        // Append and DeleteFirst: the number of lines.
        int Count;
        // Append: a line feed before each line; Insert: the line and its line feed.
        std::string Text;
    };

    void ApplyFont() override;
    void ApplyColor() override;
    void ApplyOther(TControlChange What) override;
    void Record(const TStringsChange& Change);
    void ApplyLines();
    void Rewrite();
    void Replay();
    void DeleteLines(int First, int Count);
    GtkTextBuffer* Buffer() const;
    static void OnBufferChanged(GtkTextBuffer*, gpointer Self);
    static gboolean OnInput(GtkWidget*, GdkEvent*, gpointer Self);
    static gboolean OnDrop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer Self);

    TMemo& FMemo;
    GtkWidget* FText;
    bool FUpdating = false;
    std::vector<Edit> FEdits;
    // The buffer is to be rebuilt from the lines; FEdits is not kept meanwhile.
    bool FRewrite = true;
    // Lines in the buffer, where a line of the list is a line of the buffer.
    int FShown = 0;
    // Lines of the list that hold a break of GTK's own (line feed, carriage return, paragraph
    // separator): they take more than one buffer line, so edits by line number would miss.
    int FBreakLines = 0;
    bool FShownBreaks = false;
};

// Any other windowed control: a plain container.
class WinControlView : public ControlView {
public:
    explicit WinControlView(TControl& Control);

private:
    void ApplyColor() override;
};

}  // namespace gtkviews
