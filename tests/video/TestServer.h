#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

// A test server script run with Debian's Python on 127.0.0.1; it prints "port <n>" once it
// listens. Stopped (killed) when it goes out of scope or on stop().
class TestServer {
public:
    TestServer(const QString& script, const QStringList& args) { start(script, args); }
    ~TestServer() { stop(); }

    void start(const QString& script, const QStringList& args) {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(QStringList{script} + args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        port_ = 0;
        QDeadlineTimer deadline(20000);
        QByteArray out;
        static const QRegularExpression line(QStringLiteral("port (\\d+)"));
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
            const auto m = line.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                port_ = m.captured(1).toInt();
                return;
            }
        }
        ADD_FAILURE() << "test server did not start: " << script.toStdString();
    }
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Writes a line to the server's standard input (a command the script understands).
    void send(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten();
    }
    int port() const { return port_; }
    QString url(const QString& scheme, const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port_).arg(path);
    }

private:
    QProcess process_;
    int port_ = 0;
};
