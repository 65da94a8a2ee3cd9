#pragma once

#include <QHash>
#include <QString>
#include <deque>
#include <optional>

// The logins of an address that is being slowed, in the order they came. Only one of them is
// checked at a time, and only once the address's delay has passed, so an address that opens
// many connections guesses no faster than one that uses a single connection. Each login is a
// number the server gives its held request. Not thread-safe: the server guards it.
class LoginQueue {
public:
    // A login from `peer` must wait its turn: the address is `delayed`, or has logins waiting
    // or one being checked.
    bool mustWait(const QString& peer, bool delayed) const;
    // Puts login `id` in line. True when it is the only one and no turn is out: the caller
    // schedules the turn for when the delay has passed.
    bool enqueue(const QString& peer, quint64 id);
    // The first login in line, which now has the turn; nothing when none waits.
    std::optional<quint64> takeTurn(const QString& peer);
    // The login with the turn was checked, or went away unchecked. True when others wait: the
    // caller schedules the next turn.
    bool turnEnded(const QString& peer);
    void clear();

private:
    struct Line {
        std::deque<quint64> waiting;
        bool turnOut = false;
    };
    QHash<QString, Line> lines_;
};
