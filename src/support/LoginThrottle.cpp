/*
 * Keeps a failure count and the time of the last failure for each peer, and derives from them how
 * long the next login must wait. failed() writes the record and drops expired ones, delayFor()
 * only reads, and succeeded() erases.
 */
#include "LoginThrottle.h"

#include <algorithm>

bool LoginThrottle::forgotten(const Failures& f, const QDateTime& now) const {
    return f.last.msecsTo(now) >= policy_.forgetAfter.count();
}

std::chrono::milliseconds LoginThrottle::delayAfter(int count) const {
    if (count < policy_.freeFailures)
        return std::chrono::milliseconds(0);
    const qint64 longest = policy_.longestDelay.count();
    qint64 delay = policy_.firstDelay.count();
    // By default failure 3 gives 2000 ms, failure 4 gives 4000, and failure 7 reaches 32000, cut
    // to 30000. Stopping at the limit keeps a huge count from overflowing the doubling.
    for (int n = policy_.freeFailures; n < count && delay < longest; ++n)
        delay *= 2;
    return std::chrono::milliseconds(std::min(delay, longest));
}

std::chrono::milliseconds LoginThrottle::delayFor(const QString& peer) const {
    const auto it = failures_.constFind(peer);
    if (it == failures_.constEnd())
        return std::chrono::milliseconds(0);
    const QDateTime now = clock_.now();
    if (forgotten(*it, now))
        return std::chrono::milliseconds(0);
    const qint64 waited = it->last.msecsTo(now);
    return std::chrono::milliseconds(std::max<qint64>(0, delayAfter(it->count).count() - waited));
}

bool LoginThrottle::failed(const QString& peer) {
    const QDateTime now = clock_.now();
    // Addresses that stopped failing cost nothing for long.
    failures_.removeIf([&](const auto& entry) { return forgotten(entry.value(), now); });
    Failures& f = failures_[peer];
    ++f.count;
    f.last = now;
    // Equality makes this true once per run of failures, not for each later one.
    return f.count == policy_.freeFailures;
}

void LoginThrottle::succeeded(const QString& peer) {
    failures_.remove(peer);
}
