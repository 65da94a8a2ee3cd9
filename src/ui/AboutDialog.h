#pragma once

#include <QColor>
#include <QDialog>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

// The About dialog: program title, version and the link to the program's own page (the help
// page installed with it). It is not modal, stays on
// top, and deletes itself on OK, so any number may be open side by side.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static const QColor& linkColor();  // RGB(0, 0, 250)
    static const QColor& hoverColor(); // RGB(250, 0, 0)

    AboutDialog(const QString& programTitle, const QString& versionText, QUrl homePage,
                QWidget* parent = nullptr);
    const QUrl& homePage() const { return homePage_; }

    // Creates and shows a new dialog; the caller need not keep the pointer.
    static AboutDialog* open(const QString& programTitle, const QString& versionText,
                             const QUrl& homePage, QWidget* parent = nullptr);

    QColor currentLinkColor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLinkColor(const QColor& color);

    QFrame* frame1_;
    QLabel* lblTitle_;
    QLabel* lblMyURL_;
    QPushButton* cmdOK_;
    QUrl homePage_;
};
