// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

// Nearest whole number, halves to the even neighbour (2.5 gives 2, 3.5 gives
// 4): how every number the program reads or computes is rounded. Does not
// depend on the floating-point rounding mode; NaN and infinities stay as they are.
inline double RoundHalfEven(double value)
{
    const double below = std::floor(value);
    const double rest = value - below;
    if (rest < 0.5)
        return below;
    if (rest > 0.5)
        return below + 1.0;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}
