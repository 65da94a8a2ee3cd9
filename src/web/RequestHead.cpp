#include "RequestHead.h"

#include <QRegularExpression>

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isTargetChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7F && c != '#';
}

// uri-host [":" port]: a name or IPv4 address of URI characters, or an IPv6 literal.
bool isHostValue(const QByteArray& value) {
    static const QRegularExpression form(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9\\-._~%!$&'()*+,;=]*)(:[0-9]*)?$"));
    return form.match(QString::fromLatin1(value)).hasMatch();
}

} // namespace

QByteArray RequestHead::originForm(const QByteArray& target) {
    if (target.isEmpty() || !std::all_of(target.begin(), target.end(), isTargetChar))
        return {};
    if (target.startsWith('/'))
        return target;
    static const QRegularExpression absolute(
        QStringLiteral("^[Hh][Tt][Tt][Pp][Ss]?://([^/?]+)([/?].*)?$"));
    const QRegularExpressionMatch m = absolute.match(QString::fromLatin1(target));
    if (!m.hasMatch() || !isHostValue(m.captured(1).toLatin1()))
        return {};
    const QByteArray rest = m.captured(2).toLatin1();
    return rest.startsWith('/') ? rest : '/' + rest;
}

QByteArray RequestHead::decodedPath(const QByteArray& originForm) {
    const qsizetype query = originForm.indexOf('?');
    return QByteArray::fromPercentEncoding(query < 0 ? originForm : originForm.left(query));
}

QByteArray RequestHead::fieldsProblem(const QList<Field>& fields, bool http11) {
    int hosts = 0;
    QList<QByteArray> lengths;
    bool chunked = false;
    for (const Field& f : fields) {
        if (!isToken(f.name))
            return QByteArrayLiteral("A header field name is not a token");
        const QByteArray name = f.name.toLower();
        if (name == "host") {
            if (++hosts > 1)
                return QByteArrayLiteral("More than one Host");
            if (!isHostValue(f.value.trimmed()))
                return QByteArrayLiteral("The Host is not a host");
        } else if (name == "content-length") {
            lengths.append(f.value.trimmed());
        } else if (name == "transfer-encoding") {
            chunked = true;
        }
    }
    if (http11 && hosts == 0)
        return QByteArrayLiteral("No Host");
    for (const QByteArray& length : lengths) {
        const bool digits =
            !length.isEmpty() &&
            std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || length != lengths.first())
            return QByteArrayLiteral("The body's length is not one number");
    }
    if (chunked && !lengths.isEmpty())
        return QByteArrayLiteral("Both Content-Length and Transfer-Encoding");
    return {};
}
