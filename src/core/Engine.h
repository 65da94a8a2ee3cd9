#pragma once

#include "StationContext.h"
#include "StationModule.h"
#include "StatusTexts.h"
#include "capture/CaptureControl.h"
#include "capture/CaptureSequence.h"
#include "capture/TransferControl.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "support/Clock.h"
#include "support/RegionalFormat.h"
#include "triggers/CaptureTrigger.h"
#include "triggers/Countdown.h"
#include "video/VideoController.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class CaptureGraph;
class CaptionTable;
class FrameSource;
class Outbox;
class PictureCatalogue;
class UploadCredentials;
class UploadTarget;
class UploadTargets;
class VideoChooser;

// What every station has, without a window: the settings and their store, the log, the
// countdown and the user's capture trigger, the one capture request and the capture sequence,
// the camera, the upload targets with the picture catalogue and its outbox, and the context
// through which the station's modules (installed from one list) add their parts and hear of
// each other. Commands come in as calls; what the window shows leaves as signals with ready
// texts.
class Engine : public QObject, public CaptureControl {
    Q_OBJECT
public:
    using Setup = StationContext::Setup;

    Engine(Setup setup, const Clock& clock, VideoChooser& chooser, QObject* parent = nullptr);
    ~Engine() override;

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    // The log model, for the log window that shows it.
    LogList& logList() { return logList_; }
    const LogList& logList() const { return logList_; }
    void log(const QString& message) { logger_.log(message); }
    // The run's last log line; nothing is logged after it.
    void logLast(const QString& message) { logger_.logLast(message); }

    // A module of the station, installed from now on (through the context its parts are given).
    void install(std::unique_ptr<StationModule> module);
    void install(std::vector<std::unique_ptr<StationModule>> modules);
    // The installed module of this type (the options dialog's motion meter, the message window
    // of the connection test, tests), nullptr when there is none.
    template <class Module> Module* module() const {
        for (const auto& m : modules_)
            if (auto* found = dynamic_cast<Module*>(m.get()))
                return found;
        return nullptr;
    }

    // LoadSettings, then SaveSettings so that a missing file or key is written out at once. A
    // kept local counter is first moved past pictures that a run could not record in the file.
    // Throws Failure.
    void loadSettings();
    void SaveSettings();
    // The start-up rules of the image folder, once the settings are loaded: the default folder
    // is made (at the first start, as an installer would; a folder the user chose is never
    // created), a missing folder stops the start (false; nothing has been saved), the
    // temporary files that ended processes left there are removed, and the picture catalogue
    // is opened (checked, and rebuilt from the image folders when it is damaged or lost).
    bool prepareImageFolder();
    // Counters start again at start-up unless they are kept (KeepCRFlag, FtpKeepCRFlag).
    void applyCounterStartRule();

    // The camera: the remembered one or the user's choice, then its running graph.
    VideoController::Choice FillDeviceList(bool forceDialog) {
        return video_->FillDeviceList(forceDialog);
    }
    void buildGraph(bool forceDialog) { video_->buildGraph(forceDialog); }
    // The language part of ApplyLanguage: Language stored and saved, and the modules told (the
    // upload targets take their FtpErrorMessage).
    void applyLanguage(const CaptionTable& table);
    // The start-up step after the device choice: every module opens what opens there (the
    // serial port, the telnet server when AllowTelnet is 1). Throws Failure: the start ends.
    void open() { forEachModule(&StationModule::open); }
    // StartTime: the moment start-up showed the window.
    void markStartTime() { startTime_ = clock_.now(); }
    QDateTime startTime() const { return startTime_; }
    // Starts the countdown, the upload queue, the status tick and every module, once the
    // camera's picture runs. Throws Failure when a module cannot start.
    void start();
    // The running camera's graph (nullptr while there is none).
    CaptureGraph* videoGraph() const { return video_->graph(); }
    // What asked for the last capture that ran ("countdown", "user", "serial", "telnet", …;
    // empty before); a request refused meanwhile does not change it.
    const QString& lastTrigger() const { return lastTrigger_; }
    // Every trigger's request: its name is the capture's trigger once the capture starts.
    Outcome request(const QString& trigger, bool inTimeSlot = true) override;
    // Stops the status tick, the upload queue and every module at the end of the run.
    void shutdown();

    // An upload target the engine owns from now on, for the server entries of these schemes
    // (in lower case; "" makes it the default).
    void addUploadTarget(const QStringList& schemes, std::unique_ptr<UploadTarget> target);
    // The capture's picture source (the camera unless replaced).
    void setFrameSource(FrameSource* source) { capture_->setFrameSource(source); }
    // The uploads that Exit has to wait for or cancel (every upload target unless replaced).
    void setTransferControl(TransferControl* transfer) { transfer_ = transfer; }
    bool transferRunning() const { return transfer_ && transfer_->stillExecuting(); }
    void cancelTransfer() {
        if (transfer_)
            transfer_->cancel();
    }

    // The options dialog's Test button: SplitFtpServer in test mode with the typed server, path,
    // user and password and the saved file name settings; the target of each entry reports.
    void testFtpConnection(const QString& servers, const QString& paths, const QString& users,
                           const QString& passwords);
    // The FTP tab's Logins dialog: the logins kept apart from the lists, and the split of the
    // server list that pairs them with their entries.
    const UploadCredentials& credentials() const { return *credentials_; }
    const UploadTargets& uploadTargets() const { return *uploads_; }
    // The options dialog opens: the modules hear of it (the serial port opens again) and the
    // countdown timer ticks exactly when the countdown is not held.
    void optionsOpened();
    // The options dialog's OK: CountDown loaded with the interval, the upload lists checked and
    // the queue looked at, and every module told of the new settings (one that cannot take them
    // is logged with the reason: the options stand).
    void applyOptions();

    // Read-only views for tests and the status texts.
    const Countdown& countdown() const { return *countdown_; }
    bool captureEnabled() const { return capture_->captureEnabled(); }
    const CaptureOutcome& lastCaptureOutcome() const { return lastCapture_; }
    // The station's status with every module's part (the web status, the MQTT state).
    StationStatus stationStatus() const { return context_->status(); }

public slots:
    // The user's capture request: button, menu, tray icon, capture key.
    void cmdCapture_Click() { emit userTrigger_.captureRequested(true); }
    void ToggleCountDown() { countdown_->ToggleCountDown(); }
    // The Preview entry's new check mark: logged, stored as PreviewFlag and saved.
    void switchPreview(bool on);
    void setPreviewFlag(bool on);
    void showDeviceSettings() { video_->displayAction(); }
    void showDriverInfo() { video_->driverInfoAction(); }
    // The device and format dialogs with a new graph; the countdown is held meanwhile.
    VideoController::Choice chooseSource();
    // One status tick (every 200 ms).
    void statusTick();

signals:
    // The whole text of the status line.
    void statusLine(const QString& text);
    void picMessage(const QString& text);
    void picMessageHidden();
    void captureEnabledChanged(bool enabled);
    // A capture runs (the icon blinks meanwhile).
    void captureRunning(bool running);
    void startStopCaptionChanged(const QString& caption);
    void imagePanelChanged(const QString& text);
    void previewChanged(CaptureGraph* graph);
    // What the preview says over the video (the camera is lost); empty: nothing.
    void previewNotice(const QString& text);
    void previewFlagChanged(bool on);
    void statusChanged(const StatusView& view);
    // An error box with a beep (the serial port already open).
    void alert(const QString& text);

private:
    void makeCapture();
    void makeUploads();
    // Says once what keeps the upload lists from working as meant (not at every capture).
    void checkUploadLists();
    // Each module in the order of the list; a Failure leaves the loop.
    void forEachModule(void (StationModule::*step)());

    Setup setup_;
    const Clock& clock_;
    RegionalFormat regional_;
    SettingsStore store_;
    // The last save could not write the file (its error is logged once per run of failures).
    bool saveFailing_ = false;
    Settings settings_;
    LogList logList_;
    Logger logger_;
    // Destroyed from the last up: the capture, which holds the video and the uploads, first.
    std::unique_ptr<Countdown> countdown_;
    std::unique_ptr<VideoController> video_;
    std::vector<std::unique_ptr<UploadTarget>> ownTargets_;
    std::unique_ptr<UploadCredentials> credentials_;
    std::unique_ptr<UploadTargets> uploads_;
    std::unique_ptr<PictureCatalogue> catalogue_;
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<CaptureSequence> capture_;
    TransferControl* transfer_ = nullptr;
    CaptureTrigger userTrigger_{QStringLiteral("user")};
    QString lastTrigger_;
    // The trigger of the request being handled, until its capture starts.
    QString requester_;
    CaptureOutcome lastCapture_;
    std::unique_ptr<StationContext> context_;
    // In the order of installation.
    std::vector<std::unique_ptr<StationModule>> modules_;
    QTimer statusTimer_;
    QDateTime startTime_;
};
