/*
 * Tests how an exception from GUI code is reported: on the GUI thread it goes to stderr and to a
 * message box that waits to be answered, from another thread it goes to stderr only, and while a
 * box is already open it also goes to stderr only. BoxAnswerer plays the user by polling the
 * toplevel windows on a GLib timer and answering every visible message box, keeping its text. Some
 * tests drive App.Run with timers that click, fail or terminate; others call ReportException
 * directly, outside any loop.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/Exceptions.h"
#include "tests/platform/gui/GuiFixture.h"
#include "platform/lcl/gui/XStacking.h"
#include "tests/platform/gui/XProbe.h"

namespace {

// Finds the open message box, keeps its text and answers it, as the user would.
struct BoxAnswerer {
    // The timer fires every 10 ms from whichever loop is turning, including one turned while a
    // report waits; the destructor removes it so it never runs after the answerer is gone.
    BoxAnswerer() { Source = g_timeout_add(10, &BoxAnswerer::Tick, this); }
    ~BoxAnswerer() { g_source_remove(Source); }

    static gboolean Tick(gpointer Self)
    {
        auto* self = static_cast<BoxAnswerer*>(Self);
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l; l = l->next) {
            if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                continue;
            gchar* text = nullptr;
            // The text property comes back as a new copy, which is freed once it is kept; a null
            // text is kept as an empty string.
            g_object_get(l->data, "text", &text, nullptr);
            self->Texts.emplace_back(text ? text : "");
            g_free(text);
            // The OK response is what lets the waiting report return.
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
    }

    guint Source = 0;
    std::vector<std::string> Texts;
};

using ErrorReport = GuiFixture;

TEST_F(ErrorReport, AnErrorFromAHandlerIsShownInAMessageBoxAndOnStderrAndTheLoopGoesOn)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    main->SetBounds(5, 5, 100, 50);
    auto* button = new TButton(main);
    button->SetParent(main);
    button->SetBounds(0, 0, 100, 50);
    int clicks = 0;
    button->OnClick = [&](TObject*) {
        ++clicks;
        if (clicks == 1)
            throw Exception("Cannot open /dev/mem");
    };
    ASSERT_TRUE(ShowAndMap(*main));

    BoxAnswerer answerer;
    ::testing::internal::CaptureStderr();
    // Clicks come from the loop itself: one that fails, then one more, then the end.
    struct Script {
        TButton* Button;
        int Step = 0;
    } script{button};
    // Every 20 ms, steps 0 and 1 click the button and step 2 ends the loop; after step 2, ++Step
    // reaches 3 and the source removes itself.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Script*>(data);
            if (s->Step == 0 || s->Step == 1)
                gtk_button_clicked(GTK_BUTTON(WidgetOf(*s->Button)));
            else
                Application->Terminate();
            return ++s->Step < 3 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &script);
    App.Run();
    std::string err = ::testing::internal::GetCapturedStderr();

    // Two clicks and a single box show that the loop and the button went on after the throw, and
    // that the second click, which does not throw, opened no box.
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(answerer.Texts.size(), 1u);
    EXPECT_EQ(answerer.Texts[0], "Cannot open /dev/mem");
    EXPECT_NE(err.find("Cannot open /dev/mem\n"), std::string::npos);
}

TEST_F(ErrorReport, AReportDuringStartUpNeedsNoRunningLoop)
{
    BoxAnswerer answerer;
    ::testing::internal::CaptureStderr();
    // Nothing turns the loop here, so the answerer's timer can only fire while the report itself
    // waits on the box; stderr gets exactly the text plus a newline.
    ReportException("Serial device missing");
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(answerer.Texts.size(), 1u);
    EXPECT_EQ(answerer.Texts[0], "Serial device missing");
    EXPECT_EQ(err, "Serial device missing\n");
}

TEST_F(ErrorReport, AReportFromAnotherThreadGoesToStderrOnly)
{
    BoxAnswerer answerer;
    ::testing::internal::CaptureStderr();
    std::thread other([] { ReportException("from the receiver"); });
    other.join();
    // Settle gives the GUI thread a chance to show any box the other thread might have caused;
    // none may appear.
    Settle();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "from the receiver\n");
    EXPECT_TRUE(answerer.Texts.empty());
}

// The way a test of the whole program answers the box from outside the process.
TEST_F(ErrorReport, ReturnSentFromAnotherClientAnswersTheBox)
{
    guint sender = g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            // The Return key goes through the server to the box's X window, found through its
            // GdkWindow, as it would from another process.
            GList* windows = gtk_window_list_toplevels();
            for (GList* l = windows; l; l = l->next)
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                    xprobe::SendReturnKey(gtkviews::XidOf(gtk_widget_get_window(GTK_WIDGET(l->data))));
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    ::testing::internal::CaptureStderr();
    ReportException("Cannot open /dev/mem");  // returns once the box is answered
    ::testing::internal::GetCapturedStderr();
    g_source_remove(sender);
    GList* windows = gtk_window_list_toplevels();
    int open = 0;
    // Every message dialog is counted, visible or not, so zero means that the answered box was
    // destroyed as well as closed.
    for (GList* l = windows; l; l = l->next)
        open += GTK_IS_MESSAGE_DIALOG(l->data) ? 1 : 0;
    g_list_free(windows);
    EXPECT_EQ(open, 0);
}

TEST_F(ErrorReport, ErrorsWhileABoxIsOpenGoToStderrOnly)
{
    // Timers that fail on every tick must not stack boxes without end. (A source does not
    // run again while its own callback is in the box, so it takes two to show it.)
    int ticks = 0;
    // Each tick throws inside DispatchGuarded, which reports the error; the second source at 7 ms
    // is what fails while the first one's box is open.
    auto fail = [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        DispatchGuarded([] { throw Exception("again"); });
        return G_SOURCE_CONTINUE;
    };
    guint failing = g_timeout_add(5, fail, &ticks);
    guint failing2 = g_timeout_add(7, fail, &ticks);
    struct Counter {
        int MaxOpen = 0;
        int Answered = 0;
    } counter;
    // Every 100 ms, the visible boxes are counted before they are answered, keeping the largest
    // count seen; after two answers the loop ends.
    guint closer = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Counter*>(data);
            int open = 0;
            GList* windows = gtk_window_list_toplevels();
            for (GList* l = windows; l; l = l->next)
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                    ++open;
            c->MaxOpen = std::max(c->MaxOpen, open);
            for (GList* l = windows; l; l = l->next)
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                    gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
                    ++c->Answered;
                }
            g_list_free(windows);
            if (c->Answered >= 2)
                Application->Terminate();
            return G_SOURCE_CONTINUE;
        },
        &counter);
    ::testing::internal::CaptureStderr();
    App.Run();
    std::string err = ::testing::internal::GetCapturedStderr();
    g_source_remove(failing);
    g_source_remove(failing2);
    g_source_remove(closer);

    // At most one box was ever open at a look, even though the failing timers ran repeatedly, and
    // stderr holds reports one after another.
    EXPECT_EQ(counter.MaxOpen, 1);
    EXPECT_GT(ticks, 2);
    EXPECT_NE(err.find("again\nagain\n"), std::string::npos);
}

}  // namespace
