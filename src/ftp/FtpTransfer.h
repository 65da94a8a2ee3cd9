#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

// One FTP session on libcurl, driven by text operations ("pwd", "cd <path>",
// "put "<local>" <remote>", "rename <old> <new>", "quit"). Each operation runs on a worker
// thread: Execute returns at once, StillExecuting turns false and finished() is emitted on
// the owner's thread when it has ended. The first operation after the connection properties
// were set opens the connection and logs in.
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
    static QString StateText(int state);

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

    // Starts an operation. Throws Failure when it cannot start: another one still runs, the
    // text is no known operation, it (or a connection property) holds a line break, the local
    // file of "put" cannot be opened, or an earlier failure dropped the connection.
    void Execute(const QString& operation);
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
    std::atomic_bool abort_ = false;
    QString responseInfo_;
    QString failure_;
    int state_ = 0;
    QFutureWatcher<void> watcher_;
};
