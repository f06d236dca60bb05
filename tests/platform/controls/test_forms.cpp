/*
 * Tests form visibility, placement, the screen size and the application object. Screen is a global
 * whose size comes from the installed widget set unless SetSize overrides it, so tests that set it
 * call ClearSize afterwards. AppFixture installs a TApplication through ScopedApplication.
 * CreateForm builds a form owned by the application, stores it in the caller's pointer before
 * OnCreate runs, and makes the first such form the main form. On close, the action OnClose chooses
 * decides whether the form hides, stays or is freed once events are handled again, and closing the
 * main form terminates the loop.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <stdexcept>
#include <string>

#include "platform/lcl/Forms.h"
#include "tests/platform/controls/RecordingWidgetSet.h"

namespace {

TEST(Forms, AFormStartsHiddenAndShowsOnRequest)
{
    TForm form(nullptr);
    EXPECT_FALSE(form.Visible());
    form.Show();
    EXPECT_TRUE(form.Visible());
    form.Hide();
    EXPECT_FALSE(form.Visible());
}

TEST(Forms, ScreenCentredFormIsPlacedWhenShown)
{
    Screen->SetSize(1280, 800);
    TForm form(nullptr);
    form.SetBounds(509, 36, 769, 36);
    form.SetPosition(poScreenCenter);
    EXPECT_EQ(form.Left(), 509);
    form.Show();
    // poScreenCenter takes effect only at Show. Left becomes (1280-769)/2 = 255 and top (800-36)/2
    // = 382 by integer division, and the size is kept.
    EXPECT_EQ(form.Left(), (1280 - 769) / 2);
    EXPECT_EQ(form.Top(), (800 - 36) / 2);
    EXPECT_EQ(form.Width(), 769);
    EXPECT_EQ(form.Height(), 36);
    // Screen is shared by every test, so the override is cleared before leaving.
    Screen->ClearSize();
}

TEST(Forms, DesignedPositionStaysWhereItWasPut)
{
    TForm form(nullptr);
    form.SetBounds(1, 1, Screen->Width(), 44);
    form.Show();
    EXPECT_EQ(form.Left(), 1);
    EXPECT_EQ(form.Top(), 1);
    EXPECT_EQ(form.Width(), Screen->Width());
}

TEST(Forms, ScreenSizeComesFromTheWidgetSetUnlessSetForATest)
{
    RecordingWidgetSet set;
    ScopedWidgetSet use(set);
    EXPECT_EQ(Screen->Width(), 1920);
    EXPECT_EQ(Screen->Height(), 1080);
    Screen->SetSize(800, 600);
    EXPECT_EQ(Screen->Width(), 800);
    Screen->ClearSize();
}

struct AppFixture : ::testing::Test {
    TApplication App;
    ScopedApplication Use{App};
};

// OnCreate is assigned in the constructor, so it is in place when CreateForm runs it. Global and
// FailCreate are static so the test can read the reference CreateForm fills in and make creation
// fail.
struct RecordingForm : TForm {
    explicit RecordingForm(TComponent* AOwner) : TForm(AOwner)
    {
        OnCreate = [this](TObject*) {
            ++Created;
            // This is true only if CreateForm had already written the new form into Global before
            // OnCreate ran.
            SeenAsGlobal = (Global == this);
            if (FailCreate)
                throw std::runtime_error("creation failed");
        };
    }
    int Created = 0;
    bool SeenAsGlobal = false;
    static inline RecordingForm* Global = nullptr;
    static inline bool FailCreate = false;
};

TEST_F(AppFixture, CreateFormSetsTheReferenceBeforeOnCreateAndMakesTheFirstTheMainForm)
{
    RecordingForm::Global = nullptr;
    App.CreateForm(RecordingForm::Global);
    RecordingForm* first = RecordingForm::Global;
    EXPECT_EQ(first->Created, 1);
    EXPECT_TRUE(first->SeenAsGlobal);
    EXPECT_EQ(first->Owner(), &App);
    EXPECT_EQ(App.MainForm(), first);

    RecordingForm* second = nullptr;
    App.CreateForm(second);
    EXPECT_EQ(App.MainForm(), first);
    // A second AfterConstruction call does not run OnCreate again.
    first->AfterConstruction();
    EXPECT_EQ(first->Created, 1);
}

TEST_F(AppFixture, AnErrorInOnCreateReachesTheCallerWithTheFormInPlace)
{
    RecordingForm::Global = nullptr;
    RecordingForm::FailCreate = true;
    // The OnCreate error leaves CreateForm, yet Global is already set and the form stays among the
    // application's components.
    EXPECT_THROW(App.CreateForm(RecordingForm::Global), std::runtime_error);
    RecordingForm::FailCreate = false;
    ASSERT_NE(RecordingForm::Global, nullptr);
    EXPECT_EQ(App.ComponentCount(), 1);
}

TEST_F(AppFixture, ClosingTheMainFormEndsTheLoopAfterOnClose)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    int closes = 0;
    main->OnClose = [&](TObject* sender, TCloseAction& action) {
        EXPECT_EQ(sender, main);
        // The action passed to OnClose starts as caHide.
        EXPECT_EQ(action, caHide);
        ++closes;
    };
    main->Show();
    main->Close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(App.Terminated());
}

TEST_F(AppFixture, CloseActionNoneKeepsTheFormAndTheLoop)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    // caNone cancels the close: the form stays visible and the application keeps running.
    main->OnClose = [](TObject*, TCloseAction& action) { action = caNone; };
    main->Show();
    main->Close();
    EXPECT_TRUE(main->Visible());
    EXPECT_FALSE(App.Terminated());
}

TEST_F(AppFixture, ClosingAnotherFormHidesOrFreesIt)
{
    TForm* main = nullptr;
    TForm* other = nullptr;
    App.CreateForm(main);
    App.CreateForm(other);
    other->Show();
    other->Close();
    EXPECT_FALSE(other->Visible());
    EXPECT_FALSE(App.Terminated());

    other->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    other->Show();
    other->Close();
    // caFree defers the deletion. The form is freed only when ProcessMessages handles pending
    // events, which takes the count from two to one.
    EXPECT_EQ(App.ComponentCount(), 2);  // still there until the event is over
    App.ProcessMessages();
    EXPECT_EQ(App.ComponentCount(), 1);
}

TEST_F(AppFixture, RunReturnsAtOnceWhenTerminatedBeforehand)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    // Terminating before Run makes Run return without ever showing the main form.
    App.Terminate();
    App.Run();
    EXPECT_FALSE(main->Visible());
}

TEST_F(AppFixture, RunShowsTheMainFormAndHandlesEventsUntilTerminate)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    bool visibleInLoop = false;
    // A one-millisecond glib timeout runs inside Run's loop. It records whether the main form was
    // visible by then, frees its heap-allocated pair, and terminates the application so that Run
    // returns.
    g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<std::pair<TForm*, bool*>*>(data);
            *self->second = self->first->Visible();
            delete self;
            Application->Terminate();
            return G_SOURCE_REMOVE;
        },
        new std::pair<TForm*, bool*>(main, &visibleInLoop));
    App.Run();
    EXPECT_TRUE(visibleInLoop);
    EXPECT_TRUE(App.Terminated());
}

TEST_F(AppFixture, FreeingTheMainFormClearsIt)
{
    TForm* main = nullptr;
    App.CreateForm(main);
    delete main;
    // Deleting the main form clears MainForm instead of leaving it pointing at freed memory.
    EXPECT_EQ(App.MainForm(), nullptr);
}

TEST_F(AppFixture, InitializeGetsTheWidgetSetReady)
{
    RecordingWidgetSet set;
    ScopedWidgetSet use(set);
    App.Initialize();
    EXPECT_EQ(set.Initialized, 1);
}

TEST_F(AppFixture, ExeNameIsTheRunningProgram)
{
    std::string exe = App.ExeName();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_NE(exe.find("test_platform_controls"), std::string::npos);
}

}  // namespace
