/*
 * Tests that forms reach the X server with the geometry, title, frame, stacking and mapping their
 * properties ask for, read back through xprobe. Positions are checked only when no window manager
 * runs, since a manager may place the frame itself; sizes are checked either way. The stacking
 * tests compare indices in xprobe::Stacking against windows that another client maps. The last
 * tests cover close requests, freeing a form and App.Run.
 */
#include <algorithm>
#include <string>

#include "tests/platform/gui/GuiFixture.h"
#include "tests/platform/gui/XProbe.h"

namespace {

using FormsOnX = GuiFixture;

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    // True only for an exact match; used on the window's list of state atoms.
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The relay's top bar: a dialog frame, stay-on-top, at 1,1 as wide as the screen, 44 high.
TEST_F(FormsOnX, TopBarGeometryCaptionAndKeepAboveAreWhatTheServerHolds)
{
    TForm* bar = nullptr;
    App.CreateForm(bar);
    // These bounds are replaced below, and only the height of 44 is kept when the bar moves to 1,1
    // at the full width of the screen.
    bar->SetBounds(35, 141, 1220, 44);
    bar->SetBorderStyle(bsDialog);
    bar->SetFormStyle(fsSystemStayOnTop);
    bar->SetCaption("BRISOLEX 1.0.0.20");
    // Screen must report the server's own size, because the bar takes its width from it.
    EXPECT_EQ(Screen->Width(), xprobe::ScreenWidthPx());
    EXPECT_EQ(Screen->Height(), xprobe::ScreenHeightPx());
    bar->SetBounds(1, 1, Screen->Width(), bar->Height());
    ASSERT_TRUE(ShowAndMap(*bar));

    unsigned long win = XWindowOf(*bar);
    xprobe::Geometry g = xprobe::RootGeometry(win);
    if (!xprobe::WindowManagerRunning()) {
        EXPECT_EQ(g.x, 1);
        EXPECT_EQ(g.y, 1);
    }
    EXPECT_EQ(g.width, xprobe::ScreenWidthPx());
    EXPECT_EQ(g.height, 44);
    // The caption must be in both the UTF-8 _NET_WM_NAME and what WmName reads.
    EXPECT_EQ(xprobe::Utf8Property(win, "_NET_WM_NAME"), "BRISOLEX 1.0.0.20");
    EXPECT_EQ(xprobe::WmName(win), "BRISOLEX 1.0.0.20");
    EXPECT_TRUE(Has(xprobe::NetWmState(win), "_NET_WM_STATE_ABOVE"));

    // A dialog frame cannot be resized: the window asks for exactly its size.
    int w = 0;
    int h = 0;
    // FixedSize reads the size the window asks to keep, expected to be the screen width set above
    // by 44.
    ASSERT_TRUE(xprobe::FixedSize(win, w, h));
    EXPECT_EQ(w, xprobe::ScreenWidthPx());
    EXPECT_EQ(h, 44);
}

// The message window: no frame, 769 by 36, centred, stay-on-top.
TEST_F(FormsOnX, BorderlessCentredWindowHasNoDecorationsAndSitsInTheMiddle)
{
    TForm* message = nullptr;
    App.CreateForm(message);
    message->SetBounds(509, 36, 769, 36);
    message->SetBorderStyle(bsNone);
    message->SetFormStyle(fsSystemStayOnTop);
    // poScreenCenter overrides the Left and Top set above: on a 1920 by 1080 screen the window
    // goes to (1920 − 769) / 2 = 575 and (1080 − 36) / 2 = 522, and Left then reports 575 too,
    // even when a manager runs.
    message->SetPosition(poScreenCenter);
    message->SetCaption("Form_Message");
    ASSERT_TRUE(ShowAndMap(*message));

    unsigned long win = XWindowOf(*message);
    xprobe::Geometry g = xprobe::RootGeometry(win);
    EXPECT_EQ(g.width, 769);
    EXPECT_EQ(g.height, 36);
    if (!xprobe::WindowManagerRunning()) {
        EXPECT_EQ(g.x, (xprobe::ScreenWidthPx() - 769) / 2);
        EXPECT_EQ(g.y, (xprobe::ScreenHeightPx() - 36) / 2);
    }
    EXPECT_EQ(message->Left(), (xprobe::ScreenWidthPx() - 769) / 2);
    // The expected value of 0 is the window asking for no frame parts at all.
    EXPECT_EQ(xprobe::MotifDecorations(win), 0);
    EXPECT_TRUE(Has(xprobe::NetWmState(win), "_NET_WM_STATE_ABOVE"));
}

TEST_F(FormsOnX, ANormalFormIsNotKeptAbove)
{
    TForm* form = nullptr;
    App.CreateForm(form);
    form->SetBounds(10, 100, 502, 544);
    ASSERT_TRUE(ShowAndMap(*form));
    EXPECT_FALSE(Has(xprobe::NetWmState(XWindowOf(*form)), "_NET_WM_STATE_ABOVE"));
    xprobe::Geometry g = xprobe::RootGeometry(XWindowOf(*form));
    EXPECT_EQ(g.width, 502);
    EXPECT_EQ(g.height, 544);
}

TEST_F(FormsOnX, StayOnTopWindowRaisesItselfAboveAnotherProgramsWindow)
{
    // Without a manager, only the form itself can raise it again, which is what this test
    // measures.
    if (xprobe::WindowManagerRunning())
        GTEST_SKIP() << "a window manager keeps the window above";
    TForm* bar = nullptr;
    App.CreateForm(bar);
    bar->SetBounds(0, 0, 300, 44);
    bar->SetBorderStyle(bsNone);
    bar->SetFormStyle(fsSystemStayOnTop);
    TForm* plain = nullptr;
    App.CreateForm(plain);
    plain->SetBounds(0, 200, 300, 44);
    plain->SetBorderStyle(bsNone);
    ASSERT_TRUE(ShowAndMap(*bar));
    ASSERT_TRUE(ShowAndMap(*plain));

    // The other program's window covers both forms and is mapped above them.
    unsigned long stranger = xprobe::MapStrangerWindow(0, 0, 400, 400);
    ASSERT_NE(stranger, 0u);
    unsigned long barWin = XWindowOf(*bar);
    unsigned long plainWin = XWindowOf(*plain);
    // Stacking lists windows from bottom to top, so a larger index means higher.
    auto index = [](unsigned long w) {
        auto order = xprobe::Stacking();
        return std::find(order.begin(), order.end(), w) - order.begin();
    };
    EXPECT_TRUE(WaitFor([&] { return index(barWin) > index(stranger); }));
    // The form that does not stay on top is left below it.
    Settle();
    EXPECT_LT(index(plainWin), index(stranger));
    xprobe::DestroyStrangerWindow(stranger);

    // Another program's window that stays on top as well is a peer: no taking turns.
    unsigned long peer = xprobe::MapStrangerWindow(0, 0, 400, 400, true);
    // The peer, mapped after the bar and also kept above, must stay over it: the bar does not
    // raise itself back over it.
    Settle();
    EXPECT_GT(index(peer), index(barWin));
    xprobe::DestroyStrangerWindow(peer);
}

TEST_F(FormsOnX, ShowingAFormRaisesItAtOnceNotOverAWindowMappedAfterIt)
{
    TForm* plain = nullptr;
    App.CreateForm(plain);
    plain->SetBounds(0, 200, 300, 44);
    plain->SetBorderStyle(bsNone);
    plain->Show();
    // Mapped and raised, as far as the server is told, without a turn of the loop.
    gdk_flush();
    ASSERT_NE(XWindowOf(*plain), 0u);
    unsigned long plainWin = XWindowOf(*plain);
    ASSERT_TRUE(WaitFor([&] { return xprobe::Viewable(plainWin); }));

    // Mapped only after the form's flushed map and raise, the other program's window must end
    // above the form.
    unsigned long stranger = xprobe::MapStrangerWindow(0, 0, 400, 400);
    ASSERT_NE(stranger, 0u);
    Settle();
    auto order = xprobe::Stacking();
    auto index = [&](unsigned long w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(index(plainWin), index(stranger)) << "the form's raise came after the other program's window";
    xprobe::DestroyStrangerWindow(stranger);
}

TEST_F(FormsOnX, HidingAndShowingMapsAndUnmapsTheWindow)
{
    TForm* form = nullptr;
    App.CreateForm(form);
    form->SetBounds(5, 5, 100, 50);
    ASSERT_TRUE(ShowAndMap(*form));
    unsigned long win = XWindowOf(*form);
    // Hide unmaps the window and Show maps it again; both are polled, as the server sees them only
    // later.
    form->Hide();
    EXPECT_TRUE(WaitFor([&] { return !xprobe::Viewable(win); }));
    form->Show();
    EXPECT_TRUE(WaitFor([&] { return xprobe::Viewable(win); }));
}

TEST_F(FormsOnX, BoundsAndCaptionSetWhileShownReachTheServer)
{
    TForm* form = nullptr;
    App.CreateForm(form);
    form->SetBorderStyle(bsDialog);
    form->SetBounds(5, 5, 100, 50);
    form->SetCaption("before");
    ASSERT_TRUE(ShowAndMap(*form));
    unsigned long win = XWindowOf(*form);

    // On a shown form the new size must always reach the server, and the new place only when no
    // manager runs.
    form->SetBounds(20, 30, 240, 60);
    form->SetCaption("after");
    EXPECT_TRUE(WaitFor([&] {
        xprobe::Geometry g = xprobe::RootGeometry(win);
        return g.width == 240 && g.height == 60 &&
               (xprobe::WindowManagerRunning() || (g.x == 20 && g.y == 30));
    }));
    EXPECT_EQ(xprobe::Utf8Property(win, "_NET_WM_NAME"), "after");
}

TEST_F(FormsOnX, ACloseRequestRunsOnCloseAndClosingTheMainFormEndsTheLoop)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    main->SetBounds(5, 5, 100, 50);
    int closes = 0;
    TCloseAction answer = caNone;
    main->OnClose = [&](TObject*, TCloseAction& action) {
        ++closes;
        action = answer;
    };
    ASSERT_TRUE(ShowAndMap(*main));
    unsigned long win = XWindowOf(*main);

    // caNone: the window stays.
    xprobe::SendDeleteRequest(win);
    EXPECT_TRUE(WaitFor([&] { return closes == 1; }));
    Settle();
    EXPECT_TRUE(xprobe::Viewable(win));
    // With caNone, the window stays mapped and the application is not ending.
    EXPECT_FALSE(App.Terminated());

    // caHide on the main form ends the loop, so Terminated is true as soon as the handler has run.
    answer = caHide;
    xprobe::SendDeleteRequest(win);
    EXPECT_TRUE(WaitFor([&] { return closes == 2; }));
    EXPECT_TRUE(App.Terminated());
}

TEST_F(FormsOnX, FreeingAFormDestroysItsWindow)
{
    TForm* form = nullptr;
    App.CreateForm(form);
    form->SetBounds(5, 5, 100, 50);
    auto* button = new TButton(form);
    button->SetParent(form);
    ASSERT_TRUE(ShowAndMap(*form));
    unsigned long win = XWindowOf(*form);
    // Deleting the form also frees its button, and the server must drop the window.
    delete form;
    EXPECT_TRUE(WaitFor([&] { return !xprobe::Exists(win); }));
}

TEST_F(FormsOnX, RunShowsTheMainFormAndEndsOnTerminate)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    main->SetBounds(5, 5, 100, 50);
    bool mappedInLoop = false;
    // A bound on the wait, should the window never map.
    guint guard = g_timeout_add(
        5000, [](gpointer) -> gboolean { Application->Terminate(); return G_SOURCE_REMOVE; }, nullptr);
    // Polls every 20 ms from within Run; the test never shows the form, so a viewable window means
    // Run showed the main form by itself.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            // The pair carries the form and the flag into the callback, and it is deleted once the
            // window is seen.
            auto* ctx = static_cast<std::pair<TForm*, bool*>*>(data);
            unsigned long w = XWindowOf(*ctx->first);
            if (w == 0 || !xprobe::Viewable(w))
                return G_SOURCE_CONTINUE;
            *ctx->second = true;
            delete ctx;
            Application->Terminate();
            return G_SOURCE_REMOVE;
        },
        new std::pair<TForm*, bool*>(main, &mappedInLoop));
    App.Run();
    // The guard is removed after Run so that it cannot end a later loop.
    g_source_remove(guard);
    EXPECT_TRUE(mappedInLoop);
}

}  // namespace
