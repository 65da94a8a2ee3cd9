#pragma once

#include <QObject>
#include <QString>

// Anything that asks for a capture: the countdown, the user (button, menu, tray, key), the
// serial line, a telnet operator, and whatever comes next. The engine keeps the list of them,
// connects each one's request to the capture sequence and tells them when the settings change
// or the program ends. A request runs the capture before emit returns (a direct connection),
// so a trigger that answers its peer (telnet, the serial line) answers after the capture.
class CaptureTrigger : public QObject {
    Q_OBJECT
public:
    // `name`: what the trigger is, for the log and the status ("countdown", "serial", …).
    explicit CaptureTrigger(QString name, QObject* parent = nullptr)
        : QObject(parent), name_(std::move(name)) {}

    const QString& triggerName() const { return name_; }

    // The settings are loaded (start-up) or changed (the options' OK): start, stop or reconfigure
    // from them. Triggers with a start-up order of their own leave it to the engine.
    virtual void applySettings() {}
    // The program ends: stop for good.
    virtual void shutdown() {}

signals:
    // One capture, please. `inTimeSlot` is false only when the countdown fires outside its daily
    // time slot: the capture then only reloads the countdown.
    void captureRequested(bool inTimeSlot = true);

private:
    QString name_;
};
