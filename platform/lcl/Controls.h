// Controls of the class library as state-only C++ objects: bounds, captions, fonts, colours,
// visibility and the parent tree live here, so logic tests read them without a display. A
// widget set (the GTK layer) may attach a view to a control; every setter tells the view
// what changed, and the view reads the new state back from the control.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/lcl/Component.h"

class TControl;

// Colours are 0x00BBGGRR, as the class library stores them.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clNone = 0x1FFFFFFF;
// The toolkit's own colour for the control.
constexpr TColor clDefault = 0x20000000;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;  // an OR of TFontStyle values

// What a view is told when a control's state changes.
enum class TControlChange {
    Bounds,
    Caption,
    Visible,
    Enabled,
    Color,
    Font,
    Parent,
    Alignment,
    Lines,
    ReadOnly,
    BorderStyle,
    FormStyle,
    BringToFront,
};

// One change of a TStrings list, told right after it was made.
struct TStringsChange {
    // Reset stands for anything that is not one line in or out (Clear, SetText).
    enum TKind { Inserted, Deleted, Reset };
    TKind Kind = Reset;
    // Inserted: where the new line now is; Deleted: where the removed line was.
    int Index = 0;
    // Deleted: the line that went, valid during the call only.
    const std::string* Removed = nullptr;
};

// A control's mirror in a widget set. It is owned by its control and freed with it.
class IControlView {
public:
    virtual ~IControlView() = default;
    virtual void Changed(TControlChange What) = 0;
    // A memo's lines changed as Change says; a view that rebuilds its whole text may take
    // it as a plain Lines change.
    virtual void LinesChanged(const TStringsChange& Change)
    {
        static_cast<void>(Change);
        Changed(TControlChange::Lines);
    }
};

// The toolkit behind the views. Installing one makes controls attach views when a form is
// shown (and a control joins a parent that already has a view).
class IWidgetSet {
public:
    virtual ~IWidgetSet() = default;
    // Gets the toolkit ready; raises Exception when it cannot (no display).
    virtual void Initialize() = 0;
    virtual std::unique_ptr<IControlView> CreateView(TControl& Control) = 0;
    // Screen size in pixels.
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    // Long work holds the GUI thread (BusyDrawing.h): between BeginBusy and EndBusy the
    // windows are drawn now and then from BusyCheckpoint, and nothing else is handled; EndBusy
    // hands what waited back to the event loop.
    virtual void BeginBusy() {}
    virtual void BusyCheckpoint() {}
    virtual void EndBusy() {}
};

// Installs WidgetSet (nullptr: none) and returns the previous one.
IWidgetSet* SetWidgetSet(IWidgetSet* WidgetSet);
IWidgetSet* WidgetSet();

// Installs a widget set for the life of a scope.
class ScopedWidgetSet {
public:
    explicit ScopedWidgetSet(IWidgetSet& Set) : FPrevious(SetWidgetSet(&Set)) {}
    ~ScopedWidgetSet() { SetWidgetSet(FPrevious); }
    ScopedWidgetSet(const ScopedWidgetSet&) = delete;
    ScopedWidgetSet& operator=(const ScopedWidgetSet&) = delete;

private:
    IWidgetSet* FPrevious;
};

// Font of a control. Height follows the class library: negative is the character height in
// pixels without internal leading, 0 the toolkit's default size.
class TFont {
public:
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    void Assign(const TFont& Source);

    bool operator==(const TFont& Other) const;

    // Called after every change; the owning control uses it.
    std::function<void()> OnChange;

private:
    void Changed();

    int FHeight = 0;
    std::string FName = "default";
    TFontStyles FStyle = 0;
    TColor FColor = clDefault;
};

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // Negative sizes are taken as 0.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The inner size that children and alignment use.
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);

    // Writing the font (through Font().Set...) clears ParentFont, as in the class library.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value);
    // The font the control is drawn with: its own, or the nearest ancestor's own font.
    const TFont& EffectiveFont() const;

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);

    std::intptr_t Tag = 0;

    // The attached view, or none while the control is state only.
    IControlView* View() const { return FView.get(); }
    bool HasView() const { return FView != nullptr; }
    // Attaches a view from the installed widget set, to this control and all below it,
    // when there is a widget set and no view yet. The parent's view comes first.
    virtual void AttachView();

protected:
    void NotifyView(TControlChange What);
    // A change of the font this control is drawn with; windowed controls pass it on to the
    // children that use their parent's font.
    virtual void EffectiveFontChanged();
    // Sets bounds without realigning the parent: used by alignment itself.
    void SetBoundsRaw(int ALeft, int ATop, int AWidth, int AHeight);

private:
    friend class TWinControl;

    TWinControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    std::string FCaption;
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clDefault;
    bool FParentColor = false;
    TFont FFont;
    bool FParentFont = true;
    TAlign FAlign = alNone;
    std::unique_ptr<IControlView> FView;
};

// A control that holds other controls; a child's bounds are relative to its client area.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    // Children in the order they joined.
    const std::vector<TControl*>& Controls() const { return FControls; }
    int ControlCount() const { return static_cast<int>(FControls.size()); }

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void AttachView() override;

    // Lays out the aligned children: top, bottom, left and right ones take the edges in
    // child order, then alClient ones fill what is left.
    void AlignControls();

protected:
    void EffectiveFontChanged() override;

private:
    friend class TControl;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);

    std::vector<TControl*> FControls;
};

// A text with no window of its own. With AutoSize (the default) and no alignment the view
// sizes it to its text; the stored Width and Height then stay as they were written.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);

private:
    bool FAutoSize = true;
    TAlignment FAlignment = taLeftJustify;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);

    // Runs OnClick, as a press of the button does.
    virtual void Click();

    TNotifyEvent OnClick;
};

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value) { FBevelOuter = Value; }
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut Value) { FBevelInner = Value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);

private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    TAlignment FAlignment = taCenter;
};

// A list of byte strings that tells its owner after each change, and what the change was, so
// that a view can follow a long list line by line. Adding at the end and deleting the first
// line cost the same whatever the length.
class TStrings {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Index out of range raises Exception ("List index (N) out of bounds").
    const std::string& operator[](int Index) const;
    // A copy of every line.
    std::vector<std::string> Items() const { return {FItems.begin(), FItems.end()}; }

    void Add(const std::string& S);
    void Insert(int Index, const std::string& S);
    void Delete(int Index);
    void Clear();
    // The lines joined, each followed by a line feed.
    std::string Text() const;
    // Splits at line feeds (a carriage return before one is dropped); a last line without
    // an end still counts.
    void SetText(const std::string& Value);

    std::function<void(const TStringsChange& Change)> OnChange;

private:
    void CheckIndex(int Index, int Limit) const;
    void Changed(const TStringsChange& Change);

    std::deque<std::string> FItems;
};

class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* AOwner);

    TStrings& Lines() { return FLines; }
    const TStrings& Lines() const { return FLines; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);

private:
    TStrings FLines;
    bool FReadOnly = false;
};
