#include "ByteRange.h"

#include <QRegularExpression>
#include <algorithm>

ByteRange ByteRange::parse(const QByteArray& header, qint64 size) {
    ByteRange whole{0, size, false, false};
    static const QRegularExpression form(QStringLiteral("^\\s*bytes=(\\d*)-(\\d*)\\s*$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(header));
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return whole;
    bool okFirst = true;
    bool okLast = true;
    const qint64 a = m.captured(1).toLongLong(&okFirst);
    const qint64 b = m.captured(2).toLongLong(&okLast);
    if (m.captured(1).isEmpty()) { // the last b bytes
        if (!okLast || b == 0)
            return {0, 0, false, true};
        const qint64 n = std::min(b, size);
        return {size - n, n, true, false};
    }
    if (!okFirst || a >= size)
        return {0, 0, false, true};
    const qint64 last = m.captured(2).isEmpty() || !okLast ? size - 1 : std::min(b, size - 1);
    if (last < a)
        return whole; // an invalid range is ignored
    return {a, last - a + 1, true, false};
}
