#include "FtpLoginsDialog.h"

#include "lang/CaptionTable.h"
#include "ui/CaptionApplier.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

namespace {

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* wrapped(const char* name, const QString& text, QWidget* parent) {
    auto* label = named(new QLabel(text, parent), name);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
    auto* b = named(new QPushButton(text, parent), name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

FtpLoginsDialog::FtpLoginsDialog(const FtpLoginList& logins, const QString& servers,
                                 const CaptionTable& captions, QWidget* parent)
    : QDialog(parent), logins_(logins), servers_(servers) {
    setObjectName(QStringLiteral("frmFtpLogins"));
    setWindowTitle(QStringLiteral("FTP Logins"));
    setModal(true);

    auto* note = wrapped("lblFtpLoginsNote", QString(), this);
    note->setMinimumWidth(440);
    auto* file = wrapped("lblFtpLoginsFile", logins_.filePath(), this);
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noServers_ = wrapped("lblFtpLoginsNoServers", QString(), this);

    entryBox_ = named(new QComboBox(this), "cboFtpLoginEntry");
    user_ = named(new QLineEdit(this), "txtFtpLoginUser");
    secret_ = named(new QLineEdit(this), "txtFtpLoginSecret");
    secret_->setEchoMode(QLineEdit::Password);
    // Its room is kept while it is hidden, so that choosing another entry moves nothing.
    secretStored_ = named(new QLabel(this), "lblFtpLoginSecretStored");
    QSizePolicy keepRoom = secretStored_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    secretStored_->setSizePolicy(keepRoom);
    auto* form = new QFormLayout;
    form->addRow(named(new QLabel(this), "lblFtpLoginEntry"), entryBox_);
    form->addRow(named(new QLabel(this), "lblFtpLoginUser"), user_);
    form->addRow(named(new QLabel(this), "lblFtpLoginSecret"), secret_);
    form->addRow(QString(), secretStored_);

    saveButton_ = button("cmdFtpLoginSave", QString(), this);
    saveButton_->setDefault(true);
    removeButton_ = button("cmdFtpLoginRemove", QString(), this);
    auto* closeButton = button("cmdFtpLoginsClose", QString(), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch();
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(file);
    layout->addWidget(noServers_);
    layout->addLayout(form);
    layout->addLayout(buttons);

    CaptionApplier::apply(captions, this);
    if (const QString title = captions.caption(objectName()); !title.isNull())
        setWindowTitle(title);

    connect(entryBox_, &QComboBox::currentIndexChanged, this, &FtpLoginsDialog::showEntry);
    connect(saveButton_, &QPushButton::clicked, this, &FtpLoginsDialog::save);
    connect(removeButton_, &QPushButton::clicked, this, &FtpLoginsDialog::remove);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    showEntries(0);
}

void FtpLoginsDialog::showEntries(int current) {
    entries_ = logins_.entries(servers_);
    const QSignalBlocker quiet(entryBox_);
    entryBox_->clear();
    for (const FtpLoginList::Entry& e : entries_)
        entryBox_->addItem(FtpLoginList::itemText(e));
    entryBox_->setCurrentIndex(entries_.isEmpty() ? -1
                                                  : std::min(current, int(entries_.size()) - 1));
    noServers_->setVisible(entries_.isEmpty());
    showEntry();
}

void FtpLoginsDialog::showEntry() {
    const int i = entryBox_->currentIndex();
    const bool chosen = i >= 0 && i < entries_.size();
    const FtpLoginList::Entry e = chosen ? entries_[i] : FtpLoginList::Entry{};
    user_->setText(e.user);
    secret_->clear();
    secretStored_->setVisible(e.hasSecret);
    for (QWidget* w : std::initializer_list<QWidget*>{entryBox_, user_, secret_, saveButton_})
        w->setEnabled(chosen);
    removeButton_->setEnabled(e.hasLogin);
}

void FtpLoginsDialog::save() {
    const int i = entryBox_->currentIndex();
    if (i < 0 || i >= entries_.size())
        return;
    if (const std::optional<QString> why =
            logins_.save(entries_[i].number, user_->text(), secret_->text()))
        return refuse(*why);
    showEntries(i);
}

void FtpLoginsDialog::remove() {
    const int i = entryBox_->currentIndex();
    if (i < 0 || i >= entries_.size() || !entries_[i].hasLogin)
        return;
    if (const std::optional<QString> why = logins_.remove(entries_[i].number))
        return refuse(*why);
    showEntries(i);
}

void FtpLoginsDialog::refuse(const QString& reason) {
    MessageBox::show(this, windowTitle(), reason, MessageBox::Icon::Critical);
    secret_->setFocus();
}

void FtpLoginsDialog::run() {
    if (MessageBox::automation()) {
        QString state = logins_.filePath();
        if (entries_.isEmpty())
            state += u'\n' + noServers_->text();
        for (int i = 0; i < entries_.size(); ++i)
            state +=
                (i == entryBox_->currentIndex() ? QStringLiteral("\n> ") : QStringLiteral("\n  ")) +
                entryBox_->itemText(i);
        MessageBox::printAutomationLine(windowTitle(), state);
        accept();
        return;
    }
    exec();
}
