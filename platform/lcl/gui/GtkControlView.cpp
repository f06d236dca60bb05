/*
 * Gives GTK widgets the state of a TControl. Helpers turn text into valid UTF-8, a TColor into a
 * GdkColor and a font into a Pango description and widget colours. A ControlView owns its outer
 * widget by a sunk reference; changes are marked as bits in FDirty and applied together by Flush
 * in Refresh's order, except parent moves and raises, which are applied at once. WinControlView
 * puts a GtkFixed inside an event box as the container for child controls.
 */
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/lcl/gui/GtkMirror.h"
#include "platform/lcl/gui/GtkViews.h"

namespace gtkviews {

// Valid UTF-8 without a NUL is returned as it is; anything else goes through g_utf8_make_valid,
// whose buffer is copied up to its first NUL and then freed.
std::string Utf8(const std::string& Bytes)
{
    if (g_utf8_validate(Bytes.data(), static_cast<gssize>(Bytes.size()), nullptr) &&
        Bytes.find('\0') == std::string::npos)
        return Bytes;
    gchar* valid = g_utf8_make_valid(Bytes.data(), static_cast<gssize>(Bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

GdkColor ToGdk(TColor Color)
{
    GdkColor c{};
    // The low byte is red, the next green, the next blue; times 257 stretches 0..255 to 0..65535,
    // e.g. 0xFF gives 65535 and 0x80 gives 32896.
    c.red = static_cast<guint16>((Color & 0xFF) * 257);
    c.green = static_cast<guint16>(((Color >> 8) & 0xFF) * 257);
    c.blue = static_cast<guint16>(((Color >> 16) & 0xFF) * 257);
    return c;
}

namespace {
bool IsDefault(TColor Color)
{
    return Color == clDefault || Color == clNone;
}
}  // namespace

void ApplyFont(GtkWidget* Widget, const TFont& Font)
{
    if (!Widget)
        return;
    // Only what the font sets is given; the rest stays the theme's.
    PangoFontDescription* desc = pango_font_description_new();
    if (!Font.Name().empty() && Font.Name() != "default")
        pango_font_description_set_family(desc, Font.Name().c_str());
    if (Font.Height() != 0)
        pango_font_description_set_absolute_size(desc, std::abs(Font.Height()) * PANGO_SCALE);
    if (Font.Style() & fsBold)
        pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    if (Font.Style() & fsItalic)
        pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
    // A description that sets no field is passed as nullptr, which gives the theme's font back
    // instead of applying an empty description.
    gtk_widget_modify_font(Widget, pango_font_description_get_set_fields(desc) ? desc : nullptr);
    pango_font_description_free(desc);

    // Default or none removes an earlier colour override; otherwise the same colour goes to both
    // fg and text, which GTK uses for different kinds of widget.
    if (IsDefault(Font.Color())) {
        gtk_widget_modify_fg(Widget, GTK_STATE_NORMAL, nullptr);
        gtk_widget_modify_text(Widget, GTK_STATE_NORMAL, nullptr);
    } else {
        GdkColor c = ToGdk(Font.Color());
        gtk_widget_modify_fg(Widget, GTK_STATE_NORMAL, &c);
        gtk_widget_modify_text(Widget, GTK_STATE_NORMAL, &c);
    }

    // Underline and strike-out are not part of a font description, so only labels get them, as
    // attributes; the list is replaced each time, so a cleared style removes them.
    if (GTK_IS_LABEL(Widget)) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (Font.Style() & fsUnderline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (Font.Style() & fsStrikeOut)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        gtk_label_set_attributes(GTK_LABEL(Widget), attrs);
        pango_attr_list_unref(attrs);
    }
}

void ApplyBackground(GtkWidget* Widget, TColor Color)
{
    if (IsDefault(Color)) {
        gtk_widget_modify_bg(Widget, GTK_STATE_NORMAL, nullptr);
        return;
    }
    GdkColor c = ToGdk(Color);
    gtk_widget_modify_bg(Widget, GTK_STATE_NORMAL, &c);
}

TColor EffectiveColor(const TControl& Control)
{
    const TControl* c = &Control;
    // Walks up while ParentColor is set, so the colour comes from the nearest control with its own
    // colour, or from the topmost one.
    while (c->ParentColor() && c->Parent())
        c = c->Parent();
    return c->Color();
}

bool SetLabelText(GtkWidget* Label, const std::string& Bytes)
{
    const std::string text = Utf8(Bytes);
    // Unchanged text is left alone and reported as false, so ShowCaption records a showing only
    // when the label really changed.
    if (std::strcmp(gtk_label_get_text(GTK_LABEL(Label)), text.c_str()) == 0)
        return false;
    gtk_label_set_text(GTK_LABEL(Label), text.c_str());
    return true;
}

// ---- ControlView

namespace {
unsigned Bit(TControlChange What)
{
    // One bit per TControlChange value in FDirty; every value must stay below the bit width of
    // unsigned.
    return 1u << static_cast<unsigned>(What);
}
}  // namespace

ControlView::ControlView(TControl& Control, GtkWidget* Outer, GtkWidget* Container)
    : FControl(Control), FOuter(Outer), FContainer(Container)
{
    // The sunk reference makes the view own FOuter, so it survives gtk_container_remove in Place
    // and is released only in the destructor.
    g_object_ref_sink(FOuter);
}

ControlView::~ControlView()
{
    // ForgetView comes first; then every handler connected with this view as its data is
    // disconnected, so destroying the widget cannot call back into a view being destroyed.
    ForgetView(*this);
    g_signal_handlers_disconnect_matched(FOuter, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_widget_destroy(FOuter);
    g_object_unref(FOuter);
}

// Applies every piece of state, visibility last, so a widget is placed, sized and styled before it
// is shown.
void ControlView::Refresh()
{
    Place();
    ApplyBounds();
    ApplyCaption();
    ApplyFont();
    ApplyColor();
    gtk_widget_set_sensitive(FOuter, FControl.Enabled());
    for (TControlChange What : {TControlChange::Alignment, TControlChange::Lines,
                                TControlChange::ReadOnly, TControlChange::BorderStyle,
                                TControlChange::FormStyle})
        ApplyOther(What);
    ApplyVisible();
}

void ControlView::Changed(TControlChange What)
{
    if (What == TControlChange::Parent) {
        // Moving between containers cannot wait: the old parent may be freed before the
        // flush, and its widget would take this one with it.
        Place();
        MarkDirty(TControlChange::Bounds);
        MarkDirty(TControlChange::Color);
        return;
    }
    if (What == TControlChange::BringToFront) {
        // A raise cannot wait either: applied later, it would lift the window over whatever
        // another program mapped in between. It comes after the state still waiting, so a
        // window shown in the same handler is mapped first.
        FDirty |= Bit(What);
        Flush();
        return;
    }
    MarkDirty(What);
}

void ControlView::MarkDirty(TControlChange What)
{
    FDirty |= Bit(What);
    QueueFlush(*this);
}

void ControlView::Flush()
{
    // FDirty is cleared before applying, so a change marked while applying is kept for the next
    // flush rather than lost.
    const unsigned dirty = std::exchange(FDirty, 0u);
    auto marked = [dirty](TControlChange What) { return (dirty & Bit(What)) != 0; };
    // The order of Refresh: a form's frame and stay-on-top are set before it is shown.
    if (marked(TControlChange::Bounds))
        ApplyBounds();
    if (marked(TControlChange::Caption)) {
        // A window's title is no status line: it is not held to the captions' rate.
        if (CaptionWidget())
            QueueCaption(*this);
        else
            ApplyCaption();
    }
    if (marked(TControlChange::Font))
        ApplyFont();
    if (marked(TControlChange::Color))
        ApplyColor();
    if (marked(TControlChange::Enabled))
        gtk_widget_set_sensitive(FOuter, FControl.Enabled());
    for (TControlChange What : {TControlChange::Alignment, TControlChange::Lines,
                                TControlChange::ReadOnly, TControlChange::BorderStyle,
                                TControlChange::FormStyle})
        if (marked(What))
            ApplyOther(What);
    if (marked(TControlChange::Visible))
        ApplyVisible();
    if (marked(TControlChange::BringToFront))
        ApplyOther(TControlChange::BringToFront);
}

bool ControlView::CaptionDiffers() const
{
    GtkWidget* label = CaptionWidget();
    return label && Utf8(FControl.Caption()) != gtk_label_get_text(GTK_LABEL(label));
}

// 0 when no caption was shown yet or the mirror's clock has changed epoch since; otherwise the
// last showing plus kCaptionIntervalMs, e.g. 5000 + kCaptionIntervalMs for a caption shown at
// 5000.
std::uint64_t ControlView::CaptionFreeAt() const
{
    if (!FCaptionShown || FCaptionClockEpoch != MirrorClockEpoch())
        return 0;
    return FCaptionShownAt + kCaptionIntervalMs;
}

void ControlView::ShowCaption()
{
    if (!ApplyCaption())
        return;
    FCaptionShown = true;
    FCaptionShownAt = MirrorNowMs();
    FCaptionClockEpoch = MirrorClockEpoch();
}

bool ControlView::ApplyCaption()
{
    GtkWidget* label = CaptionWidget();
    return label && SetLabelText(label, FControl.Caption());
}

void ControlView::Place()
{
    if (GTK_IS_WINDOW(FOuter))
        return;
    GtkWidget* target = nullptr;
    if (TWinControl* parent = FControl.Parent())
        if (auto* pv = dynamic_cast<ControlView*>(parent->View()))
            target = pv->Container();
    GtkWidget* current = gtk_widget_get_parent(FOuter);
    // Already in the right container, or in none with no parent view to go to: nothing moves.
    if (current == target)
        return;
    // Our own reference keeps the widget while it moves between containers.
    if (current)
        gtk_container_remove(GTK_CONTAINER(current), FOuter);
    if (target)
        gtk_fixed_put(GTK_FIXED(target), FOuter, FControl.Left(), FControl.Top());
}

void ControlView::ApplyBounds()
{
    GtkWidget* parent = gtk_widget_get_parent(FOuter);
    // Only a GtkFixed parent places children by coordinates; the size is requested whatever the
    // parent is.
    if (parent && GTK_IS_FIXED(parent))
        gtk_fixed_move(GTK_FIXED(parent), FOuter, FControl.Left(), FControl.Top());
    gtk_widget_set_size_request(FOuter, FControl.Width(), FControl.Height());
}

void ControlView::ApplyVisible()
{
    if (FControl.Visible())
        gtk_widget_show(FOuter);
    else
        gtk_widget_hide(FOuter);
}

void ControlView::ApplyFont()
{
    gtkviews::ApplyFont(FOuter, FControl.EffectiveFont());
}

// ---- WinControlView

WinControlView::WinControlView(TControl& Control)
    : ControlView(Control, gtk_event_box_new(), gtk_fixed_new())
{
    // The GtkFixed inside the event box is the container Place puts child controls in; Refresh
    // runs in this constructor, so the overrides of this class are the ones called.
    gtk_container_add(GTK_CONTAINER(FOuter), FContainer);
    gtk_widget_show(FContainer);
    Refresh();
}

void WinControlView::ApplyColor()
{
    ApplyBackground(FOuter, EffectiveColor(FControl));
}

}  // namespace gtkviews
