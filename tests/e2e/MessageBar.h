// The relay's message window as the end-to-end tests see it on the X server: what it shows is
// read as its pixels, since its text is drawn, so a test tells one message from another by
// their images, taken once each is drawn whole.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tests/e2e/XDisplay.h"
#include "tests/support/WaitUntil.h"

class MessageBar {
public:
    using Image = std::vector<std::uint32_t>;

    explicit MessageBar(XDisplay& X) : FX(X) {}

    // What the window shows now; empty while it is not mapped, or while the measuring-data
    // window, which the start shows for a second in the middle of the screen too, may cover it.
    Image Now()
    {
        if (FX.FindWindow("Measuring data files") != 0)
            return {};
        const unsigned long w = FX.FindWindow("Form_Message");
        const auto g = w ? FX.Geometry(w) : std::nullopt;
        return g ? FX.Pixels(g->X, g->Y, g->Width, g->Height) : Image();
    }

    // A text drawn on the bar: not a bar of one colour.
    static bool HasText(const Image& I)
    {
        for (const auto p : I)
            if (p != I.front())
                return true;
        return false;
    }

    // The next text the bar shows whole that Differs accepts: the same image twice, 100 ms
    // apart, so a text half drawn is never taken for another. Empty when none came in TimeoutMs.
    template <class F>
    Image NextText(F&& Differs, int TimeoutMs)
    {
        Image seen;
        WaitUntil(
            [&] {
                Image first = Now();
                if (!HasText(first) || !Differs(first))
                    return false;
                ::usleep(100000);
                if (Now() != first)
                    return false;
                seen = std::move(first);
                return true;
            },
            TimeoutMs);
        return seen;
    }
    Image NextText(int TimeoutMs)
    {
        return NextText([](const Image&) { return true; }, TimeoutMs);
    }

private:
    XDisplay& FX;
};
