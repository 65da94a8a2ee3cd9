/*
 * Checks what the program settles at start-up: how the argument text is split and read, where the
 * window goes, which caption language applies and which folder holds its data. The raw text goes
 * through SplitCommandLine, and the resulting list is then read by readPass1 and readPass2, so the
 * splitter's word limit also bounds what the passes see. The identity tests work on a temporary
 * folder tree, with the environment variables redirected into it and put back afterwards. Most
 * cases are tables whose failure output names the offending input.
 */
#include "app/CommandLine.h"
#include "app/ProgramIdentity.h"
#include "app/WindowPlacement.h"
#include "common/TempHome.h"
#include "lang/CaptionTable.h"
#include "triggers/KeyDispatch.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

using CommandLine::SplitCommandLine;

TEST(SplitCommandLine, Table) {
    // Each result opens with an empty entry, so the words start at index 1 and blank input still
    // gives one entry. Runs of spaces and tabs count as one separator, and quotes do not group
    // words. The default limit is ten words: with twelve given, 11 and 12 are dropped, not joined
    // to the tenth.
    const std::pair<const char*, QStringList> cases[] = {
        {"", {""}},
        {"   ", {""}},
        {"log", {"", "log"}},
        {"a\tb", {"", "a", "b"}},
        {"  a  \t  b  ", {"", "a", "b"}},
        {"\"two words\" x", {"", "\"two", "words\"", "x"}},
        {"1 2 3 4 5 6 7 8 9 10 11 12", {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromLatin1(raw)), expected) << raw;
    // The limit counts words, not list entries: 2 gives three entries, the empty one plus a and b.
    EXPECT_EQ(SplitCommandLine(QStringLiteral("a b c"), 2), (QStringList{"", "a", "b"}));
}

TEST(CaptureKey, ValidCodesAreLettersAndDigits) {
    for (int code = 0; code < 128; ++code) {
        const bool expected = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9');
        EXPECT_EQ(KeyDispatch::IsValidCaptureKey(static_cast<std::int16_t>(code)), expected)
            << code;
    }
    // 'A' is 65, so a check that dropped the sign would accept -65.
    EXPECT_FALSE(KeyDispatch::IsValidCaptureKey(-65));
}

// One argument text with what the first pass must read from it. An empty key means that no capture
// key is set.
struct Pass1Case {
    const char* raw;
    const char* key;
    bool fileLogging;
    bool minimized;
};

TEST(Pass1, Table) {
    // The key is the first character of the word after capturekey, in upper case, so "key" gives
    // K; "space" is the exception and gives none. That word is still read as a switch: "capturekey
    // log" sets L and turns file logging on. A later capturekey replaces an earlier key, even with
    // nothing when its word is invalid (#), but one with no word after it leaves the key alone. In
    // the last row capturekey is the tenth word, so its x falls beyond the limit.
    const Pass1Case cases[] = {
        {"", "", false, false},
        {"LOG", "", true, false},
        {"FtpLog", "", true, false},
        {"Minimized", "", false, true},
        {"capturekey a", "A", false, false},
        {"CAPTUREKEY 7", "7", false, false},
        {"capturekey key", "K", false, false},
        {"capturekey space", "", false, false},
        {"capturekey SPACE", "", false, false},
        {"capturekey #", "", false, false},
        {"capturekey log", "L", true, false},
        {"capturekey", "", false, false},
        {"capturekey a capturekey", "A", false, false},
        {"capturekey a capturekey b", "B", false, false},
        {"capturekey a capturekey #", "", false, false},
        {"1 2 3 4 5 6 7 8 9 10 log", "", false, false},
        {"1 2 3 4 5 6 7 8 capturekey x y", "X", false, false},
        {"1 2 3 4 5 6 7 8 9 capturekey x", "", false, false},
    };
    for (const Pass1Case& c : cases) {
        const auto p = CommandLine::readPass1(SplitCommandLine(QString::fromLatin1(c.raw)));
        EXPECT_EQ(p.captureKey, QString::fromLatin1(c.key)) << c.raw;
        EXPECT_EQ(p.fileLogging, c.fileLogging) << c.raw;
        EXPECT_EQ(p.minimized, c.minimized) << c.raw;
    }
}

TEST(Pass2, SwitchesActInOrderAndRepeat) {
    using S = CommandLine::Pass2Switch;
    // Words of the first pass such as log are skipped without ending the scan, and foreground
    // counts although it follows capturekey. MinimalView is expected twice because repeats are
    // kept, not merged.
    EXPECT_EQ(CommandLine::readPass2(SplitCommandLine(QStringLiteral(
                  "log Preview NOPREVIEW minimalview capturekey foreground minimalview"))),
              (QList<S>{S::Preview, S::NoPreview, S::MinimalView, S::Foreground, S::MinimalView}));
}

TEST(WindowPlacement, StoredEdgeIsResetOnlyWhenNegativeOrFarOff) {
    // Screen of 768 pixels = 11520 twips; the bound is 10520 (in pixels as stored).
    const std::pair<int, int> cases[] = {{100, 100},     {0, 0},     {-32000, 0}, {-1, 0},
                                         {10519, 10519}, {10520, 0}, {800, 800}};
    // The bound is 768 * 15 - 1000 = 10520 and is itself out of range: 10519 stays, 10520 becomes
    // 0. A stored 800 stays too, although the screen is 768 pixels.
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(WindowPlacement::checkedEdge(stored, 768), expected) << stored;
}

TEST(WindowPlacement, StartupTextFollowsTheLanguage) {
    // The codes are given in both cases on purpose, "de" and "FR". IT has no start-up text of its
    // own and gets the English one.
    EXPECT_EQ(CaptionTable::forCode(QStringLiteral("de")).initText(),
              QStringLiteral("Initialisierung...."));
    EXPECT_EQ(CaptionTable::forCode(QStringLiteral("FR")).initText(),
              QStringLiteral("Initialisation...."));
    EXPECT_EQ(CaptionTable::forCode(QStringLiteral("IT")).initText(),
              QStringLiteral("Initializing...."));
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char* name, const QString& value) {
        // The old value has to be saved before the variable changes, or the destructor would
        // restore the new one.
        remember(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    ~ScopedEnvironment() {
        // Undone from last to first, because one variable may be saved twice. XDG_CONFIG_HOME is
        // set in SetUp and unset in a test: the newest entry brings back the scratch path, then
        // the oldest brings back the value from before the test. Forward order would leave the
        // scratch path behind.
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    // The name is kept as a pointer, so it must outlive this object; the callers pass string
    // literals. wasSet keeps a variable that was empty apart from one that did not exist.
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    void remember(const char* name) {
        saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    std::vector<Saved> saved_;
};

class ProgramIdentityTest : public ::testing::Test {
protected:
    // Must stay the first member: bin and xdg are built from its path. env comes last and so is
    // destroyed first, which restores the environment before the folder is removed.
    QTemporaryDir scratch;
    QString bin = scratch.filePath(QStringLiteral("bin"));
    QString xdg = scratch.filePath(QStringLiteral("cfg/lumivo"));
    ScopedEnvironment env;

    void SetUp() override {
        QDir().mkpath(bin);
        // LUMIVO_HOME overrides the other rules, so a value from the developer's shell would
        // change the results.
        env.unset("LUMIVO_HOME");
        env.set("HOME", scratch.filePath(QStringLiteral("home")));
        env.set("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("cfg")));
    }
    void touch(const QString& name) const { TempHome::writeAll(QDir(bin).filePath(name), "x"); }
};

// The steps build on each other's files, so their order matters: the folder starts empty and gains
// markers one by one.
TEST_F(ProgramIdentityTest, OnlyAPortableCopyKeepsItsFilesBesideTheProgram) {
    EXPECT_EQ(ProgramIdentity::resolveDataDirectory(bin, QStringLiteral("lumivo")), xdg)
        << "a writable program folder alone is an installation, even for root";
    touch(QStringLiteral("other.portable"));
    touch(QStringLiteral("other.ini"));
    EXPECT_EQ(ProgramIdentity::resolveDataDirectory(bin, QStringLiteral("lumivo")), xdg)
        << "another program's marker or settings";

    touch(QStringLiteral("lumivo.portable"));
    EXPECT_EQ(ProgramIdentity::resolveDataDirectory(bin, QStringLiteral("lumivo")), bin);
    // This relies on other.portable and other.ini written above; the marker is looked up by
    // program name.
    EXPECT_EQ(ProgramIdentity::resolveDataDirectory(bin, QStringLiteral("other")), bin)
        << "a copy under another name finds its settings beside it";

    // lumivo.portable is still in place here, so the result shows that the variable beats the
    // marker.
    env.set("LUMIVO_HOME", scratch.filePath(QStringLiteral("home/data")));
    EXPECT_EQ(ProgramIdentity::resolveDataDirectory(bin, QStringLiteral("lumivo")),
              scratch.filePath(QStringLiteral("home/data")))
        << "LUMIVO_HOME wins over everything";
}

TEST_F(ProgramIdentityTest, WithoutXdgConfigHomeTheDotConfigFolderOfHome) {
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(ProgramIdentity::resolveDataDirectory(bin, QStringLiteral("lumivo")),
              scratch.filePath(QStringLiteral("home/.config/lumivo")));
}

TEST_F(ProgramIdentityTest, RunningProgramCreatesItsDataDirectoryAndNothingBesideIt) {
    // The program file itself is never created; only its path is used, and the extension is
    // dropped for the name. Neither cfg nor cfg/lumivo exists yet, so the whole path has to be
    // made.
    const ProgramIdentity id = ProgramIdentity::ofRunningProgram(QDir(bin).filePath("lumivo.x"));
    EXPECT_EQ(id.executableName, QStringLiteral("lumivo"));
    EXPECT_EQ(id.dataDirectory, xdg);
    EXPECT_TRUE(QDir(id.dataDirectory).exists()) << "created at the first start";
    EXPECT_EQ(id.iniPath(), QDir(xdg).filePath(QStringLiteral("lumivo.ini")));
    EXPECT_EQ(id.lockPath(), QDir(xdg).filePath(QStringLiteral("lumivo.lock")));
    // A literal that must be changed together with the program's version.
    EXPECT_EQ(id.versionText(), QStringLiteral("2.0.1"));
    // An empty folder shows that the search for a data directory left no trial file or marker
    // there.
    EXPECT_TRUE(QDir(bin).isEmpty());
}

TEST_F(ProgramIdentityTest, TheStationIsTheHostUnlessTheDataDirectoryIsOneOfSeveral) {
    ProgramIdentity id;
    id.dataDirectory = xdg;
    EXPECT_EQ(id.stationName(QStringLiteral("barn")), QStringLiteral("barn"));
    // A trailing slash must not turn the last path component into an empty name.
    id.dataDirectory = xdg + u'/';
    EXPECT_EQ(id.stationName(QStringLiteral("barn")), QStringLiteral("barn"));
    id.dataDirectory = QDir(xdg).filePath(QStringLiteral("north-gate")); // lumivo@north-gate
    EXPECT_EQ(id.stationName(QStringLiteral("barn")), QStringLiteral("north-gate"));
    id.dataDirectory = bin; // a portable copy
    EXPECT_EQ(id.stationName(QStringLiteral("barn")), QStringLiteral("bin"));
}

TEST_F(ProgramIdentityTest, HelpPageBesideTheProgramElseWithTheInstalledDocumentation) {
    ProgramIdentity id;
    id.programDirectory = bin;
    // The fallback path is returned although no such file exists. It is relative to the program
    // folder's parent: bin leads to share/doc beside it.
    EXPECT_EQ(id.helpPagePath(),
              scratch.filePath(QStringLiteral("share/doc/lumivo/lumivohelp.html")));
    QDir(bin).mkpath(QStringLiteral("Help"));
    touch(QStringLiteral("Help/lumivohelp.html"));
    EXPECT_EQ(id.helpPagePath(), QDir(bin).filePath(QStringLiteral("Help/lumivohelp.html")));
}

} // namespace
