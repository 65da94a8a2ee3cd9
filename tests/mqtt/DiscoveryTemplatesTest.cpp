#include "common/StationStatusSamples.h"
#include "mqtt/HomeAssistantDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <map>
#include <string>

// The value templates of the discovery configs read the state JSON by its field names; these
// tests render every published template against the state the station really publishes, with
// Jinja as Home Assistant uses it, so a renamed or missing field fails here instead of showing
// "unknown" in someone's dashboard.
namespace {

const HomeAssistantDiscovery::Station kStation{"shed", "lumivo/shed", "homeassistant",
                                               "Lumivo Webcam", "2.0.1"};

struct Template {
    QString entity; // the object of the config topic: "camera", "outbox", …
    QString key;    // "value_template", "json_attributes_template"
    QString text;
};

// Every template of every config the station publishes for this status: the outbox entity only
// where the status has an outbox, as the client decides it.
std::vector<Template> publishedTemplates(const StationStatus& status) {
    std::vector<Template> out;
    for (const auto& c : HomeAssistantDiscovery::configs(kStation, status.outbox.has_value())) {
        if (c.payload.isEmpty())
            continue;
        const QString entity = QString::fromUtf8(c.topic.split('/').value(3));
        const QJsonObject config = QJsonDocument::fromJson(c.payload).object();
        for (auto it = config.begin(); it != config.end(); ++it)
            if (it.key().endsWith(QLatin1String("_template")))
                out.push_back({entity, it.key(), it.value().toString()});
    }
    return out;
}

struct Rendered {
    QString value;
    QString error;
};

// One run of the renderer for all cases; local time is UTC so `as_local` is predictable.
std::vector<Rendered> render(const std::vector<std::pair<QString, QByteArray>>& cases) {
    QJsonArray input;
    for (const auto& [text, payload] : cases)
        input.append(QJsonObject{{"template", text}, {"payload", QString::fromUtf8(payload)}});
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    python.setProcessEnvironment(env);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MQTT_SCRIPTS_DIR "/render_templates.py")});
    python.write(QJsonDocument(input).toJson());
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "renderer failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    const QJsonArray output = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    std::vector<Rendered> out;
    for (const QJsonValue& r : output)
        out.push_back({r[QLatin1String("value")].toString(), r[QLatin1String("error")].toString()});
    EXPECT_EQ(out.size(), cases.size());
    return out;
}

QByteArray stateJson(const StationStatus& status) {
    return QJsonDocument(stationStatusObject(status)).toJson(QJsonDocument::Compact);
}

// What Home Assistant shows for each entity of each sample ("-": the entity is not published).
const std::map<std::string, std::map<std::string, std::string>> kShown = {
    {"running",
     {{"countdown", "start"},
      {"last_capture", "2026-03-14T08:30:05+00:00"},
      {"free_space", "12884901888"},
      {"outbox", "3"},
      {"camera", "ON"}}},
    {"lost",
     {{"countdown", "stop"},
      {"last_capture", "2026-03-14T08:31:05+00:00"},
      {"free_space", "-1"},
      {"outbox", "0"},
      {"camera", "OFF"}}},
    {"fresh",
     {{"countdown", "stop"},
      {"last_capture", "None"},
      {"free_space", "1073741824"},
      {"outbox", "-"},
      {"camera", "ON"}}},
};

TEST(DiscoveryTemplates, EveryTemplateRendersTheStateTheStationPublishes) {
    for (const StationStatusSample& sample : stationStatusSamples()) {
        SCOPED_TRACE(sample.name);
        const QByteArray state = stateJson(sample.status);
        const std::vector<Template> templates = publishedTemplates(sample.status);
        std::vector<std::pair<QString, QByteArray>> cases;
        for (const Template& t : templates)
            cases.push_back({t.text, state});
        const std::vector<Rendered> rendered = render(cases);
        ASSERT_EQ(rendered.size(), templates.size());

        std::map<std::string, std::string> shown;
        for (const auto& [entity, value] : kShown.at(sample.name))
            shown[entity] = "-";
        for (size_t i = 0; i < templates.size(); ++i) {
            const Template& t = templates[i];
            EXPECT_TRUE(rendered[i].error.isEmpty())
                << t.entity.toStdString() << " " << t.key.toStdString() << ": "
                << rendered[i].error.toStdString() << "\n  template: " << t.text.toStdString()
                << "\n  state: " << state.toStdString();
            if (t.key == QLatin1String("value_template"))
                shown[t.entity.toStdString()] = rendered[i].value.toStdString();
            else if (t.key == QLatin1String("json_attributes_template")) {
                EXPECT_EQ(QJsonDocument::fromJson(rendered[i].value.toUtf8()).object(),
                          stationStatusObject(sample.status).value("lastCapture").toObject())
                    << "the attributes are the last capture's fields";
            }
        }
        EXPECT_EQ(shown, kShown.at(sample.name));
    }
}

// The renderer really is strict: each template fails once a field it reads is taken out of the
// state, so the test above cannot pass on a template that reads nothing that exists.
TEST(DiscoveryTemplates, ATemplateFailsWhenAFieldItReadsIsMissing) {
    const StationStatus status = stationStatusSamples().front().status;
    const QJsonObject state = stationStatusObject(status);
    std::vector<std::pair<QString, QByteArray>> cases;
    std::vector<QString> what;
    for (const Template& t : publishedTemplates(status))
        for (const QString& field : state.keys())
            if (t.text.contains(QStringLiteral("value_json.") + field)) {
                QJsonObject without = state;
                without.remove(field);
                cases.push_back({t.text, QJsonDocument(without).toJson(QJsonDocument::Compact)});
                what.push_back(t.entity + QLatin1Char(' ') + t.key + QStringLiteral(" without ") +
                               field);
            }
    ASSERT_GE(cases.size(), 6u) << "every entity with a state reads a field";
    const std::vector<Rendered> rendered = render(cases);
    ASSERT_EQ(rendered.size(), cases.size());
    for (size_t i = 0; i < rendered.size(); ++i)
        EXPECT_FALSE(rendered[i].error.isEmpty())
            << what[i].toStdString() << " rendered " << rendered[i].value.toStdString();
}

} // namespace
