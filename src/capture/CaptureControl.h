#pragma once

#include <QString>

// The one way every trigger asks for a capture, by the capture button's rule: the request
// reloads the countdown, then the capture runs only while the button is enabled (no capture
// runs and its one-second lock has ended) and the time slot allows it. Only the countdown asks
// outside its daily time slot; every other trigger captures at any time of day, as the button
// does. The capture has ended (upload included) when request() returns.
class CaptureControl {
public:
    // What came of one request.
    struct Outcome {
        enum class Result { Captured, Failed, Locked, OutsideTimeSlot };
        Result result = Result::Locked;
        // The picture's file name in the image folder (Captured; Failed once it had a name).
        QString file;
        // Why nothing was captured: the error (Failed) or what held the capture back.
        QString reason;

        bool ran() const { return result == Result::Captured || result == Result::Failed; }
        // As the web answer and the MQTT event name it: "ok", "error", "locked",
        // "outside time slot".
        QString resultName() const {
            switch (result) {
            case Result::Captured:
                return QStringLiteral("ok");
            case Result::Failed:
                return QStringLiteral("error");
            case Result::Locked:
                return QStringLiteral("locked");
            case Result::OutsideTimeSlot:
                break;
            }
            return QStringLiteral("outside time slot");
        }
    };

    // One capture for `trigger` (its name: "countdown", "user", "http", …). `inTimeSlot` is
    // false only when the countdown fired outside its time slot.
    virtual Outcome request(const QString& trigger, bool inTimeSlot = true) = 0;

protected:
    ~CaptureControl() = default;
};
