#include "HomeAssistantDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Entity {
    const char* component;
    const char* object;
    const char* name;
};

constexpr Entity kEntities[] = {
    {"image", "picture", "Picture"},        {"button", "capture", "Capture"},
    {"switch", "countdown", "Countdown"},   {"sensor", "last_capture", "Last capture"},
    {"sensor", "free_space", "Free space"}, {"sensor", "outbox", "Outbox"},
    {"binary_sensor", "camera", "Camera"},
};

QByteArray topicOf(const HomeAssistantDiscovery::Station& s, const Entity& e) {
    return QStringLiteral("%1/%2/%3/%4/config")
        .arg(s.prefix, QLatin1String(e.component), s.id, QLatin1String(e.object))
        .toUtf8();
}

QJsonObject entityConfig(const HomeAssistantDiscovery::Station& s, const Entity& e) {
    const QString base = QString::fromUtf8(s.baseTopic);
    const QString state = base + QStringLiteral("/state");
    QJsonObject c{
        {QStringLiteral("name"), QLatin1String(e.name)},
        {QStringLiteral("unique_id"),
         QStringLiteral("lumivo_%1_%2").arg(s.id, QLatin1String(e.object))},
        {QStringLiteral("object_id"),
         QStringLiteral("lumivo_%1_%2").arg(s.id, QLatin1String(e.object))},
        {QStringLiteral("availability_topic"), base + QStringLiteral("/availability")},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("device"),
         QJsonObject{{QStringLiteral("identifiers"), QJsonArray{QStringLiteral("lumivo_") + s.id}},
                     {QStringLiteral("name"), QStringLiteral("Lumivo ") + s.id},
                     {QStringLiteral("manufacturer"), QStringLiteral("Lumivo")},
                     {QStringLiteral("model"), s.productName},
                     {QStringLiteral("sw_version"), s.version}}},
    };
    const QByteArrayView object(e.object);
    if (object == "picture") {
        c.insert(QStringLiteral("image_topic"), base + QStringLiteral("/image"));
        c.insert(QStringLiteral("content_type"), QStringLiteral("image/jpeg"));
    } else if (object == "capture") {
        c.insert(QStringLiteral("command_topic"), base + QStringLiteral("/cmd/capture"));
        c.insert(QStringLiteral("payload_press"), QStringLiteral("capture"));
    } else if (object == "countdown") {
        c.insert(QStringLiteral("command_topic"), base + QStringLiteral("/cmd/timer"));
        c.insert(QStringLiteral("payload_on"), QStringLiteral("start"));
        c.insert(QStringLiteral("payload_off"), QStringLiteral("stop"));
        c.insert(QStringLiteral("state_topic"), state);
        c.insert(QStringLiteral("value_template"),
                 QStringLiteral("{{ 'start' if value_json.countdown.running else 'stop' }}"));
    } else if (object == "last_capture") {
        c.insert(QStringLiteral("state_topic"), state);
        c.insert(QStringLiteral("device_class"), QStringLiteral("timestamp"));
        c.insert(QStringLiteral("value_template"),
                 QStringLiteral("{{ (value_json.lastCapture.time | as_datetime | as_local)"
                                ".isoformat() if value_json.lastCapture else None }}"));
        c.insert(QStringLiteral("json_attributes_topic"), state);
        c.insert(QStringLiteral("json_attributes_template"),
                 QStringLiteral("{{ (value_json.lastCapture or {}) | tojson }}"));
    } else if (object == "free_space") {
        c.insert(QStringLiteral("state_topic"), state);
        c.insert(QStringLiteral("device_class"), QStringLiteral("data_size"));
        c.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("B"));
        c.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        c.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.freeBytes }}"));
    } else if (object == "outbox") {
        c.insert(QStringLiteral("state_topic"), state);
        c.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        c.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.outbox }}"));
    } else if (object == "camera") {
        c.insert(QStringLiteral("state_topic"), state);
        c.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
        c.insert(QStringLiteral("value_template"),
                 QStringLiteral("{{ 'ON' if value_json.camera.state == 'running' else 'OFF' }}"));
    }
    return c;
}

} // namespace

std::vector<HomeAssistantDiscovery::Config> HomeAssistantDiscovery::configs(const Station& station,
                                                                            bool withOutbox) {
    std::vector<Config> out;
    for (const Entity& e : kEntities) {
        QByteArray payload;
        if (withOutbox || QByteArrayView(e.object) != "outbox")
            payload = QJsonDocument(entityConfig(station, e)).toJson(QJsonDocument::Compact);
        out.push_back({topicOf(station, e), payload});
    }
    return out;
}

std::vector<HomeAssistantDiscovery::Config>
HomeAssistantDiscovery::removals(const Station& station) {
    std::vector<Config> out;
    for (const Entity& e : kEntities)
        out.push_back({topicOf(station, e), {}});
    return out;
}
