#pragma once

#include <QByteArray>

// One message for the broker.
struct MqttMessage {
    // What the bounded queue may drop while the broker is away: pictures first, then events;
    // a Latest message replaces a queued one of its topic (state, availability, discovery).
    enum class Kind { Picture, Event, Latest };

    QByteArray topic;
    QByteArray payload;
    int qos = 1;
    bool retain = false;
    Kind kind = Kind::Event;
};
