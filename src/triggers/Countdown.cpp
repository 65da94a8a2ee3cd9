#include "Countdown.h"

#include "support/RegionalFormat.h"

Countdown::Countdown(const Settings& settings, const Clock& clock, Hooks hooks, QObject* parent)
    : QObject(parent), settings_(settings), clock_(clock), hooks_(std::move(hooks)) {
    TimerCountDown.setObjectName(QStringLiteral("TimerCountDown"));
    TimerCountDown.setInterval(1000);
    connect(&TimerCountDown, &QTimer::timeout, this, &Countdown::tick);
}

int Countdown::intervalSeconds() const {
    return settings_.AutoCaptureTimeUnit == u"minutes" ? settings_.AutoCaptureInterval * 60
                                                       : settings_.AutoCaptureInterval;
}

void Countdown::start() {
    if (settings_.AutoCaptureInterval < 1) {
        TimerCountDown.stop();
    } else {
        CountDown = intervalSeconds();
        TimerCountDown.start();
    }
    CountDownRunning = true;
}

void Countdown::ToggleCountDown() {
    CountDownRunning = !CountDownRunning;
    if (CountDownRunning)
        TimerCountDown.start();
    else
        TimerCountDown.stop();
    if (hooks_.setStartStopCaption)
        hooks_.setStartStopCaption(CountDownRunning ? QStringLiteral("Stop Timer")
                                                    : QStringLiteral("Start Timer"));
}

QString Countdown::offSlotText() const {
    const auto two = &RegionalFormat::twoDigits;
    return QStringLiteral("Off time slot (") + two(settings_.TimeSlotFromHour) + u':' +
           two(settings_.TimeSlotFromMinute) + QStringLiteral(" - ") +
           two(settings_.TimeSlotToHour) + u':' + two(settings_.TimeSlotToMinute) +
           QStringLiteral("), no capture.");
}

void Countdown::tick() {
    const QString offSlot = offSlotText();
    if (--CountDown != 0)
        return;
    const QDateTime now = clock_.now();
    if (IsInTimeSlot(settings_.TimeSlotFromHour, settings_.TimeSlotFromMinute,
                     settings_.TimeSlotToHour, settings_.TimeSlotToMinute, now.time())) {
        InTimeSlot = true;
    } else {
        if (hooks_.log)
            hooks_.log(offSlot);
        if (hooks_.setStatusLine)
            hooks_.setStatusLine(now.toString(QStringLiteral("HH:mm:ss")) + u' ' + offSlot);
        InTimeSlot = false;
    }
    if (hooks_.captureEntry)
        hooks_.captureEntry();
}

bool Countdown::IsInTimeSlot(int fromHour, int fromMinute, int toHour, int toMinute,
                             const QTime& now) {
    const int from = fromHour * 60 + fromMinute;
    const int to = toHour * 60 + toMinute;
    if (from == to)
        return true;
    const int t = now.hour() * 60 + now.minute();
    if (from < to)
        return from <= t && t <= to;
    return t >= from || t <= to;
}
