#include "ui/FtpLoginsDialog.h"
#include "app/StationModules.h"
#include "capture/UploadCredentials.h"
#include "capture/UploadTargets.h"
#include "common/TempHome.h"
#include "core/Engine.h"
#include "core/TestEngine.h"
#include "lang/CaptionTable.h"
#include "support/Clock.h"
#include "ui/CaptionApplier.h"
#include "ui/OptionsDialog.h"
#include "video/FakeVideoChooser.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The secret of the S3 documentation, "+" included.
const QString kSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
const QString kAccessKey = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
// Three entries: the "+" of the registered scheme s3+http separates nothing, and the login a
// URL form carries is not shown.
const QString kServers = QStringLiteral(
    " ftp.example.com+s3+http://127.0.0.1:9000/pics+ftp://bob:pw@backup.example.net:2121 ");

class FtpLoginsDialogTest : public ::testing::Test {
protected:
    FtpLoginsDialogTest() {
        qputenv("LUMIVO_AUTOMATION", "1");
        QDir().mkpath(home.file(QStringLiteral("Images")));
        TempHome::writeAll(iniPath(), ("[ImageSettings]\nLocalCapturePath=" +
                                       home.file(QStringLiteral("Images")) + "\n")
                                          .toUtf8());
        // The targets register their schemes ("s3+http") as the program's modules do.
        engine.install(StationModules::all());
    }
    ~FtpLoginsDialogTest() override { qunsetenv("LUMIVO_AUTOMATION"); }

    QString iniPath() const { return home.file(QStringLiteral("lumivo.ini")); }
    QString credentialsPath() const { return home.file(QStringLiteral("credentials")); }
    UploadCredentials credentials() const { return UploadCredentials(credentialsPath()); }

    // The dialog over the typed servers, shown as Logins... shows it (without its own loop).
    FtpLoginsDialog& open(const QString& servers = kServers,
                          Language language = Language::English) {
        dialog =
            std::make_unique<FtpLoginsDialog>(logins, servers, CaptionTable::forLanguage(language));
        dialog->show();
        return *dialog;
    }
    template <typename T> T* control(const char* name) const {
        T* c = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }
    QComboBox* entryBox() const { return control<QComboBox>("cboFtpLoginEntry"); }
    QLineEdit* user() const { return control<QLineEdit>("txtFtpLoginUser"); }
    QLineEdit* secret() const { return control<QLineEdit>("txtFtpLoginSecret"); }
    bool secretShownAsStored() const {
        return control<QLabel>("lblFtpLoginSecretStored")->isVisibleTo(dialog.get());
    }
    // Chooses an entry (from 1), types the login and presses a button; the message boxes the
    // dialog showed meanwhile (in automation mode their lines on standard error).
    QString press(const char* button, int entry = 0, const QString& typedUser = QString(),
                  const QString& typedSecret = QString()) {
        if (entry > 0) {
            entryBox()->setCurrentIndex(entry - 1);
            user()->setText(typedUser);
            secret()->setText(typedSecret);
        }
        testing::internal::CaptureStderr();
        control<QPushButton>(button)->click();
        return boxes(QString::fromLocal8Bit(testing::internal::GetCapturedStderr()));
    }
    // The lines of the dialog's message boxes among what Qt says on standard error.
    QString boxes(const QString& said) const {
        QStringList lines = said.split(u'\n', Qt::SkipEmptyParts);
        lines.removeIf([this](const QString& line) {
            return !line.startsWith(dialog->windowTitle() + QStringLiteral(": "));
        });
        return lines.join(u'\n');
    }
    // Every text the dialog shows: title, labels, fields, list entries.
    QStringList shownTexts() const {
        QStringList texts{dialog->windowTitle()};
        for (const QLabel* l : dialog->findChildren<QLabel*>())
            texts << l->text();
        for (const QLineEdit* e : dialog->findChildren<QLineEdit*>())
            texts << e->text() << e->displayText();
        for (int i = 0; i < entryBox()->count(); ++i)
            texts << entryBox()->itemText(i);
        return texts;
    }
    QStringList items() const {
        QStringList texts;
        for (int i = 0; i < entryBox()->count(); ++i)
            texts << entryBox()->itemText(i);
        return texts;
    }

    TempHome home;
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))};
    FakeVideoChooser chooser;
    Engine engine{testEngineSetup(iniPath(), home.path()), clock, chooser};
    FtpLoginList logins{engine.uploadTargets(), engine.credentials()};
    std::unique_ptr<FtpLoginsDialog> dialog;
};

TEST_F(FtpLoginsDialogTest, EntriesAreTheTypedListSplitAsTheUploadsSplitIt) {
    const struct {
        const char* servers;
        QStringList shown;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"ftp.example.com", {"ftp.example.com"}},
        {"s3+http://127.0.0.1:9000/pics+s3://key:secret@s3.example.com/b/p+sftp://h/",
         {"s3+http://127.0.0.1:9000/pics", "s3://s3.example.com/b/p", "sftp://h/"}},
        // A "+" of a scheme no target has does separate; an empty entry keeps its place.
        {"a+x+y://b++c", {"a", "x", "y://b", "", "c"}},
    };
    for (const auto& c : cases) {
        QStringList shown;
        int number = 0;
        for (const FtpLoginList::Entry& e : logins.entries(QString::fromLatin1(c.servers))) {
            EXPECT_EQ(e.number, ++number) << c.servers;
            EXPECT_FALSE(e.hasLogin);
            shown << e.server;
        }
        EXPECT_EQ(shown, c.shown) << c.servers;
    }
}

// "Logins..." on the FTP tab lists the servers as typed, not as saved; in automation mode the
// dialog prints its state and returns at once.
TEST_F(FtpLoginsDialogTest, TheFtpTabsButtonOpensTheDialogOverTheTypedServers) {
    ASSERT_FALSE(credentials().store(2, {kAccessKey, kSecret}));
    auto* options = new OptionsDialog(engine, QStringLiteral("Lumivo SE"), iniPath());
    ASSERT_EQ(options->load(), OptionsDialog::LoadResult::Loaded);
    options->findChild<QLineEdit*>(QStringLiteral("txtFTPServer"))->setText(kServers);
    testing::internal::CaptureStderr();
    options->findChild<QPushButton*>(QStringLiteral("cmdFtpLogins"))->click();
    const QString said = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
    EXPECT_EQ(said, QStringLiteral("FTP Logins: ") + credentialsPath() +
                        QStringLiteral("\\n> 1: ftp.example.com"
                                       "\\n  2: s3+http://127.0.0.1:9000/pics  \u2713 "
                                       "AKIAIOSFODNN7EXAMPLE"
                                       "\\n  3: ftp://backup.example.net:2121\n"));
    EXPECT_NE(engine.settings().FTPServer, kServers.trimmed()) << "the typed servers are not saved";
    delete options;
}

// Save writes the file at once, in the place the uploads read for that entry; reopened, the
// dialog shows the user and that a secret is stored, never the secret. Saving with the secret
// field empty keeps the secret; Remove removes the login.
TEST_F(FtpLoginsDialogTest, SaveWritesALoginTheUploadsUseAndTheSecretIsNeverShown) {
    open();
    EXPECT_EQ(items(), (QStringList{"1: ftp.example.com", "2: s3+http://127.0.0.1:9000/pics",
                                    "3: ftp://backup.example.net:2121"}));
    EXPECT_EQ(secret()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(control<QPushButton>("cmdFtpLoginRemove")->isEnabled());
    EXPECT_EQ(press("cmdFtpLoginSave", 2, QStringLiteral("  ") + kAccessKey, kSecret), "");

    const std::optional<UploadCredentials::Login> stored = credentials().loginFor(2);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->user, kAccessKey);
    EXPECT_EQ(stored->secret, kSecret);
    EXPECT_FALSE(credentials().loginFor(1));
    EXPECT_FALSE(credentials().loginFor(3));
    EXPECT_FALSE(TempHome::readAll(credentialsPath()).contains("EXAMPLEKEY"));
    EXPECT_EQ(QFile::permissions(credentialsPath()) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // The uploads of these servers take the second entry's login from the file.
    Settings& s = engine.settings();
    s.SendFTP = 1;
    s.FTPServer = kServers.trimmed();
    s.FTPUsername = QStringLiteral("listuser");
    s.FTPPassword = QStringLiteral("listpw");
    const QList<UploadJob> jobs = engine.uploadTargets().jobsFor(
        CapturedPicture{QStringLiteral("/img/"), QStringLiteral("pic"), QStringLiteral(".jpg"),
                        QStringLiteral("pic"), QStringLiteral(".jpg")});
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[1].destination.server, "s3+http://127.0.0.1:9000/pics");
    EXPECT_EQ(jobs[1].destination.user, kAccessKey);
    EXPECT_EQ(jobs[1].destination.password, kSecret);
    EXPECT_EQ(jobs[0].destination.password, "listpw");

    open();
    EXPECT_EQ(entryBox()->itemText(1),
              QStringLiteral("2: s3+http://127.0.0.1:9000/pics  \u2713 ") + kAccessKey);
    entryBox()->setCurrentIndex(1);
    EXPECT_EQ(user()->text(), kAccessKey);
    EXPECT_TRUE(secret()->text().isEmpty());
    EXPECT_TRUE(secretShownAsStored());
    EXPECT_TRUE(control<QPushButton>("cmdFtpLoginRemove")->isEnabled());
    for (const QString& text : shownTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("EXAMPLEKEY"))) << text.toStdString();
    // Another user with the field left empty keeps the secret.
    EXPECT_EQ(press("cmdFtpLoginSave", 2, QStringLiteral("AKIDOTHER")), "");
    EXPECT_EQ(credentials().loginFor(2)->user, "AKIDOTHER");
    EXPECT_EQ(credentials().loginFor(2)->secret, kSecret);
    EXPECT_TRUE(secretShownAsStored());
    EXPECT_EQ(user()->text(), "AKIDOTHER");
    user()->setText(kAccessKey);
    EXPECT_EQ(press("cmdFtpLoginSave"), "");
    testing::internal::CaptureStderr();
    dialog->run();
    const QString state = boxes(QString::fromLocal8Bit(testing::internal::GetCapturedStderr()));
    EXPECT_TRUE(state.contains(QStringLiteral("\\n> 2: s3+http://127.0.0.1:9000/pics  \u2713 ") +
                               kAccessKey))
        << state.toStdString();
    EXPECT_FALSE(state.contains(QStringLiteral("EXAMPLEKEY")));

    open();
    entryBox()->setCurrentIndex(1);
    EXPECT_EQ(press("cmdFtpLoginRemove"), "");
    EXPECT_FALSE(credentials().loginFor(2));
    EXPECT_EQ(entryBox()->currentIndex(), 1);
    EXPECT_EQ(entryBox()->itemText(1), "2: s3+http://127.0.0.1:9000/pics");
    EXPECT_TRUE(user()->text().isEmpty());
    EXPECT_FALSE(secretShownAsStored());
    EXPECT_FALSE(control<QPushButton>("cmdFtpLoginRemove")->isEnabled());
}

// A secret beyond Latin-1, a login without a user and a login too long to read back are
// refused with a message; the file stays as it was.
TEST_F(FtpLoginsDialogTest, ALoginTheFileCannotKeepIsRefusedAndNothingIsWritten) {
    ASSERT_FALSE(credentials().store(1, {QStringLiteral("kept"), QStringLiteral("Größe+1")}));
    const QByteArray before = TempHome::readAll(credentialsPath());
    open();
    const struct {
        int entry;
        QString user;
        QString secret;
        const char* said;
    } cases[] = {
        {2, kAccessKey, QStringLiteral("wJalr€XUtn"),
         "The secret holds a character beyond Latin-1"},
        {1, kAccessKey, QStringLiteral("日本"), "The secret holds a character beyond Latin-1"},
        {2, QStringLiteral("   "), kSecret, "The login of server entry 2 needs a user"},
        {2, QStringLiteral("a\tb"), kSecret, "The user of server entry 2 holds a line break"},
        {1, kAccessKey, QString(3000, u'x'),
         "The login of server entry 1 does not read back from "},
    };
    for (const auto& c : cases) {
        const QString said = press("cmdFtpLoginSave", c.entry, c.user, c.secret);
        EXPECT_TRUE(said.startsWith(QStringLiteral("FTP Logins: ") + QString::fromUtf8(c.said)))
            << said.toStdString();
        EXPECT_EQ(TempHome::readAll(credentialsPath()), before) << c.said;
        EXPECT_EQ(credentials().loginFor(1)->secret, "Größe+1");
        EXPECT_FALSE(credentials().loginFor(2));
    }
    // A Latin-1 secret beyond ASCII is kept whole.
    EXPECT_EQ(press("cmdFtpLoginSave", 2, kAccessKey, QStringLiteral("Größe+ü")), "");
    EXPECT_EQ(credentials().loginFor(2)->secret, "Größe+ü");
}

TEST_F(FtpLoginsDialogTest, AFileThatCannotBeWrittenIsShownWithTheReason) {
    ASSERT_TRUE(QDir().mkdir(credentialsPath()));
    open();
    const QString said = press("cmdFtpLoginSave", 2, kAccessKey, kSecret);
    const QString head =
        QStringLiteral("FTP Logins: The login of server entry 2 cannot be saved in ") +
        credentialsPath() + QStringLiteral(": ");
    EXPECT_TRUE(said.startsWith(head)) << said.toStdString();
    EXPECT_GT(said.trimmed().size(), head.size() + 5) << "with the reason";
    EXPECT_FALSE(said.contains(QStringLiteral("EXAMPLEKEY")));
    EXPECT_EQ(entryBox()->itemText(1), "2: s3+http://127.0.0.1:9000/pics");
}

TEST_F(FtpLoginsDialogTest, WithoutServersNothingCanBeSaved) {
    open(QStringLiteral("  "));
    EXPECT_EQ(entryBox()->count(), 0);
    EXPECT_TRUE(control<QLabel>("lblFtpLoginsNoServers")->isVisibleTo(dialog.get()));
    EXPECT_FALSE(control<QPushButton>("cmdFtpLoginSave")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("cmdFtpLoginRemove")->isEnabled());
    EXPECT_EQ(press("cmdFtpLoginSave"), "");
    EXPECT_FALSE(QFile::exists(credentialsPath()));
}

// Every caption row of the dialog reaches its element in each language, and the FTP tab's
// button takes its caption with the options dialog's.
TEST_F(FtpLoginsDialogTest, CaptionsInEveryLanguage) {
    const std::pair<Language, const char*> buttons[] = {{Language::English, "Logins..."},
                                                        {Language::German, "Anmeldungen..."},
                                                        {Language::French, "Identifiants..."}};
    for (const auto& [language, button] : buttons) {
        const CaptionTable& table = CaptionTable::forLanguage(language);
        open(kServers, language);
        EXPECT_EQ(dialog->windowTitle(), table.caption(QStringLiteral("frmFtpLogins")));
        for (const CaptionRow& row : table.rows(CaptionRow::Part::FtpLoginsDialog)) {
            if (row.element == dialog->objectName())
                continue;
            QObject* element = dialog->findChild<QObject*>(row.element);
            ASSERT_TRUE(element) << row.element.toStdString();
            const QString text = qobject_cast<QLabel*>(element)
                                     ? qobject_cast<QLabel*>(element)->text()
                                     : qobject_cast<QPushButton*>(element)->text();
            EXPECT_EQ(text, row.text) << row.element.toStdString();
        }

        auto* options = new OptionsDialog(engine, QStringLiteral("Lumivo SE"), iniPath());
        CaptionApplier::apply(table, options);
        EXPECT_EQ(options->findChild<QPushButton*>(QStringLiteral("cmdFtpLogins"))->text(),
                  QString::fromUtf8(button));
        delete options;
    }
    EXPECT_EQ(CaptionTable::forLanguage(Language::German).caption("frmFtpLogins"),
              "FTP-Anmeldungen");
}

} // namespace
