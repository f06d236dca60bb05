// Input and other clients' events while long work holds the GUI thread, on real windows: what
// the work holds back is handled once it ends, each event once and in the order it came, and
// however much another client sends, each draw of the work reads a bounded part of it. The work
// runs on the mirror's virtual clock, 2 ms a step, and the other client sends between steps, so
// every draw sees what was sent before it.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/lcl/BusyDrawing.h"
#include "platform/lcl/VirtualClock.h"
#include "platform/lcl/gui/GtkBusyDrawing.h"
#include "tests/platform/gui/GuiFixture.h"
#include "tests/platform/gui/XProbe.h"

namespace {

constexpr int kStepMs = 2;

struct BusyInputOnX : FormFixture {
    void SetUp() override
    {
        FormFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(ShowAndMap(*Form));
        Settle();
        Win = XWindowOf(*Form);
        GtkWidget* w = WidgetOf(*Form);
        gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
        auto note = +[](GtkWidget*, GdkEvent* E, gpointer Self) -> gboolean {
            static_cast<BusyInputOnX*>(Self)->Note(E);
            return TRUE;
        };
        for (const char* signal : {"key-press-event", "key-release-event", "button-press-event",
                                   "button-release-event", "scroll-event",
                                   "client-event", "visibility-notify-event"})
            g_signal_connect(w, signal, G_CALLBACK(note), this);
        // The form asks its handler; the request is noted and the form kept.
        Form->OnClose = [this](TObject*, TCloseAction& Action) {
            Log.push_back("close");
            Action = caNone;
        };
        gdk_window_add_filter(nullptr, CountRead, this);
    }
    void TearDown() override
    {
        gdk_window_remove_filter(nullptr, CountRead, this);
        FormFixture::TearDown();
    }

    void Note(const GdkEvent* E)
    {
        switch (E->type) {
        case GDK_KEY_PRESS: Log.push_back("key " + std::to_string(E->key.time)); break;
        case GDK_KEY_RELEASE: Log.push_back("key up " + std::to_string(E->key.time)); break;
        case GDK_BUTTON_PRESS: Log.push_back("button " + std::to_string(E->button.time)); break;
        case GDK_BUTTON_RELEASE: Log.push_back("button up " + std::to_string(E->button.time)); break;
        case GDK_SCROLL: Log.push_back("wheel " + std::to_string(E->scroll.time)); break;
        case GDK_CLIENT_EVENT: Log.push_back("message " + std::to_string(E->client.data.l[0])); break;
        // Only the other client's: the server's own come as the windows are stacked.
        case GDK_VISIBILITY_NOTIFY: Visibilities += E->visibility.send_event ? 1 : 0; break;
        default: break;
        }
    }

    // Every X event GDK reads while Counting, before GDK or the work makes anything of it.
    static GdkFilterReturn CountRead(GdkXEvent*, GdkEvent*, gpointer Self)
    {
        auto* self = static_cast<BusyInputOnX*>(Self);
        if (self->Counting)
            ++self->Read;
        return GDK_FILTER_CONTINUE;
    }

    // Steps of work inside a busy scope; Between runs before each step's checkpoint.
    void Work(int Steps, const std::function<void(int)>& Between)
    {
        Counting = true;
        {
            TBusyDrawing busy;
            for (int i = 0; i < Steps; ++i) {
                Between(i);
                Clock.Sleep(kStepMs);
                BusyCheckpoint();
            }
        }
        Counting = false;
    }

    // Members of the test outlive the fixture's TearDown, which frees the form.
    VirtualClock Clock;
    ScopedGtkMirrorClock UseClock{Clock};
    unsigned long Win = 0;
    std::vector<std::string> Log;
    int Visibilities = 0;
    bool Counting = false;
    long Read = 0;
};

TEST_F(BusyInputOnX, KeysClicksAndACloseRequestDuringTheWorkAreEachHandledOnceInOrderAfterIt)
{
    std::vector<std::string> sent;
    unsigned long time = 1000;
    Work(1500, [&](int Step) {
        if (Step % 100 != 20)
            return;
        // A key typed, the pointer in, a click, a turn of the wheel, the pointer out, and once
        // a request to close. Where the pointer is, GDK also learns from the server's own
        // crossings, which depend on the real pointer: those are not noted.
        xprobe::SendKey(Win, true, ++time);
        sent.push_back("key " + std::to_string(time));
        xprobe::SendKey(Win, false, ++time);
        sent.push_back("key up " + std::to_string(time));
        xprobe::SendCrossing(Win, true, ++time);
        // Far enough apart in time that no two presses make a double click.
        time += 1000;
        xprobe::SendButton(Win, 1, true, time);
        sent.push_back("button " + std::to_string(time));
        xprobe::SendButton(Win, 1, false, ++time);
        sent.push_back("button up " + std::to_string(time));
        xprobe::SendButton(Win, 4, true, ++time);
        sent.push_back("wheel " + std::to_string(time));
        xprobe::SendCrossing(Win, false, ++time);
        if (Step == 720) {
            xprobe::SendDeleteRequest(Win);
            sent.push_back("close");
        }
    });
    EXPECT_TRUE(Log.empty()) << "handled during the work: " << Log.front();
    EXPECT_TRUE(WaitFor([&] { return Log.size() >= sent.size(); })) << Log.size() << " of " << sent.size();
    Settle();
    EXPECT_EQ(Log, sent);
}

struct FloodCase {
    const char* Name;
    xprobe::Flood Kind;
};

void PrintTo(const FloodCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

struct FloodDuringTheWork : BusyInputOnX, ::testing::WithParamInterface<FloodCase> {};

// Another client sends far more events than the work's draws may read. Each draw is at least
// kBusyDrawMinMs after the one before, so the work's draws read at most their allowance each
// (and one read more, put back, where a round ends at it); the rest is read after the work, and
// nothing is lost or handled twice.
TEST_P(FloodDuringTheWork, EachDrawReadsABoundedPartAndNothingIsLost)
{
    constexpr int kSteps = 1500;
    constexpr int kFlood = 20'000;
    Work(kSteps, [&](int Step) {
        if (Step == 10)
            xprobe::SendFlood(Win, GetParam().Kind, kFlood);
    });
    const long drawsAtMost = kSteps * kStepMs / static_cast<long>(gtkviews::kBusyDrawMinMs) + 1;
    const long readAtMost = drawsAtMost * (static_cast<long>(gtkviews::kBusyTakePerDraw) + 5);
    EXPECT_LE(Read, readAtMost) << "X events read during the work";
    EXPECT_LT(Read, kFlood / 2);

    if (GetParam().Kind == xprobe::Flood::Visibilities) {
        EXPECT_TRUE(WaitFor([&] { return Visibilities >= kFlood; })) << Visibilities;
        Settle();
        EXPECT_EQ(Visibilities, kFlood);
        return;
    }
    EXPECT_TRUE(Log.empty()) << "handled during the work: " << Log.front();
    EXPECT_TRUE(WaitFor([&] { return Log.size() >= static_cast<std::size_t>(kFlood); })) << Log.size();
    Settle();
    std::vector<std::string> sent;
    const char* what = GetParam().Kind == xprobe::Flood::Keys ? "key " : "message ";
    for (int i = 1; i <= kFlood; ++i)
        sent.push_back(what + std::to_string(i));
    EXPECT_EQ(Log, sent);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FloodDuringTheWork,
                         ::testing::Values(FloodCase{"Visibility", xprobe::Flood::Visibilities},
                                           FloodCase{"ClientMessages", xprobe::Flood::Messages},
                                           FloodCase{"Keys", xprobe::Flood::Keys}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
