#pragma once

#include "status/StationStatus.h"

#include <QByteArray>

// What /status.json reports: the station's status.
using WebStatus = StationStatus;

// The status as the JSON object /status.json answers with; `requestToken` is what a POST
// of this server must carry (X-Lumivo-Token), for tools that read it here.
QByteArray statusJson(const WebStatus& status, const QByteArray& requestToken);
