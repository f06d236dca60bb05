#include "platform/lcl/Dispatch.h"
#include "platform/lcl/gui/GtkViews.h"

namespace gtkviews {

namespace {
gfloat XAlign(TAlignment Alignment)
{
    switch (Alignment) {
    case taCenter:
        return 0.5f;
    case taRightJustify:
        return 1.0f;
    case taLeftJustify:
        break;
    }
    return 0.0f;
}

GtkJustification Justify(TAlignment Alignment)
{
    switch (Alignment) {
    case taCenter:
        return GTK_JUSTIFY_CENTER;
    case taRightJustify:
        return GTK_JUSTIFY_RIGHT;
    case taLeftJustify:
        break;
    }
    return GTK_JUSTIFY_LEFT;
}
}  // namespace

// ---- LabelView: a GtkLabel straight in the parent's container. It has no window, so the
// parent's background shows through, and its drawing is clipped to its bounds.

LabelView::LabelView(TLabel& Label) : ControlView(Label, gtk_label_new(nullptr), nullptr), FLabel(Label)
{
    Refresh();
}

void LabelView::ApplyBounds()
{
    ControlView::ApplyBounds();
    // An aligned label takes the place its parent gives it, whatever AutoSize says.
    if (FLabel.AutoSize() && FLabel.Align() == alNone)
        gtk_widget_set_size_request(FOuter, -1, -1);
}

void LabelView::ApplyCaption()
{
    gtk_label_set_text(GTK_LABEL(FOuter), Utf8(FLabel.Caption()).c_str());
}

void LabelView::ApplyOther(TControlChange What)
{
    if (What != TControlChange::Alignment)
        return;
    gtk_misc_set_alignment(GTK_MISC(FOuter), XAlign(FLabel.Alignment()), 0.0f);
    gtk_label_set_justify(GTK_LABEL(FOuter), Justify(FLabel.Alignment()));
}

// ---- ButtonView

ButtonView::ButtonView(TButton& Button)
    : ControlView(Button, gtk_button_new(), nullptr), FButton(Button), FLabel(gtk_label_new(nullptr))
{
    gtk_container_add(GTK_CONTAINER(FOuter), FLabel);
    gtk_widget_show(FLabel);
    g_signal_connect(FOuter, "clicked", G_CALLBACK(&ButtonView::OnClicked), this);
    Refresh();
}

void ButtonView::OnClicked(GtkButton*, gpointer Self)
{
    // The handler may free the button, and this view with it: nothing here runs after it.
    TButton* button = &static_cast<ButtonView*>(Self)->FButton;
    DispatchGuarded([button] { button->Click(); });
}

void ButtonView::ApplyCaption()
{
    gtk_label_set_text(GTK_LABEL(FLabel), Utf8(FButton.Caption()).c_str());
}

void ButtonView::ApplyFont()
{
    gtkviews::ApplyFont(FLabel, FButton.EffectiveFont());
}

// ---- PanelView: a coloured event box; its caption sits under the children.

PanelView::PanelView(TPanel& Panel)
    : ControlView(Panel, gtk_event_box_new(), gtk_fixed_new()), FPanel(Panel),
      FLabel(gtk_label_new(nullptr))
{
    gtk_container_add(GTK_CONTAINER(FOuter), FContainer);
    gtk_fixed_put(GTK_FIXED(FContainer), FLabel, 0, 0);
    gtk_widget_show(FLabel);
    gtk_widget_show(FContainer);
    Refresh();
}

void PanelView::ApplyBounds()
{
    ControlView::ApplyBounds();
    gtk_widget_set_size_request(FLabel, FPanel.Width(), FPanel.Height());
}

void PanelView::ApplyCaption()
{
    gtk_label_set_text(GTK_LABEL(FLabel), Utf8(FPanel.Caption()).c_str());
}

void PanelView::ApplyFont()
{
    gtkviews::ApplyFont(FLabel, FPanel.EffectiveFont());
}

void PanelView::ApplyColor()
{
    ApplyBackground(FOuter, EffectiveColor(FPanel));
}

void PanelView::ApplyOther(TControlChange What)
{
    if (What != TControlChange::Alignment)
        return;
    gtk_misc_set_alignment(GTK_MISC(FLabel), XAlign(FPanel.Alignment()), 0.5f);
    gtk_label_set_justify(GTK_LABEL(FLabel), Justify(FPanel.Alignment()));
}

// ---- MemoView: a text view in a scrolled window. What the user types goes back into Lines.

MemoView::MemoView(TMemo& Memo)
    : ControlView(Memo, gtk_scrolled_window_new(nullptr, nullptr), nullptr), FMemo(Memo),
      FText(gtk_text_view_new())
{
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(FOuter), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(FOuter), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(FOuter), FText);
    gtk_widget_show(FText);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(FText)), "changed",
                     G_CALLBACK(&MemoView::OnBufferChanged), this);
    Refresh();
}

MemoView::~MemoView()
{
    g_signal_handlers_disconnect_matched(gtk_text_view_get_buffer(GTK_TEXT_VIEW(FText)),
                                         G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
}

std::string MemoView::Text() const
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(FText));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string copy(text);
    g_free(text);
    return copy;
}

void MemoView::OnBufferChanged(GtkTextBuffer*, gpointer Self)
{
    auto* self = static_cast<MemoView*>(Self);
    if (self->FUpdating)
        return;
    std::string copy = self->Text();
    self->FUpdating = true;
    DispatchGuarded([self, &copy] { self->FMemo.Lines().SetText(copy); });
    self->FUpdating = false;
}

void MemoView::ApplyLines()
{
    if (FUpdating)
        return;
    std::string text;
    const auto& items = FMemo.Lines().Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += '\n';
        text += Utf8(items[i]);
    }
    FUpdating = true;
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(FText)), text.c_str(),
                             static_cast<gint>(text.size()));
    FUpdating = false;
}

void MemoView::ApplyFont()
{
    gtkviews::ApplyFont(FText, FMemo.EffectiveFont());
}

void MemoView::ApplyColor()
{
    TColor color = EffectiveColor(FMemo);
    if (color == clDefault || color == clNone) {
        gtk_widget_modify_base(FText, GTK_STATE_NORMAL, nullptr);
        return;
    }
    GdkColor c = ToGdk(color);
    gtk_widget_modify_base(FText, GTK_STATE_NORMAL, &c);
}

void MemoView::ApplyOther(TControlChange What)
{
    if (What == TControlChange::Lines) {
        ApplyLines();
    } else if (What == TControlChange::ReadOnly) {
        gtk_text_view_set_editable(GTK_TEXT_VIEW(FText), !FMemo.ReadOnly());
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(FText), !FMemo.ReadOnly());
    }
}

}  // namespace gtkviews
