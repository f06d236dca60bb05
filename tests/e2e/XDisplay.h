// What the end-to-end tests read from and do to the X server: find a top-level window by its
// title, its place and size on the screen, a region's pixels, and the window manager's close
// request (WM_DELETE_WINDOW), which is what a click on a frame's close button sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WindowGeometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

class XDisplay {
public:
    XDisplay();  // opens $DISPLAY, trying again for a few seconds; Ok() tells whether that worked
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Ok() const { return FDisplay != nullptr; }
    int ScreenWidth() const;
    // A mapped window whose title is Title exactly; 0 when there is none.
    unsigned long FindWindow(const std::string& Title);
    // Titles of every mapped window that has one.
    std::vector<std::string> WindowTitles();
    std::optional<WindowGeometry> Geometry(unsigned long Window);
    // The pixels of a screen region, as 32-bit values, row by row.
    std::vector<std::uint32_t> Pixels(int X, int Y, int Width, int Height);
    void RequestClose(unsigned long Window);
    // From now on the server tells this connection whenever a top-level window is mapped.
    void WatchMaps();
    // Whether the server said that Window was mapped since the last call (needs WatchMaps()).
    // The server says so once it has mapped it, so whatever is read from the screen after a
    // true answer was read after the map.
    bool TakeMapped(unsigned long Window);

private:
    void Walk(unsigned long Window, const std::string* Title, unsigned long* Found,
              std::vector<std::string>* Titles);

    struct _XDisplay* FDisplay = nullptr;
};
