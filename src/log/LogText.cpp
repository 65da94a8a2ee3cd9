#include "LogText.h"

namespace {

bool controlOrLineBreak(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString logSafe(QString text) {
    for (QChar& c : text) {
        if (controlOrLineBreak(c.unicode()))
            c = u'?';
    }
    return text;
}
