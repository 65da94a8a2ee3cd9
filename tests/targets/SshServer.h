/*
 * Gives a test a real SSH and SFTP server that lives as long as one object. The constructor
 * prepares the folder, the accounts, the host key and the authorized key before it starts the
 * daemon, because the config points at those files. The port picked at start goes into both the
 * config and the known_hosts line. Stopping walks /proc to find the sessions, which ties the class
 * to Linux. The accounts and /run/sshd stay on the machine; the rest goes with the temporary
 * folder.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

// Debian's sshd started as "sshd -D -e -f <temp config>" on 127.0.0.1 and a free port, with a
// fresh ed25519 host key and two accounts: keyUser() logs in only with a key (authorized keys
// in the temporary folder), passwordUser() only with password(). The accounts are made once
// per machine (useradd), which needs root.
class SshServer {
public:
    static QString keyUser() { return QStringLiteral("lumivo-sftp-key"); }
    static QString passwordUser() { return QStringLiteral("lumivo-sftp-pw"); }
    static QString password() { return QStringLiteral("pw-Sftp-7"); }
    static bool canRun() {
        return geteuid() == 0 && QFile::exists(QStringLiteral("/usr/sbin/sshd"));
    }

    // authorizedKey: the key user's public key line.
    explicit SshServer(const QByteArray& authorizedKey) {
        // QTemporaryDir makes its folder for the owner alone. The sessions run as other accounts,
        // which must pass through it to reach the keys and the writable folders, hence rwxr-xr-x.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther |
                                               QFile::ReadGroup | QFile::ExeGroup);
        makeAccounts();
        // Also writes the public half beside the key with ".pub" added, which knownHostsLine() and
        // fingerprint() read.
        run(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
             QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKeyFile()});
        QDir().mkpath(dir_.filePath(QStringLiteral("keys")));
        // The file is named after the account because AuthorizedKeysFile in the config ends in %u,
        // which sshd replaces with the user name.
        writeFile(dir_.filePath(QStringLiteral("keys/") + keyUser()), authorizedKey);
        // sshd needs its privilege separation folder and does not start without it.
        QDir().mkpath(QStringLiteral("/run/sshd"));
        start();
    }
    ~SshServer() { stop(); }

    int port() const { return port_; }
    QString hostKeyFile() const { return dir_.filePath(QStringLiteral("host_ed25519")); }
    // The known_hosts line of this server's key.
    QByteArray knownHostsLine() const {
        QFile pub(hostKeyFile() + QStringLiteral(".pub"));
        pub.open(QIODevice::ReadOnly);
        // The file holds "type base64 comment"; a known_hosts line takes the first two, after the
        // host in the bracketed form used for ports other than 22.
        const QList<QByteArray> parts = pub.readAll().trimmed().split(' ');
        return QStringLiteral("[127.0.0.1]:%1 ").arg(port_).toUtf8() + parts.value(0) + ' ' +
               parts.value(1) + '\n';
    }
    // ssh-keygen's SHA256 fingerprint of the host key.
    QString fingerprint() const {
        const QString out =
            run(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"),
                                               hostKeyFile() + QStringLiteral(".pub")});
        // From "256 SHA256:abc comment (ED25519)" this takes field 1, "SHA256:abc".
        return out.section(u' ', 1, 1);
    }
    // A folder both accounts may write to, below a folder everyone may enter.
    QString writableFolder(const QString& name) const {
        const QString path = dir_.filePath(name);
        QDir().mkpath(path);
        // Qt's permission flags are hex digits, so 0x7777 is read, write and enter for all. They
        // are set after mkpath() because the umask narrows what that creates.
        QFile::setPermissions(path, QFile::Permissions(0x7777));
        return path;
    }
    // Ends the server and every session it runs at once (sshd puts each session in a session
    // of its own, so they are found as its descendants).
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        QList<qint64> tree{process_.processId()};
        // The list grows while it is walked, so children found in one pass get a pass of their
        // own. It must be complete before the first kill: children of a dead parent are given a
        // new one and could no longer be traced.
        for (qsizetype i = 0; i < tree.size(); ++i)
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = stat.readAll();
                // The program name in parentheses may hold spaces, so the split starts after the
                // last ')'. "812 (sshd) S 800 ..." becomes "S 800 ...", where field 1 is the
                // parent's id.
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields[1].toLongLong() == tree[i])
                    tree << entry.toLongLong();
            }
        for (const qint64 pid : tree)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        process_.waitForFinished();
    }

    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    static void makeAccounts() {
        // For an unknown account id prints its error to standard error, which run() does not
        // return, so empty output means the account has yet to be made.
        for (const QString& user : {keyUser(), passwordUser()})
            if (run(QStringLiteral("id"), {QStringLiteral("-u"), user}).isEmpty())
                run(QStringLiteral("useradd"),
                    {QStringLiteral("-M"), QStringLiteral("-d"), QStringLiteral("/nonexistent"),
                     QStringLiteral("-s"), QStringLiteral("/bin/sh"), user});
        // Not locked (sshd refuses a locked account even with a key), no password.
        run(QStringLiteral("usermod"), {QStringLiteral("-p"), QStringLiteral("*"), keyUser()});
        QProcess chpasswd;
        chpasswd.start(QStringLiteral("chpasswd"), {});
        chpasswd.waitForStarted();
        chpasswd.write((passwordUser() + u':' + password() + u'\n').toUtf8());
        // chpasswd reads lines until its input ends, so it would not finish with the channel open.
        chpasswd.closeWriteChannel();
        chpasswd.waitForFinished();
    }
    void start() {
        // Listening on port 0 lets the system pick a free port; the probe has to let go of it
        // before sshd can bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        const QString config = dir_.filePath(QStringLiteral("sshd_config"));
        // The Match blocks come last because each one holds until the next Match or the end of the
        // file. %u is no Qt place marker, so arg() leaves it for sshd.
        writeFile(config, QStringLiteral("Port %1\n"
                                         "ListenAddress 127.0.0.1\n"
                                         "HostKey %2\n"
                                         "PidFile none\n"
                                         "UsePAM no\n"
                                         "StrictModes no\n"
                                         "Subsystem sftp internal-sftp\n"
                                         "AuthorizedKeysFile %3/keys/%u\n"
                                         "KbdInteractiveAuthentication no\n"
                                         "PasswordAuthentication yes\n"
                                         "Match User %4\n"
                                         "  PasswordAuthentication no\n"
                                         "Match User %5\n"
                                         "  PubkeyAuthentication no\n")
                              .arg(port_)
                              .arg(hostKeyFile(), dir_.path(), keyUser(), passwordUser())
                              .toUtf8());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("/usr/sbin/sshd"),
                       {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
        QByteArray out;
        // The output is gathered across reads, since the message may arrive in pieces. Once it is
        // there the port is bound, so clients can connect as soon as the constructor returns.
        const bool listening = QTest::qWaitFor(
            [&] {
                out += process_.readAll();
                return out.contains("Server listening");
            },
            20000);
        if (!listening)
            ADD_FAILURE() << "sshd did not start: " << out.toStdString();
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};
