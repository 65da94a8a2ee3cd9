#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>

// Who may hold the web server's connections, and how long a request head may take. The last
// `reserved` places of the pool go only to addresses that hold fewer than `reserveShare`
// connections, so a few addresses cannot take every place (libmicrohttpd bounds each address
// on its own). A request head must be complete within `headDeadline` of the connection's start
// or of the end of the previous answer on it, however slowly it trickles in; so an idle
// connection is also closed then. Safe to call from every server thread.
class ConnectionGuard {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        unsigned pool = 64;
        unsigned reserved = 16;
        unsigned reserveShare = 4;
        Clock::duration headDeadline = std::chrono::seconds(10);
    };

    explicit ConnectionGuard(Limits limits) : limits_(limits) {}

    // A new connection from `address` may be taken.
    bool admits(const QString& address) const;
    // `connection` (the server's handle) from `address` on `socket` began at `now`: its first
    // head is due.
    void opened(const void* connection, const QString& address, int socket, Clock::time_point now);
    // The connection's request head is complete.
    void headReceived(const void* connection);
    // The connection's answer ended at `now`: the next head is due.
    void answered(const void* connection, Clock::time_point now);
    void closed(const void* connection);
    // Calls `cut` with the socket of each connection whose head is overdue at `now`. Runs under
    // the guard's lock, so no such socket is closed (its closed() waits) while `cut` works on
    // it. Returns how many were cut.
    int cutOverdue(Clock::time_point now, const std::function<void(int socket)>& cut);

    unsigned connections() const;

private:
    struct Connection {
        QString address;
        int socket = -1;
        bool headDue = true;
        bool cut = false;
        Clock::time_point since;
    };

    const Limits limits_;
    mutable std::mutex mutex_;
    QHash<const void*, Connection> connections_;
    QHash<QString, unsigned> perAddress_;
};
