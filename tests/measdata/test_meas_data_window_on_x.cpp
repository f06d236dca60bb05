// The measuring-data window as a real GTK window on the X server: shown by the folder check with
// the yellow wait panel, the lime panel after the removal, hidden after the second timer event.
// Its timer runs on the virtual clock, so each state is looked at before the next tick, however
// slow the machine is to map and draw the window. A check made slow on the mirror's clock shows
// that the windows are drawn with their state while it runs, and that nothing else is handled.
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "measdata/MeasDataCheck.h"
#include "platform/lcl/VirtualClock.h"
#include "tests/platform/gui/GuiFixture.h"
#include "tests/platform/gui/XProbe.h"
#include "tests/support/TempTree.h"

namespace {

struct MeasDataWindowOnX : GuiFixture {
    // Members of the test outlive the fixture's TearDown, which frees the forms and their timer.
    VirtualClock Clock;
    ScopedScheduler UseClock{Clock};
};

std::string MemoText(const TMemo& Memo)
{
    return TextViewTextOf(Memo);
}

TEST_F(MeasDataWindowOnX, ShowsTheCheckCentredAboveAllRemovesAndThenHidesItself)
{
    TempTree tree;
    tree.File("test/Test_old/data.raw", 3'000'000);
    tree.File("test/Test_new/data.raw", 2'500'000);
    tree.MTime("test/Test_old", 1000);
    tree.MTime("test/Test_new", 2000);

    TForm* main = nullptr;
    App.CreateForm(main);
    auto* form = new TForm_MeasDataCheck(main);
    form->CheckFolder(tree.Path("test/"), 3, 5);  // 5.5 MB: the oldest must go, no more

    ASSERT_TRUE(WaitFor([&] { return XWindowOf(*form) != 0 && xprobe::Viewable(XWindowOf(*form)); }));
    const unsigned long win = XWindowOf(*form);
    xprobe::Geometry g = xprobe::RootGeometry(win);
    EXPECT_EQ(g.width, 502);
    EXPECT_EQ(g.height, 544);
    if (!xprobe::WindowManagerRunning()) {
        EXPECT_EQ(g.x, (xprobe::ScreenWidthPx() - 502) / 2);
        EXPECT_EQ(g.y, (xprobe::ScreenHeightPx() - 544) / 2);
    }
    EXPECT_EQ(xprobe::Utf8Property(win, "_NET_WM_NAME"), "Measuring data files");
    const auto state = xprobe::NetWmState(win);
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
    EXPECT_EQ(MemoText(*form->Memo1), "Test_old[3 MB]\nTest_new[2 MB]");

    // The wait panel until the first timer event, then the OK panel in its place.
    EXPECT_TRUE(WaitFor([&] { return xprobe::PixelAt(win, 11 + 3, 424 + 3) == 0xFFFF00u; }));
    EXPECT_TRUE(tree.Exists("test/Test_old"));
    Clock.Advance(999);
    EXPECT_TRUE(tree.Exists("test/Test_old")) << "removed before the first timer event";
    Clock.Advance(1);
    EXPECT_TRUE(WaitFor([&] { return xprobe::PixelAt(win, 11 + 3, 424 + 3) == 0x00FF00u; }));
    EXPECT_FALSE(tree.Exists("test/Test_old"));
    EXPECT_TRUE(tree.Exists("test/Test_new"));
    EXPECT_EQ(MemoText(*form->Memo1), "Test_new[2 MB]");
    EXPECT_TRUE(xprobe::Viewable(win));

    Clock.Advance(1000);
    EXPECT_TRUE(WaitFor([&] { return !xprobe::Viewable(win); }));
    EXPECT_FALSE(form->Visible());
}

// The mirror's clock for a check that takes its time, as on a slow card: every look at the clock
// is one small step of the work, StepMs after the one before, and OnStep sees each step. Time
// passes as in a handler that sleeps: no timer fires on the way.
class SlowWorkClock : public IScheduler {
public:
    SlowWorkClock(VirtualClock& Time, std::uint32_t StepMs) : FTime(Time), FStepMs(StepMs) {}
    TimerId Start(std::uint32_t IntervalMs, std::function<void()> Tick) override
    {
        return FTime.Start(IntervalMs, std::move(Tick));
    }
    void Stop(TimerId Id) override { FTime.Stop(Id); }
    std::uint64_t NowMs() const override
    {
        FTime.Sleep(FStepMs);
        if (OnStep && !FInStep) {
            FInStep = true;
            OnStep();
            FInStep = false;
        }
        return FTime.NowMs();
    }
    void Sleep(std::uint32_t Ms) override { FTime.Sleep(Ms); }

    std::function<void()> OnStep;

private:
    VirtualClock& FTime;
    std::uint32_t FStepMs;
    mutable bool FInStep = false;
};

// Pixels darker than this are text on the window's light backgrounds.
bool Ink(unsigned Rgb)
{
    return ((Rgb >> 16 & 0xFF) + (Rgb >> 8 & 0xFF) + (Rgb & 0xFF)) / 3 < 100;
}

struct Band {
    int X, Y, Width, Height;
};

// The rightmost column of a band that holds text, counted from the band's left; -1 for none.
int InkEnd(unsigned long Win, Band B)
{
    const std::vector<unsigned> px = xprobe::Pixels(Win, B.X, B.Y, B.Width, B.Height);
    int end = -1;
    for (std::size_t i = 0; i < px.size(); ++i)
        if (Ink(px[i]))
            end = std::max(end, static_cast<int>(i % static_cast<std::size_t>(B.Width)));
    return end;
}

// Four test folders of 1 MB, each in 400 files, oldest first, with short and long names by
// turns; with the limits 1 and 3 MB the first three go. Every look at the mirror's clock is
// 2 ms of work, so the scan takes seconds and each folder's removal more than one.
struct SlowCheckOnX : GuiFixture {
    static constexpr const char* kNames[] = {"Test_1", "Test_2_of_a_longer_name", "Test_3",
                                             "Test_4_of_a_longer_name"};
    static constexpr Band kFirstLine{50, 74, 396, 12};
    static constexpr Band kFileName{48, 472, 435, 16};
    static constexpr Band kMinimum{48, 24, 57, 15};

    void SetUp() override
    {
        GuiFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The check's time is virtual; a window manager maps the window in real time.
        if (xprobe::WindowManagerRunning())
            GTEST_SKIP() << "a window manager maps the window in its own time";
        for (int i = 0; i < 4; ++i) {
            const std::string folder = std::string("test/") + kNames[i];
            for (int f = 0; f < 400; ++f)
                Tree.File(folder + "/f" + std::to_string(f), f == 0 ? 1'000'000 : 0);
            Tree.MTime(folder, 1000 + i);
        }
        App.CreateForm(Main);
        Form = new TForm_MeasDataCheck(Main);
        Created = Clock.NowMs();
    }
    // The window's first timer event, one interval after its creation or at once when the
    // check took longer than that: the removal.
    void RunFirstTimerEvent()
    {
        const std::uint64_t due = Created + 1000;
        Clock.Advance(Clock.NowMs() < due ? due - Clock.NowMs() : 0);
    }
    void TearDown() override
    {
        Work.OnStep = nullptr;
        GuiFixture::TearDown();
    }

    // Members of the test outlive the fixture's TearDown, which frees the forms and their timer.
    VirtualClock Clock;
    ScopedScheduler UseClock{Clock};
    SlowWorkClock Work{Clock, 2};
    ScopedGtkMirrorClock UseWork{Work};
    TempTree Tree;
    TForm* Main = nullptr;
    TForm_MeasDataCheck* Form = nullptr;
    std::uint64_t Created = 0;
};

std::string GtkText(const TControl& Control)
{
    return gtk_label_get_text(GTK_LABEL(CaptionWidgetOf(Control)));
}

TEST_F(SlowCheckOnX, TheWindowsAreDrawnWithTheirStateWhileTheCheckRuns)
{
    // A message window shown just before, as the start-up messages are.
    TForm* message = nullptr;
    App.CreateForm(message);
    message->SetBorderStyle(bsNone);
    message->SetFormStyle(fsSystemStayOnTop);
    message->SetBounds(0, 0, 380, 36);
    auto* text = new TLabel(message);
    text->SetParent(message);
    text->SetBounds(0, 0, 380, 36);
    text->Font().SetHeight(-21);
    text->SetCaption("Wait for any press");
    message->Show();

    enum { Idle, Scanning, Removing } phase = Idle;
    std::uint64_t nextLook = 0, since = 0;
    std::string deleting = "Filename";
    int scanLooks = 0;
    int removalLooks[3] = {};
    int lineEnd[3] = {};
    Work.OnStep = [&] {
        const std::uint64_t now = Clock.NowMs();
        if (phase == Removing && Form->Label_FileNameVal->Caption() != deleting) {
            deleting = Form->Label_FileNameVal->Caption();
            since = now;
        }
        // What is seen half a second into each stretch of the work, every 100 ms after.
        if (phase == Idle || now < nextLook || now < since + 500)
            return;
        nextLook = now + 100;
        const unsigned long win = XWindowOf(*Form);
        ASSERT_NE(win, 0u) << "at " << now << " ms";
        ASSERT_TRUE(xprobe::Viewable(win)) << "at " << now << " ms";
        EXPECT_GE(InkEnd(XWindowOf(*message), {0, 0, 380, 36}), 0) << "message window at " << now << " ms";
        if (phase == Scanning) {
            ++scanLooks;
            EXPECT_GE(InkEnd(win, kMinimum), 0) << "Minimum: at " << now << " ms";
            EXPECT_EQ(xprobe::PixelAt(win, 48 + 200, 72 + 170), 0xFFFFFFu) << "memo at " << now << " ms";
            return;
        }
        int k = 0;
        while (k < 3 && deleting != Tree.Path("test/") + kNames[k])
            ++k;
        ASSERT_LT(k, 3) << deleting;
        ++removalLooks[k];
        EXPECT_EQ(xprobe::PixelAt(win, 11 + 3, 424 + 3), 0xFFFF00u) << kNames[k] << " at " << now << " ms";
        lineEnd[k] = InkEnd(win, kFirstLine);
        EXPECT_GE(lineEnd[k], 0) << "first line, " << kNames[k] << " at " << now << " ms";
        EXPECT_GE(InkEnd(win, kFileName), 0) << kNames[k] << " at " << now << " ms";
        EXPECT_EQ(GtkText(*Form->Label_FileNameVal), deleting);
        EXPECT_EQ(GtkText(*Form->Label_CurVal), Form->Label_CurVal->Caption());
    };

    phase = Scanning;
    since = Clock.NowMs();
    Form->CheckFolder(Tree.Path("test/"), 1, 3);
    phase = Removing;
    RunFirstTimerEvent();
    phase = Idle;

    EXPECT_FALSE(Tree.Exists("test/Test_3"));
    EXPECT_TRUE(Tree.Exists("test/Test_4_of_a_longer_name"));
    EXPECT_GT(scanLooks, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(removalLooks[k], 0) << kNames[k];
    // The list's first line, drawn as it is now: the long name, the short one, the long one.
    EXPECT_GT(lineEnd[0], lineEnd[1] + 40);
    EXPECT_GT(lineEnd[2], lineEnd[1] + 40);
}

TEST_F(SlowCheckOnX, WhileTheCheckRunsNothingButDrawingIsHandled)
{
    struct Counts {
        int Timer = 0, Idle = 0, Readable = 0, Closes = 0;
        VirtualClock* Clock;
        std::vector<std::uint64_t> Exposed;
    } counts;
    counts.Clock = &Clock;
    const guint timer = g_timeout_add(1, +[](gpointer c) -> gboolean {
        ++static_cast<Counts*>(c)->Timer;
        return G_SOURCE_CONTINUE;
    }, &counts);
    g_idle_add(+[](gpointer c) -> gboolean {
        ++static_cast<Counts*>(c)->Idle;
        return G_SOURCE_REMOVE;
    }, &counts);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    const guint readable = g_unix_fd_add(pipeFds[0], G_IO_IN, +[](gint fd, GIOCondition, gpointer c) -> gboolean {
        char byte;
        if (read(fd, &byte, 1) == 1)
            ++static_cast<Counts*>(c)->Readable;
        return G_SOURCE_CONTINUE;
    }, &counts);
    Form->OnClose = [&](TObject*, TCloseAction& Action) {
        ++counts.Closes;
        Action = caNone;
    };
    bool asked = false;
    gulong exposes = 0;
    Work.OnStep = [&] {
        // A request to close, sent by another client once the window is there, must wait.
        if (!exposes && WidgetOf(*Form)) {
            exposes = g_signal_connect_swapped(WidgetOf(*Form), "expose-event", G_CALLBACK(+[](Counts* c) {
                c->Exposed.push_back(c->Clock->NowMs());
            }), &counts);
        }
        if (!asked && XWindowOf(*Form)) {
            asked = true;
            xprobe::SendDeleteRequest(XWindowOf(*Form));
        }
    };

    const std::uint64_t start = Clock.NowMs();
    Form->CheckFolder(Tree.Path("test/"), 1, 3);
    const std::uint64_t scanned = Clock.NowMs();
    RunFirstTimerEvent();
    const std::uint64_t removed = Clock.NowMs();
    EXPECT_FALSE(Tree.Exists("test/Test_3"));
    // A draw exposes the window a few times within some milliseconds; draws come at least
    // 100 ms and at most 500 ms apart, from the start of the check to its end.
    std::vector<std::uint64_t> draws;
    for (std::uint64_t t : counts.Exposed)
        if (draws.empty() || t > draws.back() + 20)
            draws.push_back(t);
    ASSERT_FALSE(draws.empty()) << "never drawn";
    EXPECT_LE(draws.front() - start, 500u);
    EXPECT_LE(removed - draws.back(), 500u);
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [&](std::uint64_t t) { return t < scanned; }));
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [&](std::uint64_t t) { return t > scanned; }));
    for (std::size_t i = 1; i < draws.size(); ++i) {
        EXPECT_GE(draws[i] - draws[i - 1], 100u) << "draw " << i << " at " << draws[i] << " ms";
        EXPECT_LE(draws[i] - draws[i - 1], 500u) << "draw " << i << " at " << draws[i] << " ms";
    }
    Work.OnStep = nullptr;
    EXPECT_TRUE(asked);
    EXPECT_EQ(counts.Timer, 0);
    EXPECT_EQ(counts.Idle, 0);
    EXPECT_EQ(counts.Readable, 0);
    EXPECT_EQ(counts.Closes, 0);

    // What waited is handled once the loop runs again, the request to close too.
    EXPECT_TRUE(WaitFor([&] { return counts.Timer > 0 && counts.Idle > 0 && counts.Readable > 0 && counts.Closes == 1; }))
        << counts.Timer << " " << counts.Idle << " " << counts.Readable << " " << counts.Closes;
    g_source_remove(timer);
    g_source_remove(readable);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (exposes && WidgetOf(*Form))
        g_signal_handler_disconnect(WidgetOf(*Form), exposes);
}

}  // namespace
