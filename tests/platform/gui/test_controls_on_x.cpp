/*
 * Tests that controls placed on a form become GTK widgets whose text, font, place, visibility,
 * colours and click handlers match what was set, both before and after the form is shown. Each
 * test adds controls to the fixture's form through Add, shows it with ShowAndMap, and then reads
 * the result back from GTK or, through xprobe, from the server. Places that GTK settles only after
 * layout are polled with WaitFor. ClickOn sends a real press and release through the server, so
 * OnClick runs from the loop as it would for a user.
 */
#include <string>

#include "tests/platform/gui/GuiFixture.h"
#include "tests/platform/gui/XProbe.h"

namespace {

struct ControlsOnX : GuiFixture {
    // SetUp returns early when the base fixture skipped or failed, and in that case no form is
    // created.
    void SetUp() override
    {
        GuiFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        App.CreateForm(Form);
        // Every test starts from a 502 by 544 form with a single border; tests that need another
        // frame or size set their own afterwards.
        Form->SetBounds(10, 10, 502, 544);
        Form->SetBorderStyle(bsSingle);
    }

    template <class T>
    T* Add(TWinControl* parent, int l, int t, int w, int h)
    {
        // The form owns every control made here, while the parent decides whose widget it is
        // placed in, so a label can sit inside a panel yet still belong to the form.
        auto* c = new T(Form);
        c->SetParent(parent);
        c->SetBounds(l, t, w, h);
        return c;
    }

    // The GTK allocation is the place and size GTK last gave the widget; until layout has run it
    // can still differ from the bounds just set, which is why tests poll it.
    GtkAllocation Allocation(const TControl& c)
    {
        GtkAllocation a{};
        gtk_widget_get_allocation(WidgetOf(c), &a);
        return a;
    }

    // Presses and releases the first mouse button at the middle of a button; the two go
    // through the server. GTK takes a release as a click only while the pointer is in the
    // button, so the pointer's arrival is told first (tests on one display share the
    // pointer, so it is not moved for real).
    void ClickOn(TButton& b)
    {
        GtkButton* gb = GTK_BUTTON(WidgetOf(b));
        GdkWindow* w = gb->event_window;
        // The crossing is dispatched with gtk_main_do_event, so it reaches the button at once and
        // the in_button check below needs no turn of the loop.
        GdkEvent* enter = gdk_event_new(GDK_ENTER_NOTIFY);
        enter->crossing.window = GDK_WINDOW(g_object_ref(w));
        // The crossing and both button events use the centre of the button in its own event
        // window, e.g. 29,10 for a 59 by 20 button.
        enter->crossing.x = b.Width() / 2;
        enter->crossing.y = b.Height() / 2;
        enter->crossing.mode = GDK_CROSSING_NORMAL;
        enter->crossing.detail = GDK_NOTIFY_ANCESTOR;
        gtk_main_do_event(enter);
        gdk_event_free(enter);
        // A failed ASSERT here only returns from ClickOn; the calling test then sees the missing
        // click in its own WaitFor.
        ASSERT_TRUE(gb->in_button);
        gdk_test_simulate_button(w, b.Width() / 2, b.Height() / 2, 1, GdkModifierType(0),
                                 GDK_BUTTON_PRESS);
        gdk_test_simulate_button(w, b.Width() / 2, b.Height() / 2, 1, GdkModifierType(0),
                                 GDK_BUTTON_RELEASE);
    }

    TForm* Form = nullptr;
};

std::string LabelText(GtkWidget* w)
{
    // gtk_label_get_text returns the label's own string, so it is copied into a std::string before
    // the widget can change it.
    return gtk_label_get_text(GTK_LABEL(w));
}

TEST_F(ControlsOnX, LabelShowsItsCaptionInItsFontAndPlace)
{
    auto* label = Add<TLabel>(Form, 120, 24, 874, 18);
    label->SetAutoSize(false);
    label->SetCaption("Label2");
    label->Font().SetHeight(-21);
    ASSERT_TRUE(ShowAndMap(*Form));

    GtkWidget* w = CaptionWidgetOf(*label);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(LabelText(w), "Label2");
    const PangoFontDescription* font = gtk_widget_get_style(w)->font_desc;
    // A negative height asks for a font of that many pixels, so -21 shows as an absolute Pango
    // size of 21 times PANGO_SCALE.
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(font));
    EXPECT_EQ(pango_font_description_get_size(font), 21 * PANGO_SCALE);
    GtkAllocation a = Allocation(*label);
    EXPECT_EQ(a.x, 120);
    EXPECT_EQ(a.y, 24);
    EXPECT_EQ(a.width, 874);
    EXPECT_EQ(a.height, 18);
}

TEST_F(ControlsOnX, StateWrittenAfterShowingIsMirroredIntoTheWidget)
{
    auto* label = Add<TLabel>(Form, 0, 0, 100, 18);
    label->SetAutoSize(false);
    ASSERT_TRUE(ShowAndMap(*Form));

    // Set after mapping, the caption and the font reach the widget at once, while the new bounds
    // appear only after GTK has laid the form out again, hence the WaitFor.
    label->SetCaption("IPC fehlt");
    label->SetBounds(40, 60, 200, 30);
    label->Font().SetHeight(-13);
    EXPECT_EQ(LabelText(CaptionWidgetOf(*label)), "IPC fehlt");
    EXPECT_TRUE(WaitFor([&] {
        GtkAllocation a = Allocation(*label);
        return a.x == 40 && a.y == 60 && a.width == 200 && a.height == 30;
    }));
    EXPECT_EQ(pango_font_description_get_size(gtk_widget_get_style(CaptionWidgetOf(*label))->font_desc),
              13 * PANGO_SCALE);

    label->Hide();
    EXPECT_FALSE(gtk_widget_get_visible(WidgetOf(*label)));
    label->Show();
    EXPECT_TRUE(gtk_widget_get_visible(WidgetOf(*label)));
    label->SetEnabled(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(WidgetOf(*label)));
}

TEST_F(ControlsOnX, ACentredClientLabelFillsTheWindow)
{
    Form->SetBounds(0, 0, 769, 36);
    Form->SetBorderStyle(bsNone);
    auto* label = new TLabel(Form);
    label->SetParent(Form);
    // alClient makes the label take the form's whole client area; with no border, that is exactly
    // the 769 by 36 set on the form.
    label->SetAlign(alClient);
    label->SetAlignment(taCenter);
    label->Font().SetHeight(-21);
    label->SetCaption("Wait for any press");
    ASSERT_TRUE(ShowAndMap(*Form));
    EXPECT_TRUE(WaitFor([&] {
        GtkAllocation a = Allocation(*label);
        return a.x == 0 && a.y == 0 && a.width == 769 && a.height == 36;
    }));
    gfloat x = 0;
    gfloat y = 0;
    // taCenter shows as a horizontal alignment of 0.5 on the caption widget; the vertical value is
    // read but not checked.
    gtk_misc_get_alignment(GTK_MISC(CaptionWidgetOf(*label)), &x, &y);
    EXPECT_FLOAT_EQ(x, 0.5f);
}

// A label placed by its left and top only (AutoSize, the default) shows its whole text.
TEST_F(ControlsOnX, AnAutoSizedLabelTakesTheSizeOfItsText)
{
    auto* label = new TLabel(Form);
    label->SetParent(Form);
    label->SetLeft(48);
    label->SetTop(24);
    label->SetCaption("Minimum:");
    ASSERT_TRUE(ShowAndMap(*Form));
    GtkRequisition natural{};
    // The caption widget's size request is the size its text needs; an autosized label must be
    // given exactly that, and a width above 20 shows the text was measured at all.
    gtk_widget_size_request(CaptionWidgetOf(*label), &natural);
    EXPECT_GT(natural.width, 20);
    EXPECT_TRUE(WaitFor([&] {
        GtkAllocation a = Allocation(*label);
        return a.x == 48 && a.y == 24 && a.width == natural.width && a.height == natural.height;
    }));

    // With AutoSize off, the explicit bounds win over the size of the text.
    label->SetAutoSize(false);
    label->SetBounds(48, 24, 64, 18);
    EXPECT_TRUE(WaitFor([&] { return Allocation(*label).width == 64; }));
}

TEST_F(ControlsOnX, TextThatIsNotUtf8IsShownWithReplacementsNotDropped)
{
    auto* label = Add<TLabel>(Form, 0, 0, 100, 18);
    // The caption holds a byte that is not valid UTF-8: the widget shows a replacement in its
    // place, while Caption still returns the bytes exactly as they were set.
    label->SetCaption("F\xFF" "1");
    ASSERT_TRUE(ShowAndMap(*Form));
    EXPECT_EQ(LabelText(CaptionWidgetOf(*label)), "F\xEF\xBF\xBD" "1");
    EXPECT_EQ(label->Caption(), "F\xFF" "1");
}

TEST_F(ControlsOnX, AClickOnTheButtonRunsOnClick)
{
    auto* button = Add<TButton>(Form, 24, 22, 59, 20);
    button->SetCaption("SendNo");
    int clicks = 0;
    TObject* sender = nullptr;
    button->OnClick = [&](TObject* s) {
        ++clicks;
        sender = s;
    };
    ASSERT_TRUE(ShowAndMap(*Form));
    EXPECT_EQ(LabelText(CaptionWidgetOf(*button)), "SendNo");

    ClickOn(*button);
    EXPECT_TRUE(WaitFor([&] { return clicks == 1; }));
    EXPECT_EQ(sender, button);
}

TEST_F(ControlsOnX, AClickHandlerMayFreeItsOwnForm)
{
    TForm* other = nullptr;
    // SetUp already made one form, so the application holds two components until the handler frees
    // this one.
    App.CreateForm(other);
    other->SetBounds(300, 300, 100, 40);
    auto* button = new TButton(other);
    button->SetParent(other);
    button->SetBounds(0, 0, 100, 40);
    // The handler goes with the form, so it touches nothing after the delete.
    button->OnClick = [other](TObject*) { delete other; };
    ASSERT_TRUE(ShowAndMap(*other));
    unsigned long win = XWindowOf(*other);
    ClickOn(*button);
    // A count back to one shows that the freed form has left the application, and the window
    // vanishing from the server shows that its widgets went with it.
    EXPECT_TRUE(WaitFor([&] { return App.ComponentCount() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return !xprobe::Exists(win); }));
}

TEST_F(ControlsOnX, PanelsShowTheirColoursOnScreen)
{
    auto* info = Add<TPanel>(Form, 11, 424, 480, 79);
    info->SetColor(clYellow);
    info->SetCaption("Removing files! Please wait and keep system running! ");
    info->Font().SetHeight(-19);
    auto* ok = Add<TPanel>(Form, 11, 300, 480, 79);
    ok->SetColor(clLime);
    ok->SetCaption("Meas-File-System checked!");
    // The label's parent is the panel, yet its widget goes into the panel's child container rather
    // than into the panel widget itself, as the parent check below shows.
    auto* inner = Add<TLabel>(info, 8, 48, 100, 18);
    inner->SetCaption("File:");
    inner->Font().SetHeight(-13);
    ASSERT_TRUE(ShowAndMap(*Form));

    // Pixels are read in the form's window coordinates, so each point is a panel's left and top
    // plus 3.
    unsigned long win = XWindowOf(*Form);
    // A corner pixel, away from the centred caption and the label.
    EXPECT_TRUE(WaitFor([&] { return xprobe::PixelAt(win, 11 + 3, 424 + 3) == 0xFFFF00u; }));
    EXPECT_TRUE(WaitFor([&] { return xprobe::PixelAt(win, 11 + 3, 300 + 3) == 0x00FF00u; }));
    EXPECT_EQ(LabelText(CaptionWidgetOf(*info)), "Removing files! Please wait and keep system running! ");
    EXPECT_EQ(gtk_widget_get_parent(WidgetOf(*inner)), gtk_bin_get_child(GTK_BIN(WidgetOf(*info))));

    // Hidden, the panel no longer covers the window's own background.
    info->Hide();
    EXPECT_TRUE(WaitFor([&] { return xprobe::PixelAt(win, 11 + 3, 424 + 3) != 0xFFFF00u; }));
}

TEST_F(ControlsOnX, MemoShowsItsLinesAndTakesBackWhatIsTyped)
{
    auto* memo = Add<TMemo>(Form, 48, 72, 400, 344);
    // The lines are joined with a newline between them and none after the last, so two lines give
    // one string with a single newline.
    memo->Lines().Add("Test_0815[1235 MB]");
    memo->Lines().Add("Test_0816[2 MB]");
    ASSERT_TRUE(ShowAndMap(*Form));

    auto text = [&] { return TextViewTextOf(*memo); };
    EXPECT_EQ(text(), "Test_0815[1235 MB]\nTest_0816[2 MB]");
    memo->Lines().Delete(0);
    EXPECT_EQ(text(), "Test_0816[2 MB]");

    // Writing the buffer directly stands in for typing: Lines is read back from the widget and
    // split at each newline, which gives two entries here.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(TextViewOf(*memo))), "typed\nby hand", -1);
    ASSERT_EQ(memo->Lines().Count(), 2);
    EXPECT_EQ(memo->Lines()[1], "by hand");

    memo->SetReadOnly(true);
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(TextViewOf(*memo))));
}

TEST_F(ControlsOnX, AControlAddedToAShownFormAppearsInIt)
{
    ASSERT_TRUE(ShowAndMap(*Form));
    auto* panel = new TPanel(Form);
    panel->SetBounds(20, 1, 100, 10);
    // A control with no parent has no widget yet; SetParent on a shown form creates the widget at
    // once, while its allocation follows only after layout.
    EXPECT_EQ(WidgetOf(*panel), nullptr);
    panel->SetParent(Form);
    ASSERT_NE(WidgetOf(*panel), nullptr);
    EXPECT_TRUE(WaitFor([&] {
        GtkAllocation a = Allocation(*panel);
        return a.x == 20 && a.y == 1 && a.width == 100 && a.height == 10;
    }));
}

}  // namespace
