#pragma once

#include "web/WebRoute.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

// The time-lapse videos' addresses: POST /timelapse?date=YYYY-MM-DD starts making that day's
// video, /timelapse.json lists the videos, /timelapse/<name> serves one in parts.
namespace TimelapseRoutes {

// Starts making the video of a day, or says why not (interface thread).
using Make = std::function<bool(QDate day, QString* why)>;

// `imageFolder`: the image folder the videos are in (any thread).
QList<WebRoute> routes(Make make, std::function<QString()> imageFolder);

} // namespace TimelapseRoutes
