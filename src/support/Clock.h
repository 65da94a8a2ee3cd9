#pragma once

#include <QDateTime>

// The one source of "now" for the whole program; tests replace it with a SettableClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still at a chosen local time until it is set or advanced.
class SettableClock : public Clock {
public:
    explicit SettableClock(QDateTime start) : current_(std::move(start)) {}
    QDateTime now() const override { return current_; }
    void set(const QDateTime& t) { current_ = t; }
    void advanceSeconds(qint64 s) { current_ = current_.addSecs(s); }

private:
    QDateTime current_;
};
