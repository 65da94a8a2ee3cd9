#include "common/MosquittoBroker.h"
#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// "s3cret-pw" as the INI keeps it, scrambled with the built-in key.
constexpr char kScrambledPassword[] = "2245371F2906751239";

// A station on its own data directory, connected to `port` with the login cam / s3cret-pw
// unless `mqtt` names another; no automatic capture unless `image` sets one.
class Station {
public:
    explicit Station(quint16 port, const QByteArray& mqtt = {},
                     const QByteArray& image = "AutoCaptureInterval=0") {
        QByteArray login;
        if (!mqtt.contains("MQTTPassword="))
            login = QByteArray("MQTTUser=cam\nMQTTPassword=") + kScrambledPassword + "\n";
        TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                           "[ImageSettings]\n" + image + "\n[MQTT]\nAllowMQTT=1\nMQTTPort=" +
                               QByteArray::number(port) + "\n" + login + mqtt +
                               "\n[DeviceSettings]\nDeviceName=Test Camera\n");
        lumivo = std::make_unique<Lumivo>(home.path(), QStringList{QStringLiteral("log")});
        EXPECT_TRUE(lumivo->waitUntilRunning());
    }
    // The base topic by the <station> rule: the data directory's name, made topic-safe.
    QByteArray base() const {
        QString id = QFileInfo(home.path()).fileName();
        id.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        return "lumivo/" + id.toUtf8();
    }
    QString logFile() const { return home.file(QStringLiteral("lumivo.log")); }
    QByteArray log() const { return TempHome::readAll(logFile()); }
    bool waitForLog(const QByteArray& text, int times = 1) const {
        return QTest::qWaitFor([&] { return count(log(), text) >= times; }, 20000);
    }
    QByteArray ini() const { return TempHome::readAll(home.file(QStringLiteral("lumivo.ini"))); }

    TempHome home;
    std::unique_ptr<Lumivo> lumivo;
};

TEST(MqttE2E, AvailabilityDiscoveryAndTheLastWillAfterAKill) {
    Broker broker;
    Subscriber sub(broker,
                   {QStringLiteral("lumivo/+/availability"), QStringLiteral("homeassistant/#")},
                   {QStringLiteral("-v")});
    Station station(broker.port());
    const QByteArray availability = station.base() + "/availability";
    ASSERT_TRUE(sub.waitFor(availability + " online")) << sub.output().data();
    ASSERT_TRUE(station.waitForLog("MQTT: connected to 127.0.0.1:" +
                                   QByteArray::number(broker.port()) + " (plain, not encrypted)"));

    ASSERT_TRUE(sub.waitFor("homeassistant/binary_sensor/")) << sub.output().data();
    QSet<QString> ids;
    QSet<QByteArray> components;
    for (const QByteArray& line : sub.output().split('\n')) {
        // "(null)": an empty payload, a config removed.
        if (!line.startsWith("homeassistant/") || !line.contains(' ') || line.endsWith(" (null)"))
            continue;
        const QByteArray topic = line.left(line.indexOf(' '));
        const QJsonObject config =
            QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
        ASSERT_FALSE(config.isEmpty()) << line.data();
        components << topic.split('/').at(1);
        ids << config.value("unique_id").toString();
        EXPECT_EQ(config.value("availability_topic").toString().toUtf8(), availability);
        EXPECT_TRUE(config.value("device").toObject().contains("identifiers"));
    }
    EXPECT_EQ(components,
              (QSet<QByteArray>{"image", "button", "switch", "sensor", "binary_sensor"}));
    // Image, button, switch, binary sensor and three sensors: last capture, free space and the
    // outbox.
    EXPECT_EQ(ids.size(), 7);

    ::kill(static_cast<pid_t>(station.lumivo->pid()), SIGKILL);
    EXPECT_TRUE(sub.waitFor(availability + " offline")) << sub.output().data();
}

TEST(MqttE2E, ACaptureCommandReportsOnEventAndSendsThePictureAsSaved) {
    Broker broker;
    Station station(broker.port());
    ASSERT_TRUE(station.waitForLog("MQTT: connected"));
    const QString base = QString::fromUtf8(station.base());
    Subscriber events(broker, {base + QStringLiteral("/event/capture")},
                      {QStringLiteral("-C"), QStringLiteral("1")});
    Subscriber image(broker, {base + QStringLiteral("/image")},
                     {QStringLiteral("-C"), QStringLiteral("1"), QStringLiteral("-N"),
                      QStringLiteral("-R")}); // -R: not the retained picture of an earlier run
    ASSERT_TRUE(broker.waitForLog("Sending SUBACK", 3)) << broker.log().data();

    publish(broker, station.base() + "/cmd/capture", "");
    ASSERT_TRUE(events.waitDone());
    ASSERT_TRUE(image.waitDone());
    const QJsonObject event = QJsonDocument::fromJson(events.output()).object();
    EXPECT_EQ(event.value("result").toString(), "ok");
    EXPECT_EQ(event.value("trigger").toString(), "mqtt");
    EXPECT_EQ(event.value("error").toString(), "");
    const QString saved =
        QDir(station.home.file(QStringLiteral("Images"))).filePath(event.value("file").toString());
    ASSERT_TRUE(QFileInfo::exists(saved)) << saved.toStdString();
    EXPECT_EQ(image.output(), TempHome::readAll(saved)) << "the picture's bytes as saved";
    EXPECT_TRUE(image.output().startsWith("\xff\xd8\xff")) << "a JPEG";
    EXPECT_EQ(station.lumivo->terminate(), 0);
}

TEST(MqttE2E, TimerAndIntervalCommandsActAsTelnetAndHostilePayloadsAreIgnored) {
    Broker broker;
    Station station(broker.port(), "MQTTDiscovery=0");
    ASSERT_TRUE(station.waitForLog("MQTT: connected"));
    Subscriber state(broker, {QString::fromUtf8(station.base()) + QStringLiteral("/state")},
                     {QStringLiteral("-v")});
    const QByteArray cmd = station.base() + "/cmd/";

    publish(broker, cmd + "timer", "stop");
    ASSERT_TRUE(station.waitForLog("MQTT: countdown stopped"));
    ASSERT_TRUE(state.waitFor("\"running\":false")) << state.output().data();
    publish(broker, cmd + "interval", "2 hours");
    ASSERT_TRUE(station.waitForLog("MQTT: capture interval set to 7200 seconds"));
    EXPECT_TRUE(station.ini().contains("AutoCaptureInterval=120\n")) << station.ini().data();
    EXPECT_TRUE(station.ini().contains("AutoCaptureTimeUnit=minutes\n"));
    ASSERT_TRUE(state.waitFor("\"seconds\":7200")) << "CountDown set like capint";
    publish(broker, cmd + "interval", "90 seconds");
    ASSERT_TRUE(station.waitForLog("MQTT: capture interval set to 90 seconds"));
    EXPECT_TRUE(station.ini().contains("AutoCaptureInterval=90"));
    EXPECT_TRUE(station.ini().contains("AutoCaptureTimeUnit=seconds"));
    publish(broker, cmd + "timer", "start");
    ASSERT_TRUE(station.waitForLog("MQTT: countdown started"));

    // Hostile payloads: each is logged and ignored; nothing changes and nothing is captured.
    publish(broker, cmd + "interval", "25 hours");
    publish(broker, cmd + "capture", QByteArray(1024 * 1024, 'A'));
    publish(broker, cmd + "timer", QByteArray("\x00\xff\xfe\x01", 4));
    publish(broker, cmd + "interval", "{\"seconds\": \"x\"}");
    publish(broker, cmd + "reboot", "now");
    ASSERT_TRUE(station.waitForLog("ignored", 5)) << station.log().data();
    EXPECT_TRUE(station.ini().contains("AutoCaptureInterval=90"));
    EXPECT_EQ(QDir(station.home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(), 0);
    EXPECT_FALSE(station.log().contains("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_TRUE(station.lumivo->running());
    EXPECT_EQ(station.lumivo->terminate(), 0);
}

TEST(MqttE2E, AWrongLoginAndABrokerThatIsDownAreLoggedOncePerOutage) {
    {
        Broker broker;
        Station station(broker.port(), "MQTTUser=cam\nMQTTPassword=0123");
        ASSERT_TRUE(broker.waitForLog("disconnected, not authorised", 3)) << broker.log().data();
        EXPECT_EQ(count(station.log(), "[ERROR] MQTT"), 1) << station.log().data();
        EXPECT_TRUE(station.log().contains("not authorised")) << station.log().data();
        EXPECT_TRUE(station.lumivo->running());
    }
    // A port that closes every connection at once: the attempts are counted there.
    QTcpServer down;
    ASSERT_TRUE(down.listen(QHostAddress::LocalHost, 0));
    int attempts = 0;
    QObject::connect(&down, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = down.nextPendingConnection()) {
            ++attempts;
            s->abort();
            s->deleteLater();
        }
    });
    Station station(down.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts >= 3; }, 20000));
    EXPECT_EQ(count(station.log(), "[ERROR] MQTT"), 1) << station.log().data();
    EXPECT_EQ(station.lumivo->terminate(), 0);
}

TEST(MqttE2E, ABrokerRestartLosesNoCaptureEvent) {
    Broker broker;
    // A subscriber with a kept session: the broker holds its QoS 1 messages across the restart.
    Subscriber sub(broker, {QStringLiteral("lumivo/+/event/capture")},
                   {QStringLiteral("-v"), QStringLiteral("-q"), QStringLiteral("1"),
                    QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("restart-watch")});
    ASSERT_TRUE(broker.waitForLog("Sending SUBACK"));
    Station station(broker.port(), "MQTTDiscovery=0",
                    "AutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds");
    ASSERT_TRUE(station.waitForLog("MQTT: connected"));
    ASSERT_TRUE(station.waitForLog("DONE"));

    broker.stop();
    ASSERT_TRUE(station.waitForLog("MQTT: connection to"));
    const int before = count(station.log(), "DONE");
    ASSERT_TRUE(station.waitForLog("DONE", before + 3)) << "captures go on meanwhile";
    broker.start();
    ASSERT_TRUE(station.waitForLog("MQTT: connected", 2));
    publish(broker, station.base() + "/cmd/timer", "stop");
    ASSERT_TRUE(station.waitForLog("MQTT: countdown stopped"));

    QSet<QByteArray> saved;
    static const QRegularExpression saveLine(QStringLiteral("Save: .*/([^/\\r\\n]+)"));
    for (auto it = saveLine.globalMatch(QString::fromUtf8(station.log())); it.hasNext();)
        saved << it.next().captured(1).toUtf8();
    ASSERT_GE(saved.size(), 4);
    const QByteArray topic = station.base() + "/event/capture";
    QSet<QByteArray> received;
    const bool all = QTest::qWaitFor(
        [&] {
            received.clear();
            for (const QByteArray& payload : sub.payloads(topic))
                received
                    << QJsonDocument::fromJson(payload).object().value("file").toString().toUtf8();
            return received.contains(saved);
        },
        20000);
    EXPECT_TRUE(all) << "saved " << saved.size() << ", events " << received.size() << "\n"
                     << sub.output().data();
    EXPECT_EQ(station.lumivo->terminate(), 0);
}

TEST(MqttE2E, TlsWithATestAuthorityAndTheBrokersNameChecked) {
    Broker broker(true);
    Subscriber sub(broker, {QStringLiteral("lumivo/+/availability")},
                   {QStringLiteral("-v"), QStringLiteral("--cafile"), broker.file("ca.pem")});
    const QByteArray tls = "MQTTTLS=1\nMQTTCAFile=" + broker.file("ca.pem").toUtf8();
    Station station(broker.port(), tls);
    ASSERT_TRUE(station.waitForLog("MQTT: connected")) << station.log().data();
    EXPECT_TRUE(station.log().contains("(TLS)"));
    EXPECT_TRUE(sub.waitFor(station.base() + "/availability online")) << sub.output().data();

    // The certificate names 127.0.0.1 only: "localhost" is refused.
    Station wrongName(broker.port(), tls + "\nMQTTHost=localhost");
    ASSERT_TRUE(wrongName.waitForLog("[ERROR] MQTT: cannot connect")) << wrongName.log().data();
    EXPECT_FALSE(wrongName.log().contains("MQTT: connected"));
}

} // namespace
