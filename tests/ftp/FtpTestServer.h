#pragma once

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// A server script of tests/ftp run by /usr/bin/python3 (the python3 that has pyftpdlib): it
// reports its port, then one line per session and per received command.
class ScriptServer {
public:
    explicit ScriptServer(const QString& script, const QStringList& args = {}) {
        start(script, args);
    }
    ~ScriptServer() {
        process_.kill();
        process_.waitForFinished();
    }

    int port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    // Every "CMD" line received so far, without the prefix.
    QStringList commands() {
        collect();
        QStringList out;
        for (const QString& l : std::as_const(lines_))
            if (l.startsWith(u"CMD "))
                out << l.mid(4);
        return out;
    }
    int connections() {
        collect();
        return int(lines_.count(QStringLiteral("CONNECT")));
    }
    // Waits until the server has received a command (the reply may reach the client first).
    bool waitForCommand(const QString& command) {
        return QTest::qWaitFor([&] { return commands().contains(command); }, 20000);
    }

protected:
    ScriptServer() = default;
    void start(const QString& script, const QStringList& args) {
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(FTP_SCRIPTS_DIR "/") + script} + args);
        if (!QTest::qWaitFor([this] { return collect(), port_ != 0; }, 20000))
            ADD_FAILURE() << "the server script did not start: " << script.toStdString();
    }

private:
    void collect() {
        buffer_ += process_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer_.left(nl));
            buffer_.remove(0, nl + 1);
            if (line.startsWith(u"PORT "))
                port_ = line.mid(5).toInt();
            else
                lines_ << line;
        }
    }

    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
    int port_ = 0;
};

// A pyftpdlib server with one user whose home is a fresh directory.
class FtpServer : public ScriptServer {
public:
    // perm: pyftpdlib's permission letters for the user (all by default); options: more
    // options of ftp_server.py (--tls-names, --fault).
    FtpServer(const QString& user, const QString& password,
              const QString& perm = QStringLiteral("elradfmwMT"), const QStringList& options = {}) {
        start(QStringLiteral("ftp_server.py"),
              QStringList{QStringLiteral("--dir"), home_.path(), QStringLiteral("--user"), user,
                          QStringLiteral("--password"), password, QStringLiteral("--perm"), perm} +
                  options);
    }
    QString file(const QString& name) const { return home_.filePath(name); }
    void mkdir(const QString& name) const { QDir(home_.path()).mkpath(name); }

private:
    QTemporaryDir home_;
};
