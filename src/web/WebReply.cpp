#include "WebReply.h"

#include <QJsonDocument>

WebReply WebReply::text(unsigned status, const QByteArray& body) {
    return {status, QByteArrayLiteral("text/plain; charset=utf-8"), body + '\n', {}};
}

WebReply WebReply::json(unsigned status, const QJsonObject& object) {
    return {status,
            QByteArrayLiteral("application/json"),
            QJsonDocument(object).toJson(QJsonDocument::Compact),
            {}};
}

WebReply WebReply::json(unsigned status, const QJsonArray& array) {
    return {status,
            QByteArrayLiteral("application/json"),
            QJsonDocument(array).toJson(QJsonDocument::Compact),
            {}};
}

WebReply WebReply::stopping() {
    return text(503, "The server is stopping");
}
