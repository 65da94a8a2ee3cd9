#pragma once

#include <QColor>
#include <QDialog>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

// The About dialog: program title, version and the home-page link. It is not modal, stays on
// top, and deletes itself on OK, so any number may be open side by side.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static const QUrl& homePage();
    static const QColor& linkColor();  // RGB(0, 0, 250)
    static const QColor& hoverColor(); // RGB(250, 0, 0)

    AboutDialog(const QString& programTitle, const QString& versionText, QWidget* parent = nullptr);

    // Creates and shows a new dialog; the caller need not keep the pointer.
    static AboutDialog* open(const QString& programTitle, const QString& versionText,
                             QWidget* parent = nullptr);

    QColor currentLinkColor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLinkColor(const QColor& color);

    QFrame* frame1_;
    QLabel* lblTitle_;
    QLabel* lblMyURL_;
    QPushButton* cmdOK_;
};
