#pragma once

#include "support/Failure.h"

#include <QString>
#include <cmath>
#include <concepts>
#include <limits>

// The one rule by which texts become numbers: the leading decimal number of the text (blanks,
// tabs and line feeds ignored; exponent with E or D; "&H"/"&O" for hexadecimal and octal whole
// numbers), 0 when there is none. A number too large for a double throws Failure "Overflow".
double TextToNumber(const QString& text);

// Rounds to the nearest whole number, halves to the even neighbour; a result outside T's range
// throws Failure "Overflow".
template <std::integral T> T toWhole(double value) {
    const double r = std::nearbyint(value);
    if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
          r <= static_cast<double>(std::numeric_limits<T>::max())))
        throw Failure::overflow();
    return static_cast<T>(r);
}
