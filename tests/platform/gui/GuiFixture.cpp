/*
 * Sets up a GTK-backed application for GUI tests and gives helpers that keep handling events until
 * a condition holds or a time runs out. SetUp chooses the widget set, skips without a display,
 * tries initialization a few times, then checks that the probe's own X connection opens.
 * FormFixture runs that setup first and adds a form only when it neither skipped nor failed.
 */
#include "tests/platform/gui/GuiFixture.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/lcl/Exceptions.h"
#include "tests/platform/gui/XProbe.h"
#include "tests/support/Retry.h"

void GuiFixture::SetUp()
{
    UseGtkWidgetSet();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display";
    // A display that is there but does not answer at once (a busy server) is asked again; one
    // that never answers fails the test rather than passing it unseen.
    std::string error;
    const bool initialized = testsupport::Retried([&] {
        try {
            App.Initialize();
            return true;
        } catch (const Exception& e) {
            error = e.Message();
            return false;
        }
    });
    ASSERT_TRUE(initialized) << error;
    // Available also puts in the probe's error handler, so a probe call on a vanished window does
    // not end the test binary.
    ASSERT_TRUE(xprobe::Available()) << "no second connection to the display " << display;
}

void GuiFixture::TearDown()
{
    // Components are destroyed first, then events queued while destroying them are handled while
    // the application still exists.
    App.DestroyComponents();
    App.ProcessMessages();
}

bool GuiFixture::WaitFor(const std::function<bool()>& Done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Sends this connection's pending requests to the server before handling events, so
        // answers to what the test just did can come back.
        gdk_flush();
        App.ProcessMessages();
        if (Done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts.
    return Done();
}

void GuiFixture::Settle()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        gdk_flush();
        App.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool GuiFixture::ShowAndMap(TCustomForm& Form)
{
    Form.Show();
    // XWindowOf is 0 until the form has a native window, and that check comes first so the probe
    // is never asked about window 0.
    return WaitFor([&] { return XWindowOf(Form) != 0 && xprobe::Viewable(XWindowOf(Form)); });
}

void FormFixture::SetUp()
{
    GuiFixture::SetUp();
    // GTEST_SKIP and ASSERT only leave GuiFixture::SetUp, so this SetUp has to check and stop on
    // its own.
    if (IsSkipped() || HasFatalFailure())
        return;
    App.CreateForm(Form);
    Form->SetBounds(10, 10, 502, 544);
    Form->SetBorderStyle(bsSingle);
}
