/*
 * Adds the request token to the station's status object and writes it as compact JSON.
 */
#include "WebStatus.h"

#include <QJsonDocument>

QByteArray statusJson(const WebStatus& s, const QByteArray& requestToken) {
    QJsonObject root = stationStatusObject(s);
    root.insert(QStringLiteral("token"), QString::fromLatin1(requestToken));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
