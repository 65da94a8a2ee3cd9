#pragma once

#include "FtpLoginList.h"

#include <QDialog>

class CaptionTable;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The FTP tab's "Logins..." (frmFtpLogins): gives one entry of the server list as typed a login
// of its own in the credentials file. Save and Remove change the file at once, whatever the
// options' OK or Abort do later; a stored secret is never shown, only that there is one.
class FtpLoginsDialog : public QDialog {
    Q_OBJECT
public:
    FtpLoginsDialog(const FtpLoginList& logins, const QString& servers,
                    const CaptionTable& captions, QWidget* parent = nullptr);

    // Shows the dialog modally until Close; in automation mode prints its state and returns at
    // once.
    void run();

    // The buttons: store the typed login of the chosen entry, or remove its login; a refusal
    // or a file that cannot be written is shown in a message box.
    void save();
    void remove();

private:
    void showEntries(int current);
    void showEntry();
    void refuse(const QString& reason);

    const FtpLoginList& logins_;
    QString servers_;
    QList<FtpLoginList::Entry> entries_;
    QComboBox* entryBox_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QLabel* secretStored_ = nullptr;
    QLabel* noServers_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
};
