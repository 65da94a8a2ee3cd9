#include "StreamPacer.h"

#include <algorithm>

void StreamPacer::setRate(int partsPerSecond) {
    const std::lock_guard lock(mutex_);
    // Rounded up, so that the rate the period gives is never above the one asked for.
    const auto second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1));
    const int rate = std::max(1, partsPerSecond);
    period_ = (second + Clock::duration(rate - 1)) / rate;
}

StreamPacer::Clock::duration StreamPacer::period() const {
    const std::lock_guard lock(mutex_);
    return period_;
}

StreamPacer::Clock::duration StreamPacer::wait(Clock::time_point now,
                                               Clock::duration period) const {
    const std::lock_guard lock(mutex_);
    if (!last_)
        return Clock::duration::zero();
    return std::max(Clock::duration::zero(), *last_ + period - now);
}

void StreamPacer::sent(Clock::time_point at) {
    const std::lock_guard lock(mutex_);
    last_ = at;
}

void StreamPacer::reset() {
    const std::lock_guard lock(mutex_);
    last_.reset();
}
