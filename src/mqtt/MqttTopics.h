#pragma once

#include <QByteArray>
#include <QString>

// The names the station uses on the broker.
namespace MqttTopics {

// `station` as one topic level and Home Assistant node id: every character but A-Z, a-z, 0-9,
// "_" and "-" becomes "_"; empty becomes "lumivo".
QString stationId(const QString& station);
// MQTTBaseTopic with "<station>" replaced by the station id and trailing "/" removed; empty when
// the result is empty or holds a wildcard ("+", "#").
QByteArray baseTopic(const QString& setting, const QString& stationId);

} // namespace MqttTopics
