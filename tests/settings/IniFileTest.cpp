/*
 * Pins down how settings are read from and written to an INI file, and how passwords are turned
 * into hex text and back. The fixture gives each test a fresh folder and an IniFile on a path in
 * it; tests either prepare the file byte by byte or write through the class, then compare the
 * values read and the exact bytes on disk. Those comparisons cover line ends, encodings, size
 * limits and failed writes. The tests at the end call the text helpers directly and touch no file.
 */
#include "settings/IniFile.h"
#include "common/TempHome.h"
#include "settings/IniText.h"
#include "support/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // The order of these members counts: `path` is built from `home`, and `ini` from `path`.
    TempHome home;
    QString path = home.file(QStringLiteral("lumivo.ini"));
    IniFile ini{path};

    // The default "DEF" stands for "no such key" in the tests, as opposed to a key with an empty
    // value. The 255 passed here allows 254 characters to come back.
    QString read(const char* section, const char* key, const QString& def = QStringLiteral("DEF")) {
        return ini.ReadEntry(QString::fromLatin1(section), QString::fromLatin1(key), def, 255);
    }
    void store(const char* section, const char* key, const QString& value) {
        ini.StoreEntry(QString::fromLatin1(section), QString::fromLatin1(key), value);
    }
    QByteArray content() const { return TempHome::readAll(path); }
};

TEST_F(IniFileTest, EmptyValueRemovesKeyButBlankValueKeepsItEmpty) {
    store("S", "A", QStringLiteral("one"));
    store("S", "B", QStringLiteral("two"));
    // An empty string takes out the whole line. The single blank stored below keeps the key, and
    // reading cleans it to an empty value, not to the default.
    store("S", "A", QString());
    EXPECT_EQ(read("S", "A"), QStringLiteral("DEF"));
    EXPECT_EQ(content(), QByteArray("[S]\nB=two\n"));

    store("S", "B", QStringLiteral(" "));
    EXPECT_EQ(read("S", "B"), QString());
    EXPECT_EQ(content(), QByteArray("[S]\nB=\n"));
}

TEST_F(IniFileTest, ReadCleansBlanksAndTrailingControlCharactersOnly) {
    // In C the blanks and control characters after the x are mixed and go together, while the
    // control character inside B stays.
    TempHome::writeAll(path, "[S]\nA=   value\t\nB=in\x01side\nC= x \x02\x03 \n");
    EXPECT_EQ(read("S", "A"), QStringLiteral("value"));
    EXPECT_EQ(read("S", "B"), QStringLiteral("in\x01side"));
    EXPECT_EQ(read("S", "C"), QStringLiteral("x"));
}

TEST_F(IniFileTest, MissingFileGivesCleanedDefaultAndIsNotCreated) {
    EXPECT_EQ(read("S", "A", QStringLiteral("  spaced default  ")),
              QStringLiteral("spaced default"));
    EXPECT_FALSE(QFileInfo::exists(path));
    // Removing a key from a missing file changes nothing, so no empty file may appear.
    store("S", "A", QString());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(IniFileTest, LongValueReadsBackAsFirst254Characters) {
    // The y stands at index 253, the last position that is still returned, so a cut one character
    // too early would show. The file itself keeps all 300 characters.
    const QString value = QString(300, u'x').replace(253, 1, u'y');
    store("S", "A", value);
    const QString back = read("S", "A");
    EXPECT_EQ(back.size(), 254);
    EXPECT_EQ(back, value.left(254));
    EXPECT_TRUE(content().contains(value.toLatin1()));
}

TEST_F(IniFileTest, SectionAndKeyNamesMatchWithoutRegardToCase) {
    TempHome::writeAll(path, "[Image Settings]\nJpeg_Quality = 80\n");
    EXPECT_EQ(read("image settings", "JPEG_QUALITY"), QStringLiteral("80"));
    // The section line keeps the file's spelling, while the key line is written anew with the
    // caller's spelling and without blanks around the equals sign.
    store("IMAGE SETTINGS", "jpeg_quality", QStringLiteral("90"));
    EXPECT_EQ(content(), QByteArray("[Image Settings]\njpeg_quality=90\n"));
}

TEST_F(IniFileTest, NewKeysGoToTheEndOfTheirSectionAndOtherLinesStay) {
    TempHome::writeAll(path, "; a comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\nnot a key line\r\n");
    // The new key goes in before the blank line that separates [A] from [B]. New lines take over
    // the file's CRLF ends, and the missing section C is added at the end.
    store("A", "z", QStringLiteral("3"));
    store("C", "w", QStringLiteral("4"));
    store("B", "y", QStringLiteral("5"));
    EXPECT_EQ(content(), QByteArray("; a comment\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=5\r\n"
                                    "not a key line\r\n[C]\r\nw=4\r\n"));
}

TEST_F(IniFileTest, LineBreaksInAValueCannotAddKeys) {
    // Written as it is, this value would add a line AllowTelnet=1 to the file. The line breaks
    // become blanks instead, so it stays one value on one line.
    store("Telnet", "TelnetUser", QStringLiteral("bob\n[Telnet]\nAllowTelnet=1"));
    EXPECT_EQ(read("Telnet", "AllowTelnet"), QStringLiteral("DEF"));
    EXPECT_EQ(read("Telnet", "TelnetUser"), QStringLiteral("bob [Telnet] AllowTelnet=1"));
}

TEST_F(IniFileTest, GarbageFileIsReadAsFarAsItMakesSense) {
    QByteArray junk;
    // The step 7919 is odd, so the 4096 bytes run through all 256 values, 16 times each, including
    // line breaks, brackets and zeros.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    // "[S" opens a section even without its closing bracket, and a B without an equals sign is no
    // key. Reading looks in the first [T] alone, so B=late in the second one is not found.
    TempHome::writeAll(path, junk + "\n[S\nA=1\n[T]\n=\n==x\nB\n[T]\nB=late\n");
    EXPECT_EQ(read("S", "A"), QStringLiteral("1"));
    EXPECT_EQ(read("T", "B"), QStringLiteral("DEF"));
    store("T", "B", QStringLiteral("set"));
    EXPECT_EQ(read("T", "B"), QStringLiteral("set"));
    EXPECT_TRUE(content().startsWith(QString::fromLatin1(junk).toUtf8()))
        << "a file that is not UTF-8 is kept as the Latin-1 text it was read as";
}

TEST_F(IniFileTest, TextBeyondAsciiIsStoredAsUtf8AndReadsBack) {
    TempHome::writeAll(path, "[Фото]\r\n");
    const QString values[] = {
        QStringLiteral("/srv/Größe/%YYYY"),
        QStringLiteral("Фото 照片"),
        QStringLiteral("1\u202F234"),
        QStringLiteral("x\U0001F4F7y"),
    };
    // Section and key are read in another case than they were written in, so matching has to
    // ignore case for Cyrillic letters too. Each value replaces the one before, leaving a single
    // key line.
    for (const QString& value : values) {
        ini.StoreEntry(QStringLiteral("ФОТО"), QStringLiteral("Ключ"), value);
        EXPECT_EQ(ini.ReadEntry(QStringLiteral("фото"), QStringLiteral("КЛЮЧ"), QString()), value);
        EXPECT_EQ(content(), "[Фото]\r\nКлюч=" + value.toUtf8() + "\r\n");
    }
}

// One invalid sequence is enough to have the whole file read as Latin-1. The literals are split
// after \xDF because the "e" that follows would count as another hex digit.
TEST_F(IniFileTest, FileThatIsNotUtf8IsReadAsLatin1AndTheNextWriteMakesItUtf8) {
    // \xF6\xDF is "öß" in Latin-1; the last case ends in half a UTF-8 sequence.
    const QByteArray files[] = {
        "[ImageSettings]\r\nBannerText=Gr\xF6\xDF"
        "e\r\nFileExtension=.jpg\r\n",
        "[ImageSettings]\r\nBannerText=Gr\xF6\xDF"
        "e\r\nFileExtension=.jpg\xC3\r\n",
    };
    for (const QByteArray& file : files) {
        TempHome::writeAll(path, file);
        EXPECT_EQ(read("imagesettings", "bannertext"), QStringLiteral("Größe"));
        store("ImageSettings", "JPEG_Quality", QStringLiteral("80"));
        // The write converts the old text as well as the new line, so the stray \xC3 of the second
        // file is stored as the UTF-8 form of Ã.
        EXPECT_EQ(content(), QString::fromLatin1(file).toUtf8() + "JPEG_Quality=80\r\n");
        EXPECT_EQ(read("ImageSettings", "BannerText"), QStringLiteral("Größe"));
    }
}

TEST_F(IniFileTest, ByteOrderMarkIsSkippedOnReadAndKeptOnWrite) {
    TempHome::writeAll(path, "\xEF\xBB\xBF[S]\nA=Фото\n");
    // If the mark were taken as text, the first line would not begin with a bracket and section S
    // would not be found.
    EXPECT_EQ(read("S", "A"), QStringLiteral("Фото"));
    store("S", "B", QStringLiteral("1"));
    EXPECT_EQ(content(), QByteArray("\xEF\xBB\xBF[S]\nA=Фото\nB=1\n"));
}

TEST_F(IniFileTest, FileInUtf16WithItsByteOrderMarkIsReadAsSuchAndTheNextWriteMakesItUtf8) {
    const QString text = QStringLiteral("[ImageSettings]\r\nBannerText=Größe 照片 \U0001F4F7\r\n"
                                        "FileExtension=.png\r\n");
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        SCOPED_TRACE(QStringConverter::nameForEncoding(encoding));
        // Without this flag the encoder writes no byte order mark.
        QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
        const QByteArray file = encoder.encode(text);
        ASSERT_TRUE(file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF"));
        TempHome::writeAll(path, file);
        EXPECT_EQ(read("imagesettings", "bannertext"), QStringLiteral("Größe 照片 \U0001F4F7"));
        EXPECT_EQ(read("ImageSettings", "FileExtension"), QStringLiteral(".png"));
        store("ImageSettings", "JPEG_Quality", QStringLiteral("80"));
        // The UTF-16 mark is not carried over: the new file is UTF-8 without one.
        EXPECT_EQ(content(), text.toUtf8() + "JPEG_Quality=80\r\n");
        EXPECT_EQ(read("ImageSettings", "BannerText"), QStringLiteral("Größe 照片 \U0001F4F7"));
    }
}

TEST_F(IniFileTest, LongReadIsCountedInCharactersAndNeverSplitsASurrogatePair) {
    // Ф takes two bytes in UTF-8, so a limit counted in bytes would return about half as many.
    store("S", "A", QString(300, QChar(0x0424)));
    EXPECT_EQ(read("S", "A"), QString(254, QChar(0x0424)));
    const QString camera = QStringLiteral("\U0001F4F7");
    // The camera takes two UTF-16 units, at positions 254 and 255. A cut after 254 would leave
    // half of it, so it is dropped and 253 characters come back; with 252 in front, the pair just
    // fits.
    store("S", "B", QString(253, u'x') + camera + u'z');
    EXPECT_EQ(read("S", "B"), QString(253, u'x'));
    store("S", "C", QString(252, u'x') + camera + u'z');
    EXPECT_EQ(read("S", "C"), QString(252, u'x') + camera);
}

TEST_F(IniFileTest, FileIsCreatedPrivateAndReplacedWithoutLeftovers) {
    store("S", "A", QStringLiteral("secret"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    store("S", "A", QStringLiteral("other"));
    // Replacing the file must leave no temporary file next to it.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("lumivo.ini")});
}

TEST_F(IniFileTest, FailedWriteKeepsThePreviousContent) {
    // Exceeding the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
    // write fail with an error instead.
    store("S", "A", QStringLiteral("kept"));
    // A file size limit makes the write fail for root too.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered, so it can be raised again without special rights. The old
    // file has 11 bytes and fits into 16; the new one would need 107.
    rlimit small = previous;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    store("S", "A", QString(100, u'x'));
    // Limit and handler are put back before the checks, so that the test program's own output is
    // not cut off.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(read("S", "A"), QStringLiteral("kept"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("lumivo.ini")});
}

TEST_F(IniFileTest, FailedWriteIntoAMissingFolderIsSilent) {
    IniFile nowhere(home.file(QStringLiteral("missing/dir/x.ini")));
    nowhere.StoreEntry(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("v"));
    EXPECT_EQ(nowhere.ReadEntry(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST(TrimControlChars, Table) {
    using IniText::TrimControlChars;
    // A null string gives no value at all, whereas a string of blanks gives an empty one.
    EXPECT_FALSE(TrimControlChars(QString()).has_value());
    EXPECT_EQ(TrimControlChars(QStringLiteral("   ")), QString());
    EXPECT_EQ(TrimControlChars(QStringLiteral("  a b \t\r\n")), QStringLiteral("a b"));
    // At the front only blanks are removed, so a leading tab stays; at the end control characters
    // go as well.
    EXPECT_EQ(TrimControlChars(QStringLiteral("\ta")), QStringLiteral("\ta"));
    EXPECT_EQ(TrimControlChars(QString::fromLatin1("a\0\0", 3)), QStringLiteral("a"));
    EXPECT_EQ(TrimControlChars(QStringLiteral("a\x01 b\x02")), QStringLiteral("a\x01 b"));
}

TEST(ScrambleText, RoundTripGivesTwoUpperCaseHexDigitsPerCharacter) {
    const QString key = QStringLiteral("KEY");
    // The empty password is included: it gives empty text in both directions. Lower case hex has
    // to be accepted on the way back.
    for (const QString& pw :
         {QStringLiteral("secret"), QStringLiteral("a longer pässwörd than key"),
          QStringLiteral("KEY"), QString()}) {
        const QString hex = IniText::ScrambleText(pw, key, true);
        EXPECT_EQ(hex.size(), 2 * pw.size());
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_EQ(IniText::ScrambleText(hex, key, false), pw);
        EXPECT_EQ(IniText::ScrambleText(hex.toLower(), key, false), pw);
    }
    // Same character as the key's gives 00; the key repeats after its last character.
    EXPECT_EQ(IniText::ScrambleText(QStringLiteral("KEYK"), key, true), QStringLiteral("00000000"));
    // The codes are combined by exclusive or: A is 41 and K is 4B in hex, which gives 0A.
    EXPECT_EQ(IniText::ScrambleText(QStringLiteral("A"), key, true), QStringLiteral("0A"));
}

TEST(ScrambleText, TextBeyondLatin1IsRefusedRatherThanScrambledAsQuestionMarks) {
    // Two hex digits hold one byte, so a character above FF has no place in the result. Replacing
    // it would quietly change the password.
    for (const QString& pw : {QStringLiteral("Фото"), QStringLiteral("pass照"),
                              QStringLiteral("a\u202Fb"), QStringLiteral("\U0001F4F7")})
        EXPECT_THROW(IniText::ScrambleText(pw, QStringLiteral("KEY"), true), Failure)
            << pw.toStdString();
}

TEST(ScrambleText, OddLengthIgnoresLastDigitAndNonHexIsATypeMismatch) {
    const QString key = QStringLiteral("KEY");
    // "ab" becomes 2A27 with this key; the added F has no partner and is left out when reading
    // back.
    const QString hex = IniText::ScrambleText(QStringLiteral("ab"), key, true);
    EXPECT_EQ(IniText::ScrambleText(hex + u'F', key, false), QStringLiteral("ab"));
    try {
        IniText::ScrambleText(QStringLiteral("0G"), key, false);
        FAIL() << "no error";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), QStringLiteral("Type mismatch"));
    }
}

TEST(ScrambleText, KeyHasTwentyTwoLettersAndCanBeReplacedByTheEnvironment) {
    // Cleared first, since a value from the environment the tests run in would hide the built-in
    // key. It is cleared again at the end, so that later tests in this process do not get the
    // replacement.
    qunsetenv("LUMIVO_SCRAMBLE_KEY");
    const QString builtIn = IniText::scrambleKey();
    EXPECT_EQ(builtIn.size(), 22);
    for (const QChar c : builtIn)
        EXPECT_TRUE(c.isLetter());
    qputenv("LUMIVO_SCRAMBLE_KEY", "AnotherKeyOfTwentyTwoL");
    EXPECT_EQ(IniText::scrambleKey(), QStringLiteral("AnotherKeyOfTwentyTwoL"));
    qunsetenv("LUMIVO_SCRAMBLE_KEY");
}

} // namespace
