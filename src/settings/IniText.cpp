#include "IniText.h"

#include "support/Failure.h"

#include <algorithm>

namespace IniText {

namespace {

const char* const kDefaultScrambleKey = "QvTmLrXbNwKpZaHdJcYsFe";

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> TrimControlChars(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QString s = text;
    for (qsizetype i = s.size() - 1; i >= 0 && s[i].unicode() <= 32; --i)
        s[i] = u' ';
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin] == u' ')
        ++begin;
    while (end > begin && s[end - 1] == u' ')
        --end;
    return s.mid(begin, end - begin);
}

QString trimmed(const QString& text) {
    return TrimControlChars(text).value_or(QString());
}

QString ScrambleText(const QString& text, const QString& key, bool encode) {
    const QByteArray k = key.toLatin1();
    if (k.isEmpty())
        return text;
    auto keyCode = [&k](qsizetype j) { return static_cast<unsigned char>(k[j % k.size()]); };

    if (encode) {
        // Beyond Latin-1 a character has no single-byte code: toLatin1 would make it "?".
        const bool latin1 =
            std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
        if (!latin1)
            throw Failure(QStringLiteral("Only Latin-1 characters can be scrambled"));
        const QByteArray t = text.toLatin1();
        QString out;
        out.reserve(t.size() * 2);
        for (qsizetype j = 0; j < t.size(); ++j) {
            const unsigned x = static_cast<unsigned char>(t[j]) ^ keyCode(j);
            out += QStringLiteral("%1").arg(x, 2, 16, QLatin1Char('0')).toUpper();
        }
        return out;
    }

    const QByteArray hex = text.toLatin1();
    const qsizetype n = hex.size() / 2;
    QByteArray out;
    out.reserve(n);
    for (qsizetype j = 0; j < n; ++j) {
        const int hi = hexDigit(hex[2 * j]);
        const int lo = hexDigit(hex[2 * j + 1]);
        if (hi < 0 || lo < 0)
            throw Failure::typeMismatch();
        out += static_cast<char>((hi * 16 + lo) ^ keyCode(j));
    }
    return QString::fromLatin1(out);
}

QString scrambleKey() {
    const QString fromEnvironment = qEnvironmentVariable("LUMIVO_SCRAMBLE_KEY");
    return fromEnvironment.isEmpty() ? QString::fromLatin1(kDefaultScrambleKey) : fromEnvironment;
}

} // namespace IniText
