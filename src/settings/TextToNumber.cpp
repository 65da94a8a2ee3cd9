/*
 * Turns free text into a number by its leading numeric part. Blanks are dropped first, then a "&"
 * prefix leads to radixWhole; other text is copied piece by piece into a string that strtod_l
 * converts.
 */
#include "TextToNumber.h"

#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Stops at the first character that is no digit of the radix: "&H1G" gives 1, "&O18" also 1.
// Summing in a double lets long numbers round, not wrap.
double radixWhole(const std::string& s, size_t pos, int radix) {
    double value = 0;
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        int d = -1;
        if (isDigit(c))
            d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || d >= radix)
            break;
        value = value * radix + d;
    }
    return value;
}

} // namespace

double TextToNumber(const QString& text) {
    std::string s;
    s.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        // Blanks inside the number vanish too: "1 234" becomes 1234.
        if (c == u' ' || c == u'\t' || c == u'\n')
            continue;
        // A character outside ASCII becomes '?', which ends the number.
        s += c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?';
    }

    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'h' || s[1] == 'H')
            return radixWhole(s, 2, 16);
        if (s[1] == 'o' || s[1] == 'O')
            return radixWhole(s, 2, 8);
        return 0;
    }

    std::string number;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number += s[i++];
    bool mantissa = false;
    while (i < s.size() && isDigit(s[i])) {
        number += s[i++];
        mantissa = true;
    }
    if (i < s.size() && s[i] == '.') {
        number += s[i++];
        while (i < s.size() && isDigit(s[i])) {
            number += s[i++];
            mantissa = true;
        }
    }
    // A lone sign or point is no number.
    if (!mantissa)
        return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::string exponent = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent += s[j++];
        const size_t digitsStart = j;
        while (j < s.size() && isDigit(s[j]))
            exponent += s[j++];
        // An exponent counts only with digits: "5e+" stays 5.
        if (j > digitsStart)
            number += exponent;
    }
    // The C locale keeps "." the decimal point whatever the user's regional settings are.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const double value = strtod_l(number.c_str(), nullptr, cLocale);
    // "1e999" ends here.
    if (std::isinf(value))
        throw Failure::overflow();
    return value;
}
