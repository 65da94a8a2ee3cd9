#include "TimelapseRoutes.h"

#include "TimelapseVideos.h"
#include "WebHost.h"
#include "WebRouter.h"

#include <QJsonArray>

namespace {

QDate dayArgument(const WebRequest& request) {
    return TimelapseVideos::dayOf(QString::fromUtf8(request.argument("date")));
}

WebReply videos(const WebHost& host) {
    QJsonArray list;
    for (const TimelapseVideos::Video& v :
         TimelapseVideos(host.settings().LocalCapturePath).newest())
        list.append(QJsonObject{{QStringLiteral("name"), v.name},
                                {QStringLiteral("day"), v.day.toString(Qt::ISODate)},
                                {QStringLiteral("size"), v.size}});
    return WebReply::json(200, list);
}

WebReply make(WebHost& host, QDate day) {
    QString why;
    if (!host.makeTimelapse(day, &why))
        return WebReply::json(409, {{QStringLiteral("result"), QStringLiteral("refused")},
                                    {QStringLiteral("reason"), why}});
    return WebReply::json(202, {{QStringLiteral("result"), QStringLiteral("started")},
                                {QStringLiteral("day"), day.toString(Qt::ISODate)}});
}

} // namespace

void TimelapseRoutes::add(WebRouter& router, WebHost& host, std::function<QString()> imageFolder) {
    using Route = WebRoute;
    router.add({.path = "/timelapse",
                .methods = Route::Methods::Post,
                .access = Route::Access::LoginAndToken,
                .handler = Route::UiCall([&host](const WebRequest& request, WebCompletion done) {
                    done(make(host, dayArgument(request)));
                }),
                .check = [](const WebRequest& request) -> std::optional<WebReply> {
                    if (dayArgument(request).isValid())
                        return std::nullopt;
                    return WebReply::text(400, "date=YYYY-MM-DD is needed");
                }});
    router.add({.path = "/timelapse.json",
                .handler = Route::UiCall(
                    [&host](const WebRequest&, WebCompletion done) { done(videos(host)); })});
    const QByteArray folder = "/timelapse/";
    router.add({.path = folder,
                .prefix = true,
                .handler = Route::File([folder, imageFolder](const WebRequest& request) {
                    const QString name = QString::fromUtf8(request.path.mid(folder.size()));
                    return WebFile{TimelapseVideos(imageFolder()).resolve(name),
                                   TimelapseVideos::contentType(name), true};
                })});
}
