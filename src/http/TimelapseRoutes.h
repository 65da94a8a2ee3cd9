#pragma once

#include <QString>
#include <functional>

class WebHost;
class WebRouter;

// The time-lapse videos' addresses: POST /timelapse?date=YYYY-MM-DD starts making that day's
// video, /timelapse.json lists the videos, /timelapse/<name> serves one in parts.
namespace TimelapseRoutes {

// `imageFolder`: the image folder the server runs with (any thread).
void add(WebRouter& router, WebHost& host, std::function<QString()> imageFolder);

} // namespace TimelapseRoutes
