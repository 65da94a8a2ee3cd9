#pragma once

#include "support/RegionalFormat.h"

#include <QDateTime>
#include <QString>

// What the main window shows after one status tick, ready to display.
struct StatusView {
    QString dateTime;      // panel 1
    bool automatic = true; // automatic capture on: start/stop button, bar and panel 5 shown
    QString countDown;     // panel 5
    int barMax = 0;        // the progress bar runs from 0 to barMax
    int barValue = 0;
    QString comPanel; // panel 4
    QString trayTip;  // the tray icon's tooltip while minimised
};

// Every text of the status line's panels and the tray tooltip, built in this one place.
namespace StatusTexts {

// Panel 1: "DD. MMM YYYY, hh:mm:ss".
QString dateTimePanel(const QDateTime& now, const RegionalFormat& regional);

// The tray tooltip while minimised, at most 63 characters. `interval` below 1: automatic
// capture is off and only the product and version show.
QString trayTooltip(const QString& product, const QString& version, const QString& releaseTag,
                    int interval, int countDown, bool running);

// Panel 2 "Img: WxH (ratio)" and panel 3 "Preview: WxH (ratio)", the ratio as "#.##".
QString imagePanel(int width, int height, const RegionalFormat& regional);
QString previewPanel(int width, int height, const RegionalFormat& regional);

} // namespace StatusTexts
