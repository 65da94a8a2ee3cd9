#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

// A process that prints its listening port on a line of its own; its later lines are kept.
class ListeningProcess {
public:
    ListeningProcess(const QString& program, const QStringList& args,
                     const QRegularExpression& port) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, args);
        (void)QTest::qWaitFor(
            [&] {
                collect();
                for (const QString& line : std::as_const(lines_)) {
                    const auto m = port.match(line);
                    if (m.hasMatch())
                        port_ = m.captured(1).toInt();
                }
                return port_ != 0 || process_.state() == QProcess::NotRunning;
            },
            30000);
        if (port_ == 0)
            ADD_FAILURE() << program.toStdString()
                          << " did not start: " << lines_.join(u'\n').toStdString();
    }
    ~ListeningProcess() {
        process_.kill();
        process_.waitForFinished();
    }
    int port() const { return port_; }
    QStringList lines() {
        collect();
        return lines_;
    }

private:
    void collect() {
        buffer_ += process_.readAll();
        qsizetype nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            lines_ << QString::fromUtf8(buffer_.left(nl));
            buffer_.remove(0, nl + 1);
        }
    }
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
    int port_ = 0;
};
