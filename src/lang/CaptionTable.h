#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The interface languages, as stored in the Language setting by their codes.
enum class Language { German, English, French };

// One row of a caption table: the element's object name (a tab control names its tab by
// index) and its text, or the object name whose caption it copies.
struct CaptionRow {
    enum class Part { MainWindow, OptionsTabs, OptionsDialog, DeviceDialog, FtpLoginsDialog };

    Part part;
    QString element;
    int tab = -1;   // tab index for rows of a tab control, else -1
    QString text;   // a copied row holds its source's text
    QString copyOf; // the source of a copied row, else empty

    bool isTab() const { return tab >= 0; }
};

// The fixed caption table of one interface language: the captions of the main window, the
// options dialog and the dialogs they open by object name, FtpErrorMessage, and which language
// menu entry is checked. Elements without a row keep their design captions in every language.
class CaptionTable {
public:
    static const CaptionTable& forLanguage(Language language);
    // Language setting to table: upper-cased, "DE" German, "FR" French, anything else English.
    static const CaptionTable& forCode(const QString& code);
    static Language languageForCode(const QString& code);
    // The three language menu entries, mnuGerman, mnuEnglish, mnuFrench.
    static const QStringList& languageMenuEntries();

    Language language() const { return language_; }
    QString code() const;               // "DE", "EN", "FR": what Language stores
    QString languageName() const;       // "German": the word of "Set Language to German"
    QString setLanguageLogLine() const; // "Set Language to German"
    QString checkedMenuEntry() const;   // the menu entry that carries the check mark
    QString initText() const;           // the start-up text in the preview box
    QString ftpErrorMessage() const;    // the message strip text of a failed upload

    // Rows in table order: main window, options tabs, options elements, the device dialog's
    // and the FTP logins dialog's elements.
    const QList<CaptionRow>& rows() const { return rows_; }
    QList<CaptionRow> rows(CaptionRow::Part part) const;
    // The text a row gives its element (a copy gives its source's text); null when the
    // element has no row in the table.
    QString caption(const QString& objectName) const;
    QString tabCaption(const QString& tabControl, int tab) const;

private:
    explicit CaptionTable(Language language);

    Language language_;
    QList<CaptionRow> rows_;
};
