/*
 * Implements control state on top of a replaceable widget set. Each setter stores its value and,
 * when it changed, tells the control's view, if there is one, which property changed. A control
 * gets a view when it joins a parent that already has one; a window control that gets a view
 * passes views and font changes down to its children. Alignment places the visible aligned
 * children in passes. String lists report each insert, delete and whole-list change, and a memo
 * forwards these to its view.
 */
#include "platform/lcl/Controls.h"

#include <algorithm>
#include <utility>

#include "platform/lcl/Exceptions.h"

namespace {
IWidgetSet*& CurrentWidgetSet()
{
    // A function-local static, null until SetWidgetSet stores one.
    static IWidgetSet* widgetSet = nullptr;
    return widgetSet;
}
}  // namespace

IWidgetSet* SetWidgetSet(IWidgetSet* WidgetSet)
{
    // Returns the previous widget set, so the caller can put it back afterwards.
    return std::exchange(CurrentWidgetSet(), WidgetSet);
}

IWidgetSet* WidgetSet()
{
    return CurrentWidgetSet();
}

// ---- TFont

void TFont::Changed()
{
    if (OnChange)
        OnChange();
}

void TFont::SetHeight(int Value)
{
    FHeight = Value;
    Changed();
}

void TFont::SetName(const std::string& Value)
{
    FName = Value;
    Changed();
}

void TFont::SetStyle(TFontStyles Value)
{
    FStyle = Value;
    Changed();
}

void TFont::SetColor(TColor Value)
{
    FColor = Value;
    Changed();
}

void TFont::Assign(const TFont& Source)
{
    FHeight = Source.FHeight;
    FName = Source.FName;
    FStyle = Source.FStyle;
    FColor = Source.FColor;
    Changed();
}

bool TFont::operator==(const TFont& Other) const
{
    return FHeight == Other.FHeight && FName == Other.FName && FStyle == Other.FStyle &&
           FColor == Other.FColor;
}

// ---- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
    // Any direct change to the control's own font ends its use of the parent's font. The new
    // effective font then goes to the view and, for a window control, to the children that follow
    // it.
    FFont.OnChange = [this] {
        FParentFont = false;
        EffectiveFontChanged();
    };
}

TControl::~TControl()
{
    // The view goes first: it may still need its parent's widget to leave it cleanly.
    FView.reset();
    if (FParent)
        FParent->RemoveControl(this);
}

void TControl::NotifyView(TControlChange What)
{
    if (FView)
        FView->Changed(What);
}

void TControl::EffectiveFontChanged()
{
    NotifyView(TControlChange::Font);
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == FParent)
        return;
    // Walks up from the new parent; meeting this control would mean a cycle, such as a panel put
    // inside its own child panel.
    for (TWinControl* p = AParent; p; p = p->Parent())
        if (p == this)
            throw Exception("A control cannot be its own parent");
    TWinControl* old = FParent;
    // Leaves the old parent's list before joining the new one, so the control is never in two
    // lists.
    if (old)
        old->RemoveControl(this);
    FParent = AParent;
    if (AParent)
        AParent->InsertControl(this);
    NotifyView(TControlChange::Parent);
    // A control that follows its parent's font now has a different effective font.
    if (FParentFont)
        EffectiveFontChanged();
    // A view is made only under a parent that has one; otherwise the control gets it when the
    // parent gets its own.
    if (AParent && AParent->HasView())
        AttachView();
    // Both parents realign: the old one closes the gap and the new one places the control.
    if (FAlign != alNone) {
        if (old)
            old->AlignControls();
        if (AParent)
            AParent->AlignControls();
    }
}

// Stores the bounds without realigning. AlignControls places children through this, since going
// through SetBounds would make each placed child call AlignControls on its parent again.
void TControl::SetBoundsRaw(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Negative sizes become 0, so (0, 0, -5, 10) stores width 0. An unchanged rectangle tells the
    // view nothing.
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    NotifyView(TControlChange::Bounds);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    SetBoundsRaw(ALeft, ATop, AWidth, AHeight);
    // An aligned control's place is its parent's to give.
    if (FAlign != alNone && FParent)
        FParent->AlignControls();
}

void TControl::SetCaption(const std::string& Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    NotifyView(TControlChange::Caption);
}

void TControl::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    NotifyView(TControlChange::Visible);
    if (FAlign != alNone && FParent)
        FParent->AlignControls();
}

void TControl::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    NotifyView(TControlChange::Enabled);
}

void TControl::SetColor(TColor Value)
{
    // Setting a colour ends the use of the parent's colour even when the value is the same.
    FParentColor = false;
    if (Value == FColor)
        return;
    FColor = Value;
    NotifyView(TControlChange::Color);
}

void TControl::SetParentColor(bool Value)
{
    if (Value == FParentColor)
        return;
    FParentColor = Value;
    NotifyView(TControlChange::Color);
}

void TControl::SetParentFont(bool Value)
{
    if (Value == FParentFont)
        return;
    FParentFont = Value;
    EffectiveFontChanged();
}

const TFont& TControl::EffectiveFont() const
{
    const TControl* c = this;
    // Walks up while each control follows its parent's font; the first one that does not, or the
    // topmost one, gives its own font.
    while (c->FParentFont && c->FParent)
        c = c->FParent;
    return c->FFont;
}

void TControl::SetAlign(TAlign Value)
{
    if (Value == FAlign)
        return;
    FAlign = Value;
    if (FParent)
        FParent->AlignControls();
}

void TControl::AttachView()
{
    // A control gets at most one view, and none while no widget set is installed.
    if (FView || !WidgetSet())
        return;
    FView = WidgetSet()->CreateView(*this);
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    // Owned children go while this control and its view still exist.
    DestroyComponents();
    // Children owned elsewhere outlive this parent: they lose it and their views with it.
    for (TControl* child : FControls) {
        child->FView.reset();
        child->FParent = nullptr;
    }
    FControls.clear();
}

void TWinControl::InsertControl(TControl* AControl)
{
    FControls.push_back(AControl);
}

void TWinControl::RemoveControl(TControl* AControl)
{
    auto it = std::find(FControls.begin(), FControls.end(), AControl);
    if (it != FControls.end())
        FControls.erase(it);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Compares against the clamped size before the bounds are stored. A move that keeps the size
    // does not realign the children.
    bool resized = std::max(AWidth, 0) != Width() || std::max(AHeight, 0) != Height();
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (resized)
        AlignControls();
}

void TWinControl::AttachView()
{
    TControl::AttachView();
    if (!HasView())
        return;
    // Iterates over a copy of the list. Children that already have a view are told their parent
    // changed; the others get a view now.
    for (TControl* child : std::vector<TControl*>(FControls)) {
        if (child->HasView())
            child->NotifyView(TControlChange::Parent);
        else
            child->AttachView();
    }
}

void TWinControl::EffectiveFontChanged()
{
    TControl::EffectiveFontChanged();
    // Only children that follow this control's font are told, and each window child passes the
    // change on to its own children.
    for (TControl* child : FControls)
        if (child->ParentFont())
            child->EffectiveFontChanged();
}

void TWinControl::AlignControls()
{
    // The free rectangle starts as the client area and shrinks as each edge-aligned control takes
    // its slice. For a 400x300 client, an alTop of height 30 is placed at 0,30 with size 400x30,
    // an alLeft of width 100 at 0,30 with size 100x270, and an alClient at 100,30 with size
    // 300x270.
    int left = 0;
    int top = 0;
    int right = ClientWidth();
    int bottom = ClientHeight();
    auto place = [](TControl* c, int l, int t, int r, int b) {
        // The size stops at 0 when the aligned controls need more than the client area.
        c->SetBoundsRaw(l, t, std::max(r - l, 0), std::max(b - t, 0));
    };
    for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : FControls) {
            // Hidden controls take no room.
            if (c->Align() != pass || !c->Visible())
                continue;
            switch (pass) {
            case alTop:
                place(c, left, top, right, top + c->Height());
                top += c->Height();
                break;
            case alBottom:
                place(c, left, bottom - c->Height(), right, bottom);
                bottom -= c->Height();
                break;
            case alLeft:
                place(c, left, top, left + c->Width(), bottom);
                left += c->Width();
                break;
            case alRight:
                place(c, right - c->Width(), top, right, bottom);
                right -= c->Width();
                break;
            case alClient:
                place(c, left, top, right, bottom);
                break;
            case alNone:
                break;
            }
        }
    }
}

// ---- TLabel, TButton, TPanel

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {}

void TLabel::SetAutoSize(bool Value)
{
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    NotifyView(TControlChange::Bounds);
}

void TLabel::SetAlignment(TAlignment Value)
{
    if (Value == FAlignment)
        return;
    FAlignment = Value;
    NotifyView(TControlChange::Alignment);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {}

void TPanel::SetAlignment(TAlignment Value)
{
    if (Value == FAlignment)
        return;
    FAlignment = Value;
    NotifyView(TControlChange::Alignment);
}

// ---- TStrings, TMemo

void TStrings::Changed(const TStringsChange& Change)
{
    if (OnChange)
        OnChange(Change);
}

void TStrings::CheckIndex(int Index, int Limit) const
{
    // Limit is Count() for reading and deleting, and Count()+1 for Insert, which may append at the
    // end.
    if (Index < 0 || Index >= Limit)
        throw Exception("List index (" + std::to_string(Index) + ") out of bounds");
}

const std::string& TStrings::operator[](int Index) const
{
    CheckIndex(Index, Count());
    return FItems[static_cast<std::size_t>(Index)];
}

void TStrings::Add(const std::string& S)
{
    FItems.push_back(S);
    Changed({TStringsChange::Inserted, Count() - 1, nullptr});
}

void TStrings::Insert(int Index, const std::string& S)
{
    CheckIndex(Index, Count() + 1);
    FItems.insert(FItems.begin() + Index, S);
    Changed({TStringsChange::Inserted, Index, nullptr});
}

void TStrings::Delete(int Index)
{
    CheckIndex(Index, Count());
    // The line is moved out before the erase, so the change notice can still point at the deleted
    // text during the OnChange call.
    std::string removed = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    Changed({TStringsChange::Deleted, Index, &removed});
}

void TStrings::Clear()
{
    // Clearing an empty list raises no change.
    if (FItems.empty())
        return;
    FItems.clear();
    // A default-built change record is sent for whole-list changes, here and in SetText.
    Changed({});
}

std::string TStrings::Text() const
{
    // Adds one newline per line, so the text is empty for no lines and otherwise ends in a
    // newline.
    std::size_t size = 0;
    for (const std::string& line : FItems)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const std::string& line : FItems) {
        text += line;
        text += '\n';
    }
    return text;
}

void TStrings::SetText(const std::string& Value)
{
    std::deque<std::string> items;
    std::size_t start = 0;
    // Splits on \n and drops one \r just before each \n. A final \n gives no empty last line, so
    // the lines from Text() read back the same. "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives "a",
    // "" and "b". Empty text gives no lines.
    while (start < Value.size()) {
        std::size_t end = Value.find('\n', start);
        std::size_t stop = end == std::string::npos ? Value.size() : end;
        std::size_t len = stop - start;
        if (end != std::string::npos && len > 0 && Value[stop - 1] == '\r')
            --len;
        items.push_back(Value.substr(start, len));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    FItems = std::move(items);
    Changed({});
}

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner)
{
    FLines.OnChange = [this](const TStringsChange& Change) {
        // Changes made before the memo has a view are not forwarded.
        if (View())
            View()->LinesChanged(Change);
    };
}

void TMemo::SetReadOnly(bool Value)
{
    if (Value == FReadOnly)
        return;
    FReadOnly = Value;
    NotifyView(TControlChange::ReadOnly);
}
