/*
 * Checks the texts built for the status panels and the tray tooltip against literal strings. The
 * regional format is passed in, so the results do not depend on the machine's locale.
 */
#include "core/StatusTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusTexts, DatePanelAndTrayTooltip) {
    const RegionalFormat english = RegionalFormat::fromLocale(QLocale(QLocale::English));
    EXPECT_EQ(StatusTexts::dateTimePanel(QDateTime(QDate(2024, 1, 3), QTime(14, 5, 9)), english),
              QStringLiteral("03. Jan 2024, 14:05:09"));
    EXPECT_EQ(StatusTexts::trayTooltip("Lumivo Webcam", "2.0.1", "b", 5, 42, true),
              QStringLiteral("Lumivo Webcam 2.0.1b, Timer: 42 sec."));
    EXPECT_EQ(StatusTexts::trayTooltip("Lumivo Webcam", "2.0.1", "", 5, 42, false),
              QStringLiteral("Lumivo Webcam 2.0.1, Timer: 42 sec. (hold)"));
    // An interval of 0 drops the timer part, though 42 seconds are passed.
    EXPECT_EQ(StatusTexts::trayTooltip("Lumivo Webcam", "2.0.1", "", 0, 42, true),
              QStringLiteral("Lumivo Webcam 2.0.1"));
    // The title and " 2.0.1" alone make 66 characters, so a size of 63 means the text was cut.
    EXPECT_EQ(StatusTexts::trayTooltip(QString(60, u'x'), "2.0.1", "", 5, 1, true).size(), 63);
}

TEST(StatusTexts, RatioIsShownWithAtMostTwoDecimals) {
    // Trailing zeros and a leading zero are dropped but the separator stays: 640/320 gives "2."
    // and 320/640 gives ".5". 1280/720 is 1.777..., rounded to 1.78.
    const std::tuple<int, int, const char*, const char*> cases[] = {
        {640, 480, ".", "Img: 640x480 (1.33)"}, {1280, 720, ".", "Img: 1280x720 (1.78)"},
        {640, 320, ".", "Img: 640x320 (2.)"},   {320, 640, ".", "Img: 320x640 (.5)"},
        {640, 480, ",", "Img: 640x480 (1,33)"}, {352, 288, ".", "Img: 352x288 (1.22)"}};
    for (const auto& [w, h, sep, text] : cases) {
        RegionalFormat regional;
        regional.decimalSeparator = QString::fromLatin1(sep);
        EXPECT_EQ(StatusTexts::imagePanel(w, h, regional), QString::fromLatin1(text));
    }
    EXPECT_EQ(StatusTexts::previewPanel(329, 234, RegionalFormat{}),
              QStringLiteral("Preview: 329x234 (1.41)"));
}

} // namespace
