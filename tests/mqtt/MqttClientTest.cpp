#include "mqtt/MqttClient.h"
#include "common/MosquittoBroker.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "support/Clock.h"
#include "telnet/FakeRemoteControl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The program's side for the client: real settings in a real INI, a status with a camera, a
// capture that is always locked.
class Host : public MqttHost, public CaptureControl {
public:
    explicit Host(const QString& dir) : remote(dir) {}
    const Settings& settings() const override { return remote.settings(); }
    RemoteControl& remoteControl() override { return remote; }
    StationStatus stationStatus() const override {
        StationStatus s;
        s.cameraName = QStringLiteral("Test Camera");
        s.countDownRunning = remote.running;
        return s;
    }
    CaptureControl& captureControl() override { return *this; }
    Outcome request(const QString&, bool) override { return {}; }
    QString stationName() const override { return QStringLiteral("shed"); }
    QString productName() const override { return QStringLiteral("Lumivo Webcam"); }
    QString versionText() const override { return QStringLiteral("2.0.1"); }
    const QList<StationCommand>& commands() const override { return commands_; }

    mutable FakeRemoteControl remote;
    QList<StationCommand> commands_;
};

class MqttClientTest : public ::testing::Test {
protected:
    MqttClientTest() {
        Settings& s = host.remote.settings();
        s.AllowMQTT = 1;
        s.MQTTPort = broker.port();
        s.MQTTUser = QStringLiteral("cam");
        s.MQTTPassword = QStringLiteral("s3cret-pw");
    }
    Broker broker;
    TempHome home;
    Host host{home.path()};
    LogList log;
    SystemClock clock;
    Logger logger{log, clock, Logger::Options{{}, false, RegionalFormat{}, [] {}}};
    MqttClient client{host, logger, clock};
};

// Switching discovery off, then MQTT itself, removes the configs (empty retained payloads) and
// leaves "offline"; the broker keeps no config afterwards.
TEST_F(MqttClientTest, SwitchingDiscoveryOrMqttOffRemovesTheConfigs) {
    Subscriber sub(broker, {QStringLiteral("homeassistant/#"), QStringLiteral("lumivo/shed/#")},
                   {QStringLiteral("-v")});
    client.applySettings();
    ASSERT_TRUE(sub.waitFor("homeassistant/button/shed/capture/config {")) << sub.output().data();
    EXPECT_EQ(client.baseTopic(), "lumivo/shed");

    host.remote.settings().MQTTDiscovery = 0;
    client.applySettings();
    ASSERT_TRUE(sub.waitFor("homeassistant/button/shed/capture/config (null)"));
    EXPECT_TRUE(client.connected()) << "the link stays";

    host.remote.settings().MQTTDiscovery = 1;
    client.applySettings();
    ASSERT_TRUE(sub.waitFor("homeassistant/button/shed/capture/config {", 2));
    host.remote.settings().AllowMQTT = 0;
    client.applySettings();
    ASSERT_TRUE(sub.waitFor("homeassistant/button/shed/capture/config (null)", 2));
    ASSERT_TRUE(sub.waitFor("lumivo/shed/availability offline"));

    Subscriber retained(broker, {QStringLiteral("homeassistant/#")},
                        {QStringLiteral("-v"), QStringLiteral("-W"), QStringLiteral("1")});
    retained.waitDone();
    EXPECT_FALSE(retained.output().contains("config {")) << retained.output().data();
}

// A day's video, made or not, is one event on event/timelapse.
TEST_F(MqttClientTest, TimelapseVideosAreEvents) {
    Subscriber sub(broker, {QStringLiteral("lumivo/shed/#")}, {QStringLiteral("-v")});
    client.applySettings();
    // The subscriber is in place once it has the station's availability.
    ASSERT_TRUE(sub.waitFor("lumivo/shed/availability online")) << sub.output().data();
    client.timelapseEnded(QStringLiteral("2026-12-13"),
                          QStringLiteral("/img/timelapse/2026-12-13.mp4"), 288, 4096, {});
    client.timelapseEnded(QStringLiteral("2026-12-14"), {}, 0, 0, QStringLiteral("cancelled"));
    ASSERT_TRUE(sub.waitFor("\"error\":\"cancelled\"")) << sub.output().data();
    QList<QByteArray> lines;
    for (const QByteArray& line : sub.output().split('\n'))
        if (line.startsWith("lumivo/shed/event/"))
            lines << line;
    ASSERT_EQ(lines.size(), 2) << sub.output().data();
    EXPECT_TRUE(lines[0].startsWith("lumivo/shed/event/timelapse {"));
    const QJsonObject made =
        QJsonDocument::fromJson(lines[0].mid(lines[0].indexOf(' ') + 1)).object();
    EXPECT_EQ(made["day"].toString(), "2026-12-13");
    EXPECT_EQ(made["result"].toString(), "ok");
    EXPECT_EQ(made["frames"].toInt(), 288);
    EXPECT_EQ(made["file"].toString(), "/img/timelapse/2026-12-13.mp4");
    const QJsonObject failed =
        QJsonDocument::fromJson(lines[1].mid(lines[1].indexOf(' ') + 1)).object();
    EXPECT_EQ(failed["result"].toString(), "error");
}

} // namespace
