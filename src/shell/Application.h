#pragma once

#include "CommandLine.h"
#include "ProgramIdentity.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "support/Clock.h"

#include <QDateTime>
#include <QLockFile>
#include <QObject>
#include <memory>
#include <optional>

class frmMain;
class Failure;
class VideoController;

// The running program: the start-up sequence, the process-wide run-time state (settings, log,
// capture key, start time) and the orderly exit. The main window only shows and forwards.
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
    bool inTimeSlot() const { return inTimeSlot_; }
    const QDateTime& startTime() const { return startTime_; }
    const QString& initText() const { return initText_; }
    VideoController* video() const { return video_.get(); }

    void SaveSettings();
    void log(const QString& message) { logger_->log(message); }

    // The minimal-view and keep-in-foreground actions: each flips its state.
    void toggleMinimalView();
    void toggleForeground();
    // The preview action of the menu and the command line.
    void setPreviewFlag(bool on);
    // The Source action; a closed device dialog (or no device) ends the program at once.
    void sourceAction();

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

    ProgramIdentity identity_;
    const Clock& clock_;
    SettingsStore store_;
    Settings settings_;
    LogList logList_;
    std::unique_ptr<::Logger> logger_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<frmMain> window_;
    std::unique_ptr<VideoController> video_;
    CommandLine::Pass1 pass1_;
    bool minimalView_ = false;
    bool keepInForeground_ = false;
    bool inTimeSlot_ = false;
    bool exiting_ = false;
    QDateTime startTime_;
    QString initText_;
};
