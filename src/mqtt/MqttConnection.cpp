#include "MqttConnection.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <optional>
// After <netinet/in.h>: the kernel's tcp_info, which tells how many bytes the peer took.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

using SteadyClock = std::chrono::steady_clock;

struct MqttConnection::Shared {
    Shared(Config c, OutgoingQueue::Limits limits)
        : config(std::move(c)), queue(limits), wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Shared() {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    void drainWake() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
    }
    // Runs `f` with the owner on the interface thread, unless the owner is gone.
    template <typename F> void notify(F f) {
        const std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(
                owner, [o = owner, f = std::move(f)] { f(*o); }, Qt::QueuedConnection);
    }

    const Config config;
    std::mutex mutex;
    std::condition_variable finishedChanged;
    // Guarded by `mutex`.
    OutgoingQueue queue;
    MqttConnection* owner = nullptr;
    bool stopping = false;
    bool graceful = false;
    std::vector<MqttMessage> goodbye;
    int goodbyeWaitMs = 0;
    bool finished = false;

    const int wakeFd;
};

namespace {

constexpr int kFirstDelayMs = 500;
constexpr int kMaxDelayMs = 4000;
constexpr auto kConnackWait = std::chrono::seconds(10);
// The library gets the next message only while fewer bytes than this wait in the socket, so
// that a slow link keeps what waits in the bounded queue, where a newer picture replaces an
// older one, rather than in the library's unbounded one.
constexpr int kSendWindow = 64 * 1024;
// The library's own limit of QoS 1 messages in flight; beyond it, it would hold them itself.
constexpr std::size_t kMaxInFlight = 20;

// libmosquitto's texts, except where it has none ("Unknown error.") or a misleading one (an
// errno of 0 reads "Success").
QString describe(int rc, int savedErrno) {
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        if (savedErrno == 0)
            return QStringLiteral("the network connection failed");
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("keep-alive timed out");
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("the broker's name cannot be resolved");
    case MOSQ_ERR_MALFORMED_PACKET:
        return QStringLiteral("the broker sent a malformed packet");
    case MOSQ_ERR_TIMEOUT:
        return QStringLiteral("timed out");
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
        return QStringLiteral("the broker does not take retained messages");
    case MOSQ_ERR_TOPIC_ALIAS_INVALID:
        return QStringLiteral("invalid topic alias");
    case MOSQ_ERR_ADMINISTRATIVE_ACTION:
        return QStringLiteral("disconnected by the broker's administrator");
    case MOSQ_ERR_ALREADY_EXISTS:
        return QStringLiteral("the client already exists");
    default:
        break;
    }
    const QString text = QString::fromUtf8(mosquitto_strerror(rc));
    if (text.startsWith(QLatin1String("Unknown error")))
        return QStringLiteral("error %1 of libmosquitto").arg(rc);
    return text;
}

// How far the peer has taken the bytes written to a TCP socket.
struct LinkProgress {
    std::uint64_t acknowledged = 0; // every byte the peer has acknowledged so far
    int waiting = 0;                // bytes in the socket not yet acknowledged
};

std::optional<LinkProgress> linkProgress(int sock) {
    if (sock < 0)
        return std::nullopt;
    tcp_info info{};
    socklen_t size = sizeof info;
    int waiting = 0;
    if (::getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked ||
        ::ioctl(sock, SIOCOUTQ, &waiting) != 0)
        return std::nullopt;
    return LinkProgress{info.tcpi_bytes_acked, waiting};
}

// One thread's work: connections one after the other until the owner stops it.
class Worker {
public:
    explicit Worker(std::shared_ptr<MqttConnection::Shared> shared) : s_(std::move(shared)) {}

    void run() {
        int delay = kFirstDelayMs;
        while (!stopping()) {
            QString reason;
            const End end = session(reason);
            if (end == End::Stopped)
                break;
            if (end == End::Lost) {
                delay = kFirstDelayMs;
                s_->notify([reason](MqttConnection& c) { c.connectionLost(reason); });
            } else {
                s_->notify([reason](MqttConnection& c) { c.attemptFailed(reason); });
            }
            if (!pause(delay))
                break;
            if (end == End::Failed)
                delay = std::min(delay * 2, kMaxDelayMs);
        }
        {
            const std::lock_guard lock(s_->mutex);
            s_->finished = true;
        }
        s_->finishedChanged.notify_all();
        s_->notify([](MqttConnection& c) { c.closed(); });
    }

private:
    enum class End { Failed, Lost, Stopped };

    bool stopping() {
        const std::lock_guard lock(s_->mutex);
        return s_->stopping;
    }

    // Waits `ms` unless the owner stops the thread meanwhile (false then).
    bool pause(int ms) {
        const auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
        while (!stopping()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
            if (left.count() <= 0)
                return true;
            pollfd fd{s_->wakeFd, POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
            s_->drainWake();
        }
        return false;
    }

    End session(QString& reason) {
        const MqttConnection::Config& c = s_->config;
        mosquitto* m = mosquitto_new(c.clientId.constData(), true, this);
        if (!m) {
            reason = QStringLiteral("no client: ") + describe(MOSQ_ERR_ERRNO, errno);
            return End::Failed;
        }
        mosq_ = m;
        up_ = false;
        justUp_ = false;
        connack_ = -1;
        const End end = converse(reason);
        mosquitto_destroy(m);
        mosq_ = nullptr;
        // What the broker did not acknowledge goes out again on the next link.
        std::vector<MqttMessage> again;
        for (auto& [mid, message] : unacked_)
            again.push_back(std::move(message));
        unacked_.clear();
        if (!again.empty()) {
            OutgoingQueue::Dropped dropped;
            {
                const std::lock_guard lock(s_->mutex);
                s_->queue.pushFront(std::move(again));
                dropped = s_->queue.takeDropped();
            }
            reportDropped(dropped);
        }
        return end;
    }

    End converse(QString& reason) {
        const MqttConnection::Config& c = s_->config;
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        if (!c.user.isEmpty())
            mosquitto_username_pw_set(mosq_, c.user.toUtf8().constData(),
                                      c.password.isEmpty() ? nullptr
                                                           : c.password.toUtf8().constData());
        static const char offline[] = "offline";
        mosquitto_will_set(mosq_, c.availabilityTopic.constData(), sizeof offline - 1, offline, 1,
                           true);
        if (c.tls) {
            const QByteArray caFile = c.caFile.toLocal8Bit();
            const int rc = mosquitto_tls_set(
                mosq_, c.caFile.isEmpty() ? nullptr : caFile.constData(),
                c.caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                reason = QStringLiteral("TLS: ") + describe(rc, errno);
                return End::Failed;
            }
            mosquitto_tls_insecure_set(mosq_, false);
        }
        mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
            auto* w = static_cast<Worker*>(self);
            w->connack_ = rc;
            if (rc == 0)
                w->up_ = w->justUp_ = true;
        });
        mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int mid) {
            auto& unacked = static_cast<Worker*>(self)->unacked_;
            std::erase_if(unacked, [mid](const auto& entry) { return entry.first == mid; });
        });
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                QByteArray topic(msg->topic);
                QByteArray payload(static_cast<const char*>(msg->payload), msg->payloadlen);
                const bool retained = msg->retain;
                static_cast<Worker*>(self)->s_->notify(
                    [topic, payload, retained](MqttConnection& conn) {
                        conn.messageArrived(topic, payload, retained);
                    });
            });

        keepAlive_ = std::clamp(c.keepAlive, 5, 65535);
        int rc = mosquitto_connect_async(mosq_, c.host.toUtf8().constData(), c.port, keepAlive_);
        if (rc != MOSQ_ERR_SUCCESS) {
            reason = describe(rc, errno);
            return End::Failed;
        }
        writing_ = false;
        const auto connackBy = SteadyClock::now() + kConnackWait;
        std::optional<SteadyClock::time_point> goodbyeBy;
        for (;;) {
            if (justUp_) {
                justUp_ = false;
                static const char online[] = "online";
                mosquitto_publish(mosq_, nullptr, c.availabilityTopic.constData(),
                                  sizeof online - 1, online, 1, true);
                mosquitto_subscribe(mosq_, nullptr, c.commandFilter.constData(), 1);
                s_->notify([](MqttConnection& conn) { emit conn.connected(); });
            }
            bool stop = false;
            bool graceful = false;
            OutgoingQueue::Dropped dropped;
            {
                const std::lock_guard lock(s_->mutex);
                stop = s_->stopping;
                graceful = s_->graceful;
                if (stop && graceful && up_ && !goodbyeBy) {
                    for (MqttMessage& m : s_->goodbye)
                        s_->queue.push(std::move(m));
                    s_->goodbye.clear();
                    goodbyeBy = SteadyClock::now() + std::chrono::milliseconds(s_->goodbyeWaitMs);
                }
                dropped = s_->queue.takeDropped();
            }
            reportDropped(dropped);
            const bool allHandedOn = !up_ || feed();
            if (stop) {
                if (!graceful || !up_)
                    return End::Stopped;
                if ((allHandedOn && unacked_.empty()) || SteadyClock::now() >= *goodbyeBy) {
                    mosquitto_disconnect(mosq_);
                    mosquitto_loop_write(mosq_, 1);
                    return End::Stopped;
                }
            }

            const int sock = mosquitto_socket(mosq_);
            pollfd fds[2] = {{s_->wakeFd, POLLIN, 0}, {sock, POLLIN, 0}};
            if (mosquitto_want_write(mosq_))
                fds[1].events |= POLLOUT;
            int timeout = 1000;
            if (!up_)
                timeout = std::clamp(
                    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         connackBy - SteadyClock::now())
                                         .count()),
                    0, 1000);
            if (goodbyeBy)
                timeout = 20;
            ::poll(fds, sock >= 0 ? 2 : 1, timeout);
            if (fds[0].revents)
                s_->drainWake();
            errno = 0;
            rc = step(sock, fds[1].revents);
            if (rc != MOSQ_ERR_SUCCESS) {
                const int savedErrno = errno;
                if (connack_ > 0)
                    reason = QString::fromUtf8(mosquitto_connack_string(connack_));
                else if (!up_ && rc == MOSQ_ERR_KEEPALIVE)
                    reason = QStringLiteral("no answer from the broker");
                else
                    reason = describe(rc, savedErrno);
                if (up_) {
                    up_ = false;
                    return End::Lost;
                }
                return End::Failed;
            }
            if (!up_ && SteadyClock::now() >= connackBy) {
                reason = QStringLiteral("no answer from the broker");
                return End::Failed;
            }
        }
    }

    // Hands waiting messages to the library while the link takes them: the library has written
    // what it had and the socket holds less than the send window. True when the queue is empty.
    bool feed() {
        for (;;) {
            if (mosquitto_want_write(mosq_) || unacked_.size() >= kMaxInFlight)
                return false;
            if (const auto progress = linkProgress(mosquitto_socket(mosq_));
                progress && progress->waiting >= kSendWindow)
                return false;
            std::optional<OutgoingQueue::Next> next;
            {
                const std::lock_guard lock(s_->mutex);
                next = s_->queue.takeNext();
            }
            if (!next)
                return true;
            if (const int replaced = next->replacedPictures; replaced > 0)
                s_->notify([replaced](MqttConnection& c) { c.picturesReplaced(replaced); });
            send(std::move(next->message));
        }
    }

    enum class KeepAlive { Check, Wait, TimedOut };

    // One step of the library on what poll() found: read, write, then its keep-alive check.
    int step(int sock, short revents) {
        if (sock < 0)
            return MOSQ_ERR_NO_CONN;
        if (revents & (POLLIN | POLLERR | POLLHUP)) {
            const int rc = mosquitto_loop_read(mosq_, 1);
            if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0)
                return rc;
        }
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            const int rc = mosquitto_loop_write(mosq_, 1);
            if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0)
                return rc;
        }
        switch (keepAliveNow(sock)) {
        case KeepAlive::Check:
            return mosquitto_loop_misc(mosq_);
        case KeepAlive::Wait:
            return MOSQ_ERR_SUCCESS;
        case KeepAlive::TimedOut:
            return MOSQ_ERR_KEEPALIVE;
        }
        return MOSQ_ERR_SUCCESS;
    }

    // MQTT cannot put a ping between the bytes of a message, and the library counts a keep-alive
    // period from the last whole packet: while a large message takes longer than that to write,
    // its ping would wait behind it and the library would end a link that works. So while bytes
    // wait to be written and the peer keeps taking them, the library's check waits; a peer that
    // takes nothing for one and a half periods (the broker's own limit) has timed out.
    KeepAlive keepAliveNow(int sock) {
        const std::optional<LinkProgress> progress = up_ ? linkProgress(sock) : std::nullopt;
        if (!progress)
            return KeepAlive::Check;
        if (!mosquitto_want_write(mosq_) && progress->waiting == 0) {
            writing_ = false;
            return KeepAlive::Check;
        }
        const auto now = SteadyClock::now();
        if (!writing_ || progress->acknowledged != acknowledged_) {
            writing_ = true;
            acknowledged_ = progress->acknowledged;
            progressAt_ = now;
        }
        if (now - progressAt_ > std::chrono::milliseconds(keepAlive_ * 1500))
            return KeepAlive::TimedOut;
        return KeepAlive::Wait;
    }

    void send(MqttMessage message) {
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, message.topic.constData(),
                                         static_cast<int>(message.payload.size()),
                                         message.payload.constData(), message.qos, message.retain);
        // A message the library could not take waits for the next link like an unacknowledged one.
        if (message.qos > 0 && (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN ||
                                rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO))
            unacked_.emplace_back(mid, std::move(message));
    }

    void reportDropped(OutgoingQueue::Dropped dropped) {
        if (dropped.pictures > 0 || dropped.events > 0)
            s_->notify(
                [dropped](MqttConnection& c) { c.dropped(dropped.pictures, dropped.events); });
    }

    std::shared_ptr<MqttConnection::Shared> s_;
    mosquitto* mosq_ = nullptr;
    bool up_ = false;
    bool justUp_ = false;
    int connack_ = -1;
    int keepAlive_ = 30;
    // A write is under way since the keep-alive last looked; the peer's count of acknowledged
    // bytes and when it last grew.
    bool writing_ = false;
    std::uint64_t acknowledged_ = 0;
    SteadyClock::time_point progressAt_;
    // QoS 1 messages handed to the library and not yet acknowledged, in the order sent.
    std::vector<std::pair<int, MqttMessage>> unacked_;
};

} // namespace

MqttConnection::MqttConnection(Config config, OutgoingQueue::Limits limits, QObject* parent)
    : QObject(parent), config_(std::move(config)),
      shared_(std::make_shared<Shared>(config_, limits)) {
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
    shared_->owner = this;
    connect(this, &MqttConnection::connected, this, [this] { connected_ = true; });
    connect(this, &MqttConnection::connectionLost, this, [this] { connected_ = false; });
    thread_ = std::thread([shared = shared_] {
        pthread_setname_np(pthread_self(), "lumivo-mqtt");
        Worker(shared).run();
    });
}

MqttConnection::~MqttConnection() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
        shared_->stopping = true;
    }
    shared_->wake();
    // A thread caught in a name lookup or a TCP connect ends on its own later; it holds what it
    // uses.
    if (waitClosed(3000))
        return;
    if (thread_.joinable())
        thread_.detach();
}

void MqttConnection::publish(MqttMessage message) {
    OutgoingQueue::Dropped dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->queue.push(std::move(message));
        dropped = shared_->queue.takeDropped();
    }
    shared_->wake();
    if (dropped.pictures > 0 || dropped.events > 0)
        emit this->dropped(dropped.pictures, dropped.events);
}

void MqttConnection::close(std::vector<MqttMessage> goodbye, int waitMs) {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->graceful = true;
        shared_->goodbye = std::move(goodbye);
        shared_->goodbyeWaitMs = waitMs;
    }
    shared_->wake();
}

bool MqttConnection::waitClosed(int ms) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->finishedChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                           [this] { return shared_->finished; }))
        return false;
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
    return true;
}
