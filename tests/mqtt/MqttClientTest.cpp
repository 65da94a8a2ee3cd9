#include "mqtt/MqttClient.h"
#include "common/MosquittoBroker.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "support/Clock.h"
#include "telnet/FakeRemoteControl.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The program's side for the client: real settings in a real INI, a status with a camera.
class Host : public MqttHost {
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
    const CaptureOutcome& lastCaptureOutcome() const override { return outcome; }
    QString stationName() const override { return QStringLiteral("shed"); }
    QString productName() const override { return QStringLiteral("Lumivo Webcam"); }
    QString versionText() const override { return QStringLiteral("2.0.1"); }

    mutable FakeRemoteControl remote;
    CaptureOutcome outcome;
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

} // namespace
