#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <ostream>

// Turns the event loop until `done` holds or the time is up; says whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(1);
    }
    return true;
}

// A real TCP client of a server on 127.0.0.1 that collects everything the server sends.
class TelnetClient {
public:
    TelnetClient() {
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { received_ += socket_.readAll(); });
    }

    // True once connected; false when the connection was refused or never came about. `from`
    // is the client's own address (any loopback address on this platform).
    bool connectTo(quint16 port, const QHostAddress& from = QHostAddress()) {
        if (!from.isNull() && !socket_.bind(from))
            return false;
        socket_.connectToHost(QHostAddress::LocalHost, port);
        waitUntil([this] {
            return socket_.state() == QAbstractSocket::ConnectedState ||
                   socket_.state() == QAbstractSocket::UnconnectedState;
        });
        return socket_.state() == QAbstractSocket::ConnectedState;
    }

    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }

    // Everything received up to and including the first `end`, taken out of the buffer;
    // what has come so far (without taking it) when `end` never comes.
    QByteArray takeUntil(const QByteArray& end, int timeoutMs = 10000) {
        if (!waitUntil([&] { return received_.contains(end); }, timeoutMs))
            return received_;
        const qsizetype cut = received_.indexOf(end) + end.size();
        const QByteArray head = received_.left(cut);
        received_.remove(0, cut);
        return head;
    }

    bool waitClosed(int timeoutMs = 10000) {
        return waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                         timeoutMs);
    }

    const QByteArray& received() const { return received_; }
    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    QByteArray received_;
};

// Failures show received bytes as text, control characters escaped.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"';
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\r')
            *os << "\\r";
        else if (b == '\n')
            *os << "\\n";
        else if (b < 32 || b >= 127)
            *os << "\\x" << std::hex << int(b) << std::dec;
        else
            *os << ch;
    }
    *os << '"';
}
