#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTest>

// The system's telnet client on a pty of its own, as an operator would run it.
class TelnetClient {
public:
    explicit TelnetClient(quint16 port) {
        client_.setProcessChannelMode(QProcess::MergedChannels);
        client_.start(QStringLiteral("socat"),
                      {QStringLiteral("-"),
                       QStringLiteral("EXEC:telnet 127.0.0.1 %1,pty,setsid,ctty,rawer").arg(port)});
    }
    ~TelnetClient() {
        client_.kill();
        client_.waitForFinished();
    }
    // Waits until the screen shows `text` since the last wait; true when it came.
    bool waitFor(const QByteArray& text) {
        const bool seen = QTest::qWaitFor(
            [&] {
                screen_ += client_.readAll();
                return screen_.indexOf(text, consumed_) >= 0;
            },
            15000);
        if (seen)
            consumed_ = screen_.indexOf(text, consumed_) + text.size();
        return seen;
    }
    // Types one line; the pause keeps it a block of its own on the wire.
    void type(const QByteArray& line) {
        client_.write(line + "\r\n");
        client_.waitForBytesWritten(5000);
        QTest::qWait(300);
    }
    // Logs in at the program's prompts; true once the command prompt shows.
    bool logIn(const QByteArray& user, const QByteArray& password) {
        if (!waitFor("Login: "))
            return false;
        type(""); // the first block of a connection is never read
        type(user);
        if (!waitFor("Password: "))
            return false;
        type(password);
        return waitFor("Lumivo SE:% ");
    }
    const QByteArray& screen() const { return screen_; }

private:
    QProcess client_;
    QByteArray screen_;
    qsizetype consumed_ = 0;
};
