#include "MqttTopics.h"

QString MqttTopics::stationId(const QString& station) {
    QString id;
    for (const QChar c : station)
        id += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' || c == u'-' ? c : u'_';
    return id.isEmpty() ? QStringLiteral("lumivo") : id;
}

QByteArray MqttTopics::baseTopic(const QString& setting, const QString& stationId) {
    QString topic = setting.trimmed();
    topic.replace(QStringLiteral("<station>"), stationId);
    while (topic.endsWith(u'/'))
        topic.chop(1);
    if (topic.isEmpty() || topic.contains(u'+') || topic.contains(u'#') || topic.contains(QChar(0)))
        return {};
    return topic.toUtf8();
}
