#pragma once

#include "FtpTransfer.h"
#include "capture/TransferControl.h"
#include "capture/Uploader.h"

#include <QObject>
#include <QString>
#include <optional>

class Clock;
class Logger;
struct Settings;

// Sends a picture to every configured FTP server in turn: pairs the "+"-separated setting
// lists, then connects, checks the login, changes directory, stores under the lead-character
// name, renames and quits, reporting through the log, the status line and the message strip.
// Settings are read at each use. Operations wait in a nested event loop, so the UI keeps
// running while a transfer is under way.
class FtpUploader : public QObject, public Uploader, public TransferControl {
    Q_OBJECT
public:
    // A server entry split into host and port; rejectedPort holds a port that was out of
    // range and replaced by 21. tls: the entry was written "ftps://...".
    struct ServerAddress {
        QString host;
        int port = 21;
        bool tls = false;
        std::optional<int> rejectedPort;
    };

    FtpUploader(const Settings& settings, Logger& logger, const Clock& clock,
                QObject* parent = nullptr);

    void upload(const QString& folder, const QString& localBase, const QString& localExtension,
                const QString& ftpBase, const QString& ftpExtensions) override;

    // With test false every entry is uploaded; with test true ftpTestRequested() is emitted
    // for each entry instead (the connection test handles it).
    void SplitFtpServer(const QString& servers, const QString& paths, const QString& users,
                        const QString& passwords, const QString& localFolder,
                        const QString& localBase, const QString& localExtension,
                        const QString& ftpBases, const QString& ftpExtensions, bool test);
    void FtpUpload(const QString& localFile, const QString& serverEntry, const QString& user,
                   const QString& password, const QString& path, const QString& remoteName);
    // True unless the reply starts with one of the error codes; sets FtpErrorCode.
    bool CheckFtpResponse(const QString& reply);
    // Returns when the transfer's operation has ended; events are processed meanwhile.
    void WaitForInet();

    // Host and port of a server entry ("host", "host:2121", "host/", "ftps://host:990/");
    // throws Failure "Overflow" when the port text is too large for a whole number.
    static ServerAddress splitServerEntry(const QString& entry);
    // Points the transfer at one server with its login and the time-out of every operation.
    static void aimTransfer(FtpTransfer& transfer, const ServerAddress& address,
                            const QString& user, const QString& password, int timeoutSeconds);

    qint16 FtpErrorCode() const { return ftpErrorCode_; }
    QString FtpErrorMessage() const { return ftpErrorMessage_; }
    void setFtpErrorMessage(const QString& text) { ftpErrorMessage_ = text; }

    FtpTransfer& transfer() { return transfer_; }
    // For the Exit path: whether an operation runs, and ending it together with the servers
    // still to come in this upload.
    bool stillExecuting() const override { return transfer_.StillExecuting(); }
    void cancel() override;

signals:
    // The whole text of the status line: the time "hh:mm:ss" followed by the step's text.
    void statusLine(const QString& text);
    // A line for the message strip over the preview.
    void picMessage(const QString& text);
    // One server entry of a connection test, with the arguments FtpUpload would get.
    void ftpTestRequested(const QString& localFile, const QString& serverEntry, const QString& user,
                          const QString& password, const QString& path, const QString& remoteName);

private:
    void status(const QString& text);
    QString reply() const;
    void run(const QString& operation);
    void failUpload();

    const Settings& settings_;
    Logger& logger_;
    const Clock& clock_;
    FtpTransfer transfer_;
    qint16 ftpErrorCode_ = 0;
    QString ftpErrorMessage_ = QStringLiteral("FTP Error, see Log!");
    bool cancelled_ = false;
};
