#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// One step of an FTP session, with its arguments as they are (no quoting, no parsing).
struct FtpOperation {
    enum class Kind { LogIn, PrintFolder, ChangeFolder, Store, Rename, Quit };

    // Connects and logs in, nothing more.
    static FtpOperation logIn() { return {Kind::LogIn, {}, {}}; }
    // "pwd"
    static FtpOperation printFolder() { return {Kind::PrintFolder, {}, {}}; }
    // "cd <folder>"
    static FtpOperation changeFolder(const QString& folder) {
        return {Kind::ChangeFolder, folder, {}};
    }
    // "put": the local file's bytes under the remote name, in the current remote folder.
    static FtpOperation store(const QString& localFile, const QString& remoteName) {
        return {Kind::Store, localFile, remoteName};
    }
    static FtpOperation rename(const QString& from, const QString& to) {
        return {Kind::Rename, from, to};
    }
    static FtpOperation quit() { return {Kind::Quit, {}, {}}; }

    // The operation as a person would type it, for error texts.
    QString text() const;

    Kind kind;
    QString first;  // the folder, the local file, the old name
    QString second; // the remote name, the new name
};

// One FTP session on libcurl, driven by typed operations. Each operation runs on a worker
// thread (a CurlWorker, as every upload target's transfers do): Execute returns at once,
// StillExecuting turns false and finished() is emitted on the owner's thread when it has ended. The
// first operation after the connection properties were set opens the connection and logs in.
class FtpTransfer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(int Protocol READ Protocol WRITE setProtocol)
    Q_PROPERTY(int RemotePort READ RemotePort WRITE setRemotePort)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    Q_PROPERTY(int RequestTimeout READ RequestTimeout WRITE setRequestTimeout)

public:
    static constexpr int ProtocolFtp = 2;
    // FTP over explicit TLS: AUTH TLS before the login, the data connections protected too;
    // the server's certificate and name are checked against the system's CA store, or
    // against the CA file named by LUMIVO_FTPS_CA_FILE when that is set.
    static constexpr int ProtocolFtps = 6;

    // The protocol that serves a server entry's scheme ("" for plain FTP, "ftps"), 0 for a
    // scheme that is not FTP's.
    static int protocolOfScheme(const QString& scheme);
    // Every scheme protocolOfScheme knows, the empty one first.
    static QStringList schemes();

    // The states reported by stateChanged().
    enum State {
        Resolving = 1,
        Resolved = 2,
        Connecting = 3,
        Connected = 4,
        Requesting = 5,
        RequestSent = 6,
        ReceivingResponse = 7,
        ResponseReceived = 8,
        Disconnecting = 9,
        Disconnected = 10,
        CommunicationError = 11,
        ResponseCompleted = 12,
    };
    // The status-line text of a state (" Connecting...."), empty for any other value.
    static QString stateText(int state);

    explicit FtpTransfer(QObject* parent = nullptr);
    ~FtpTransfer() override;

    // The host name alone (no scheme, port or path).
    QString URL() const { return url_; }
    void setURL(const QString& host);
    int Protocol() const { return protocol_; }
    void setProtocol(int protocol);
    int RemotePort() const { return remotePort_; }
    void setRemotePort(int port);
    QString UserName() const { return userName_; }
    void setUserName(const QString& user);
    QString Password() const { return password_; }
    void setPassword(const QString& password);
    // Seconds that one operation may take, connection set-up included; 0 or less: no limit.
    int RequestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(int seconds);

    // Starts an operation. Throws Failure when it cannot start: another one still runs, a
    // folder or name it needs is empty, it (or a connection property) holds a line break, the
    // local file of a store cannot be opened, or an earlier failure dropped the connection.
    // Blanks around the folder and the stored remote name are dropped.
    void Execute(const FtpOperation& operation);
    bool StillExecuting() const { return running_; }
    // The server's reply to the last operation (code first, lines ended by CR LF), negative
    // replies included; empty when no reply arrived.
    QString ResponseInfo() const { return responseInfo_; }
    // Throws the Failure of the last operation when it ended below the FTP dialogue
    // (no connection, time-out, connection lost, cancelled); does nothing otherwise.
    void raiseFailure() const;
    // Abandons the running operation and drops the connection without waiting for the server.
    void Cancel();

    // True when text would end an FTP command early (CR or LF).
    static bool containsLineBreak(const QString& text);

    // The connection and the worker's view of it; defined in the source file.
    struct Session;

signals:
    void stateChanged(int state, const QString& text);
    void finished();

private:
    void openSession();
    void dropConnection();
    void start(const QString& url, bool upload, QStringList quote, bool closeAfter);
    void onFinished();
    void setState(int state);
    void propertiesChanged();

    QString url_;
    int protocol_ = ProtocolFtp;
    int remotePort_ = 21;
    QString userName_;
    QString password_;
    int requestTimeout_ = 0;

    std::unique_ptr<Session> session_;
    bool reconnect_ = true;
    bool running_ = false;
    bool quitting_ = false;
    QString responseInfo_;
    QString failure_;
    int state_ = 0;
    QFutureWatcher<void> watcher_;
};
