#pragma once

#include <chrono>
#include <mutex>
#include <optional>

// When the next part of the MJPEG stream may go out: never sooner than one period after the
// last one went out, the period being a second divided by the rate, measured on the steady
// clock from the moment each part is handed to the clients. A timer only asks for parts; this
// is what keeps the stream at or below its rate whatever the timer's slack or the encoder's
// pace. Safe to use from several threads.
class StreamPacer {
public:
    using Clock = std::chrono::steady_clock;

    // At most `partsPerSecond` parts a second (at least 1).
    void setRate(int partsPerSecond);
    Clock::duration period() const;

    // How long from `now` until a part may go out at `period` (zero: now).
    Clock::duration wait(Clock::time_point now, Clock::duration period) const;
    Clock::duration wait(Clock::time_point now) const { return wait(now, period()); }
    // A part went out at `at`.
    void sent(Clock::time_point at);
    // No part went out yet (a new stream): the next may go at once.
    void reset();

private:
    mutable std::mutex mutex_;
    Clock::duration period_ = std::chrono::seconds(1);
    std::optional<Clock::time_point> last_;
};
