#include "FtpTransfer.h"

#include "log/LogText.h"
#include "support/Failure.h"
#include "transfer/CurlWorker.h"

#include <QFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cctype>
#include <curl/curl.h>

// Everything one logged-in connection needs. Between Execute and finished() only the worker
// thread touches it, but for the worker's cancel().
struct FtpTransfer::Session {
    // Keeps the logged-in connection between operations; its control socket is lastSocket().
    CurlWorker worker;
    CURL* curl = nullptr;
    curl_slist* quote = nullptr;
    QFile upload;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Reply assembly: a multi-line reply runs from "ddd-" to the line starting "ddd ".
    QByteArray reply;
    QByteArray openCode;
    bool greeted = false;

    CURLcode result = CURLE_OK;

    FtpTransfer* owner = nullptr;

    ~Session() {
        if (curl)
            curl_easy_cleanup(curl);
        // Closes the cached connection while the rest of the session still exists.
        worker.close();
        curl_slist_free_all(quote);
    }

    void post(int state) {
        FtpTransfer* o = owner;
        QMetaObject::invokeMethod(
            o, [o, state] { o->setState(state); }, Qt::QueuedConnection);
    }

    void addReplyLine(const QByteArray& line) {
        const bool coded = line.size() >= 3 && std::isdigit(static_cast<uchar>(line[0])) &&
                           std::isdigit(static_cast<uchar>(line[1])) &&
                           std::isdigit(static_cast<uchar>(line[2]));
        if (!openCode.isEmpty()) {
            reply += line;
            if (line.startsWith(openCode + ' '))
                openCode.clear();
            return;
        }
        if (!coded)
            return;
        reply = line;
        if (line.size() > 3 && line[3] == '-')
            openCode = line.left(3);
    }
};

namespace {

void initCurlOnce() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!done)
        throw Failure(QStringLiteral("The FTP library could not be initialised"));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    static_cast<FtpTransfer::Session*>(user)->addReplyLine(QByteArray(data, size * count));
    return size * count;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    const qint64 n = static_cast<QFile*>(user)->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

// Only the direction of the traffic is used, for the state texts; the trace itself (which
// holds the password) is never kept or shown.
int onDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
    auto* s = static_cast<FtpTransfer::Session*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        s->post(FtpTransfer::RequestSent);
    } else if (type == CURLINFO_HEADER_IN) {
        if (!s->greeted) {
            s->greeted = true;
            s->post(FtpTransfer::Connected);
        } else {
            s->post(FtpTransfer::ReceivingResponse);
        }
    }
    return 0;
}

// How each protocol reaches libcurl. libcurl's own "ftps" URL means TLS from the first byte
// (implicit FTPS); an "ftps://" entry has always meant AUTH TLS on the ordinary control
// connection, which libcurl does on an "ftp" URL with TLS required.
struct ProtocolRow {
    int protocol;
    QLatin1StringView entryScheme;
    QLatin1StringView urlScheme;
    bool tls;
};
constexpr ProtocolRow kProtocols[] = {
    {FtpTransfer::ProtocolFtp, QLatin1StringView(""), QLatin1StringView("ftp"), false},
    {FtpTransfer::ProtocolFtps, QLatin1StringView("ftps"), QLatin1StringView("ftp"), true},
};

const ProtocolRow* protocolRow(int protocol) {
    for (const ProtocolRow& row : kProtocols)
        if (row.protocol == protocol)
            return &row;
    return nullptr;
}

} // namespace

QString FtpOperation::text() const {
    switch (kind) {
    case Kind::LogIn:
        return QStringLiteral("login");
    case Kind::PrintFolder:
        return QStringLiteral("pwd");
    case Kind::ChangeFolder:
        return QStringLiteral("cd ") + first;
    case Kind::Store:
        return QStringLiteral("put \"%1\" %2").arg(first, second);
    case Kind::Rename:
        return QStringLiteral("rename %1 %2").arg(first, second);
    case Kind::Quit:
        return QStringLiteral("quit");
    }
    return {};
}

int FtpTransfer::protocolOfScheme(const QString& scheme) {
    for (const ProtocolRow& row : kProtocols)
        if (scheme == row.entryScheme)
            return row.protocol;
    return 0;
}

QStringList FtpTransfer::schemes() {
    QStringList out;
    for (const ProtocolRow& row : kProtocols)
        out << row.entryScheme;
    return out;
}

FtpTransfer::FtpTransfer(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &FtpTransfer::onFinished);
}

FtpTransfer::~FtpTransfer() {
    if (running_) {
        session_->worker.cancel();
        watcher_.waitForFinished();
    }
    dropConnection();
}

QString FtpTransfer::stateText(int state) {
    switch (state) {
    case Resolving:
        return QStringLiteral(" Resolving Host....");
    case Resolved:
        return QStringLiteral(" Host Resolved");
    case Connecting:
        return QStringLiteral(" Connecting....");
    case Connected:
        return QStringLiteral(" Connected");
    case Requesting:
        return QStringLiteral(" Requesting....");
    case RequestSent:
        return QStringLiteral(" Request Sent");
    case ReceivingResponse:
        return QStringLiteral(" Receiving Response....");
    case ResponseReceived:
        return QStringLiteral(" Response Received");
    case Disconnecting:
        return QStringLiteral(" Disconnecting....");
    case Disconnected:
        return QStringLiteral(" Disconnected");
    case CommunicationError:
        return QStringLiteral(" Communication Error");
    case ResponseCompleted:
        return QStringLiteral(" Response Completed");
    default:
        return QString();
    }
}

void FtpTransfer::propertiesChanged() {
    reconnect_ = true;
}

void FtpTransfer::setURL(const QString& host) {
    url_ = host;
    propertiesChanged();
}

void FtpTransfer::setProtocol(int protocol) {
    protocol_ = protocol;
    propertiesChanged();
}

void FtpTransfer::setRemotePort(int port) {
    remotePort_ = port;
    propertiesChanged();
}

void FtpTransfer::setUserName(const QString& user) {
    userName_ = user;
    propertiesChanged();
}

void FtpTransfer::setPassword(const QString& password) {
    password_ = password;
    propertiesChanged();
}

void FtpTransfer::setRequestTimeout(int seconds) {
    requestTimeout_ = seconds;
    propertiesChanged();
}

bool FtpTransfer::containsLineBreak(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n');
}

void FtpTransfer::raiseFailure() const {
    if (!failure_.isEmpty())
        throw Failure(failure_, QStringLiteral("FtpTransfer"));
}

void FtpTransfer::Execute(const FtpOperation& operation) {
    using Kind = FtpOperation::Kind;
    if (running_)
        throw Failure(QStringLiteral("Still executing last request"));
    if (containsLineBreak(operation.first) || containsLineBreak(operation.second))
        throw Failure(QStringLiteral("Refused: the FTP operation contains a line break"));
    FtpOperation op = operation;
    if (op.kind == Kind::ChangeFolder)
        op.first = op.first.trimmed();
    if (op.kind == Kind::Store)
        op.second = op.second.trimmed();
    const bool needsFirst =
        op.kind == Kind::ChangeFolder || op.kind == Kind::Store || op.kind == Kind::Rename;
    const bool needsSecond = op.kind == Kind::Store || op.kind == Kind::Rename;
    if ((needsFirst && op.first.isEmpty()) || (needsSecond && op.second.isEmpty()))
        throw Failure(QStringLiteral("Invalid FTP operation: ") + op.text().trimmed());
    responseInfo_.clear();
    failure_.clear();

    if (op.kind == Kind::Quit && (reconnect_ || !session_)) {
        dropConnection();
        reconnect_ = true;
        return;
    }
    if (reconnect_) {
        openSession();
    } else if (!session_) {
        throw Failure(QStringLiteral("The connection to the server was lost"));
    }

    switch (op.kind) {
    case Kind::LogIn:
        start({}, false, {}, false);
        break;
    case Kind::PrintFolder:
        start({}, false, {QStringLiteral("PWD")}, false);
        break;
    case Kind::ChangeFolder:
        // "*" keeps curl from dropping the connection on a negative reply.
        start({}, false, {QStringLiteral("*CWD ") + op.first}, false);
        break;
    case Kind::Rename:
        start({}, false,
              {QStringLiteral("*RNFR ") + op.first, QStringLiteral("*RNTO ") + op.second}, false);
        break;
    case Kind::Store:
        session_->upload.setFileName(op.first);
        if (!session_->upload.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("Cannot open the local file \"%1\": %2")
                              .arg(op.first, session_->upload.errorString()));
        start(QString::fromLatin1(QUrl::toPercentEncoding(op.second)), true, {}, false);
        break;
    case Kind::Quit:
        setState(Disconnecting);
        start({}, false, {}, true);
        break;
    }
}

void FtpTransfer::openSession() {
    dropConnection();
    const ProtocolRow* protocol = protocolRow(protocol_);
    if (!protocol)
        throw Failure(QStringLiteral("Protocol %1 is not supported").arg(protocol_));
    if (containsLineBreak(url_) || containsLineBreak(userName_))
        throw Failure(QStringLiteral("Refused: the host or user name contains a line break"));
    if (containsLineBreak(password_))
        throw Failure(QStringLiteral("Refused: the password contains a line break"));
    QUrl probe;
    probe.setHost(url_, QUrl::StrictMode);
    if (url_.isEmpty() || !probe.isValid() || probe.host().isEmpty())
        throw Failure(QStringLiteral("Invalid host name: ") + url_);
    if (remotePort_ < 1 || remotePort_ > 65535)
        throw Failure(QStringLiteral("Invalid port: %1").arg(remotePort_));

    initCurlOnce();
    auto s = std::make_unique<Session>();
    s->owner = this;
    s->curl = curl_easy_init();
    if (!s->worker.valid() || !s->curl)
        throw Failure(QStringLiteral("The FTP library could not start a session"));
    CURL* c = s->curl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s->errorBuffer);
    curl_easy_setopt(c, CURLOPT_USERNAME, userName_.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(qMax(0, requestTimeout_)));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, s.get());
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, s.get());
    Session* session = s.get();
    s->worker.attach(c, [session] {
        if (!session->greeted) {
            session->post(Resolved);
            session->post(Connecting);
        }
    });
    if (protocol->tls) {
        // Required, never merely attempted: a server without TLS fails before the login.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        const QByteArray caFile = qgetenv("LUMIVO_FTPS_CA_FILE");
        if (!caFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    }
    session_ = std::move(s);
    reconnect_ = false;
    setState(Resolving);
}

// The file part is always relative: a quoted CWD stays in force only while URLs carry no
// directory of their own.
void FtpTransfer::start(const QString& file, bool upload, QStringList quote, bool closeAfter) {
    Session* s = session_.get();
    QUrl url;
    url.setScheme(protocolRow(protocol_)->urlScheme);
    url.setHost(url_);
    url.setPort(remotePort_);
    const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8() + '/' + file.toUtf8();

    curl_slist_free_all(s->quote);
    s->quote = nullptr;
    for (const QString& q : quote)
        s->quote = curl_slist_append(s->quote, q.toUtf8().constData());

    CURL* c = s->curl;
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_QUOTE, s->quote);
    curl_easy_setopt(c, CURLOPT_NOBODY, upload ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, upload ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, closeAfter ? 1L : 0L);
    if (upload) {
        curl_easy_setopt(c, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(c, CURLOPT_READDATA, &s->upload);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(s->upload.size()));
    }
    s->reply.clear();
    s->openCode.clear();
    s->errorBuffer[0] = '\0';
    s->worker.clearCancel();
    quitting_ = closeAfter;
    running_ = true;
    if (!closeAfter && s->greeted)
        setState(Requesting);
    watcher_.setFuture(QtConcurrent::run([s] { s->result = s->worker.perform(s->curl); }));
}

void FtpTransfer::onFinished() {
    Session* s = session_.get();
    running_ = false;
    s->upload.close();
    responseInfo_ = QString::fromUtf8(s->reply);
    const bool cancelled = s->worker.takeCancelled();
    if (cancelled) {
        failure_ = QStringLiteral("The operation was cancelled");
    } else if (s->result == CURLE_USE_SSL_FAILED) {
        // Refusing AUTH TLS answers no operation of ours: the session cannot start at all.
        failure_ = QStringLiteral("The server does not offer TLS: ") +
                   logSafe(QString::fromUtf8(s->reply).trimmed());
    } else if (s->result != CURLE_OK && responseInfo_.left(3).toInt() < 400) {
        // Failed without a negative reply of its own: the failure lies below the dialogue.
        failure_ = QString::fromUtf8(curl_easy_strerror(s->result));
        const QString detail = logSafe(QString::fromUtf8(s->errorBuffer).trimmed());
        if (!detail.isEmpty() && detail != failure_)
            failure_ += QStringLiteral(": ") + detail;
    }

    if (cancelled || quitting_) {
        dropConnection();
        reconnect_ = true;
    } else if (s->worker.lastSocket() == CURL_SOCKET_BAD) {
        dropConnection();
    }
    if (cancelled || quitting_)
        setState(Disconnected);
    else if (!failure_.isEmpty())
        setState(CommunicationError);
    else
        setState(ResponseCompleted);
    emit finished();
}

void FtpTransfer::Cancel() {
    if (running_) {
        session_->worker.cancel();
        return;
    }
    dropConnection();
    reconnect_ = true;
    setState(Disconnected);
}

// The worker shuts the control socket first, so curl's farewell QUIT fails at once instead of
// waiting for a server that may no longer answer.
void FtpTransfer::dropConnection() {
    session_.reset();
}

void FtpTransfer::setState(int state) {
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state, stateText(state));
}
