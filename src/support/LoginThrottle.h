#pragma once

#include "support/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>

// Slows password guessing per peer address, for every server that takes logins: after a few
// failed logins from one address, each following login from it is answered only after a delay
// that doubles with every further failure up to a limit. An address is forgotten a while after
// its last failure, or at once when it logs in. It only keeps the account; the server waits
// (without blocking) and logs.
class LoginThrottle {
public:
    struct Policy {
        int freeFailures = 3;                         // failures answered at once
        std::chrono::milliseconds forgetAfter{60000}; // without a further failure
        std::chrono::milliseconds firstDelay{2000};
        std::chrono::milliseconds longestDelay{30000};
    };

    explicit LoginThrottle(const Clock& clock) : clock_(clock) {}

    void setPolicy(const Policy& policy) { policy_ = policy; }
    const Policy& policy() const { return policy_; }

    // How long a login from `peer` has to wait from now before it is answered; zero: at once.
    std::chrono::milliseconds delayFor(const QString& peer) const;
    // Counts a failed login; true when this failure starts slowing the peer.
    bool failed(const QString& peer);
    void succeeded(const QString& peer);

private:
    struct Failures {
        int count = 0;
        QDateTime last;
    };
    bool forgotten(const Failures& f, const QDateTime& now) const;
    std::chrono::milliseconds delayAfter(int count) const;

    const Clock& clock_;
    Policy policy_;
    QHash<QString, Failures> failures_;
};
