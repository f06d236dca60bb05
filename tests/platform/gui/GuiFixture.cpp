#include "tests/platform/gui/GuiFixture.h"

#include <chrono>
#include <thread>

#include "platform/lcl/Exceptions.h"
#include "tests/platform/gui/XProbe.h"

void GuiFixture::SetUp()
{
    UseGtkWidgetSet();
    try {
        App.Initialize();
    } catch (const Exception& e) {
        GTEST_SKIP() << e.Message();
    }
    if (!xprobe::Available())
        GTEST_SKIP() << "no second connection to the display";
}

void GuiFixture::TearDown()
{
    App.DestroyComponents();
    App.ProcessMessages();
}

bool GuiFixture::WaitFor(const std::function<bool()>& Done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        gdk_flush();
        App.ProcessMessages();
        if (Done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
    return WaitFor([&] { return XWindowOf(Form) != 0 && xprobe::Viewable(XWindowOf(Form)); });
}

void FormFixture::SetUp()
{
    GuiFixture::SetUp();
    if (IsSkipped())
        return;
    App.CreateForm(Form);
    Form->SetBounds(10, 10, 502, 544);
    Form->SetBorderStyle(bsSingle);
}
