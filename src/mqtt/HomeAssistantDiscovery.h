#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Home Assistant's MQTT discovery for one station: a retained config per entity under
// `<prefix>/<component>/<station>/<object>/config`, each with a stable unique id, the one device
// block of the station and the availability topic. An empty payload removes an entity.
namespace HomeAssistantDiscovery {

struct Station {
    QString id; // MqttTopics::stationId
    QByteArray baseTopic;
    QString prefix; // MQTTDiscoveryPrefix
    QString productName;
    QString version;
};

struct Config {
    QByteArray topic;
    QByteArray payload; // empty: remove the entity
};

// Every entity's config: the picture (image), capture (button), countdown running (switch), last
// capture, free space and outbox (sensors; the outbox only when the station has one, otherwise
// removed) and the camera (binary sensor).
std::vector<Config> configs(const Station& station, bool withOutbox);
// Every entity removed.
std::vector<Config> removals(const Station& station);

} // namespace HomeAssistantDiscovery
