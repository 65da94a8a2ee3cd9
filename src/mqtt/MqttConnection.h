#pragma once

#include "MqttMessage.h"
#include "OutgoingQueue.h"

#include <QObject>
#include <QString>
#include <memory>
#include <thread>
#include <vector>

// One client's link to the broker on a thread of its own (libmosquitto), so the interface thread
// never waits for the network: it hands messages over and hears of the link through signals.
// The thread connects, and after a failure or a broken link tries again with a growing delay
// (0.5 s doubling up to 4 s). Each connection announces `online` on the availability topic with
// `offline` as its last will, subscribes to the command filter and then sends what waited. QoS 1
// messages sent but not acknowledged when a link breaks are sent again on the next one. Messages
// wait in a bounded queue (OutgoingQueue) and go to the library one after the other as the link
// takes them, so that on a slow link the library holds little more than what is being written
// and the newest picture is the one that goes next. While the broker's side keeps taking the
// bytes of a large message, the keep-alive waits for its end instead of ending the link.
class MqttConnection : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString host;
        int port = 1883;
        QString user;
        QString password;
        bool tls = false;
        QString caFile; // empty: the system's certificate authorities
        int keepAlive = 30;
        QByteArray clientId;
        QByteArray availabilityTopic;
        QByteArray commandFilter;
        bool operator==(const Config&) const = default;
    };

    MqttConnection(Config config, OutgoingQueue::Limits limits, QObject* parent = nullptr);
    // Ends the thread without a goodbye (the broker then sends the last will).
    ~MqttConnection() override;

    const Config& config() const { return config_; }
    // The link is up (CONNACK accepted) as the thread last told.
    bool isConnected() const { return connected_; }

    void publish(MqttMessage message);
    // Ends the link: `goodbye` is sent and its acknowledgements awaited for at most `waitMs`,
    // then a clean disconnect. `closed` follows.
    void close(std::vector<MqttMessage> goodbye, int waitMs = 2000);
    // Waits at most `ms` for the thread to end after close().
    bool waitClosed(int ms);

    struct Shared;

signals:
    void connected();
    // One attempt failed (refused, unreachable, no answer); the next follows after the delay.
    void attemptFailed(const QString& reason);
    // A link that was up broke.
    void connectionLost(const QString& reason);
    void messageArrived(const QByteArray& topic, const QByteArray& payload, bool retained);
    // Messages the bounded queue dropped because it was full.
    void dropped(int pictures, int events);
    // The newest picture went out in place of `count` older ones that waited for the link.
    void picturesReplaced(int count);
    void closed();

private:
    Config config_;
    bool connected_ = false;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
