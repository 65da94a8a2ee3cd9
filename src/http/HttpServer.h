#pragma once

#include "ConnectionGuard.h"
#include "DigestLogin.h"
#include "LoginQueue.h"
#include "StreamHub.h"
#include "StreamPacer.h"
#include "WebHost.h"
#include "capture/FreeImageSupport.h"
#include "support/LoginThrottle.h"
#include "triggers/CaptureTrigger.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CaptureGraph;
class ImagePipeline;
class Logger;

// The web server: the snapshot and MJPEG addresses other tools use, a capture request, the
// status, pictures and log as JSON and text, and the page that shows them in a browser. It runs
// on libmicrohttpd's own threads (a small pool), never on the interface thread; what needs the
// program's objects (a fresh picture, a capture, the status) is handed to the interface thread
// as a queued call while the connection is suspended, and the answer resumes it. Every address
// but /health needs the login (Digest, Basic only over HTTPS); an empty password refuses all.
// Failed logins are counted per address across its connections and slowed (LoginThrottle,
// LoginQueue) without holding anyone else. A few addresses cannot take every connection, and a
// request head that trickles in is cut off at its deadline (ConnectionGuard).
class HttpServer : public CaptureTrigger {
    Q_OBJECT
public:
    // Bounds of what one client may cost.
    static constexpr unsigned maxConnections = 64;
    static constexpr unsigned maxConnectionsPerAddress = 12;
    // The last places of the pool, for addresses that hold few connections and do not stall.
    static constexpr unsigned reservedConnections = 16;
    static constexpr unsigned reserveShare = 4;
    static constexpr unsigned idleSeconds = 30;
    // A request head (line and fields) must be complete this long after the connection began
    // or the previous answer on it ended.
    static constexpr unsigned headSeconds = 10;
    static constexpr std::size_t connectionMemory = 32 * 1024; // request line and headers
    static constexpr std::size_t maxBody = 4096;
    static constexpr int snapshotWaitMs = 5000;

    HttpServer(WebHost& host, Logger& logger, const Clock& clock, QObject* parent = nullptr);
    ~HttpServer() override;

    // Starts, restarts or stops the server as AllowHTTP and the other [HTTP] keys say. Throws
    // Failure with the reason when it cannot listen or read its certificate.
    void applySettings() override;
    void shutdown() override;

    // Listens with the current settings (after a stop() if it ran). Throws Failure.
    void start();
    // Ends every connection and stops listening. A request that would wait for the interface
    // thread from now on is answered 503 at once, so none is held when the daemon stops.
    void stop();
    bool running() const { return daemon_ != nullptr; }
    quint16 serverPort() const { return port_; }
    // What a POST must carry in its X-Lumivo-Token header; the page has it.
    const QByteArray& requestToken() const { return token_; }
    // Failed logins per address; tests shorten its delays.
    LoginThrottle& loginThrottle() { return throttle_; }

    // An answer to one request.
    struct Reply {
        unsigned status = 200;
        QByteArray contentType;
        QByteArray body;
    };
    struct Exchange;

private:
    // What the server threads read; fixed while the daemon runs except the folder and the
    // account, which an options OK may change (under configMutex_).
    struct Config {
        QString address;
        int port = 0;
        QString certFile;
        QString keyFile;
        QByteArray user;
        QByteArray password;
        QString imageFolder;
        bool operator==(const Config&) const = default;
    };
    Config configFromSettings() const;
    static bool sameListener(const Config& a, const Config& b);

    // Called by libmicrohttpd on its threads.
    friend struct HttpCallbacks;
    int handle(Exchange& ex, const char* uploadData, std::size_t* uploadSize);
    int route(Exchange& ex);
    enum class Login { Granted, Refused, Held };
    Login authorize(Exchange& ex);
    int queue(Exchange& ex, const Reply& reply);
    int queueChallenge(Exchange& ex, bool stale);
    int servePicture(Exchange& ex, const QString& name);
    int serveVideo(Exchange& ex, const QString& name);
    QString imageFolder() const;
    static int openPlainFile(const std::optional<QString>& path, qint64& size);
    int serveStream(Exchange& ex);
    void requestCompleted(Exchange* ex);
    void streamClientGone();

    // Suspends the connection until complete() or retry(); the number names it. Nothing while
    // the server stops: the request must be answered at once.
    std::optional<quint64> suspend(Exchange& ex);
    // Suspends the request and runs `work` with its number on the interface thread, which
    // answers it through complete(); while the server stops it is answered 503 at once.
    int later(Exchange& ex, std::function<void(quint64)> work);
    // Resumes a suspended request with its answer (any thread); a request that is gone is
    // skipped.
    void complete(quint64 id, const Reply& reply);
    // Resumes a suspended request to be routed again (after a login delay); `loginTurn`: its
    // login is the one of its address to be checked now. False when the request is gone.
    bool retry(quint64 id, bool loginTurn = false);
    void stopSuspending();
    // The next held login of `peer` gets its turn once the address's delay has passed.
    void scheduleLoginTurn(const QString& peer, std::chrono::milliseconds delay);
    void giveLoginTurn(const QString& peer);
    // Under throttleMutex_: the login with the turn is done; the next one is scheduled.
    void endLoginTurn(const QString& peer);
    // Cuts connections whose request head is overdue, until stop().
    void watchHeads();
    // Runs `work` on the interface thread for the suspended request `id`.
    void onUiThread(std::function<void()> work);
    void logLater(const QString& line);

    // Interface thread.
    void snapshotRequested(quint64 id);
    void serveSnapshots();
    Reply capture();
    Reply status() const;
    Reply pictures(int limit) const;
    Reply videos() const;
    Reply timelapse(QDate day);
    Reply logTail(int lines) const;
    void followGraph(CaptureGraph* graph);
    void streamTick();
    void startStreaming();
    // Hands a part to the stream clients on the encoder's thread, once `period` has passed since
    // the last one: `make` gives its JPEG (empty: nothing is sent), or without it the last part
    // goes out again.
    void sendPaced(std::function<QByteArray()> make, StreamPacer::Clock::duration period);

    WebHost& host_;
    Logger& logger_;
    const Clock& clock_;
    QByteArray token_;
    QByteArray page_;
    DigestLogin digest_;
    std::unique_ptr<ImagePipeline> pipeline_;

    struct MHD_Daemon* daemon_ = nullptr;
    quint16 port_ = 0;
    bool tls_ = false;
    QByteArray certPem_;
    QByteArray keyPem_;
    Config running_;
    mutable std::mutex configMutex_;

    // Guards the throttle and the queue; a login is checked and counted under it, so logins
    // that arrive together on many connections are counted one after another.
    std::mutex throttleMutex_;
    LoginThrottle throttle_;
    LoginQueue loginQueue_;

    std::mutex suspendedMutex_;
    QHash<quint64, Exchange*> suspended_;
    quint64 nextId_ = 0;
    bool stopping_ = false; // under suspendedMutex_

    ConnectionGuard guard_;
    std::thread headWatch_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watching_ = false; // under watchMutex_

    QList<quint64> snapshotWaiters_;
    QTimer snapshotTimeout_;
    QPointer<CaptureGraph> graph_;
    QMetaObject::Connection frameConnection_;

    StreamHub hub_;
    std::atomic<int> streamClients_ = 0;
    std::atomic<int> streamQuality_ = 70;
    std::atomic<bool> encoding_ = false;
    FreeImageSupport::Bitmap streamFrame_; // read by the encoder while encoding_ is set
    bool frameFresh_ = false;
    QTimer streamTimer_;
    StreamPacer pacer_;
    // The part shown while the camera is lost, made once for each loss.
    QByteArray lostPart_;
    QDateTime lostPartOf_;
    QThreadPool encoder_;
};
