#include "settings/ProfileDocument.h"
#include "common/TempHome.h"
#include "settings/ProfileFile.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

struct Write {
    const char* section;
    const char* key;
    std::optional<QString> value;
    QStringList followers = {};
};

struct Case {
    const char* name;
    std::optional<QByteArray> file; // nothing: no file
    std::vector<Write> writes;
};

// Many writes applied to one document in memory must leave the very bytes that the same
// writes leave one file replacement at a time.
class ProfileDocumentSameBytes : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileDocumentSameBytes, AsKeyByKey) {
    const Case& c = GetParam();
    TempHome home;
    const QString single = home.file(QStringLiteral("single.ini"));
    const QString batch = home.file(QStringLiteral("batch.ini"));
    if (c.file) {
        TempHome::writeAll(single, *c.file);
        TempHome::writeAll(batch, *c.file);
    }
    for (const Write& w : c.writes)
        ProfileFile::write(single, QString::fromUtf8(w.section), QString::fromUtf8(w.key), w.value,
                           w.followers);

    ProfileDocument doc = ProfileDocument::load(batch);
    for (const Write& w : c.writes)
        doc.write(QString::fromUtf8(w.section), QString::fromUtf8(w.key), w.value, w.followers);
    ASSERT_EQ(doc.save(batch), std::nullopt);

    EXPECT_EQ(QFileInfo::exists(batch), QFileInfo::exists(single));
    EXPECT_EQ(TempHome::readAll(batch), TempHome::readAll(single));
    EXPECT_TRUE(QDir(home.path())
                    .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                    .isEmpty())
        << "no temporary file is left beside the two files";
}

const QString kV = QStringLiteral("v");

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileDocumentSameBytes,
    ::testing::Values(
        Case{"NoFile",
             std::nullopt,
             {{"B", "k", kV}, {"A", "k", kV}, {"B", "j", QStringLiteral("w")}}},
        Case{"NoFileOnlyRemovals", std::nullopt, {{"A", "k", std::nullopt}}},
        Case{"CrLfAndBom",
             QByteArray("\xEF\xBB\xBF[A]\r\nk=1\r\n\r\n[B]\r\nx=2\r\n"),
             {{"a", "K", QStringLiteral("3")}, {"A", "new", kV}, {"C", "c", kV}}},
        Case{"Latin1TurnedBackToItsOwnValue",
             QByteArray("[A]\nk=caf\xE9\n"),
             {{"A", "k", QStringLiteral("x")}, {"A", "k", QStringLiteral("caf\u00e9")}}},
        Case{"UnchangedFileIsNotRewritten",
             QByteArray("[A]\n k = v \n; note\n"),
             {{"A", "k", QStringLiteral("v")}, {"B", "gone", std::nullopt}}},
        Case{"NoFinalLineBreakAndMixedEnds",
             QByteArray("[A]\nk=1\r\n[B]\r\nj=2"),
             {{"B", "j", QStringLiteral("3")}, {"A", "m", kV}}},
        Case{"BlankLinesEndASectionAndDuplicatesKeepTheFirst",
             QByteArray("[A]\nk=1\n\n\n[A]\nk=2\n[B]\n"),
             {{"A", "n", kV}, {"A", "k", std::nullopt}, {"A", "k", QStringLiteral("4")}}},
        Case{"LineBreaksInAValue",
             QByteArray("[A]\n"),
             {{"A", "k", QStringLiteral("one\ntwo\r[X]")}, {"A", "k2", QString()}}},
        Case{"RemovalsAndInsertionsMoveTheLaterSections",
             QByteArray("[A]\nk=1\nj=2\n[B]\nx=1\n\n[C]\ny=1\n"),
             {{"A", "k", std::nullopt},
              {"B", "n", kV},
              {"A", "z", kV},
              {"C", "y", std::nullopt},
              {"C", "w", kV},
              {"B", "x", std::nullopt},
              {"D", "d", kV},
              {"B", "m", kV}}},
        Case{"KeyThatReadsAsAHeader",
             QByteArray("[A]\nk=1\n[B]\n"),
             {{"A", "[Q", kV}, {"Q=v", "k", kV}, {"A", "m", kV}, {"B", "x", kV}, {"A", "k", kV}}},
        Case{"NewKeysAheadOfTheirFollowersMoveTheLaterSections",
             QByteArray("[A]\nk=1\nm=2\n\n[B]\nx=1\n"),
             {{"A", "j", kV, {"M", "k"}},
              {"B", "w", kV, {"x"}},
              {"A", "z", kV, {"none"}},
              {"B", "y", kV},
              {"A", "k", std::nullopt},
              {"A", "i", kV, {"j"}}}},
        Case{"RemovalOfTheLastKeyKeepsTheHeader",
             QByteArray("[A]\nk=1\n"),
             {{"A", "k", std::nullopt}, {"B", "k", std::nullopt}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A new key goes ahead of the first line that holds one of the keys named to follow it, however
// the file orders them; named keys the section lacks leave it at the section's end.
TEST(ProfileDocumentTest, NewKeyGoesAheadOfTheFirstOfItsFollowers) {
    TempHome home;
    const QString path = home.file(QStringLiteral("a.ini"));
    TempHome::writeAll(path, "[A]\n; mine\nc=3\nB=2\n\n[Z]\nb=9\n");
    ProfileDocument doc = ProfileDocument::load(path);
    doc.write(QStringLiteral("a"), QStringLiteral("a"), kV,
              {QStringLiteral("b"), QStringLiteral("c")});
    doc.write(QStringLiteral("A"), QStringLiteral("d"), kV, {QStringLiteral("e")});
    doc.write(QStringLiteral("A"), QStringLiteral("c"), QStringLiteral("4"), {QStringLiteral("b")});
    EXPECT_EQ(doc.bytes(), QByteArray("[A]\n; mine\na=v\nc=4\nB=2\nd=v\n\n[Z]\nb=9\n"));
}

TEST(ProfileDocumentTest, FailedSaveKeepsTheFileAndTheChangesForTheNextTry) {
    TempHome home;
    const QString path = home.file(QStringLiteral("lumivo.ini"));
    TempHome::writeAll(path, "[A]\nk=1\n");
    ProfileDocument doc = ProfileDocument::load(path);
    doc.write(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("2"));
    const QString missing = home.file(QStringLiteral("gone/lumivo.ini"));
    EXPECT_TRUE(doc.save(missing).has_value());
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(doc.save(path), std::nullopt);
    EXPECT_EQ(TempHome::readAll(path), QByteArray("[A]\nk=2\n"));
    EXPECT_TRUE(doc.matchesFile(path));
    TempHome::writeAll(path, "[A]\nk=changed elsewhere\n");
    EXPECT_FALSE(doc.matchesFile(path));
}

TEST(ProfileDocumentTest, FileThatCannotBeReadIsNeverReplaced) {
    TempHome home;
    // A folder where the file should be: it exists, and reads give nothing.
    const QString path = home.file(QStringLiteral("lumivo.ini"));
    ASSERT_TRUE(QDir().mkpath(path));
    ProfileDocument doc = ProfileDocument::load(path);
    doc.write(QStringLiteral("A"), QStringLiteral("k"), kV);
    EXPECT_TRUE(doc.save(path).has_value());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
