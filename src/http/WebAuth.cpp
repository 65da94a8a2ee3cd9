/*
 * Reads the login scheme from an Authorization value, makes and compares request tokens, and
 * bounds numeric query arguments. The functions share no state and can be called in any order.
 */
#include "WebAuth.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <array>

WebAuth::Scheme WebAuth::schemeOf(const QByteArray& authorization) {
    const QByteArray value = authorization.trimmed();
    const qsizetype space = value.indexOf(' ');
    const QByteArray scheme = (space < 0 ? value : value.left(space)).toLower();
    if (scheme == "basic")
        return Scheme::Basic;
    if (scheme != "digest")
        return value.isEmpty() ? Scheme::None : Scheme::Other;
    // The name must follow the start, a blank or a comma. Hyphens belong to the value, so
    // "MD5-sess" is captured whole and ends as Other.
    static const QRegularExpression algorithm(
        QStringLiteral("(?:^|[\\s,])algorithm\\s*=\\s*\"?([A-Za-z0-9-]+)\"?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = algorithm.match(QString::fromLatin1(value.mid(space + 1)));
    if (!m.hasMatch())
        return Scheme::DigestMd5; // RFC 7616: MD5 when the parameter is absent
    const QString name = m.captured(1).toUpper();
    if (name == QStringLiteral("MD5"))
        return Scheme::DigestMd5;
    if (name == QStringLiteral("SHA-256"))
        return Scheme::DigestSha256;
    return Scheme::Other;
}

QByteArray WebAuth::newToken() {
    std::array<quint32, 8> raw;
    QRandomGenerator::system()->fillRange(raw.data(), raw.size());
    // Eight 32-bit numbers are 32 bytes, thus 64 hex characters.
    return QByteArray(reinterpret_cast<const char*>(raw.data()), sizeof raw).toHex();
}

bool WebAuth::tokenMatches(const QByteArray& expected, const QByteArray& given) {
    // An empty expected token matches nothing, not even an empty given one.
    if (expected.isEmpty() || expected.size() != given.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

int WebAuth::countArgument(const char* value, int fallback, int max) {
    if (!value)
        return fallback;
    bool ok = false;
    const qlonglong n = QByteArray(value).trimmed().toLongLong(&ok);
    if (!ok)
        return fallback;
    // max must be at least 1 for the clamp. With max 100, "0" gives 1 and "500" gives 100; the
    // fallback is returned unclamped.
    return static_cast<int>(std::clamp<qlonglong>(n, 1, max));
}
