#include "HttpServer.h"

#include "CameraLostPicture.h"
#include "MjpegFraming.h"
#include "PictureFolder.h"
#include "RequestHead.h"
#include "TimelapseVideos.h"
#include "WebAuth.h"
#include "capture/ImagePipeline.h"
#include "log/LogList.h"
#include "log/LogText.h"
#include "log/Logger.h"
#include "support/Failure.h"
#include "support/IsoTime.h"
#include "video/CaptureGraph.h"
#include "video/VideoController.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kRealm = "Lumivo";
constexpr int kMaxLogLines = 9999;
constexpr int kMaxPictures = 500;

HttpServer::Reply text(unsigned status, const QByteArray& body) {
    return {status, QByteArrayLiteral("text/plain; charset=utf-8"), body + '\n'};
}

HttpServer::Reply json(unsigned status, const QJsonObject& object) {
    return {status, QByteArrayLiteral("application/json"),
            QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

QByteArray header(MHD_Connection* c, const char* name) {
    const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return v ? QByteArray(v) : QByteArray();
}

QString addressText(const sockaddr* address) {
    if (!address)
        return QStringLiteral("?");
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&sa->sin6_addr))
            inet_ntop(AF_INET, &sa->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &sa->sin6_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else {
        return QStringLiteral("?");
    }
    return QString::fromLatin1(text);
}

QString peerAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return addressText(info ? info->client_addr : nullptr);
}

int socketOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

// The methods a path takes, for the Allow of a 405.
const char* allowFor(const QByteArray& path) {
    return path == "/capture" || path == "/timelapse" ? "POST" : "GET, HEAD";
}

// libmicrohttpd cuts the request line into strings in place: the target the URI callback saw
// ends where the space before the version was, so the version follows right after its end. A
// NUL inside the target ends that string early, and the version lies further on. (Where the
// two do not lie in one line the layout is not this one, and nothing can be told.)
bool targetCutShort(const char* target, qsizetype length, const char* version) {
    const auto start = reinterpret_cast<std::uintptr_t>(target);
    const auto at = reinterpret_cast<std::uintptr_t>(version);
    if (!target || !version || at <= start || at - start > HttpServer::connectionMemory)
        return false;
    return at != start + static_cast<std::uintptr_t>(length) + 1;
}

MHD_Result collectField(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<QList<RequestHead::Field>*>(cls)->append(
        {QByteArray(key ? key : ""), QByteArray(value ? value : "")});
    return MHD_YES;
}

QByteArray pictureType(const QString& name) {
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == QStringLiteral("jpg") || ext == QStringLiteral("jpeg") ||
        ext == QStringLiteral("jpe"))
        return QByteArrayLiteral("image/jpeg");
    if (ext == QStringLiteral("png"))
        return QByteArrayLiteral("image/png");
    if (ext == QStringLiteral("bmp"))
        return QByteArrayLiteral("image/bmp");
    if (ext == QStringLiteral("tif") || ext == QStringLiteral("tiff"))
        return QByteArrayLiteral("image/tiff");
    if (ext == QStringLiteral("jp2") || ext == QStringLiteral("j2k"))
        return QByteArrayLiteral("image/jp2");
    return QByteArrayLiteral("application/octet-stream");
}

void addCommonHeaders(MHD_Response* r) {
    MHD_add_response_header(r, "Cache-Control", "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
}

// A listening socket on the address and port, so that a port in use is reported with its
// reason. Throws Failure.
int listenOn(const QString& addressText, int port) {
    const QString where =
        QStringLiteral("HTTP server cannot listen on %1 port %2: ").arg(addressText).arg(port);
    const QByteArray address = addressText.toLatin1();
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const bool isV4 = inet_pton(AF_INET, address.constData(), &v4.sin_addr) == 1;
    const bool isV6 = !isV4 && inet_pton(AF_INET6, address.constData(), &v6.sin6_addr) == 1;
    if (!isV4 && !isV6)
        throw Failure(where + QStringLiteral("not an IP address"));
    const int fd = ::socket(isV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Failure(where + QString::fromLocal8Bit(std::strerror(errno)));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result = 0;
    if (isV6) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    }
    if (result != 0 || ::listen(fd, 64) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        throw Failure(where + reason);
    }
    return fd;
}

quint16 boundPort(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    if (sa.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
}

QByteArray readPem(const QString& path, const char* what) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("HTTP server cannot read its %1 %2: %3")
                          .arg(QLatin1String(what), path, f.errorString()));
    QByteArray pem = f.readAll();
    if (pem.isEmpty())
        throw Failure(
            QStringLiteral("HTTP server: the %1 %2 is empty").arg(QLatin1String(what), path));
    return pem;
}

} // namespace

// One request, from its first header to its end.
struct HttpServer::Exchange {
    MHD_Connection* connection = nullptr;
    QByteArray rawUri;              // the request-target as sent (up to a NUL)
    const char* rawUriAt = nullptr; // where libmicrohttpd had it, for targetCutShort()
    QByteArray method;
    QByteArray path; // decoded, of the origin form
    std::size_t bodyBytes = 0;
    bool headersSeen = false;
    QString loginTurnOf; // the peer whose held login this is, while it has the turn
    bool suspended = false;
    bool refused = false;       // answered before its body ended
    std::optional<Reply> reply; // set when a suspended request has its answer
};

// One MJPEG client: the part it is sending and how far it is.
struct StreamClient {
    HttpServer* server = nullptr;
    StreamHub* hub = nullptr;
    MHD_Connection* connection = nullptr;
    std::shared_ptr<const StreamHub::Part> part;
    qsizetype offset = 0;
    quint64 number = 0;
};

struct HttpCallbacks {
    // The request as it came, before libmicrohttpd decodes its path: its state starts here.
    static void* uri(void*, const char* uri, MHD_Connection*) {
        auto* ex = new HttpServer::Exchange;
        ex->rawUri = uri;
        ex->rawUriAt = uri;
        return ex;
    }

    // Why the head is malformed in ways libmicrohttpd lets pass; empty when it is not.
    static QByteArray malformed(HttpServer::Exchange& ex, const char* version) {
        if (targetCutShort(ex.rawUriAt, ex.rawUri.size(), version))
            return QByteArrayLiteral("A NUL in the request-target");
        const QByteArray origin = RequestHead::originForm(ex.rawUri);
        if (origin.isEmpty())
            return QByteArrayLiteral("The request-target is neither a path nor an address");
        ex.path = RequestHead::decodedPath(origin);
        QList<RequestHead::Field> fields;
        MHD_get_connection_values(ex.connection, MHD_HEADER_KIND, &collectField, &fields);
        return RequestHead::fieldsProblem(fields, qstrcmp(version, "HTTP/1.1") == 0);
    }

    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* uploadData,
                             size_t* uploadSize, void** state) {
        auto* server = static_cast<HttpServer*>(cls);
        auto* ex = static_cast<HttpServer::Exchange*>(*state);
        if (!ex) {
            ex = new HttpServer::Exchange;
            ex->rawUri = url;
            *state = ex;
        }
        if (!ex->headersSeen) {
            ex->headersSeen = true;
            ex->connection = connection;
            ex->method = method;
            server->guard_.headReceived(connection);
            if (const QByteArray problem = malformed(*ex, version); !problem.isEmpty()) {
                ex->refused = true;
                return static_cast<MHD_Result>(
                    server->queue(*ex, text(400, "Bad request: " + problem)));
            }
            // A body announced too large is refused before any of it is read.
            const QByteArray length = header(connection, "Content-Length");
            bool number = false;
            if (!length.isEmpty() &&
                (length.toULongLong(&number) > HttpServer::maxBody || !number)) {
                ex->refused = true;
                return static_cast<MHD_Result>(server->queue(*ex, text(413, "Request too large")));
            }
            return MHD_YES;
        }
        return static_cast<MHD_Result>(server->handle(*ex, uploadData, uploadSize));
    }

    static void completed(void* cls, MHD_Connection* connection, void** state,
                          MHD_RequestTerminationCode) {
        auto* server = static_cast<HttpServer*>(cls);
        server->guard_.answered(connection, ConnectionGuard::Clock::now());
        auto* ex = static_cast<HttpServer::Exchange*>(*state);
        if (ex)
            server->requestCompleted(ex);
        *state = nullptr;
    }

    static MHD_Result admit(void* cls, const sockaddr* address, socklen_t) {
        return static_cast<HttpServer*>(cls)->guard_.admits(addressText(address)) ? MHD_YES
                                                                                  : MHD_NO;
    }

    static void connection(void* cls, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) {
        ConnectionGuard& guard = static_cast<HttpServer*>(cls)->guard_;
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            guard.opened(connection, peerAddress(connection), socketOf(connection),
                         ConnectionGuard::Clock::now());
        else
            guard.closed(connection);
    }

    static ssize_t streamRead(void* cls, uint64_t, char* buf, size_t max) {
        auto* c = static_cast<StreamClient*>(cls);
        if (!c->part || c->offset >= c->part->bytes.size()) {
            bool ended = false;
            MHD_Connection* connection = c->connection;
            auto next = c->hub->next(
                c->number, [connection] { MHD_suspend_connection(connection); },
                [connection] { MHD_resume_connection(connection); }, ended);
            if (ended)
                return MHD_CONTENT_READER_END_OF_STREAM;
            if (!next)
                return 0; // suspended until the next part
            c->part = std::move(next);
            c->number = c->part->number;
            c->offset = 0;
        }
        const qsizetype n =
            std::min<qsizetype>(static_cast<qsizetype>(max), c->part->bytes.size() - c->offset);
        std::memcpy(buf, c->part->bytes.constData() + c->offset, static_cast<size_t>(n));
        c->offset += n;
        return n;
    }

    static void streamFree(void* cls) {
        auto* c = static_cast<StreamClient*>(cls);
        c->server->streamClientGone();
        delete c;
    }

    static void log(void*, const char*, va_list) {
        // libmicrohttpd's own messages (a client that broke the protocol, a TLS handshake
        // that failed) are answered by it; they do not belong in the program's log.
    }
};

HttpServer::HttpServer(WebHost& host, Logger& logger, const Clock& clock, QObject* parent)
    : CaptureTrigger(QStringLiteral("http"), parent), host_(host), logger_(logger), clock_(clock),
      token_(WebAuth::newToken()), digest_(kRealm), throttle_(clock),
      guard_(
          {maxConnections, reservedConnections, reserveShare, std::chrono::seconds(headSeconds)}) {
    setObjectName(QStringLiteral("httpServer"));
    QFile page(QStringLiteral(":/http/index.html"));
    if (page.open(QIODevice::ReadOnly))
        page_ = page.readAll().replace("{{TOKEN}}", token_);
    pipeline_ =
        std::make_unique<ImagePipeline>(host_.settings(), host_.regional(),
                                        [this](const QString& t) { return host_.expandBanner(t); });

    snapshotTimeout_.setSingleShot(true);
    connect(&snapshotTimeout_, &QTimer::timeout, this, [this] {
        const QList<quint64> waiters = std::exchange(snapshotWaiters_, {});
        for (quint64 id : waiters)
            complete(id, text(503, "No camera frame arrived"));
    });
    streamTimer_.setObjectName(QStringLiteral("TimerStream"));
    streamTimer_.setTimerType(Qt::PreciseTimer);
    connect(&streamTimer_, &QTimer::timeout, this, &HttpServer::streamTick);
    encoder_.setMaxThreadCount(1);
    connect(&host_.videoController(), &VideoController::previewChanged, this,
            &HttpServer::followGraph);
    followGraph(host_.videoController().graph());
}

HttpServer::~HttpServer() {
    stop();
}

HttpServer::Config HttpServer::configFromSettings() const {
    const Settings& s = host_.settings();
    return {s.HTTPAddress.trimmed().isEmpty() ? QStringLiteral("127.0.0.1")
                                              : s.HTTPAddress.trimmed(),
            s.HTTPPort,
            s.HTTPCertFile.trimmed(),
            s.HTTPKeyFile.trimmed(),
            s.HTTPUser.toUtf8(),
            s.HTTPPassword.toUtf8(),
            s.LocalCapturePath};
}

bool HttpServer::sameListener(const Config& a, const Config& b) {
    return a.address == b.address && a.port == b.port && a.certFile == b.certFile &&
           a.keyFile == b.keyFile;
}

void HttpServer::applySettings() {
    streamQuality_ = std::clamp(host_.settings().StreamQuality, 1, 100);
    pacer_.setRate(std::clamp(host_.settings().StreamMaxFps, 1, 30));
    // The timer asks for parts; the pacer keeps them at most at the rate.
    streamTimer_.setInterval(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(pacer_.period()).count()));
    if (host_.settings().AllowHTTP != 1) {
        stop();
        return;
    }
    const Config next = configFromSettings();
    if (running() && sameListener(next, running_)) {
        const std::lock_guard lock(configMutex_);
        running_ = next;
        return;
    }
    start();
}

void HttpServer::shutdown() {
    stop();
}

void HttpServer::start() {
    stop();
    const Config config = configFromSettings();
    if (config.certFile.isEmpty() != config.keyFile.isEmpty())
        throw Failure(QStringLiteral("HTTP server needs both HTTPCertFile and HTTPKeyFile"));
    tls_ = !config.certFile.isEmpty();
    if (tls_) {
        certPem_ = readPem(config.certFile, "certificate");
        keyPem_ = readPem(config.keyFile, "key");
    }
    const int fd = listenOn(config.address, config.port);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    if (tls_)
        flags |= MHD_USE_TLS;
    {
        const std::lock_guard lock(configMutex_);
        running_ = config;
    }
    hub_.reopen();
    pacer_.reset();
    {
        const std::lock_guard lock(suspendedMutex_);
        stopping_ = false;
    }
    QList<MHD_OptionItem> options{
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, 4, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, maxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, maxConnectionsPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(connectionMemory), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&HttpCallbacks::completed), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&HttpCallbacks::connection),
         this},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&HttpCallbacks::uri), this},
        // Requests that break HTTP/1.1 (no Host, bad header lines) get 400.
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&HttpCallbacks::log), this},
    };
    if (tls_) {
        options.append({MHD_OPTION_HTTPS_MEM_CERT, 0, certPem_.data()});
        options.append({MHD_OPTION_HTTPS_MEM_KEY, 0, keyPem_.data()});
    }
    options.append({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, &HttpCallbacks::admit, this, &HttpCallbacks::access, this,
                               MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (!daemon_) {
        ::close(fd);
        throw Failure(
            QStringLiteral("HTTP server cannot start on %1 port %2%3")
                .arg(config.address)
                .arg(config.port)
                .arg(tls_ ? QStringLiteral(" (check the certificate and key files)") : QString()));
    }
    port_ = boundPort(fd);
    {
        const std::lock_guard lock(watchMutex_);
        watching_ = true;
    }
    headWatch_ = std::thread([this] { watchHeads(); });
    logger_.log(QStringLiteral("HTTP server listening on %1 port %2 (%3)")
                    .arg(config.address)
                    .arg(port_)
                    .arg(tls_ ? QStringLiteral("HTTPS") : QStringLiteral("HTTP")));
}

void HttpServer::stop() {
    if (!daemon_)
        return;
    {
        const std::lock_guard lock(watchMutex_);
        watching_ = false;
    }
    watchWake_.notify_all();
    headWatch_.join();
    hub_.close();
    stopSuspending();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    port_ = 0;
    {
        const std::lock_guard lock(throttleMutex_);
        loginQueue_.clear();
    }
    encoder_.waitForDone();
    streamTimer_.stop();
    snapshotTimeout_.stop();
    snapshotWaiters_.clear();
}

int HttpServer::handle(Exchange& ex, const char* uploadData, std::size_t* uploadSize) {
    if (*uploadSize > 0) {
        ex.bodyBytes += *uploadSize;
        *uploadSize = 0;
        // Refused as soon as it is too large; the rest is never read.
        if (ex.bodyBytes > maxBody && !ex.refused) {
            ex.refused = true;
            return queue(ex, text(413, "Request too large"));
        }
        return MHD_YES;
    }
    if (ex.refused)
        return MHD_YES;
    (void)uploadData;
    if (ex.reply)
        return queue(ex, *std::exchange(ex.reply, std::nullopt));
    if (ex.suspended)
        return MHD_YES;
    return route(ex);
}

int HttpServer::route(Exchange& ex) {
    const bool get = ex.method == "GET" || ex.method == "HEAD";
    const bool post = ex.method == "POST";
    if (!get && !post)
        return queue(ex, text(405, "Method not allowed"));
    if (ex.bodyBytes > maxBody)
        return queue(ex, text(413, "Request too large"));
    // A NUL decoded into the path would cut it short unseen.
    if (ex.rawUri.toLower().contains("%00"))
        return queue(ex, text(400, "Bad request"));
    if (ex.path == "/health")
        return get ? queue(ex, text(200, "ok")) : queue(ex, text(405, "Method not allowed"));

    switch (authorize(ex)) {
    case Login::Held:
        return MHD_YES;
    case Login::Refused:
        return MHD_YES; // the challenge is queued
    case Login::Granted:
        break;
    }

    MHD_Connection* c = ex.connection;
    const char* action = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "action");
    const QByteArray& path = ex.path;
    if (path == "/timelapse") {
        if (!post)
            return queue(ex, text(405, "Use POST"));
        if (!WebAuth::tokenMatches(token_, header(c, "X-Lumivo-Token")))
            return queue(ex, text(403, "The request token is missing or wrong"));
        const QDate day = TimelapseVideos::dayOf(
            QString::fromUtf8(MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "date")));
        if (!day.isValid())
            return queue(ex, text(400, "date=YYYY-MM-DD is needed"));
        return later(ex, [this, day](quint64 id) { complete(id, timelapse(day)); });
    }
    if (path == "/capture") {
        if (!post)
            return queue(ex, text(405, "Use POST"));
        if (!WebAuth::tokenMatches(token_, header(c, "X-Lumivo-Token")))
            return queue(ex, text(403, "The request token is missing or wrong"));
        return later(ex, [this](quint64 id) { complete(id, capture()); });
    }
    if (post)
        return queue(ex, text(405, "Method not allowed"));
    if (path == "/snapshot.jpg" || (path == "/" && action && qstrcmp(action, "snapshot") == 0)) {
        return later(ex, [this](quint64 id) { snapshotRequested(id); });
    }
    if (path == "/stream.mjpg" || (path == "/" && action && qstrcmp(action, "stream") == 0))
        return serveStream(ex);
    if (path == "/" && !action) {
        if (page_.isEmpty())
            return queue(ex, text(500, "The page is missing from this build"));
        return queue(ex, {200, QByteArrayLiteral("text/html; charset=utf-8"), page_});
    }
    if (path == "/status.json") {
        return later(ex, [this](quint64 id) { complete(id, status()); });
    }
    if (path == "/pictures.json") {
        const int limit = WebAuth::countArgument(
            MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "limit"), 20, kMaxPictures);
        return later(ex, [this, limit](quint64 id) { complete(id, pictures(limit)); });
    }
    if (path.startsWith("/pictures/"))
        return servePicture(ex, QString::fromUtf8(path.mid(10)));
    if (path == "/timelapse.json") {
        return later(ex, [this](quint64 id) { complete(id, videos()); });
    }
    if (path.startsWith("/timelapse/"))
        return serveVideo(ex, QString::fromUtf8(path.mid(11)));
    if (path == "/log") {
        const int lines = WebAuth::countArgument(
            MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "lines"), 100, kMaxLogLines);
        return later(ex, [this, lines](quint64 id) { complete(id, logTail(lines)); });
    }
    return queue(ex, text(404, "Not found"));
}

HttpServer::Login HttpServer::authorize(Exchange& ex) {
    MHD_Connection* c = ex.connection;
    const QString peer = peerAddress(c);
    const WebAuth::Scheme scheme = WebAuth::schemeOf(header(c, "Authorization"));
    if (scheme == WebAuth::Scheme::None || scheme == WebAuth::Scheme::Other) {
        queueChallenge(ex, false);
        return Login::Refused;
    }
    QByteArray user;
    QByteArray password;
    {
        const std::lock_guard lock(configMutex_);
        user = running_.user;
        password = running_.password;
    }
    // Checked and counted one at a time, whatever connection a login comes on.
    const std::lock_guard lock(throttleMutex_);
    const bool hasTurn = !ex.loginTurnOf.isEmpty();
    if (!hasTurn) {
        const std::chrono::milliseconds delay = throttle_.delayFor(peer);
        if (loginQueue_.mustWait(peer, delay.count() > 0)) {
            // Held in its address's line; the server's threads serve everyone else meanwhile.
            const std::optional<quint64> id = suspend(ex);
            if (!id) {
                queue(ex, text(503, "The server is stopping"));
                return Login::Refused;
            }
            if (loginQueue_.enqueue(peer, *id))
                scheduleLoginTurn(peer, delay);
            return Login::Held;
        }
    }
    QByteArray given;
    bool granted = false;
    bool stale = false;
    if (scheme == WebAuth::Scheme::Basic) {
        char* pass = nullptr;
        char* name = MHD_basic_auth_get_username_password(c, &pass);
        given = name ? QByteArray(name) : QByteArray();
        // Basic sends the password itself: only inside TLS.
        granted = tls_ && name && pass && !password.isEmpty() && given == user &&
                  WebAuth::tokenMatches(password, QByteArray(pass));
        if (pass)
            MHD_free(pass);
        if (name)
            MHD_free(name);
    } else {
        const DigestLogin::Answer answer =
            digest_.check(ex.method, ex.rawUri, header(c, "Authorization"), user, password);
        given = answer.user;
        granted = answer.result == DigestLogin::Result::Granted;
        stale = answer.result == DigestLogin::Result::Stale;
    }
    if (granted) {
        throttle_.succeeded(peer);
    } else if (!stale) {
        logLater(QStringLiteral("HTTP Login failed. User: %1, Remote IP: %2")
                     .arg(logSafe(QString::fromUtf8(given)), peer));
        if (throttle_.failed(peer))
            logLater(QStringLiteral("HTTP: logins from %1 are slowed after repeated failures.")
                         .arg(peer));
    }
    if (hasTurn) {
        ex.loginTurnOf.clear();
        endLoginTurn(peer);
    }
    if (granted)
        return Login::Granted;
    queueChallenge(ex, stale);
    return Login::Refused;
}

int HttpServer::queue(Exchange& ex, const Reply& reply) {
    MHD_Response* r = MHD_create_response_from_buffer(static_cast<size_t>(reply.body.size()),
                                                      const_cast<char*>(reply.body.constData()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    addCommonHeaders(r);
    MHD_add_response_header(r, "Content-Type", reply.contentType.constData());
    if (reply.status == 405)
        MHD_add_response_header(r, "Allow", allowFor(ex.path));
    // After a malformed head the rest of the connection cannot be trusted to be framed right.
    if (reply.status == 400)
        MHD_add_response_header(r, "Connection", "close");
    if (reply.contentType.startsWith("text/html"))
        MHD_add_response_header(r, "Content-Security-Policy",
                                "default-src 'self'; img-src 'self' data: blob:; "
                                "style-src 'self' 'unsafe-inline'; "
                                "script-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
    const MHD_Result result = MHD_queue_response(ex.connection, reply.status, r);
    MHD_destroy_response(r);
    return result;
}

int HttpServer::queueChallenge(Exchange& ex, bool stale) {
    static const QByteArray body = QByteArrayLiteral("Login required\n");
    MHD_Response* r = MHD_create_response_from_buffer(static_cast<size_t>(body.size()),
                                                      const_cast<char*>(body.constData()),
                                                      MHD_RESPMEM_PERSISTENT);
    if (!r)
        return MHD_NO;
    addCommonHeaders(r);
    MHD_add_response_header(r, "Content-Type", "text/plain; charset=utf-8");
    if (tls_)
        MHD_add_response_header(r, "WWW-Authenticate", "Basic realm=\"Lumivo\", charset=\"UTF-8\"");
    for (const QByteArray& challenge : digest_.challenges(stale))
        MHD_add_response_header(r, "WWW-Authenticate", challenge.constData());
    const MHD_Result result = MHD_queue_response(ex.connection, 401, r);
    MHD_destroy_response(r);
    return result;
}

QString HttpServer::imageFolder() const {
    const std::lock_guard lock(configMutex_);
    return running_.imageFolder;
}

// A regular file opened without following a link; -1 (nothing left open) for anything else.
int HttpServer::openPlainFile(const std::optional<QString>& path, qint64& size) {
    const int fd =
        path ? ::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    size = st.st_size;
    return fd;
}

int HttpServer::servePicture(Exchange& ex, const QString& name) {
    qint64 size = 0;
    const int fd = openPlainFile(PictureFolder(imageFolder()).resolve(name), size);
    if (fd < 0)
        return queue(ex, text(404, "Not found"));
    MHD_Response* r = MHD_create_response_from_fd(static_cast<uint64_t>(size), fd);
    if (!r) {
        ::close(fd);
        return MHD_NO;
    }
    addCommonHeaders(r);
    MHD_add_response_header(r, "Content-Type", pictureType(name).constData());
    const MHD_Result result = MHD_queue_response(ex.connection, 200, r);
    MHD_destroy_response(r);
    return result;
}

int HttpServer::serveVideo(Exchange& ex, const QString& name) {
    qint64 size = 0;
    const int fd = openPlainFile(TimelapseVideos(imageFolder()).resolve(name), size);
    if (fd < 0)
        return queue(ex, text(404, "Not found"));
    // A player asks for parts of the file (to seek, and to find an index at the end).
    const auto range = ByteRange::parse(header(ex.connection, "Range"), size);
    if (range.unsatisfiable) {
        ::close(fd);
        MHD_Response* r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        addCommonHeaders(r);
        MHD_add_response_header(r, "Content-Range",
                                QByteArray("bytes */" + QByteArray::number(size)));
        const MHD_Result result = MHD_queue_response(ex.connection, 416, r);
        MHD_destroy_response(r);
        return result;
    }
    MHD_Response* r = MHD_create_response_from_fd_at_offset64(
        static_cast<uint64_t>(range.length), fd, static_cast<uint64_t>(range.first));
    if (!r) {
        ::close(fd);
        return MHD_NO;
    }
    addCommonHeaders(r);
    MHD_add_response_header(r, "Content-Type", TimelapseVideos::contentType(name).constData());
    MHD_add_response_header(r, "Accept-Ranges", "bytes");
    if (range.partial)
        MHD_add_response_header(r, "Content-Range",
                                QByteArray("bytes " + QByteArray::number(range.first) + '-' +
                                           QByteArray::number(range.first + range.length - 1) +
                                           '/' + QByteArray::number(size)));
    const MHD_Result result = MHD_queue_response(ex.connection, range.partial ? 206 : 200, r);
    MHD_destroy_response(r);
    return result;
}

int HttpServer::serveStream(Exchange& ex) {
    auto* client = new StreamClient{this, &hub_, ex.connection, nullptr, 0, 0};
    MHD_Response* r =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, &HttpCallbacks::streamRead,
                                          client, &HttpCallbacks::streamFree);
    if (!r) {
        delete client;
        return MHD_NO;
    }
    if (streamClients_.fetch_add(1) == 0)
        onUiThread([this] { startStreaming(); });
    addCommonHeaders(r);
    MHD_add_response_header(r, "Content-Type", MjpegFraming::contentType().constData());
    MHD_add_response_header(r, "Connection", "close");
    const MHD_Result result = MHD_queue_response(ex.connection, 200, r);
    MHD_destroy_response(r);
    return result;
}

void HttpServer::streamClientGone() {
    streamClients_.fetch_sub(1);
}

void HttpServer::requestCompleted(Exchange* ex) {
    {
        const std::lock_guard lock(suspendedMutex_);
        for (auto it = suspended_.begin(); it != suspended_.end();)
            it = it.value() == ex ? suspended_.erase(it) : std::next(it);
    }
    // A login that had its turn and went away unchecked passes the turn on.
    if (!ex->loginTurnOf.isEmpty()) {
        const std::lock_guard lock(throttleMutex_);
        endLoginTurn(ex->loginTurnOf);
    }
    delete ex;
}

std::optional<quint64> HttpServer::suspend(Exchange& ex) {
    const std::lock_guard lock(suspendedMutex_);
    // stop() resumes what is suspended and then stops the daemon, which must find nothing
    // suspended: from then on nothing is.
    if (stopping_)
        return std::nullopt;
    const quint64 id = ++nextId_;
    suspended_.insert(id, &ex);
    ex.suspended = true;
    MHD_suspend_connection(ex.connection);
    return id;
}

int HttpServer::later(Exchange& ex, std::function<void(quint64)> work) {
    const std::optional<quint64> id = suspend(ex);
    if (!id)
        return queue(ex, text(503, "The server is stopping"));
    onUiThread([work = std::move(work), id = *id] { work(id); });
    return MHD_YES;
}

void HttpServer::complete(quint64 id, const Reply& reply) {
    const std::lock_guard lock(suspendedMutex_);
    Exchange* ex = suspended_.take(id);
    if (!ex)
        return;
    ex->reply = reply;
    ex->suspended = false;
    MHD_resume_connection(ex->connection);
}

bool HttpServer::retry(quint64 id, bool loginTurn) {
    const std::lock_guard lock(suspendedMutex_);
    Exchange* ex = suspended_.take(id);
    if (!ex)
        return false;
    if (loginTurn)
        ex->loginTurnOf = peerAddress(ex->connection);
    ex->suspended = false;
    MHD_resume_connection(ex->connection);
    return true;
}

void HttpServer::stopSuspending() {
    const std::lock_guard lock(suspendedMutex_);
    stopping_ = true;
    for (Exchange* ex : std::as_const(suspended_)) {
        ex->reply = text(503, "The server is stopping");
        ex->suspended = false;
        MHD_resume_connection(ex->connection);
    }
    suspended_.clear();
}

void HttpServer::scheduleLoginTurn(const QString& peer, std::chrono::milliseconds delay) {
    onUiThread([this, peer, delay] {
        QTimer::singleShot(delay, this, [this, peer] { giveLoginTurn(peer); });
    });
}

void HttpServer::giveLoginTurn(const QString& peer) {
    const std::lock_guard lock(throttleMutex_);
    const std::chrono::milliseconds delay = throttle_.delayFor(peer);
    if (delay.count() > 0) {
        scheduleLoginTurn(peer, delay);
        return;
    }
    // A held login whose client went away is skipped.
    while (const std::optional<quint64> id = loginQueue_.takeTurn(peer)) {
        if (retry(*id, true) || !loginQueue_.turnEnded(peer))
            return;
    }
}

void HttpServer::endLoginTurn(const QString& peer) {
    if (loginQueue_.turnEnded(peer))
        scheduleLoginTurn(peer, throttle_.delayFor(peer));
}

void HttpServer::watchHeads() {
    std::unique_lock lock(watchMutex_);
    while (watching_) {
        // shutdown() wakes the connection's thread, which closes it; the socket stays open
        // while the guard holds its lock.
        guard_.cutOverdue(ConnectionGuard::Clock::now(),
                          [](int socket) { ::shutdown(socket, SHUT_RDWR); });
        watchWake_.wait_for(lock, std::chrono::milliseconds(250));
    }
}

void HttpServer::onUiThread(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void HttpServer::logLater(const QString& line) {
    onUiThread([this, line] { logger_.log(line); });
}

void HttpServer::followGraph(CaptureGraph* graph) {
    if (graph == graph_)
        return;
    disconnect(frameConnection_);
    graph_ = graph;
    if (graph)
        frameConnection_ = connect(graph, &CaptureGraph::frameArrived, this, [this] {
            frameFresh_ = true;
            if (!snapshotWaiters_.isEmpty())
                serveSnapshots();
        });
}

void HttpServer::snapshotRequested(quint64 id) {
    const VideoController& video = host_.videoController();
    if (video.lostSince().isValid() || !graph_) {
        complete(id, text(503, "The camera is lost"));
        return;
    }
    snapshotWaiters_.append(id);
    if (!snapshotTimeout_.isActive())
        snapshotTimeout_.start(snapshotWaitMs);
}

void HttpServer::serveSnapshots() {
    const QList<quint64> waiters = std::exchange(snapshotWaiters_, {});
    snapshotTimeout_.stop();
    Reply reply;
    try {
        const Settings& s = host_.settings();
        reply = {200, QByteArrayLiteral("image/jpeg"),
                 pipeline_->newestPicture(host_.videoController(),
                                          imageTypeRule(QStringLiteral("JPEG"), s.JPEG_Quality))};
    } catch (const Failure& f) {
        reply = text(500, f.description().toUtf8());
    }
    for (quint64 id : waiters)
        complete(id, reply);
}

HttpServer::Reply HttpServer::capture() {
    const CaptureControl::Outcome outcome = host_.captureControl().request(triggerName());
    switch (outcome.result) {
    case CaptureControl::Outcome::Result::Captured:
        return json(200, {{QStringLiteral("result"), outcome.resultName()},
                          {QStringLiteral("file"), outcome.file}});
    case CaptureControl::Outcome::Result::Failed:
        return json(500, {{QStringLiteral("result"), outcome.resultName()},
                          {QStringLiteral("error"), outcome.reason}});
    case CaptureControl::Outcome::Result::Locked:
    case CaptureControl::Outcome::Result::OutsideTimeSlot:
        break;
    }
    return json(409, {{QStringLiteral("result"), outcome.resultName()},
                      {QStringLiteral("reason"), outcome.reason}});
}

HttpServer::Reply HttpServer::status() const {
    return {200, QByteArrayLiteral("application/json"), statusJson(host_.webStatus(), token_)};
}

HttpServer::Reply HttpServer::pictures(int limit) const {
    QJsonArray list;
    for (const PictureFolder::Picture& p : host_.newestPictures(limit))
        list.append(QJsonObject{{QStringLiteral("name"), p.name},
                                {QStringLiteral("time"), isoTimeWithOffset(p.modified)},
                                {QStringLiteral("size"), p.size}});
    return {200, QByteArrayLiteral("application/json"),
            QJsonDocument(list).toJson(QJsonDocument::Compact)};
}

HttpServer::Reply HttpServer::videos() const {
    QJsonArray list;
    for (const TimelapseVideos::Video& v :
         TimelapseVideos(host_.settings().LocalCapturePath).newest())
        list.append(QJsonObject{{QStringLiteral("name"), v.name},
                                {QStringLiteral("day"), v.day.toString(Qt::ISODate)},
                                {QStringLiteral("size"), v.size}});
    return {200, QByteArrayLiteral("application/json"),
            QJsonDocument(list).toJson(QJsonDocument::Compact)};
}

HttpServer::Reply HttpServer::timelapse(QDate day) {
    QString why;
    if (!host_.makeTimelapse(day, &why))
        return json(409, {{QStringLiteral("result"), QStringLiteral("refused")},
                          {QStringLiteral("reason"), why}});
    return json(202, {{QStringLiteral("result"), QStringLiteral("started")},
                      {QStringLiteral("day"), day.toString(Qt::ISODate)}});
}

HttpServer::Reply HttpServer::logTail(int lines) const {
    const QStringList& all = host_.logList().lines();
    const qsizetype from = std::max<qsizetype>(0, all.size() - lines);
    QByteArray body;
    for (qsizetype i = from; i < all.size(); ++i)
        body += all[i].toUtf8() + '\n';
    return {200, QByteArrayLiteral("text/plain; charset=utf-8"), body};
}

void HttpServer::startStreaming() {
    if (!streamTimer_.isActive())
        streamTimer_.start();
    streamTick();
}

void HttpServer::streamTick() {
    if (streamClients_.load() == 0) {
        streamTimer_.stop();
        return;
    }
    if (encoding_.load())
        return;
    VideoController& video = host_.videoController();
    if (video.lostSince().isValid()) {
        // Whatever the stream showed before, and even when it showed nothing yet: the loss.
        if (lostPartOf_ != video.lostSince()) {
            const QImage picture = CameraLostPicture::draw(
                QSize(video.VideoWidth(), video.VideoHeight()), video.cameraName(),
                video.lostSince().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            const FreeImageSupport::Bitmap bitmap = FreeImageSupport::fromImage(picture);
            const QByteArray jpeg =
                bitmap ? FreeImageSupport::encode(bitmap.get(), FIF_JPEG, streamQuality_.load())
                       : QByteArray();
            lostPart_ = jpeg.isEmpty() ? QByteArray() : MjpegFraming::part(jpeg);
            lostPartOf_ = video.lostSince();
        }
        if (!lostPart_.isEmpty())
            sendPaced([part = lostPart_] { return part; }, std::chrono::seconds(1));
        return;
    }
    if (!graph_) {
        // A new graph is being built: the last picture goes on meanwhile.
        sendPaced(nullptr, std::chrono::seconds(1));
        return;
    }
    if (!frameFresh_)
        return;
    // The frame's buffer is reused from tick to tick: the encoder is done with it (encoding_).
    try {
        video.copyNewestFrame(streamFrame_);
    } catch (const Failure&) {
        return;
    }
    frameFresh_ = false;
    const int quality = streamQuality_.load();
    sendPaced(
        [this, quality] {
            const QByteArray jpeg = FreeImageSupport::encode(streamFrame_.get(), FIF_JPEG, quality);
            return jpeg.isEmpty() ? QByteArray() : MjpegFraming::part(jpeg);
        },
        pacer_.period());
}

void HttpServer::sendPaced(std::function<QByteArray()> make, StreamPacer::Clock::duration period) {
    encoding_ = true;
    encoder_.start([this, make = std::move(make), period] {
        const QByteArray part = make ? make() : QByteArray();
        if (!make || !part.isEmpty()) {
            std::this_thread::sleep_for(pacer_.wait(StreamPacer::Clock::now(), period));
            const StreamPacer::Clock::time_point at = StreamPacer::Clock::now();
            if (make)
                hub_.publish(part);
            else
                hub_.republish();
            pacer_.sent(at);
        }
        encoding_ = false;
    });
}
