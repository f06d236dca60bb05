// The measuring-data window as a real GTK window on the X server: shown by the folder check with
// the yellow wait panel, the lime panel after the removal, hidden after the second timer event.
// Its timer runs on the virtual clock, so each state is looked at before the next tick, however
// slow the machine is to map and draw the window.
#include <algorithm>
#include <string>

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

}  // namespace
