// Where the board's fixed device paths lie. With BRISOLEX_BOARD_ROOT set (and not empty), every
// board path ("/dev/ttyAMA0", "/dev/mem", "/sys/class/gpio", "/home/pi/...") is looked up under
// that directory, so the relay runs on a simulated board; unset, the paths are the real ones.
#pragma once

#include <string>

// The board root without a trailing "/", or empty when none is set.
std::string BoardRoot();
// RealPath under the board root, e.g. BoardPath("/dev/mem") = "<root>/dev/mem"; RealPath itself
// when no root is set or RealPath is not absolute.
std::string BoardPath(const std::string& RealPath);
