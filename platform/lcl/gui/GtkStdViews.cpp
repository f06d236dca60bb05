#include <algorithm>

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

namespace {
// Whether GTK would break Line into more than one buffer line.
bool HasBreak(const std::string& Line)
{
    return Line.find_first_of("\n\r") != std::string::npos ||
           Line.find("\xE2\x80\xA9") != std::string::npos;
}
}  // namespace

MemoView::MemoView(TMemo& Memo)
    : ControlView(Memo, gtk_scrolled_window_new(nullptr, nullptr), nullptr), FMemo(Memo),
      FText(gtk_text_view_new())
{
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(FOuter), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(FOuter), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(FOuter), FText);
    gtk_widget_show(FText);
    g_signal_connect(Buffer(), "changed", G_CALLBACK(&MemoView::OnBufferChanged), this);
    // What the user does goes to the buffer as it is: lines still on their way there go
    // first, or taking the buffer back into Lines would drop them.
    g_signal_connect(FText, "key-press-event", G_CALLBACK(&MemoView::OnInput), this);
    g_signal_connect(FText, "button-press-event", G_CALLBACK(&MemoView::OnInput), this);
    g_signal_connect(FText, "drag-drop", G_CALLBACK(&MemoView::OnDrop), this);
    for (int i = 0; i < FMemo.Lines().Count(); ++i)
        FBreakLines += HasBreak(FMemo.Lines()[i]);
    Refresh();
}

MemoView::~MemoView()
{
    g_signal_handlers_disconnect_matched(Buffer(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(FText, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
}

GtkTextBuffer* MemoView::Buffer() const
{
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(FText));
}

std::string MemoView::Text() const
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(Buffer(), &start, &end);
    gchar* text = gtk_text_buffer_get_text(Buffer(), &start, &end, FALSE);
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

gboolean MemoView::OnInput(GtkWidget*, GdkEvent*, gpointer Self)
{
    static_cast<MemoView*>(Self)->Flush();
    return FALSE;
}

gboolean MemoView::OnDrop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer Self)
{
    static_cast<MemoView*>(Self)->Flush();
    return FALSE;
}

void MemoView::Changed(TControlChange What)
{
    // Told without the edit: only the whole text will do.
    if (What == TControlChange::Lines) {
        FRewrite = true;
        FEdits.clear();
    }
    ControlView::Changed(What);
}

void MemoView::LinesChanged(const TStringsChange& Change)
{
    const TStrings& lines = FMemo.Lines();
    switch (Change.Kind) {
    case TStringsChange::Inserted:
        if (HasBreak(lines[Change.Index])) {
            ++FBreakLines;
            FRewrite = true;
        }
        break;
    case TStringsChange::Deleted:
        if (Change.Removed && HasBreak(*Change.Removed))
            --FBreakLines;
        break;
    case TStringsChange::Reset:
        FBreakLines = 0;
        for (int i = 0; i < lines.Count(); ++i)
            FBreakLines += HasBreak(lines[i]);
        FRewrite = true;
        break;
    }
    if (FUpdating) {
        // Taken from the buffer: it shows these lines already.
        FEdits.clear();
        FRewrite = false;
        FShown = lines.Count();
        FShownBreaks = FBreakLines > 0;
        return;
    }
    if (FRewrite)
        FEdits.clear();
    else
        Record(Change);
    // Past one edit a line, the whole text is the cheaper way, and the journal stays as
    // small as the list.
    if (FEdits.size() > std::max<std::size_t>(64, static_cast<std::size_t>(lines.Count()))) {
        FRewrite = true;
        FEdits.clear();
    }
    MarkDirty(TControlChange::Lines);
}

void MemoView::Record(const TStringsChange& Change)
{
    const TStrings& lines = FMemo.Lines();
    if (Change.Kind == TStringsChange::Inserted) {
        const std::string line = Utf8(lines[Change.Index]);
        if (Change.Index == lines.Count() - 1) {
            if (FEdits.empty() || FEdits.back().Kind != Edit::Append)
                FEdits.push_back({Edit::Append, 0, 0, {}});
            FEdits.back().Text += '\n';
            FEdits.back().Text += line;
            ++FEdits.back().Count;
        } else {
            FEdits.push_back({Edit::Insert, Change.Index, 1, line + '\n'});
        }
    } else if (Change.Kind == TStringsChange::Deleted) {
        if (Change.Index == 0 && !FEdits.empty() && FEdits.back().Kind == Edit::DeleteFirst)
            ++FEdits.back().Count;
        else if (Change.Index == 0)
            FEdits.push_back({Edit::DeleteFirst, 0, 1, {}});
        else
            FEdits.push_back({Edit::Delete, Change.Index, 1, {}});
    }
}

void MemoView::ApplyLines()
{
    FUpdating = true;
    if (FRewrite || FShownBreaks)
        Rewrite();
    else
        Replay();
    FEdits.clear();
    FRewrite = false;
    FShownBreaks = FBreakLines > 0;
    FUpdating = false;
}

void MemoView::Rewrite()
{
    const TStrings& lines = FMemo.Lines();
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i)
            text += '\n';
        text += Utf8(lines[i]);
    }
    gtk_text_buffer_set_text(Buffer(), text.c_str(), static_cast<gint>(text.size()));
    FShown = lines.Count();
}

void MemoView::Replay()
{
    GtkTextBuffer* buffer = Buffer();
    for (const Edit& e : FEdits) {
        GtkTextIter at;
        switch (e.Kind) {
        case Edit::Append: {
            // The line feed ahead of the first line goes only between lines.
            const std::size_t skip = FShown == 0 ? 1 : 0;
            gtk_text_buffer_get_end_iter(buffer, &at);
            gtk_text_buffer_insert(buffer, &at, e.Text.data() + skip,
                                   static_cast<gint>(e.Text.size() - skip));
            FShown += e.Count;
            break;
        }
        case Edit::Insert: {
            // Into an empty buffer the line comes without its line feed.
            const std::size_t drop = FShown == 0 ? 1 : 0;
            gtk_text_buffer_get_iter_at_line(buffer, &at, e.Index);
            gtk_text_buffer_insert(buffer, &at, e.Text.data(),
                                   static_cast<gint>(e.Text.size() - drop));
            ++FShown;
            break;
        }
        case Edit::DeleteFirst:
            DeleteLines(0, e.Count);
            break;
        case Edit::Delete:
            DeleteLines(e.Index, 1);
            break;
        }
    }
    // Every line of the list is one of the buffer; should that ever not hold, the whole
    // text puts it right.
    const int expected = std::max(FShown, 1);
    if (FShown != FMemo.Lines().Count() || gtk_text_buffer_get_line_count(buffer) != expected)
        Rewrite();
}

void MemoView::DeleteLines(int First, int Count)
{
    GtkTextBuffer* buffer = Buffer();
    GtkTextIter from, to;
    if (Count >= FShown) {
        gtk_text_buffer_get_bounds(buffer, &from, &to);
    } else if (First + Count < FShown) {
        // The lines with the line feed after each.
        gtk_text_buffer_get_iter_at_line(buffer, &from, First);
        gtk_text_buffer_get_iter_at_line(buffer, &to, First + Count);
    } else {
        // The last lines with the line feed before them.
        gtk_text_buffer_get_iter_at_line(buffer, &from, First);
        gtk_text_iter_backward_char(&from);
        gtk_text_buffer_get_end_iter(buffer, &to);
    }
    gtk_text_buffer_delete(buffer, &from, &to);
    FShown = std::max(FShown - Count, 0);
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
