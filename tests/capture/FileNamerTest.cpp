/*
 * Checks how file names are made from patterns: date tokens, the [C] counter and the fallback for
 * an empty pattern. The namer works on the fixture's settings and clock, so a test changes those
 * and the next name follows them. Making a name moves the counter in the settings and calls the
 * save callback, which the fixture counts; local and FTP names have separate counters.
 */
#include "capture/FileNamer.h"

#include <gtest/gtest.h>

namespace {

class FileNamerTest : public ::testing::Test {
protected:
    // Members are built in this order, and the namer takes the settings and the clock, so both
    // must stay declared before it.
    Settings s;
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))};
    int saves = 0;
    FileNamer namer{s, clock, RegionalFormat::fromLocale(QLocale(QLocale::English)),
                    [this] { ++saves; }};

    void counter(int start, int end, int digits, int reading) {
        s.CounterStart = start;
        s.CounterEnd = end;
        s.CounterDigits = digits;
        s.CounterReading = reading;
    }
    // Each call moves the counter on, so the list shows the sequence of consecutive names.
    QStringList names(const QString& pattern, int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << namer.MakeLocalFileName(pattern);
        return out;
    }
};

TEST_F(FileNamerTest, DateTokensInAnyCase) {
    // The longest token wins and the rest stays as text: %MMMM is %MMM followed by a plain M. %YY
    // and %Y are no tokens and remain as written, and so does [C], which this step does not
    // handle.
    const std::pair<const char*, const char*> cases[] = {
        {"lumivo_%YYYY-%MM-%DD_%hh-%nn-%ss", "lumivo_2024-01-31_14-05-09"},
        {"%DD. %MMM %YYYY %hh:%nn:%ss", "31. Jan 2024 14:05:09"},
        {"%yyyy %Mm %HH %NN %SS %dd", "2024 01 14 05 09 31"},
        {"%MMMM", "JanM"},
        {"%YY %Y %% 100%", "%YY %Y %% 100%"},
        {"[C] %mmm", "[C] Jan"},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(namer.ReplaceDatePatterns(QString::fromLatin1(pattern)),
                  QString::fromLatin1(expected))
            << pattern;
    const FileNamer german(s, clock, RegionalFormat::fromLocale(QLocale(QLocale::German)), {});
    // Set after the namer was built: the time is read when a name is made, not at construction.
    clock.set(QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)));
    EXPECT_EQ(german.ReplaceDatePatterns(QStringLiteral("%MMM")), QStringLiteral("März"));
}

TEST_F(FileNamerTest, CounterTable) {
    struct Case {
        int start, end, digits, reading;
        const char* pattern;
        QStringList expected;
    };
    // Start above end counts down. A reading past the end is still used once: 57 in 1..10 gives
    // 57, then 1. A reading before the start is not lifted to it: 0 in 5..10 counts 0, 1 and so on
    // to 10 and only then wraps to 5. Digits is a minimum width, so 123 with two digits stays
    // whole, and two [C] in one name get the same number.
    const Case cases[] = {
        {1, 3, 3, 1, "img[C]", {"img001", "img002", "img003", "img001"}},
        {10, 1, 2, 10, "[c]", {"10", "09", "08", "07", "06", "05", "04", "03", "02", "01", "10"}},
        {4, 4, 1, 4, "[C]", {"4", "4", "4"}},
        {1, 10, 1, 57, "[C]", {"57", "1", "2"}},
        {5, 10, 1, 0, "[C]", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "5"}},
        {10, 1, 1, 57, "[C]", {"57", "56"}},
        {1, 999, 2, 123, "[C]-[C]", {"123-123", "124-124"}},
        {1, 5, 0, 3, "x[C]", {"x3", "x4"}},
    };
    for (const Case& c : cases) {
        counter(c.start, c.end, c.digits, c.reading);
        EXPECT_EQ(names(QString::fromLatin1(c.pattern), static_cast<int>(c.expected.size())),
                  c.expected)
            << c.pattern << " " << c.start << ".." << c.end;
    }
    // The first name uses 2 and leaves 1, the second uses 1 and wraps to 10.
    counter(10, 1, 1, 2);
    names(QStringLiteral("[C]"), 2);
    EXPECT_EQ(s.CounterReading, 10) << "below the end counting down wraps to the start";
}

TEST_F(FileNamerTest, EveryNameAdvancesAndSaves) {
    counter(1, 100, 1, 7);
    EXPECT_EQ(namer.MakeLocalFileName(QStringLiteral("no counter")), QStringLiteral("no counter"));
    EXPECT_EQ(s.CounterReading, 8);
    EXPECT_EQ(saves, 1);
    s.FTPCounterStart = 1;
    s.FTPCounterEnd = 2;
    s.FTPCounterDigits = 2;
    s.FtpCounterReading = 2;
    EXPECT_EQ(namer.MakeFtpFileName(QStringLiteral("ftp[C]")), QStringLiteral("ftp02"));
    EXPECT_EQ(s.FtpCounterReading, 1);
    EXPECT_EQ(s.CounterReading, 8);
    EXPECT_EQ(saves, 2);
}

TEST_F(FileNamerTest, EmptyPatternsGiveTheFallbackNameWithoutSaving) {
    counter(1, 9, 1, 3);
    s.Filename.clear();
    s.FTPFilename = QStringLiteral("up[C]");
    // With start, end and reading all 1 the remote counter stays at 1, so the name is up1.
    s.FTPCounterStart = s.FTPCounterEnd = s.FTPCounterDigits = s.FtpCounterReading = 1;
    const FileNamer::Names n = namer.resolveNames();
    EXPECT_EQ(n.local, QStringLiteral("Lumivo_2024-01-31_14-05-09"));
    EXPECT_EQ(n.remote, QStringLiteral("up1"));
    EXPECT_EQ(s.CounterReading, 3);
    EXPECT_EQ(saves, 1) << "only the remote name saved";

    // The roles are swapped: now the local pattern moves its counter from 3 to 4 and the remote
    // one falls back.
    s.Filename = QStringLiteral("a");
    s.FTPFilename.clear();
    EXPECT_EQ(namer.resolveNames().remote, QStringLiteral("Lumivo_2024-01-31_14-05-09"));
    EXPECT_EQ(s.CounterReading, 4);
}

} // namespace
