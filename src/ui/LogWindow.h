#pragma once

#include <QWidget>

class LogList;
class QLabel;
class QListView;
class QPushButton;

// The log window: the in-memory log list with its entry count. It lives as long as the log
// list and is only ever hidden; Close, Esc and the window's close box all hide it.
class LogWindow : public QWidget {
    Q_OBJECT
public:
    LogWindow(LogList& list, const QString& programTitle, const QString& versionText,
              QWidget* parent = nullptr);

    // "Log contains <n> Entries."
    static QString countText(int count);

public slots:
    // Shows the window without blocking, the newest entry selected and in view.
    void showLog();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void listChanged();
    void refresh();

    LogList& list_;
    QListView* lstLog_;
    QLabel* lblLog_;
    QPushButton* cmdExit_;
};
