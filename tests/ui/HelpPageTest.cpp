/*
 * Keeps the help page in step with the program. The first test lets SettingsStore write a real INI
 * file into a temporary home, then walks it line by line and looks up each section and key in the
 * page's HTML. The second looks for a fixed list of command and switch words, which has to be
 * extended by hand when a command is added.
 */
#include "common/TempHome.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString helpPage() {
    // The path is a macro set at build time. A page that cannot be opened yields an empty string,
    // which the first test rejects up front and which fails each lookup in the second.
    QFile f(QStringLiteral(LUMIVO_HELP_PAGE));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every key the program writes to its settings file is explained on the help page, in the
// section the file puts it in.
TEST(HelpPage, ExplainsEverySettingsKeyInItsSection) {
    TempHome home;
    const QString ini = home.file(QStringLiteral("lumivo.ini"));
    Settings s = SettingsStore::defaults(home.path());
    // Keys whose default is empty are written only once they hold something.
    s.FTPPath = s.BannerText = s.FTPPassword = s.TelnetPassword = s.HTTPPassword = s.HTTPCertFile =
        s.HTTPKeyFile = s.MQTTUser = s.MQTTPassword = s.MQTTCAFile = s.DeviceName =
            QStringLiteral("x");
    SettingsStore(ini, home.path()).SaveSettings(s);

    const QString page = helpPage();
    ASSERT_FALSE(page.isEmpty());
    QString section;
    int keys = 0;
    for (const QByteArray& line : TempHome::readAll(ini).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(u'[')) {
            section = text;
            EXPECT_TRUE(page.contains(QStringLiteral("<h3>") + section + QStringLiteral("</h3>")))
                << section.toStdString();
        } else if (text.contains(u'=')) {
            const QString key = text.left(text.indexOf(u'='));
            // The key must lie between its own section heading and the next one, because the same
            // key name could also stand in another section. A nextSection of -1 means this is the
            // last section, with no upper bound. A missing key gives keyAt -1, which is never
            // greater than sectionAt.
            const qsizetype sectionAt = page.indexOf(QStringLiteral("<h3>") + section);
            const qsizetype nextSection = page.indexOf(QStringLiteral("<h3>"), sectionAt + 1);
            const qsizetype keyAt =
                page.indexOf(QStringLiteral("<code>") + key + QStringLiteral("</code>"), sectionAt);
            EXPECT_TRUE(keyAt > sectionAt && (nextSection < 0 || keyAt < nextSection))
                << key.toStdString() << " in " << section.toStdString();
            ++keys;
        }
    }
    // Without this, an INI file that was never written would pass, as the loop would have nothing
    // to check.
    EXPECT_GT(keys, 0);
}

TEST(HelpPage, ListsEveryTelnetCommandAndCommandLineSwitch) {
    const QString page = helpPage();
    for (const char* word : {"capflag", "capint", "capture", "exit", "ftpflag", "help", "jq",
                             "localflag", "status", "version", "log", "ftplog", "minimized",
                             "capturekey", "preview", "nopreview", "minimalview", "foreground"})
        EXPECT_TRUE(page.contains(QStringLiteral("<code>%1</code>").arg(QLatin1String(word))))
            << word;
}

} // namespace
