#pragma once

#include "support/RegionalFormat.h"

#include <QDateTime>
#include <QString>

// Texts of the 200 ms status tick.
namespace StatusTexts {

// Panel 1: "DD. MMM YYYY, hh:mm:ss".
QString dateTimePanel(const QDateTime& now, const RegionalFormat& regional);

// The tray tooltip while minimised, at most 63 characters. `interval` below 1: automatic
// capture is off and only the product and version show.
QString trayTooltip(const QString& product, const QString& version, const QString& releaseTag,
                    int interval, int countDown, bool running);

} // namespace StatusTexts
