#pragma once

#include "StationContext.h"
#include "StationModule.h"
#include "StatusTexts.h"
#include "capture/CaptureControl.h"
#include "http/WebHost.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "mqtt/MqttHost.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "support/Clock.h"
#include "support/RegionalFormat.h"
#include "telnet/RemoteControl.h"
#include "triggers/CaptureTrigger.h"
#include "video/VideoController.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class CaptureGraph;
class CaptureSequence;
class CaptionTable;
class Countdown;
class FrameSource;
class FtpConnectionCheck;
class FtpUploader;
class DiskBudget;
class Outbox;
class S3Uploader;
class SftpUploader;
class PictureCatalogue;
class TimelapseStation;
class MqttClient;
class HttpServer;
class QtSerialPort;
class SerialTrigger;
class TelnetServer;
class TransferControl;
class UploadCredentials;
class UploadTarget;
class UploadTargets;
class VideoChooser;

// Everything the program does, without a window: the settings and their store, the log, the
// capture triggers (countdown, user, serial line, telnet server, plug-ins such as the web
// server), the capture sequence, the video source and the FTP upload. Commands come in as calls;
// what the window shows leaves as signals with ready texts. It is also what a telnet operator
// controls and what the web server shows.
class Engine : public QObject,
               public CaptureControl,
               public RemoteControl,
               public WebHost,
               public MqttHost {
    Q_OBJECT
public:
    using Setup = StationContext::Setup;

    Engine(Setup setup, const Clock& clock, VideoChooser& chooser, QObject* parent = nullptr);
    ~Engine() override;

    Settings& settings() override { return settings_; }
    const Settings& settings() const override { return settings_; }
    const LogList& logList() const override { return logList_; }
    // The log model, for the log window that shows it.
    LogList& logList() { return logList_; }
    const RegionalFormat& regional() const override { return regional_; }
    void log(const QString& message) { logger_.log(message); }
    // The run's last log line; nothing is logged after it.
    void logLast(const QString& message) { logger_.logLast(message); }

    // LoadSettings, then SaveSettings so that a missing file or key is written out at once. A
    // kept local counter is first moved past pictures that a run could not record in the file.
    // Throws Failure.
    void loadSettings();
    void SaveSettings() override;
    // The start-up rules of the image folder, once the settings are loaded: the default folder
    // is made (at the first start, as an installer would; a folder the user chose is never
    // created), a missing folder stops the start (false; nothing has been saved), the
    // temporary files that ended processes left there are removed, and the picture catalogue
    // is opened (checked, and rebuilt from the image folders when it is damaged or lost).
    bool prepareImageFolder();
    // Counters start again at start-up unless they are kept (KeepCRFlag, FtpKeepCRFlag).
    void applyCounterStartRule();

    // The camera: the remembered one or the user's choice, then its running graph.
    VideoController::Choice FillDeviceList(bool forceDialog);
    void buildGraph(bool forceDialog);
    // The language part of ApplyLanguage: Language stored and saved, FtpErrorMessage set.
    void applyLanguage(const CaptionTable& table);
    // OpenComPort: (re)opens the serial port with the current settings (start-up and each
    // opening of the options dialog).
    void openComPort();
    // StartTime: the moment start-up showed the window.
    void markStartTime() { startTime_ = clock_.now(); }
    QDateTime startTime() const override { return startTime_; }
    // The telnet server listens when AllowTelnet is 1 (throws Failure when it cannot); stopped
    // otherwise. Start-up and the options dialog call it.
    void restartTelnet();
    // The port the telnet server listens on, 0 when it does not.
    quint16 telnetPort() const;
    // Starts the countdown, the status tick and the plug-in triggers.
    void startTriggers();
    // A capture trigger the engine owns from now on: its requests run the capture sequence, it
    // hears of settings changes and the end of the program.
    void addTrigger(std::unique_ptr<CaptureTrigger> trigger);
    // The running camera's graph (nullptr while there is none).
    CaptureGraph* videoGraph() const { return video_->graph(); }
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
    // What asked for the last capture that ran ("countdown", "user", "serial", "telnet", …;
    // empty before); a request refused meanwhile does not change it.
    const QString& lastTrigger() const { return lastTrigger_; }
    // Every trigger's request: its name is the capture's trigger once the capture starts.
    Outcome request(const QString& trigger, bool inTimeSlot = true) override;
    CaptureControl& captureControl() override { return *this; }
    // Stops the timers and closes the serial port at the end of the run.
    void shutdown();

    // An upload target the engine owns from now on, for the server entries of these schemes
    // (in lower case; "" makes it the default). The capture hands it pictures in the order of
    // the server list; Exit waits for it or cancels it with the others.
    void addUploadTarget(const QStringList& schemes, std::unique_ptr<UploadTarget> target);
    // The capture's picture source (the camera unless replaced).
    void setFrameSource(FrameSource* source);
    // The saved pictures and their deliveries, and the queue that sends them.
    PictureCatalogue& catalogue() { return *catalogue_; }
    Outbox& outbox() { return *outbox_; }
    // The uploads that Exit has to wait for or cancel (every upload target unless replaced).
    void setTransferControl(TransferControl* transfer) { transfer_ = transfer; }
    bool transferRunning() const;
    void cancelTransfer();

    // The options dialog's Test button: SplitFtpServer in test mode with the typed server, path,
    // user and password and the saved file name settings. The report leaves through
    // ftpConnectionCheck()'s signals.
    void testFtpConnection(const QString& servers, const QString& paths, const QString& users,
                           const QString& passwords);
    FtpConnectionCheck& ftpConnectionCheck() { return *ftpCheck_; }
    // The options dialog's OK: CountDown loaded with the interval, the telnet server restarted
    // (a port it cannot listen on leaves it silent and is logged with the reason: the options
    // stand), the plug-in triggers told of the new settings.
    void applyOptions();
    // The countdown timer ticks exactly when the countdown is not held (opening the options).
    void syncCountdownTimer();

    // Read-only views for tests and the status texts.
    const Countdown& countdown() const { return *countdown_; }
    bool captureEnabled() const;

    // What the web server asks of the program.
    VideoController& videoController() override { return *video_; }
    QString expandBanner(const QString& pattern) const override;
    const CaptureOutcome& lastCaptureOutcome() const { return lastCapture_; }
    WebStatus webStatus() const override { return stationStatus(); }
    QList<PictureFolder::Picture> newestPictures(int limit) const override;
    bool makeTimelapse(QDate day, QString* why) override;
    // The daily time-lapse video.
    TimelapseStation& timelapse() { return *timelapse_; }
    // The web server, for tests (its port, its login throttle).
    HttpServer& httpServer() { return *http_; }

    // What the MQTT client asks of the program.
    StationStatus stationStatus() const override;
    RemoteControl& remoteControl() override { return *this; }
    QString stationName() const override { return setup_.stationName; }
    QString productName() const override { return setup_.productName; }
    QString versionText() const override { return setup_.version + setup_.releaseTag; }
    MqttClient& mqttClient() { return *mqtt_; }

    // What the telnet commands and status report ask of the program.
    bool countDownRunning() const override;
    void runCountDown(bool run) override;
    std::int32_t countDown() const override;
    void setCountDown(std::int32_t seconds) override;
    MemoryFigures memoryFigures() const override;
    DriveSpace driveSpace(const QString& folder) const override;

public slots:
    // The user's capture request: button, menu, tray icon, capture key.
    void cmdCapture_Click();
    void ToggleCountDown();
    // The Preview entry's new check mark: logged, stored as PreviewFlag and saved.
    void switchPreview(bool on);
    void setPreviewFlag(bool on);
    void showDeviceSettings();
    void showDriverInfo();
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
    void configureTimelapse();
    void sendVideo(const QString& path);
    // Says once what keeps the upload lists from working as meant (not at every capture).
    void checkUploadLists();
    // Connects a trigger's requests to the capture and keeps it in the list.
    void registerTrigger(CaptureTrigger* trigger);

    Setup setup_;
    const Clock& clock_;
    RegionalFormat regional_;
    SettingsStore store_;
    // The last save could not write the file (its error is logged once per run of failures).
    bool saveFailing_ = false;
    Settings settings_;
    LogList logList_;
    Logger logger_;
    std::unique_ptr<Countdown> countdown_;
    std::unique_ptr<CaptureSequence> capture_;
    std::unique_ptr<VideoController> video_;
    std::unique_ptr<FtpUploader> ftp_;
    std::unique_ptr<UploadCredentials> credentials_;
    std::unique_ptr<UploadTargets> uploads_;
    std::unique_ptr<PictureCatalogue> catalogue_;
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<DiskBudget> budget_;
    std::unique_ptr<TimelapseStation> timelapse_;
    std::vector<std::unique_ptr<UploadTarget>> pluginTargets_;
    std::unique_ptr<FtpConnectionCheck> ftpCheck_;
    // Among pluginTargets_.
    SftpUploader* sftp_ = nullptr;
    S3Uploader* s3_ = nullptr;
    std::unique_ptr<QtSerialPort> serialPort_;
    std::unique_ptr<SerialTrigger> serial_;
    std::unique_ptr<TelnetServer> telnet_;
    TransferControl* transfer_ = nullptr;
    CaptureTrigger userTrigger_{QStringLiteral("user")};
    std::vector<std::unique_ptr<CaptureTrigger>> pluginTriggers_;
    std::unique_ptr<StationContext> context_;
    // In the order of installation.
    std::vector<std::unique_ptr<StationModule>> modules_;
    // Every trigger, built in or plug-in, in the order of registration.
    QList<CaptureTrigger*> triggers_;
    QString lastTrigger_;
    // The trigger of the request being handled, until its capture starts.
    QString requester_;
    CaptureOutcome lastCapture_;
    HttpServer* http_ = nullptr; // one of pluginTriggers_
    MqttClient* mqtt_ = nullptr; // one of pluginTriggers_
    QTimer statusTimer_;
    QDateTime startTime_;
};
