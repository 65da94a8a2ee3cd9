#include "capture/FrameSource.h"
#include "common/LogMessages.h"
#include "common/MosquittoBroker.h"
#include "common/TempHome.h"
#include "core/Engine.h"
#include "core/TestEngine.h"
#include "http/WebModule.h"
#include "mqtt/MqttModule.h"
#include "support/Clock.h"
#include "support/Failure.h"
#include "triggers/CaptureTrigger.h"
#include "video/FakeVideoChooser.h"

#include <QImage>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class GreySource : public FrameSource {
public:
    void copyNewestFrame(FreeImageSupport::Bitmap& frame) override {
        QImage picture(32, 24, QImage::Format_RGB888);
        picture.fill(Qt::gray);
        frame = FreeImageSupport::fromImage(picture, std::move(frame));
    }
};

// A module as a new subsystem would be: a trigger of its own, a part of the status, a web
// address and a command, the capture's end heard through the context, and a record of the steps
// the engine called.
class FakeModule : public StationModule {
public:
    // `path`: the web address it adds, and the command named after it; none when empty.
    explicit FakeModule(QStringList& steps, QByteArray path = {})
        : steps_(steps), path_(std::move(path)) {}
    void install(StationContext& context) override {
        steps_ << QStringLiteral("install");
        context.addTrigger(trigger_);
        if (!path_.isEmpty())
            context.addWebRoute({.path = path_,
                                 .access = WebRoute::Access::Open,
                                 .handler = WebRoute::Answer([](const WebRequest& request) {
                                     return WebReply::text(200, "fake answers " + request.method);
                                 })});
        if (!path_.isEmpty())
            context.addCommand({.name = path_.mid(1),
                                .handler = [this](const QString& text) -> std::optional<QString> {
                                    if (text == u"bad")
                                        return QStringLiteral("fake takes no bad");
                                    steps_ << QStringLiteral("command ") + text;
                                    return std::nullopt;
                                }});
        QObject::connect(&context.events(), &StationEvents::captureEnded, &trigger_,
                         [this](const CaptureOutcome& outcome, const QString& trigger) {
                             steps_ << QStringLiteral("ended %1 %2").arg(trigger, outcome.file);
                         });
    }
    void open() override { steps_ << QStringLiteral("open"); }
    void start() override { steps_ << QStringLiteral("start"); }
    void applySettings() override {
        steps_ << QStringLiteral("applySettings");
        if (failing)
            throw Failure(QStringLiteral("Fake cannot start"));
    }
    void shutdown() override { steps_ << QStringLiteral("shutdown"); }
    void contribute(StationStatus& status) const override { status.lastMotionPercent = 42.5; }

    CaptureTrigger trigger_{QStringLiteral("fake")};
    bool failing = false;

private:
    QStringList& steps_;
    QByteArray path_;
};

class StationModuleTest : public ::testing::Test {
protected:
    StationModuleTest() {
        TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                           "[ImageSettings]\nFilename=fake[C]\nCounterDigits=2\n");
        auto first = std::make_unique<FakeModule>(first_, "/fake");
        auto second = std::make_unique<FakeModule>(second_);
        fake = first.get();
        other = second.get();
        engine.install(std::move(first));
        engine.install(std::move(second));
        auto webModule = std::make_unique<WebModule>();
        web = webModule.get();
        engine.install(std::move(webModule));
        auto mqttModule = std::make_unique<MqttModule>();
        mqtt = mqttModule.get();
        engine.install(std::move(mqttModule));
        engine.loadSettings();
        engine.setFrameSource(&grey);
    }

    TempHome home;
    SettableClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 20, 30))};
    FakeVideoChooser chooser;
    Engine engine{testEngineSetup(home.file(QStringLiteral("lumivo.ini")), home.path()), clock,
                  chooser};
    GreySource grey;
    QStringList first_;
    QStringList second_;
    FakeModule* fake = nullptr;
    FakeModule* other = nullptr;
    WebModule* web = nullptr;
    MqttModule* mqtt = nullptr;
};

TEST_F(StationModuleTest, AnInstalledModulesTriggerCapturesAndItsPartIsInTheStatus) {
    ASSERT_TRUE(engine.prepareImageFolder());
    engine.applyCounterStartRule();
    emit fake->trigger_.captureRequested();
    EXPECT_EQ(engine.lastTrigger(), "fake");
    EXPECT_EQ(engine.lastCaptureOutcome().file, "fake01.jpg");
    EXPECT_TRUE(logMessages(engine.logList()).contains("DONE"));
    EXPECT_EQ(first_.last(), "ended fake fake01.jpg") << "heard through the context's events";
    EXPECT_EQ(second_.last(), "ended fake fake01.jpg");

    const StationStatus status = engine.stationStatus();
    EXPECT_EQ(status.lastMotionPercent, 42.5);
    EXPECT_EQ(status.lastCapture.file, "fake01.jpg") << "the engine's own part beside it";
}

// The web module serves what the modules added to the context, through the one route table.
TEST_F(StationModuleTest, AnInstalledModulesWebRouteIsServed) {
    Settings& s = engine.settings();
    s.AllowHTTP = 1;
    s.HTTPAddress = QStringLiteral("127.0.0.1");
    s.HTTPPort = 0;
    s.HTTPPassword = QStringLiteral("s3cret");
    engine.open();
    engine.start();
    ASSERT_TRUE(web->server().running());

    const auto exchange = [this](const QByteArray& method) {
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), web->server().serverPort());
        EXPECT_TRUE(client.waitForConnected(5000));
        client.write(method + " /fake HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        client.waitForDisconnected(5000);
        return client.readAll();
    };
    const QByteArray answer = exchange("GET");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200") && answer.endsWith("\r\n\r\nfake answers GET\n"))
        << answer.constData();
    const QByteArray refused = exchange("POST");
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 405") && refused.contains("\r\nAllow: GET, HEAD\r\n"))
        << refused.constData() << "the table's one check step covers the module's route";
    engine.shutdown();
    EXPECT_FALSE(web->server().running());
}

// The MQTT module takes the modules' commands from the context under "<base>/cmd/", after its
// own, with the same checks of the payload and the same log line for a refused one.
TEST_F(StationModuleTest, AnInstalledModulesCommandIsTakenFromTheBroker) {
    Broker broker;
    Settings& s = engine.settings();
    s.AllowMQTT = 1;
    s.MQTTPort = broker.port();
    s.MQTTUser = QStringLiteral("cam");
    s.MQTTPassword = QStringLiteral("s3cret-pw");
    engine.open();
    engine.start();
    const auto logged = [this](const QString& start) {
        return QTest::qWaitFor(
            [&] { return !logMessages(engine.logList()).filter(start).isEmpty(); }, 10000);
    };
    ASSERT_TRUE(logged(QStringLiteral("MQTT: connected")));
    const QByteArray cmd = mqtt->client().baseTopic() + "/cmd/";

    publish(broker, cmd + "fake", "  Hello there \n");
    EXPECT_TRUE(QTest::qWaitFor([this] { return first_.last() == "command Hello there"; }, 10000))
        << first_.join('|').toStdString();
    publish(broker, cmd + "fake", "bad");
    EXPECT_TRUE(logged(QStringLiteral("MQTT: command fake ignored: fake takes no bad")));
    publish(broker, cmd + "fake", QByteArray("\0", 1));
    EXPECT_TRUE(logged(QStringLiteral("MQTT: command fake ignored: payload is not text")));
    publish(broker, cmd + "other", "x");
    EXPECT_TRUE(logged(QStringLiteral("MQTT: command other ignored: unknown command")))
        << "the second module added none";
    EXPECT_EQ(first_.filter(QStringLiteral("command ")).size(), 1);
    engine.shutdown();
}

TEST_F(StationModuleTest, TheEngineCallsEveryModuleAtEachStepAndLogsOneThatCannotApply) {
    engine.open();
    engine.start();
    fake->failing = true;
    engine.applyOptions();
    engine.shutdown();
    const QStringList steps{"install", "open", "start", "applySettings", "shutdown"};
    EXPECT_EQ(first_, steps);
    EXPECT_EQ(second_, steps) << "the module after the failing one still hears the options";
    EXPECT_EQ(logMessages(engine.logList()).filter(QStringLiteral("[ERROR] ")),
              QStringList{"[ERROR] Fake cannot start"});
}

} // namespace
