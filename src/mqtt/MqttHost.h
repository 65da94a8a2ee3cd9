#pragma once

#include "capture/CaptureControl.h"
#include "core/StationCommand.h"
#include "settings/Settings.h"
#include "status/StationStatus.h"

#include <QList>
#include <QString>

class RemoteControl;

// What the MQTT client needs of the program. The engine implements it; every call comes on the
// interface thread.
class MqttHost {
public:
    virtual ~MqttHost() = default;

    virtual const Settings& settings() const = 0;
    // The countdown and the settings as the telnet commands change them.
    virtual RemoteControl& remoteControl() = 0;
    virtual StationStatus stationStatus() const = 0;
    // Where a capture is asked for, as every trigger asks.
    virtual CaptureControl& captureControl() = 0;
    // What this station is called on the broker before it is made topic-safe: the host name, or
    // the data directory's name when that is not the default one.
    virtual QString stationName() const = 0;
    virtual QString productName() const = 0;
    virtual QString versionText() const = 0;
    // The modules' commands, taken after the client's own (capture, timer, interval).
    virtual const QList<StationCommand>& commands() const = 0;
};
