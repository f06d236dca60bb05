// The table of the press's 20 quantities: their labels, units and decimals, and the display
// text of a value ("F[kN]:12.5"). The same numbering is used on both press links, in the
// press control's table and in the values handed to the companion program.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

static_assert(std::numeric_limits<float>::is_iec559, "quantities are IEEE-754 singles on the wire");

constexpr int QuantityCount = 20;
using TQuantityValues = std::array<float, QuantityCount>;

// Quantity numbers with a meaning of their own in the press control.
enum : std::int32_t {
    qStatusWord = 0, qF = 1, qs = 2, qp = 3, qSX = 4, qVR = 5, qVA = 6, qInfoFlags = 7,
    qR = 8, qA = 9, qL0 = 10, qs0 = 11, qv = 12,
};

extern const std::array<std::string_view, QuantityCount> QuantityLabels;
extern const std::array<std::string_view, QuantityCount> QuantityUnits;
extern const std::array<std::int32_t, QuantityCount> QuantityDecimals;

inline bool IsQuantityNumber(std::int32_t Nr)
{
    return Nr >= 0 && Nr < QuantityCount;
}

// Label, "[", unit, "]:", then the value in fixed notation with the quantity's decimals; no
// minus sign on a value that rounds to zero. A value that is no finite number reads "NaN",
// "Inf" or "-Inf". Empty for a number outside the table.
std::string FormatQuantityText(std::int32_t Index, float Value);

// Nearest integer, halves to the even neighbour, whatever the floating-point environment.
// NaN and the infinities count as 0; finite values beyond the 64-bit range saturate.
std::int64_t RoundHalfEven(float Value);
