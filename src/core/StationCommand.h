#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// A command a module takes from outside the program, without the transport that brings it (on
// MQTT: "<base>/cmd/<name>"): its name and what it does with the payload, which the transport
// has checked to be short text. It runs on the interface thread.
struct StationCommand {
    // Runs the command with the payload's text (outer blanks removed): why it was refused, or
    // nothing when it ran.
    using Handler = std::function<std::optional<QString>(const QString& text)>;

    QByteArray name;
    Handler handler;
};
