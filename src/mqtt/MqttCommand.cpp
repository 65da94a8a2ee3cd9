#include "MqttCommand.h"

#include <QRegularExpression>

namespace {

MqttCommand refused(const QString& problem) {
    return MqttCommand{.kind = MqttCommand::Kind::Refused, .problem = problem};
}

} // namespace

MqttCommand MqttCommand::parse(const QByteArray& name, const QByteArray& payload,
                               const QList<StationCommand>& station) {
    if (payload.size() > maxPayload)
        return refused(QStringLiteral("payload of %1 bytes is too long").arg(payload.size()));
    if (name == "capture")
        return MqttCommand{.kind = Kind::Capture, .problem = {}};
    const QString text = QString::fromUtf8(payload).trimmed().toLower();
    if (payload.contains('\0') || text.contains(QChar::ReplacementCharacter))
        return refused(QStringLiteral("payload is not text"));
    if (name == "timer") {
        if (text == u"start" || text == u"stop")
            return MqttCommand{.kind = Kind::Timer, .run = text == u"start", .problem = {}};
        return refused(QStringLiteral("timer takes \"start\" or \"stop\""));
    }
    if (name == "interval") {
        static const QRegularExpression form(
            QStringLiteral("^([0-9]{1,9}(?:\\.[0-9]{1,6})?)\\s*(second|minute|hour)s?$"));
        const QRegularExpressionMatch m = form.match(text);
        if (!m.hasMatch())
            return refused(QStringLiteral("interval takes \"<n> seconds|minutes|hours\""));
        const QString unit = m.captured(2);
        const double factor = unit == u"hour" ? 3600 : unit == u"minute" ? 60 : 1;
        return MqttCommand{
            .kind = Kind::Interval, .seconds = m.captured(1).toDouble() * factor, .problem = {}};
    }
    for (const StationCommand& command : station)
        if (command.name == name)
            return MqttCommand{.kind = Kind::Station,
                               .problem = {},
                               .station = &command,
                               .text = QString::fromUtf8(payload).trimmed()};
    return refused(QStringLiteral("unknown command"));
}
