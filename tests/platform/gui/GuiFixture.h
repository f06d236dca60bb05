// A test with the GTK widget set ready on the display and an application object of its own.
// Skips when there is no display; fails when $DISPLAY names one that cannot be opened (after a
// few tries), so a lost X connection never passes as a skip.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/lcl/Forms.h"
#include "platform/lcl/gui/GtkWidgetSet.h"

struct GuiFixture : ::testing::Test {
    void SetUp() override;
    void TearDown() override;

    // Handles events until Done holds or about 20 seconds have passed (a loaded machine may be
    // slow to map a window); returns Done().
    bool WaitFor(const std::function<bool()>& Done);
    // Handles events for a short while, for changes that must be seen not to happen.
    void Settle();
    // A shown form, mapped on the server.
    bool ShowAndMap(TCustomForm& Form);

    TApplication App;
    ScopedApplication UseApp{App};
};

// A GuiFixture with one form (502 by 544, fixed frame, not shown yet) to put controls on.
struct FormFixture : GuiFixture {
    void SetUp() override;

    template <class T>
    T* Add(TWinControl* Parent, int Left, int Top, int Width, int Height)
    {
        auto* c = new T(Form);
        c->SetParent(Parent);
        c->SetBounds(Left, Top, Width, Height);
        return c;
    }

    TForm* Form = nullptr;
};
