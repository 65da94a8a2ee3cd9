#pragma once

#include "CommandLine.h"
#include "KeyDispatch.h"
#include "ProgramIdentity.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "support/Clock.h"
#include "support/RegionalFormat.h"
#include "support/classProgBar.h"

#include <QDateTime>
#include <QLockFile>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class frmMain;
class Failure;
class VideoController;
class Countdown;
class CaptureSequence;

// The running program: the start-up sequence, the process-wide run-time state (settings, log,
// capture key, countdown, start time), the status tick and the orderly exit. The main window
// only shows and forwards.
class Application : public QObject {
    Q_OBJECT
public:
    Application(ProgramIdentity identity, const Clock& clock, QObject* parent = nullptr);
    ~Application() override;

    // Runs the start-up sequence for the raw command line (arguments without the program's own
    // path). Returns nothing when the program is running, or the exit code to end with at once.
    std::optional<int> start(const QString& rawCommandLine);

    const ProgramIdentity& identity() const { return identity_; }
    Settings& settings() { return settings_; }
    const SettingsStore& store() const { return store_; }
    LogList& logList() { return logList_; }
    Logger& logger() { return *logger_; }
    frmMain* window() const { return window_.get(); }
    const QString& captureKey() const { return pass1_.captureKey; }
    bool fileLogging() const { return pass1_.fileLogging; }
    bool minimalView() const { return minimalView_; }
    bool keepInForeground() const { return keepInForeground_; }
    const QDateTime& startTime() const { return startTime_; }
    const QString& initText() const { return initText_; }
    VideoController* video() const { return video_.get(); }
    Countdown* countdown() const { return countdown_.get(); }
    CaptureSequence* capture() const { return capture_.get(); }

    void SaveSettings();
    void log(const QString& message) { logger_->log(message); }

    // The one entry of every capture.
    void cmdCapture_Click();
    void ToggleCountDown();
    // The minimal-view and keep-in-foreground actions: each flips its state.
    void toggleMinimalView();
    void toggleForeground();
    // The preview action of the menu (Ctrl+P): flips the flag, logs and saves.
    void previewAction();
    // The Source action; a closed device dialog (or no device) ends the program at once.
    void sourceAction();
    // One status tick (Timer1, every 200 ms).
    void statusTick();

    // The transfer component's state for the Exit path; unset means no transfer is running.
    std::function<bool()> transferStillExecuting;
    std::function<void()> cancelTransfer;

public slots:
    // The Exit path: normal state, place and size stored in pixels, all settings saved,
    // the closing log line, then the event loop ends.
    void exitProgram();

signals:
    void exited();

private:
    int failStartup(const Failure& failure);
    void ApplyViewMode();
    void restoreWindowPlace();
    void applyPass2(const QStringList& args);
    void setPreviewFlag(bool on);
    void wireWindow();
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    void setStatusLine(const QString& text);

    ProgramIdentity identity_;
    const Clock& clock_;
    RegionalFormat regional_;
    SettingsStore store_;
    Settings settings_;
    LogList logList_;
    std::unique_ptr<::Logger> logger_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<frmMain> window_;
    std::unique_ptr<VideoController> video_;
    std::unique_ptr<Countdown> countdown_;
    std::unique_ptr<CaptureSequence> capture_;
    classProgBar progBar_;
    QTimer Timer1;
    CommandLine::Pass1 pass1_;
    bool minimalView_ = false;
    bool keepInForeground_ = false;
    bool exiting_ = false;
    QDateTime startTime_;
    QString initText_;
};
