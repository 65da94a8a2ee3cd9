#include "mqtt/HomeAssistantDiscovery.h"
#include "mqtt/MqttCommand.h"
#include "mqtt/MqttTopics.h"
#include "mqtt/OutgoingQueue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

namespace {

MqttMessage picture(const char* name, qsizetype bytes = 10) {
    return {name, QByteArray(bytes, 'x'), 1, true, MqttMessage::Kind::Picture};
}
MqttMessage event(const char* name) {
    return {name, "{}", 1, false, MqttMessage::Kind::Event};
}
MqttMessage latest(const char* topic, const char* payload) {
    return {topic, payload, 1, true, MqttMessage::Kind::Latest};
}

std::vector<OutgoingQueue::Next> takeAll(OutgoingQueue& queue) {
    std::vector<OutgoingQueue::Next> all;
    while (std::optional<OutgoingQueue::Next> next = queue.takeNext())
        all.push_back(std::move(*next));
    return all;
}
QList<QByteArray> topics(const std::vector<OutgoingQueue::Next>& all) {
    QList<QByteArray> out;
    for (const OutgoingQueue::Next& n : all)
        out << n.message.topic;
    return out;
}

// Only the newest picture waits; the ones it replaced are counted with it. Events all wait.
TEST(OutgoingQueue, OnlyTheNewestPictureWaitsAndCountsTheOlderOnes) {
    OutgoingQueue queue({});
    queue.push(picture("p1"));
    queue.push(event("e1"));
    queue.push(picture("p2"));
    queue.push(picture("p3"));
    queue.push(event("e2"));
    const std::vector<OutgoingQueue::Next> all = takeAll(queue);
    EXPECT_EQ(topics(all), (QList<QByteArray>{"e1", "p3", "e2"}));
    EXPECT_EQ(all[1].replacedPictures, 2);
    EXPECT_EQ(all[0].replacedPictures, 0);
    EXPECT_EQ(queue.takeDropped().pictures, 0) << "replaced, not dropped for the bound";

    queue.push(picture("p4"));
    ASSERT_EQ(takeAll(queue).at(0).replacedPictures, 0) << "the count is taken with the picture";
}

TEST(OutgoingQueue, DropsThePictureFirstThenTheOldestEventsAndCountsThem) {
    OutgoingQueue queue({.maxBytes = 1000, .maxEvents = 2});
    queue.push(event("e1"));
    queue.push(event("e2"));
    queue.push(event("e3"));
    EXPECT_EQ(queue.takeDropped().events, 1);
    queue.push(picture("big", 999));
    const OutgoingQueue::Dropped dropped = queue.takeDropped();
    EXPECT_EQ(dropped.pictures, 1) << "the picture goes before any event";
    EXPECT_EQ(dropped.events, 0);
    queue.push(latest("state", "1"));
    queue.push(picture("p", 900));
    EXPECT_EQ(topics(takeAll(queue)), (QList<QByteArray>{"e2", "e3", "state", "p"}));
    EXPECT_EQ(queue.takeDropped().pictures, 0) << "counts are taken once";
}

// The memory bound: whatever is pushed, and whatever comes back unacknowledged, the queue holds
// at most maxBytes of payload, and its count of bytes is what it holds.
TEST(OutgoingQueue, HoldsAtMostItsBytesAndCountsThemExactly) {
    const OutgoingQueue::Limits limits{};
    OutgoingQueue queue(limits);
    const qsizetype mb = 1024 * 1024;
    for (int i = 0; i < 100; ++i) {
        queue.push(picture("image", 2 * mb));
        for (int e = 0; e < 30; ++e)
            queue.push(event("event"));
        queue.push(latest("state", "{}"));
        if (i % 10 == 0)
            queue.pushFront({picture("image", 3 * mb), event("again")});
        ASSERT_LE(queue.bytes(), limits.maxBytes);
    }
    for (int e = 0; e < 2000; ++e) {
        queue.push({"event", QByteArray(40 * 1024, 'e'), 1, false, MqttMessage::Kind::Event});
        ASSERT_LE(queue.bytes(), limits.maxBytes);
    }
    const qsizetype counted = queue.bytes();
    qsizetype held = 0;
    for (const OutgoingQueue::Next& n : takeAll(queue))
        held += n.message.payload.size();
    EXPECT_EQ(counted, held);
    EXPECT_EQ(queue.bytes(), 0);
    const OutgoingQueue::Dropped dropped = queue.takeDropped();
    EXPECT_GT(dropped.events, 0) << "40 MB of events do not fit";
}

TEST(OutgoingQueue, KeepsOnlyTheNewestStateAndPutsUnacknowledgedMessagesFirst) {
    OutgoingQueue queue({});
    queue.push(latest("state", "1"));
    queue.push(event("e1"));
    queue.push(latest("state", "2"));
    queue.pushFront({picture("sent-p"), latest("state", "0"), event("sent-e")});
    std::vector<OutgoingQueue::Next> all = takeAll(queue);
    EXPECT_EQ(topics(all), (QList<QByteArray>{"sent-p", "sent-e", "e1", "state"}));
    EXPECT_EQ(all.back().message.payload, "2")
        << "an older state sent again never replaces a newer one";

    // A picture that waits is newer than one sent before the link broke.
    queue.push(picture("new-p"));
    queue.pushFront({picture("sent-p"), event("sent-e")});
    all = takeAll(queue);
    EXPECT_EQ(topics(all), (QList<QByteArray>{"sent-e", "new-p"}));
    EXPECT_EQ(all.back().replacedPictures, 1);
}

TEST(MqttCommand, ReadsCommandsAndRefusesEverythingElse) {
    using K = MqttCommand::Kind;
    struct Case {
        const char* name;
        QByteArray payload;
        K kind;
        bool run = false;
        double seconds = 0;
    };
    const Case cases[] = {
        {"capture", "", K::Capture},
        {"capture", "\x01\xff binary", K::Capture},
        {"capture", QByteArray(1024 * 1024, 'x'), K::Refused},
        {"timer", "start", K::Timer, true},
        {"timer", " STOP\n", K::Timer, false},
        {"timer", "on", K::Refused},
        {"timer", QByteArray("st\0art", 6), K::Refused},
        {"interval", "90 seconds", K::Interval, false, 90},
        {"interval", "1 second", K::Interval, false, 1},
        {"interval", "2.5 Minutes", K::Interval, false, 150},
        {"interval", "24 hours", K::Interval, false, 86400},
        {"interval", "{\"seconds\": 5}", K::Refused},
        {"interval", "5", K::Refused},
        {"interval", "-5 seconds", K::Refused},
        {"interval", "5 days", K::Refused},
        {"interval", "\xc3\x28 seconds", K::Refused},
        {"reboot", "now", K::Refused},
    };
    for (const Case& c : cases) {
        const MqttCommand command = MqttCommand::parse(c.name, c.payload);
        const std::string label = std::string(c.name) + " " + c.payload.left(20).toStdString();
        EXPECT_EQ(command.kind, c.kind) << label;
        if (command.kind == K::Refused) {
            EXPECT_FALSE(command.problem.isEmpty()) << label;
        }
        EXPECT_EQ(command.run, c.run) << label;
        EXPECT_DOUBLE_EQ(command.seconds, c.seconds) << label;
    }
}

TEST(MqttTopics, StationIdsAndBaseTopicsAreSafeTopicLevels) {
    EXPECT_EQ(MqttTopics::stationId("greenhouse-2"), "greenhouse-2");
    EXPECT_EQ(MqttTopics::stationId("cam.local/+#ä"), "cam_local____");
    EXPECT_EQ(MqttTopics::stationId(""), "lumivo");
    EXPECT_EQ(MqttTopics::baseTopic("lumivo/<station>", "site_a"), "lumivo/site_a");
    EXPECT_EQ(MqttTopics::baseTopic(" farm/cams/ ", "x"), "farm/cams");
    EXPECT_EQ(MqttTopics::baseTopic("farm/+/x", "x"), "");
    EXPECT_EQ(MqttTopics::baseTopic("#", "x"), "");
    EXPECT_EQ(MqttTopics::baseTopic("///", "x"), "");
}

TEST(HomeAssistantDiscovery, EveryEntityHasAStableIdTheDeviceAndTheAvailability) {
    const HomeAssistantDiscovery::Station station{"shed", "lumivo/shed", "homeassistant",
                                                  "Lumivo Webcam", "2.0.1"};
    const auto configs = HomeAssistantDiscovery::configs(station, false);
    QSet<QString> ids;
    QSet<QString> components;
    for (const auto& c : configs) {
        const QList<QByteArray> levels = c.topic.split('/');
        ASSERT_EQ(levels.size(), 5) << c.topic.data();
        EXPECT_EQ(levels[0], "homeassistant");
        EXPECT_EQ(levels[2], "shed");
        EXPECT_EQ(levels[4], "config");
        if (levels[3] == "outbox") {
            EXPECT_TRUE(c.payload.isEmpty()) << "no outbox sensor without an outbox";
            continue;
        }
        components << QString::fromUtf8(levels[1]);
        const QJsonObject o = QJsonDocument::fromJson(c.payload).object();
        ASSERT_FALSE(o.isEmpty()) << c.topic.data();
        ids << o.value("unique_id").toString();
        EXPECT_EQ(o.value("availability_topic").toString(), "lumivo/shed/availability");
        EXPECT_EQ(o.value("device").toObject().value("identifiers").toArray().first(),
                  "lumivo_shed");
    }
    EXPECT_EQ(components, (QSet<QString>{"image", "button", "switch", "sensor", "binary_sensor"}));
    EXPECT_EQ(ids.size(), 6) << "unique ids differ";
    for (const auto& c : HomeAssistantDiscovery::configs(station, true))
        EXPECT_FALSE(c.payload.isEmpty()) << c.topic.data();
    for (const auto& c : HomeAssistantDiscovery::removals(station))
        EXPECT_TRUE(c.payload.isEmpty());
    EXPECT_EQ(HomeAssistantDiscovery::removals(station).size(), configs.size());
}

} // namespace
