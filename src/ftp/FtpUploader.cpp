#include "FtpUploader.h"

#include "log/Logger.h"
#include "settings/IniText.h"
#include "settings/Settings.h"
#include "settings/TextToNumber.h"
#include "support/Clock.h"
#include "support/Failure.h"
#include "support/StatusLine.h"

#include <QEventLoop>
#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr int kDefaultPort = 21;
constexpr std::array<int, 11> kErrorReplies = {500, 501, 502, 503, 504, 530,
                                               532, 550, 551, 552, 553};

const QString& pick(const QStringList& list, qsizetype i) {
    return list.at(qMin(i, list.size() - 1));
}

// A name with a blank is quoted so that "rename" still sees exactly two names.
QString word(const QString& name) {
    return name.contains(u' ') ? u'"' + name + u'"' : name;
}

} // namespace

FtpUploader::FtpUploader(const Settings& settings, Logger& logger, const Clock& clock,
                         QObject* parent)
    : QObject(parent), settings_(settings), logger_(logger), clock_(clock) {
    connect(&transfer_, &FtpTransfer::stateChanged, this, [this](int, const QString& text) {
        if (!text.isEmpty())
            status(text);
    });
}

void FtpUploader::upload(const QString& folder, const QString& localBase,
                         const QString& localExtension, const QString& ftpBase,
                         const QString& ftpExtensions) {
    SplitFtpServer(settings_.FTPServer, settings_.FTPPath, settings_.FTPUsername,
                   settings_.FTPPassword, folder, localBase, localExtension, ftpBase, ftpExtensions,
                   false);
}

void FtpUploader::SplitFtpServer(const QString& servers, const QString& paths, const QString& users,
                                 const QString& passwords, const QString& localFolder,
                                 const QString& localBase, const QString& localExtension,
                                 const QString& ftpBases, const QString& ftpExtensions, bool test) {
    if (servers.isEmpty() || users.isEmpty() || passwords.isEmpty())
        return;
    cancelled_ = false;
    try {
        const QStringList serverList = servers.split(u'+');
        const QStringList userList = users.split(u'+');
        const QStringList passwordList = passwords.split(u'+');
        const QStringList baseList = ftpBases.split(u'+');
        const QStringList extensionList = ftpExtensions.split(u'+');
        const QStringList pathList = paths.isEmpty() ? QStringList() : paths.split(u'+');
        const QString localFile = localFolder + localBase + localExtension;

        for (qsizetype i = 0; i < serverList.size() && !cancelled_; ++i) {
            const QString path = paths.isEmpty() ? QString() : pick(pathList, i);
            const QString remoteName = settings_.FTPuseLocalFileName != 0
                                           ? localBase + localExtension
                                           : pick(baseList, i) + pick(extensionList, i);
            if (test)
                emit ftpTestRequested(localFile, serverList[i], pick(userList, i),
                                      pick(passwordList, i), path, remoteName);
            else
                FtpUpload(localFile, serverList[i], pick(userList, i), pick(passwordList, i), path,
                          remoteName);
        }
    } catch (const Failure& f) {
        logger_.log(QStringLiteral("[ERROR] ") + f.description());
        emit picMessage(QStringLiteral("ERROR, see Log!"));
        status(QStringLiteral(" [ERROR] ") + f.description());
    } catch (const std::exception& e) {
        const QString description = QString::fromLocal8Bit(e.what());
        logger_.log(QStringLiteral("[ERROR] ") + description);
        emit picMessage(QStringLiteral("ERROR, see Log!"));
        status(QStringLiteral(" [ERROR] ") + description);
    }
}

void FtpUploader::aimTransfer(FtpTransfer& transfer, const ServerAddress& address,
                              const QString& user, const QString& password, int timeoutSeconds) {
    transfer.setURL(address.host);
    transfer.setProtocol(address.tls ? FtpTransfer::ProtocolFtps : FtpTransfer::ProtocolFtp);
    transfer.setRemotePort(address.port);
    transfer.setUserName(user);
    transfer.setPassword(password);
    transfer.setRequestTimeout(timeoutSeconds);
}

FtpUploader::ServerAddress FtpUploader::splitServerEntry(const QString& entry) {
    static const QString tlsScheme = QStringLiteral("ftps://");
    ServerAddress a;
    a.tls = entry.startsWith(tlsScheme, Qt::CaseInsensitive);
    a.host = a.tls ? entry.mid(tlsScheme.size()) : entry;
    if (a.host.endsWith(u'/'))
        a.host.chop(1);
    const qsizetype colon = a.host.indexOf(u':');
    if (colon >= 1) {
        a.port = toWhole<std::int32_t>(TextToNumber(a.host.mid(colon + 1)));
        a.host = a.host.left(colon);
    }
    if (a.port > 65535 || a.port < 1) {
        a.rejectedPort = a.port;
        a.port = kDefaultPort;
    }
    return a;
}

void FtpUploader::FtpUpload(const QString& localFile, const QString& serverEntry,
                            const QString& user, const QString& password, const QString& path,
                            const QString& remoteName) {
    if (settings_.SendFTP != 1)
        return;
    const QString lead = settings_.FTPLeadChar == u" " ? QString() : settings_.FTPLeadChar;
    const QString leadName = lead + remoteName;
    const QChar quote = u'"';
    auto failed = [this](const QString& line) {
        logger_.log(line);
        transfer_.Cancel();
        emit picMessage(ftpErrorMessage_);
    };
    auto errorLine = [this] {
        return QStringLiteral("FTP Error: %1. Disconnect.").arg(ftpErrorCode_);
    };

    try {
        status(QStringLiteral(" Trying connect to Server"));
        const ServerAddress address = splitServerEntry(serverEntry);
        if (address.rejectedPort)
            logger_.log(QStringLiteral("Port number: %1 is not possible, Changed to: %2.")
                            .arg(*address.rejectedPort)
                            .arg(kDefaultPort));
        // Each of these ends up inside an FTP command; a line break would start another one.
        const std::pair<const QString&, const char*> fields[] = {
            {address.host, "server"}, {user, "user name"},         {password, "password"},
            {path, "path"},           {remoteName, "remote name"}, {localFile, "local file"}};
        for (const auto& [value, name] : fields)
            if (FtpTransfer::containsLineBreak(value))
                throw Failure(QStringLiteral("Refused: the FTP %1 contains a line break")
                                  .arg(QLatin1String(name)));

        aimTransfer(transfer_, address, user, password, settings_.FTPTimeout);
        logger_.log(QStringLiteral("Trying connect to Server: ") + user + u'@' + address.host +
                    u':' + QString::number(transfer_.RemotePort()));

        run(QStringLiteral("pwd"));
        status(u' ' + reply());
        logger_.log(QStringLiteral("ResponseInfo: ") + reply());
        if (!CheckFtpResponse(transfer_.ResponseInfo()))
            return failed(errorLine());
        logger_.log(address.host + QStringLiteral(" connected"));

        if (!path.isEmpty()) {
            status(QStringLiteral(" cd ") + path);
            logger_.log(QStringLiteral("Entering directory: ") + path);
            run(QStringLiteral("cd ") + path);
            status(u' ' + reply());
            logger_.log(QStringLiteral("ResponseInfo: ") + reply());
            if (!CheckFtpResponse(transfer_.ResponseInfo()))
                return failed(QStringLiteral("Disconnect"));
        }

        status(QStringLiteral(" Trying upload File"));
        logger_.log(QStringLiteral("Trying upload File - local: ") + quote + localFile + quote +
                    QStringLiteral(", remotefile: ") + quote + leadName + quote);
        run(QStringLiteral("put ") + quote + localFile + quote + u' ' + leadName);
        logger_.log(QStringLiteral("ResponseInfo: ") + reply());
        // A refused store must not go on to report the upload as done.
        if (!CheckFtpResponse(transfer_.ResponseInfo()))
            return failed(errorLine());

        if (!lead.isEmpty()) {
            logger_.log(QStringLiteral("Rename: ") + quote + leadName + quote +
                        QStringLiteral(" to: ") + quote + remoteName + quote);
            run(QStringLiteral("rename ") + word(leadName) + u' ' + word(remoteName));
        }
        status(u' ' + reply());
        logger_.log(QStringLiteral("ResponseInfo: ") + reply());
        if (!CheckFtpResponse(transfer_.ResponseInfo()))
            return failed(errorLine());

        status(QStringLiteral(" Trying to close connection"));
        logger_.log(QStringLiteral("Trying to close connection"));
        run(QStringLiteral("quit"));
        status(u' ' + remoteName + QStringLiteral(" FTP Upload OK"));
        logger_.log(QStringLiteral("Connection closed"));
    } catch (const Failure& f) {
        logger_.log(QStringLiteral("[ERROR] ") + f.description());
        emit picMessage(ftpErrorMessage_);
        status(QStringLiteral(" [ERROR] ") + f.description());
        transfer_.Cancel();
    }
}

bool FtpUploader::CheckFtpResponse(const QString& reply) {
    ftpErrorCode_ = 0;
    // The reply code is the run of digits at the very start; nothing after it counts.
    int code = 0;
    for (const QChar c : reply) {
        if (c < u'0' || c > u'9')
            break;
        code = code * 10 + (c.unicode() - u'0');
        if (code > std::numeric_limits<qint16>::max())
            throw Failure::overflow();
    }
    if (std::find(kErrorReplies.begin(), kErrorReplies.end(), code) == kErrorReplies.end())
        return true;
    ftpErrorCode_ = static_cast<qint16>(code);
    return false;
}

void FtpUploader::WaitForInet() {
    if (!transfer_.StillExecuting())
        return;
    QEventLoop loop;
    connect(&transfer_, &FtpTransfer::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void FtpUploader::cancel() {
    cancelled_ = true;
    transfer_.Cancel();
}

void FtpUploader::status(const QString& text) {
    emit statusLine(stampedStatus(clock_.now(), text));
}

QString FtpUploader::reply() const {
    return IniText::trimmed(transfer_.ResponseInfo());
}

void FtpUploader::run(const QString& operation) {
    transfer_.Execute(operation);
    WaitForInet();
    transfer_.raiseFailure();
}
