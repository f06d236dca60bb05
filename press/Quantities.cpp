#include "press/Quantities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const std::array<std::string_view, QuantityCount> QuantityLabels = {
    "ST", "F", "s", "p", "SX", "VR", "VA", "Inf", "R", "A",
    "L0", "s0", "v     ", "F2", "Fmax", "smax", "FDir", "FSpeed", "DUNAFIX", "Border",
};

const std::array<std::string_view, QuantityCount> QuantityUnits = {
    " ", "kN", "mm", "%", "mm2", "Ns/mm2", "%/min", "-", "N/mm\"", "%",
    "mm", "mm2", "mm/min", "kN", "kN", "mm", "", "", "", "",
};

const std::array<std::int32_t, QuantityCount> QuantityDecimals = {
    0, 1, 3, 0, 1, 2, 2, 0, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

namespace {
// Appends Value in fixed notation with Decimals digits after the point.
void AppendFixedText(std::string& Out, float Value, int Decimals)
{
    if (std::isnan(Value)) {
        Out += "NaN";
        return;
    }
    if (std::isinf(Value)) {
        Out += Value > 0 ? "Inf" : "-Inf";
        return;
    }
    // The largest single has 39 integer digits; the buffer holds that with sign and decimals.
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", Decimals, static_cast<double>(Value));
    std::string_view text(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
    if (!text.empty() && text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos)
        text.remove_prefix(1);
    Out += text;
}
}  // namespace

// Built in one string with room for the usual value, since the relay asks for twenty of these
// between a datagram and its values message.
std::string FormatQuantityText(std::int32_t Index, float Value)
{
    if (!IsQuantityNumber(Index))
        return {};
    const std::string_view label = QuantityLabels[Index];
    const std::string_view unit = QuantityUnits[Index];
    std::string text;
    text.reserve(label.size() + unit.size() + 3 + 16);
    text += label;
    text += '[';
    text += unit;
    text += "]:";
    AppendFixedText(text, Value, QuantityDecimals[Index]);
    return text;
}

std::int64_t RoundHalfEven(float Value)
{
    if (!std::isfinite(Value))
        return 0;
    const double d = Value;  // exact: every single is a double
    double r = std::floor(d);
    const double rest = d - r;  // exact for singles
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (r >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (r < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}
