#pragma once

#include "settings/Settings.h"
#include "support/Clock.h"

#include <QObject>
#include <QTime>
#include <QTimer>
#include <functional>

// The automatic capture: a one-second countdown to the next picture, inside an optional daily
// time slot, that the user can hold and resume.
class Countdown : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        std::function<void(const QString&)> setStatusLine; // the whole text of lblMsg
        std::function<void()> captureEntry;                // cmdCapture_Click
        // Caption and tooltip of the start/stop button (the same text).
        std::function<void(const QString&)> setStartStopCaption;
    };

    Countdown(const Settings& settings, const Clock& clock, Hooks hooks, QObject* parent = nullptr);

    // The interval in seconds: AutoCaptureInterval x 60 for "minutes", else as it is.
    int intervalSeconds() const;
    // Start-up: off below an interval of 1, else loaded and running; CountDownRunning true.
    void start();
    // Loads CountDown with the interval (every capture request does).
    void reload() { CountDown = intervalSeconds(); }
    // Holds or resumes the countdown; the remaining seconds stay.
    void ToggleCountDown();
    // One second of the countdown (the TimerCountDown event).
    void tick();

    // The whole day when from equals to; both ends included; wraps past midnight.
    static bool IsInTimeSlot(int fromHour, int fromMinute, int toHour, int toMinute,
                             const QTime& now);
    // "Off time slot (08:00 - 17:30), no capture."
    QString offSlotText() const;

    std::int32_t CountDown = 0;
    bool CountDownRunning = true;
    bool InTimeSlot = true;
    QTimer TimerCountDown;

private:
    const Settings& settings_;
    const Clock& clock_;
    Hooks hooks_;
};
