#include "ConnectionGuard.h"

bool ConnectionGuard::admits(const QString& address) const {
    const std::lock_guard lock(mutex_);
    const auto total = static_cast<unsigned>(connections_.size());
    if (total + limits_.reserved < limits_.pool)
        return true;
    return total < limits_.pool && perAddress_.value(address) < limits_.reserveShare;
}

void ConnectionGuard::opened(const void* connection, const QString& address, int socket,
                             Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (connections_.contains(connection))
        return;
    connections_.insert(connection, Connection{address, socket, true, false, now});
    ++perAddress_[address];
}

void ConnectionGuard::headReceived(const void* connection) {
    const std::lock_guard lock(mutex_);
    const auto it = connections_.find(connection);
    if (it != connections_.end())
        it->headDue = false;
}

void ConnectionGuard::answered(const void* connection, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto it = connections_.find(connection);
    if (it != connections_.end()) {
        it->headDue = true;
        it->since = now;
    }
}

void ConnectionGuard::closed(const void* connection) {
    const std::lock_guard lock(mutex_);
    const auto it = connections_.find(connection);
    if (it == connections_.end())
        return;
    const auto count = perAddress_.find(it->address);
    if (count != perAddress_.end() && --*count == 0)
        perAddress_.erase(count);
    connections_.erase(it);
}

int ConnectionGuard::cutOverdue(Clock::time_point now, const std::function<void(int)>& cut) {
    const std::lock_guard lock(mutex_);
    int n = 0;
    for (Connection& c : connections_) {
        if (!c.headDue || c.cut || now - c.since < limits_.headDeadline)
            continue;
        c.cut = true;
        cut(c.socket);
        ++n;
    }
    return n;
}

unsigned ConnectionGuard::connections() const {
    const std::lock_guard lock(mutex_);
    return static_cast<unsigned>(connections_.size());
}
