#include "press/Quantities.h"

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
std::string FixedText(float Value, int Decimals)
{
    if (std::isnan(Value))
        return "NaN";
    if (std::isinf(Value))
        return Value > 0 ? "Inf" : "-Inf";
    // The largest single has 39 integer digits; the buffer holds that with sign and decimals.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", Decimals, static_cast<double>(Value));
    std::string text = buf;
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}
}  // namespace

std::string FormatQuantityText(std::int32_t Index, float Value)
{
    if (!IsQuantityNumber(Index))
        return {};
    std::string text(QuantityLabels[Index]);
    text += '[';
    text += QuantityUnits[Index];
    text += "]:";
    text += FixedText(Value, QuantityDecimals[Index]);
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
