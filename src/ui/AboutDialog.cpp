/*
 * Builds and shows a small non-modal window with the program's title, its version and a clickable
 * home page. The constructor lays out the fixed-size window and installs the dialog as event
 * filter on itself, the frame and the link label. From then on eventFilter drives the link,
 * recolouring it on mouse moves and opening the page on a left click. The link's current colour
 * lives in the label's palette, with no separate flag.
 */
#include "AboutDialog.h"

#include "support/Twips.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

const QColor& AboutDialog::linkColor() {
    static const QColor color(0, 0, 250);
    return color;
}

const QColor& AboutDialog::hoverColor() {
    static const QColor color(250, 0, 0);
    return color;
}

AboutDialog::AboutDialog(const QString& programTitle, const QString& versionText, QUrl homePage,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      frame1_(new QFrame(this)), lblTitle_(new QLabel(frame1_)), lblMyURL_(new QLabel(frame1_)),
      cmdOK_(new QPushButton(QStringLiteral("OK"), this)), homePage_(std::move(homePage)) {
    setObjectName(QStringLiteral("frmAbout"));
    // Closing deletes the dialog, so a pointer obtained from open() must not be used after that,
    // and the dialog has to be created with new, never on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("About ") + programTitle + QLatin1Char(' ') + versionText);
    // Set on the dialog, the font passes on to its children, and the link's underlined font below
    // is derived from it.
    QFont small = font();
    small.setPointSizeF(8.25);
    setFont(small);
    setFixedSize(Twips::toPixels(3900), Twips::toPixels(2085));

    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->setFrameShape(QFrame::Box);
    frame1_->setFrameShadow(QFrame::Sunken);
    frame1_->setGeometry(Twips::rect(60, 0, 3768, 1644));

    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setGeometry(Twips::rect(120, 180, 3375, 1035));
    lblTitle_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTitle_->setWordWrap(true);
    lblTitle_->setText(programTitle + QStringLiteral(" Version ") + versionText +
                       QStringLiteral("\nWebcam snapshots to disk and FTP,\n"
                                      "by hand, timer, serial line or telnet.\n"
                                      "This Program is Freeware"));

    lblMyURL_->setObjectName(QStringLiteral("lblMyURL"));
    // A local page shows its file name; the whole address is in the tooltip.
    lblMyURL_->setText(homePage_.isLocalFile() ? homePage_.fileName() : homePage_.toString());
    lblMyURL_->setToolTip(homePage_.toString());
    QFont link = font();
    link.setUnderline(true);
    lblMyURL_->setFont(link);
    lblMyURL_->move(Twips::toPixels(120), Twips::toPixels(1332));
    // Sized once the text and the underlined font are set: the label's rectangle is also the area
    // that reacts to hover and click.
    lblMyURL_->adjustSize();
    lblMyURL_->setCursor(Qt::PointingHandCursor);
    setLinkColor(linkColor());

    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setGeometry(Twips::rect(3024, 1692, 792, 312));
    cmdOK_->setDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &QWidget::close);

    // The link turns to the hover colour over itself and back over the dialog or the frame;
    // leaving the dialog straight from the link keeps the hover colour.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(frame1_),
                       static_cast<QWidget*>(lblMyURL_)}) {
        // Without tracking, Qt reports moves only while a button is held, and mere hovering would
        // change nothing.
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

AboutDialog* AboutDialog::open(const QString& programTitle, const QString& versionText,
                               const QUrl& homePage, QWidget* parent) {
    auto* dialog = new AboutDialog(programTitle, versionText, homePage, parent);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

QColor AboutDialog::currentLinkColor() const {
    return lblMyURL_->palette().color(QPalette::WindowText);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        // A move over the link ends there; passed on, it would reach the frame beneath.
        const bool overLink = watched == lblMyURL_;
        setLinkColor(overLink ? hoverColor() : linkColor());
        return overLink;
    }
    if (watched == lblMyURL_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it; the position test lets the user cancel by dragging off the link.
        if (mouse->button() == Qt::LeftButton &&
            lblMyURL_->rect().contains(mouse->position().toPoint()))
            QDesktopServices::openUrl(homePage_);
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::setLinkColor(const QColor& color) {
    QPalette p = lblMyURL_->palette();
    // Sets the role for all colour groups, so the link keeps its colour when the window is
    // inactive.
    p.setColor(QPalette::WindowText, color);
    lblMyURL_->setPalette(p);
}
