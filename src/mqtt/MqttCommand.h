#pragma once

#include "core/StationCommand.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A command that arrived under `<base>/cmd/`: what it asks for, or why it is refused.
struct MqttCommand {
    enum class Kind { Capture, Timer, Interval, Station, Refused };

    Kind kind = Kind::Refused;
    bool run = false;   // Timer: "start" (true) or "stop"
    double seconds = 0; // Interval: `<n> seconds|minutes|hours` in seconds, not yet rounded
    QString problem;    // Refused: why, for the log
    // Station: a module's command from the context, and the payload's text for it.
    const StationCommand* station = nullptr;
    QString text{};

    // Longest payload a command takes; anything longer is refused unread.
    static constexpr qsizetype maxPayload = 256;

    // `name` is the topic after "<base>/cmd/"; `payload` as it came. "capture" takes any short
    // payload, "timer" "start" or "stop", "interval" a number and a unit (letter case and outer
    // blanks do not matter). Any other name is one of `station`'s, which takes a text payload.
    static MqttCommand parse(const QByteArray& name, const QByteArray& payload,
                             const QList<StationCommand>& station = {});
};
