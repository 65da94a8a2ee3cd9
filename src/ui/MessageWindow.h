#pragma once

#include <QWidget>

class QListWidget;
class QPushButton;

// The message window: an always-on-top list of report lines (the FTP connection test writes
// its progress here). It is destroyed with its lines when closed; its owner keeps a QPointer.
class MessageWindow : public QWidget {
    Q_OBJECT
public:
    MessageWindow(const QString& programTitle, const QString& versionText,
                  QWidget* parent = nullptr);

    QStringList lines() const;

public slots:
    void clearLines();
    // Appends a line and selects it, so the newest line is in view.
    void addLine(const QString& line);
    void showMessages();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QListWidget* lstMsg_;
    QPushButton* cmdExit_;
};
