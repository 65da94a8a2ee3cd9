/*
 * Collects the entries for one camera, lets the user try them, and closes with acceptance only
 * when the refusal function has no objection. Both test() and tryAccept() call camera(), which
 * builds a fresh value from the fields, so each works on what is typed at that moment. They share
 * the result label, where a later message replaces the earlier one. A successful test is not a
 * condition for OK.
 */
#include "NetworkCameraDialog.h"

#include "video/NetworkCameraCheck.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* label(const char* name, const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLineEdit* lineEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

} // namespace

// The function is kept and called at each OK, so whatever it captures must stay valid as long as
// the dialog can be accepted.
NetworkCameraDialog::NetworkCameraDialog(std::function<QString(const NetworkCamera&)> refusal,
                                         QWidget* parent)
    : QDialog(parent), refusal_(std::move(refusal)) {
    setObjectName(QStringLiteral("frmNetworkCamera"));
    setWindowTitle(QStringLiteral("Add network camera"));
    // Created without a parent; addLayout() below hands it to the main layout, which then owns it.
    auto* form = new QFormLayout;
    name_ = lineEdit("txtCameraName", this);
    url_ = lineEdit("txtCameraUrl", this);
    url_->setPlaceholderText(QStringLiteral("rtsp://192.168.1.20:554/stream1"));
    url_->setMinimumWidth(320);
    user_ = lineEdit("txtCameraUser", this);
    password_ = lineEdit("txtCameraPassword", this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(label("lblCameraName", "Name", this), name_);
    form->addRow(label("lblCameraUrl", "URL", this), url_);
    form->addRow(label("lblCameraUser", "User", this), user_);
    form->addRow(label("lblCameraPassword", "Password", this), password_);

    testButton_ = new QPushButton(QStringLiteral("Test"), this);
    testButton_->setObjectName(QStringLiteral("cmdTestCamera"));
    frame_ = new QLabel(this);
    frame_->setObjectName(QStringLiteral("picTestFrame"));
    frame_->setFixedSize(320, 180);
    frame_->setAlignment(Qt::AlignCenter);
    frame_->setStyleSheet(QStringLiteral("background: black"));
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("lblTestResult"));
    result_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdCameraOK"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCameraCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(testButton_, 0, Qt::AlignLeft);
    layout->addWidget(frame_, 0, Qt::AlignHCenter);
    layout->addWidget(result_);
    layout->addWidget(buttons);

    connect(testButton_, &QPushButton::clicked, this, &NetworkCameraDialog::test);
    // Goes to tryAccept() and not straight to accept(), otherwise the dialog would close before
    // the entries are checked.
    connect(buttons, &QDialogButtonBox::accepted, this, &NetworkCameraDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The password is passed on untrimmed, since spaces at its ends may belong to it.
NetworkCamera NetworkCameraDialog::camera() const {
    return NetworkCamera::fromUrl(name_->text().trimmed(), url_->text().trimmed(),
                                  user_->text().trimmed(), password_->text());
}

// An empty text also puts the label back to the dialog's normal text colour, so that a plain
// message written afterwards does not stay red.
void NetworkCameraDialog::showError(const QString& text) {
    QPalette p = result_->palette();
    p.setColor(QPalette::WindowText,
               text.isEmpty() ? palette().color(QPalette::WindowText) : QColor(255, 0, 0));
    result_->setPalette(p);
    result_->setText(text);
}

void NetworkCameraDialog::test() {
    testButton_->setEnabled(false);
    frame_->clear();
    // Must come before the "…" is set, because showError() writes the label's text too and would
    // erase it.
    showError(QString());
    result_->setText(QStringLiteral("…"));
    const NetworkCameraCheck::Result r = NetworkCameraCheck::firstFrame(camera());
    // A null frame is the sign of failure; only then is the error text used. Both branches run on
    // to the line that enables the button again.
    if (r.frame.isNull()) {
        showError(r.error);
    } else {
        // The picture is fitted into the fixed 320 by 180 label: a 640x480 frame becomes 240x180
        // with black at both sides, while the text below still gives the original 640x480.
        frame_->setPixmap(QPixmap::fromImage(
            r.frame.scaled(frame_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        result_->setText(QStringLiteral("%1x%2").arg(r.frame.width()).arg(r.frame.height()));
    }
    testButton_->setEnabled(true);
}

void NetworkCameraDialog::tryAccept() {
    // Calling an empty std::function throws, so without a refusal function every entry is
    // accepted. After a refusal the dialog stays open with its fields unchanged.
    const QString why = refusal_ ? refusal_(camera()) : QString();
    if (!why.isEmpty()) {
        showError(why);
        return;
    }
    accept();
}
