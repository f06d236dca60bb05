// The lazy mirror on real GTK widgets: changes reach the widgets once the handler that made them
// has returned, a burst costs one update, a memo follows its lines edit by edit, and captions
// change at most ten times a second (on a virtual clock here) without ever losing the last text.
#include <gdk/gdkkeysyms.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/lcl/VirtualClock.h"
#include "platform/lcl/gui/GtkViews.h"
#include "tests/platform/gui/GuiFixture.h"
#include "tests/platform/gui/XProbe.h"

namespace {

struct MirrorOnX : FormFixture {
    template <class T>
    T* Add(int l, int t, int w, int h)
    {
        return FormFixture::Add<T>(Form, l, t, w, h);
    }

    // What a memo's lines must look like in its text view.
    static std::string Joined(const TStrings& Lines)
    {
        std::string text;
        for (int i = 0; i < Lines.Count(); ++i) {
            if (i)
                text += '\n';
            text += gtkviews::Utf8(Lines[i]);
        }
        return text;
    }
};

std::string LabelText(const TControl& Control)
{
    return gtk_label_get_text(GTK_LABEL(CaptionWidgetOf(Control)));
}

// Counts the emissions of a signal, whatever it carries.
struct SignalCount {
    SignalCount(gpointer Instance, const char* Signal)
        : FInstance(Instance),
          FId(g_signal_connect_swapped(Instance, Signal, G_CALLBACK(&SignalCount::Bump), this))
    {
    }
    ~SignalCount() { g_signal_handler_disconnect(FInstance, FId); }
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;
    int Count = 0;

private:
    static void Bump(SignalCount* Self) { ++Self->Count; }
    gpointer FInstance;
    gulong FId;
};

TEST_F(MirrorOnX, AChangeReachesTheWidgetOnlyAfterTheHandlerReturns)
{
    auto* label = Add<TLabel>(0, 0, 100, 18);
    auto* memo = Add<TMemo>(48, 72, 400, 344);
    ASSERT_TRUE(ShowAndMap(*Form));

    label->SetCaption("F[kN]:12.5");
    label->Hide();
    memo->Lines().Add("Test_0815[1235 MB]");
    EXPECT_EQ(LabelText(*label), "");
    EXPECT_TRUE(gtk_widget_get_visible(WidgetOf(*label)));
    EXPECT_EQ(TextViewTextOf(*memo), "");

    App.ProcessMessages();
    EXPECT_EQ(LabelText(*label), "F[kN]:12.5");
    EXPECT_FALSE(gtk_widget_get_visible(WidgetOf(*label)));
    EXPECT_EQ(TextViewTextOf(*memo), "Test_0815[1235 MB]");
}

TEST_F(MirrorOnX, ABurstOfCaptionsIsOneUpdateShowingTheLastOfThem)
{
    TControl* controls[] = {Add<TLabel>(0, 0, 300, 18), Add<TButton>(0, 40, 80, 20),
                            Add<TPanel>(0, 80, 300, 40)};
    ASSERT_TRUE(ShowAndMap(*Form));
    for (TControl* c : controls) {
        SCOPED_TRACE(c == controls[0] ? "label" : c == controls[1] ? "button" : "panel");
        SignalCount sets(CaptionWidgetOf(*c), "notify::label");
        for (int i = 0; i < 50; ++i)
            c->SetCaption("Rec:" + std::to_string(i));
        App.ProcessMessages();
        EXPECT_EQ(sets.Count, 1);
        EXPECT_EQ(LabelText(*c), "Rec:49");
    }
}

TEST_F(MirrorOnX, ACaptionThatEndsWhereItStartedSetsNothing)
{
    auto* label = Add<TLabel>(0, 0, 300, 18);
    label->SetCaption("activ");
    ASSERT_TRUE(ShowAndMap(*Form));
    SignalCount sets(CaptionWidgetOf(*label), "notify::label");
    label->SetCaption("except");
    label->SetCaption("activ");
    App.ProcessMessages();
    EXPECT_EQ(sets.Count, 0);
    EXPECT_EQ(LabelText(*label), "activ");
}

TEST_F(MirrorOnX, CaptionsChangeAtMostTenTimesASecondAndTheLastOneAlwaysShows)
{
    VirtualClock clock;
    ScopedGtkMirrorClock useClock(clock);
    auto* label = Add<TLabel>(0, 0, 300, 18);
    ASSERT_TRUE(ShowAndMap(*Form));
    SignalCount sets(CaptionWidgetOf(*label), "notify::label");

    label->SetCaption("a");
    App.ProcessMessages();
    EXPECT_EQ(LabelText(*label), "a");

    // Within 100 ms of "a" a new text waits, and the newest of the waiting ones wins.
    clock.Advance(30);
    label->SetCaption("b");
    App.ProcessMessages();
    EXPECT_EQ(LabelText(*label), "a");
    clock.Advance(69);
    label->SetCaption("c");
    App.ProcessMessages();
    EXPECT_EQ(LabelText(*label), "a");
    clock.Advance(1);
    EXPECT_EQ(LabelText(*label), "c");
    EXPECT_EQ(sets.Count, 2);

    // A text set after a quiet spell shows at once.
    clock.Advance(500);
    label->SetCaption("d");
    App.ProcessMessages();
    EXPECT_EQ(LabelText(*label), "d");

    // 100 changes a second for a second: ten updates, then the last text after its wait.
    sets.Count = 0;
    for (int ms = 10; ms <= 1000; ms += 10) {
        clock.Advance(10);
        label->SetCaption(std::to_string(ms) + " ms");
        App.ProcessMessages();
    }
    EXPECT_EQ(sets.Count, 10);
    EXPECT_NE(LabelText(*label), "1000 ms");
    clock.Advance(100);
    EXPECT_EQ(LabelText(*label), "1000 ms");
    EXPECT_EQ(sets.Count, 11);
}

// The two status lines are set together by one handler, now and then one of them with the text
// it has already, so that the other was shown alone and is the one that waits when both change.
// After every flush the two show the texts of one handler, each changes at most ten times a
// second, and after a quiet spell both show the last handler's texts.
TEST_F(MirrorOnX, CaptionsSetByOneHandlerAreShownTogether)
{
    VirtualClock clock;
    ScopedGtkMirrorClock useClock(clock);
    TLabel* lines[] = {Add<TLabel>(0, 0, 300, 18), Add<TLabel>(0, 24, 300, 18)};
    ASSERT_TRUE(ShowAndMap(*Form));
    std::vector<std::uint64_t> setAt[2];
    struct Probe {
        std::vector<std::uint64_t>* Times;
        VirtualClock* Clock;
    } probes[] = {{&setAt[0], &clock}, {&setAt[1], &clock}};
    std::vector<gulong> ids;
    for (int i = 0; i < 2; ++i)
        ids.push_back(g_signal_connect_swapped(
            CaptionWidgetOf(*lines[i]), "notify::label",
            G_CALLBACK(+[](Probe* p) { p->Times->push_back(p->Clock->NowMs()); }), &probes[i]));

    std::set<std::pair<std::string, std::string>> handlerTexts;
    std::string texts[2] = {"Label1", "Label2"};
    std::mt19937 random(17);
    auto shownTogether = [&] {
        const std::pair<std::string, std::string> shown{LabelText(*lines[0]), LabelText(*lines[1])};
        return handlerTexts.count(shown) == 1;
    };
    for (int handler = 0; handler < 3000; ++handler) {
        // In one handler of three, one of the lines keeps the text it has.
        const unsigned keep = random() % 6;
        for (unsigned i = 0; i < 2; ++i)
            if (keep != i)
                texts[i] = std::to_string(i + 1) + ":" + std::to_string(handler);
        lines[0]->SetCaption(texts[0]);
        lines[1]->SetCaption(texts[1]);
        handlerTexts.insert({texts[0], texts[1]});
        App.ProcessMessages();
        ASSERT_TRUE(shownTogether()) << "after handler " << handler << ": " << LabelText(*lines[0])
                                     << " / " << LabelText(*lines[1]);
        clock.Advance(random() % 70);
        ASSERT_TRUE(shownTogether()) << "after handler " << handler << " and a wait: "
                                     << LabelText(*lines[0]) << " / " << LabelText(*lines[1]);
    }
    clock.Advance(100);
    EXPECT_EQ(LabelText(*lines[0]), texts[0]);
    EXPECT_EQ(LabelText(*lines[1]), texts[1]);
    for (int i = 0; i < 2; ++i) {
        g_signal_handler_disconnect(CaptionWidgetOf(*lines[i]), ids[static_cast<std::size_t>(i)]);
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_GT(setAt[i].size(), 100u);
        for (std::size_t k = 1; k < setAt[i].size(); ++k)
            ASSERT_GE(setAt[i][k] - setAt[i][k - 1], 100u) << "set " << k;
    }
}

// A window shown again, and given a new caption by the handler that shows it, while a status
// line of a window that stayed on screen waits for its 100 ms: the window's first drawing
// shows the new caption, as it is the first time, and the status line keeps its wait.
TEST_F(MirrorOnX, AWindowShownAgainIsDrawnWithWhatTheShowingHandlerSet)
{
    VirtualClock clock;
    ScopedGtkMirrorClock useClock(clock);
    auto* status = Add<TLabel>(0, 0, 300, 18);
    TForm* bar = nullptr;
    App.CreateForm(bar);
    bar->SetBounds(520, 10, 400, 36);
    bar->SetBorderStyle(bsNone);
    auto* message = FormFixture::Add<TLabel>(bar, 0, 0, 400, 36);
    ASSERT_TRUE(ShowAndMap(*Form));
    message->SetCaption("Wait for press with IP 127.0.0.2");
    ASSERT_TRUE(ShowAndMap(*bar));
    bar->Hide();
    ASSERT_TRUE(WaitFor([&] { return !xprobe::Viewable(XWindowOf(*bar)); }));

    status->SetCaption("F[kN]:1");
    App.ProcessMessages();
    status->SetCaption("F[kN]:2");
    App.ProcessMessages();
    ASSERT_EQ(LabelText(*status), "F[kN]:1");

    // What the label holds each time GTK draws it.
    std::vector<std::string> drawn;
    const gulong id = g_signal_connect(
        CaptionWidgetOf(*message), "expose-event",
        G_CALLBACK(+[](GtkWidget* Label, GdkEvent*, std::vector<std::string>* Drawn) -> gboolean {
            Drawn->push_back(gtk_label_get_text(GTK_LABEL(Label)));
            return FALSE;
        }),
        &drawn);
    bar->Show();
    bar->BringToFront();
    message->SetCaption("Pair to press with IP 127.0.0.2");
    const bool exposed = WaitFor([&] { return !drawn.empty(); });
    g_signal_handler_disconnect(CaptionWidgetOf(*message), id);
    ASSERT_TRUE(exposed) << "the window was never drawn";
    EXPECT_EQ(drawn.front(), "Pair to press with IP 127.0.0.2");
    EXPECT_EQ(LabelText(*status), "F[kN]:1");

    // On screen now, the bar's caption keeps the rate, and waits with the status line.
    message->SetCaption("Wait for press with IP 127.0.0.2");
    App.ProcessMessages();
    EXPECT_EQ(LabelText(*message), "Pair to press with IP 127.0.0.2");
    clock.Advance(100);
    EXPECT_EQ(LabelText(*status), "F[kN]:2");
    EXPECT_EQ(LabelText(*message), "Wait for press with IP 127.0.0.2");
}

TEST_F(MirrorOnX, FlushingNowShowsACaptionThatWaits)
{
    VirtualClock clock;
    ScopedGtkMirrorClock useClock(clock);
    auto* label = Add<TLabel>(0, 0, 300, 18);
    ASSERT_TRUE(ShowAndMap(*Form));
    label->SetCaption("a");
    App.ProcessMessages();
    label->SetCaption("b");
    App.ProcessMessages();
    EXPECT_EQ(LabelText(*label), "a");
    FlushGtkMirror();
    EXPECT_EQ(LabelText(*label), "b");
}

TEST_F(MirrorOnX, AWaitingCaptionIsShownWhenTheClockIsReplaced)
{
    auto* label = Add<TLabel>(0, 0, 300, 18);
    ASSERT_TRUE(ShowAndMap(*Form));
    {
        VirtualClock clock;
        ScopedGtkMirrorClock useClock(clock);
        label->SetCaption("a");
        App.ProcessMessages();
        label->SetCaption("b");
        App.ProcessMessages();
        EXPECT_EQ(LabelText(*label), "a");
    }
    App.ProcessMessages();
    EXPECT_EQ(LabelText(*label), "b");
}

// A mixed run on one memo: bursts of appends, deletes of the first, last and middle lines,
// inserts, clears and whole texts, later also lines with line breaks of their own or bytes
// that are not UTF-8; after every burst the text view shows exactly the lines.
TEST_F(MirrorOnX, TheMemoTextEqualsItsLinesAfterAMixedRunOfEdits)
{
    auto* memo = Add<TMemo>(48, 72, 400, 344);
    ASSERT_TRUE(ShowAndMap(*Form));
    TStrings& lines = memo->Lines();
    std::mt19937 random(20261216);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The first bursts have no line breaks in a line; the memo follows those edit by edit.
    int burst = 0;
    auto line = [&] {
        switch (burst < 200 ? 4 : pick(20)) {
        case 0:
            return std::string();
        case 1:
            return std::string("two\nlines");
        case 2:
            return std::string("cr\r");
        case 3:
            return std::string("F\xFF" "1");
        default:
            return "Test_" + std::to_string(pick(100000)) + "[" + std::to_string(pick(5000)) + " MB]";
        }
    };
    for (; burst < 300; ++burst) {
        const int edits = 1 + pick(burst % 10 == 0 ? 400 : 8);
        for (int e = 0; e < edits; ++e) {
            const int op = pick(100);
            if (op < 45) {
                lines.Add(line());
            } else if (op < 75 && lines.Count() > 0) {
                lines.Delete(0);
            } else if (op < 82 && lines.Count() > 0) {
                lines.Delete(lines.Count() - 1);
            } else if (op < 89 && lines.Count() > 0) {
                lines.Delete(pick(lines.Count()));
            } else if (op < 96) {
                lines.Insert(pick(lines.Count() + 1), line());
            } else if (op < 98) {
                lines.Clear();
            } else {
                lines.SetText("x\ny\nz");
            }
        }
        App.ProcessMessages();
        ASSERT_EQ(TextViewTextOf(*memo), Joined(lines)) << "after burst " << burst;
    }
}

TEST_F(MirrorOnX, AppendingAndDeletingTheFirstLinesAreEditsNotRewrites)
{
    auto* memo = Add<TMemo>(48, 72, 400, 344);
    for (int i = 0; i < 2000; ++i)
        memo->Lines().Add("Test_" + std::to_string(i));
    ASSERT_TRUE(ShowAndMap(*Form));
    SignalCount changes(gtk_text_view_get_buffer(GTK_TEXT_VIEW(TextViewOf(*memo))), "changed");

    // One burst of removals as the housekeeping makes them, with lines added meanwhile.
    for (int i = 0; i < 1000; ++i)
        memo->Lines().Delete(0);
    for (int i = 0; i < 500; ++i)
        memo->Lines().Add("New_" + std::to_string(i));
    App.ProcessMessages();
    EXPECT_EQ(changes.Count, 2);
    EXPECT_EQ(TextViewTextOf(*memo), Joined(memo->Lines()));

    // A rewrite would put the cursor back at the start: an edit at the end leaves it be.
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(TextViewOf(*memo)));
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line(buffer, &at, 10);
    gtk_text_buffer_place_cursor(buffer, &at);
    memo->Lines().Add("last");
    App.ProcessMessages();
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    EXPECT_EQ(gtk_text_iter_get_line(&at), 10);
}

TEST_F(MirrorOnX, WhatIsTypedJoinsLinesThatWereStillOnTheirWay)
{
    auto* memo = Add<TMemo>(48, 72, 400, 344);
    memo->Lines().Add("a");
    ASSERT_TRUE(ShowAndMap(*Form));
    GtkWidget* text = TextViewOf(*memo);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);
    gtk_widget_grab_focus(text);

    memo->Lines().Add("b");
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(WidgetOf(*Form))));
    key->key.keyval = GDK_x;
    key->key.string = g_strdup("x");
    key->key.length = 1;
    key->key.send_event = TRUE;
    gtk_main_do_event(key);
    gdk_event_free(key);

    EXPECT_EQ(memo->Lines().Items(), (std::vector<std::string>{"xa", "b"}));
    App.ProcessMessages();
    EXPECT_EQ(TextViewTextOf(*memo), "xa\nb");
}

}  // namespace
