#include "Engine.h"

#include "CounterRecovery.h"
#include "capture/CaptureSequence.h"
#include "capture/FileNamer.h"
#include "capture/TransferControl.h"
#include "capture/UploadCredentials.h"
#include "capture/UploadTarget.h"
#include "capture/UploadTargets.h"

#include "catalogue/DiskBudget.h"
#include "catalogue/Outbox.h"
#include "catalogue/PictureCatalogue.h"
#include "ftp/FtpConnectionCheck.h"
#include "ftp/FtpUploader.h"
#include "http/HttpServer.h"
#include "lang/CaptionTable.h"
#include "mqtt/MqttClient.h"
#include "settings/OptionsRules.h"
#include "support/DiskSpace.h"
#include "support/Failure.h"
#include "support/MemoryInfo.h"
#include "targets/S3Uploader.h"
#include "targets/SftpUploader.h"
#include "telnet/TelnetServer.h"
#include "timelapse/TimelapseSchedule.h"
#include "timelapse/TimelapseStation.h"
#include "triggers/Countdown.h"
#include "triggers/QtSerialPort.h"
#include "triggers/SerialTrigger.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// A picture found again by a rebuild lost the remote name its row held, which a counter or the
// time may have made: it goes under its local name, unless the entry's pattern gives every
// picture the same name (one that each new picture replaces). Throws Failure.
QList<PictureCatalogue::Delivery> deliveriesOfFound(const QString& path, const Settings& settings,
                                                    const UploadTargets& uploads) {
    const QFileInfo file(path);
    QStringList remoteBases;
    for (const QString& pattern : settings.FTPFilename.split(u'+'))
        remoteBases << (PictureNaming::makesOneName(pattern) ? pattern : file.completeBaseName());
    const CapturedPicture picture{file.absolutePath() + u'/', file.completeBaseName(),
                                  file.fileName().mid(file.completeBaseName().size()),
                                  remoteBases.join(u'+'), settings.FTPFileExtension};
    return PictureCatalogue::deliveriesOf(uploads.jobsFor(picture));
}

} // namespace

Engine::Engine(Setup setup, const Clock& clock, VideoChooser& chooser, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), clock_(clock), regional_(setup_.log.regional),
      store_(setup_.iniPath, setup_.dataDirectory), logger_(logList_, clock_, setup_.log) {
    setObjectName(QStringLiteral("engine"));
    const auto toLog = [this](const QString& text) { logger_.log(text); };

    countdown_ = std::make_unique<Countdown>(settings_, clock_);
    connect(countdown_.get(), &Countdown::logLine, this, toLog);
    connect(countdown_.get(), &Countdown::statusLine, this, &Engine::statusLine);
    connect(countdown_.get(), &Countdown::startStopCaptionChanged, this,
            &Engine::startStopCaptionChanged);

    capture_ =
        std::make_unique<CaptureSequence>(settings_, clock_, regional_, [this] { SaveSettings(); });
    connect(capture_.get(), &CaptureSequence::requested, countdown_.get(), &Countdown::reload);
    connect(capture_.get(), &CaptureSequence::started, countdown_.get(),
            &Countdown::pauseForCapture);
    connect(capture_.get(), &CaptureSequence::finished, countdown_.get(),
            &Countdown::resumeAfterCapture);
    connect(capture_.get(), &CaptureSequence::started, this, [this] {
        lastTrigger_ = requester_;
        emit captureRunning(true);
    });
    connect(capture_.get(), &CaptureSequence::finished, this,
            [this] { emit captureRunning(false); });
    connect(capture_.get(), &CaptureSequence::logLine, this, toLog);
    connect(capture_.get(), &CaptureSequence::ended, this,
            [this](const QString& file, const QString& error) {
                lastCapture_ = {lastCapture_.number + 1, clock_.now(), file, error};
            });
    connect(capture_.get(), &CaptureSequence::statusLine, this, &Engine::statusLine);
    connect(capture_.get(), &CaptureSequence::picMessage, this, &Engine::picMessage);
    connect(capture_.get(), &CaptureSequence::picMessageHidden, this, &Engine::picMessageHidden);
    connect(capture_.get(), &CaptureSequence::captureEnabledChanged, this,
            &Engine::captureEnabledChanged);

    video_ = std::make_unique<VideoController>(settings_, clock_, setup_.dataDirectory, chooser);
    video_->useNetworkCameras(setup_.iniPath);
    connect(video_.get(), &VideoController::logLine, this, toLog);
    connect(video_.get(), &VideoController::settingsChanged, this, &Engine::SaveSettings);
    connect(video_.get(), &VideoController::previewChanged, this, &Engine::previewChanged);
    connect(video_.get(), &VideoController::previewNotice, this, &Engine::previewNotice);
    connect(video_.get(), &VideoController::statusLine, this, &Engine::statusLine);
    connect(video_.get(), &VideoController::videoSizeChanged, this, [this](int w, int h) {
        emit imagePanelChanged(StatusTexts::imagePanel(w, h, RegionalFormat::system()));
    });
    capture_->setFrameSource(video_.get());

    // A child, so that tools and tests find the upload by its type.
    ftp_ = std::make_unique<FtpUploader>(settings_, logger_, clock_, this);
    connect(ftp_.get(), &FtpUploader::statusLine, this, &Engine::statusLine);
    connect(ftp_.get(), &FtpUploader::picMessage, this, &Engine::picMessage);
    credentials_ = std::make_unique<UploadCredentials>(
        QDir(setup_.dataDirectory).filePath(QStringLiteral("credentials")));
    uploads_ = std::make_unique<UploadTargets>(settings_, clock_);
    uploads_->setCredentials(credentials_.get());
    uploads_->add(FtpUploader::schemes(), *ftp_);
    connect(uploads_.get(), &UploadTargets::logLine, this, toLog);
    connect(uploads_.get(), &UploadTargets::statusLine, this, &Engine::statusLine);
    connect(uploads_.get(), &UploadTargets::picMessage, this, &Engine::picMessage);
    // Opened by prepareImageFolder, once the settings say where pictures are saved.
    catalogue_ = std::make_unique<PictureCatalogue>(
        QDir(setup_.dataDirectory).filePath(QStringLiteral("pictures.sqlite")), toLog,
        PictureCatalogue::Rebuild{
            .naming =
                [this] {
                    return PictureNaming(settings_.LocalCapturePath, settings_.Filename,
                                         settings_.FileExtension);
                },
            .deliveriesFor = [this](const QString& path) -> QList<PictureCatalogue::Delivery> {
                try {
                    return deliveriesOfFound(path, settings_, *uploads_);
                } catch (const Failure& f) {
                    log(QStringLiteral("[ERROR] ") + f.description());
                    return {};
                }
            },
            .rebuilt = [this] { outbox_->kick(); }});
    outbox_ = std::make_unique<Outbox>(settings_, clock_, *catalogue_, *uploads_);
    outbox_->setTriggerName([this] { return lastTrigger_; });
    connect(outbox_.get(), &Outbox::logLine, this, toLog);
    capture_->setUploader(outbox_.get());
    budget_ = std::make_unique<DiskBudget>(settings_, clock_, *catalogue_);
    connect(budget_.get(), &DiskBudget::logLine, this, toLog);
    connect(capture_.get(), &CaptureSequence::ended, budget_.get(), [this] { budget_->clean(); });
    timelapse_ = std::make_unique<TimelapseStation>(logger_, clock_, [this](QDate day) {
        QStringList paths;
        for (const PictureCatalogue::Picture& p : catalogue_->ofDay(day))
            paths << p.path;
        return paths;
    });
    connect(timelapse_.get(), &TimelapseStation::made, this,
            [this](QDate, const QString& path, const TimelapseResult&) { sendVideo(path); });
    transfer_ = uploads_.get();
    ftpCheck_ = std::make_unique<FtpConnectionCheck>(*ftp_, settings_, logger_);
    connect(uploads_.get(), &UploadTargets::connectionTestRequested, ftpCheck_.get(),
            &FtpConnectionCheck::FtpTest);
    ftpCheck_->setTargets(uploads_.get());
    auto sftp = std::make_unique<SftpUploader>(settings_, logger_, clock_, setup_.dataDirectory);
    auto s3 = std::make_unique<S3Uploader>(settings_, logger_, clock_);
    sftp_ = sftp.get();
    s3_ = s3.get();
    for (CurlTarget* target : {static_cast<CurlTarget*>(sftp_), static_cast<CurlTarget*>(s3_)}) {
        connect(target, &CurlTarget::statusLine, this, &Engine::statusLine);
        connect(target, &CurlTarget::picMessage, this, &Engine::picMessage);
    }
    addUploadTarget(SftpUploader::schemes(), std::move(sftp));
    addUploadTarget(S3Uploader::schemes(), std::move(s3));

    serialPort_ = std::make_unique<QtSerialPort>(setup_.dataDirectory);
    serial_ = std::make_unique<SerialTrigger>(settings_, logger_, clock_, *serialPort_);
    connect(capture_.get(), &CaptureSequence::captureEnabledChanged, serial_.get(),
            &SerialTrigger::setCaptureEnabled);
    connect(serial_.get(), &SerialTrigger::alert, this, &Engine::alert);
    connect(serial_.get(), &SerialTrigger::statusLineCleared, this,
            [this] { emit statusLine(QString()); });

    telnet_ = std::make_unique<TelnetServer>(
        *this, logger_, clock_, regional_,
        TelnetCommands::Identity{setup_.programTitle, setup_.version + setup_.releaseTag});

    for (CaptureTrigger* trigger :
         {static_cast<CaptureTrigger*>(countdown_.get()), &userTrigger_,
          static_cast<CaptureTrigger*>(serial_.get()), static_cast<CaptureTrigger*>(telnet_.get())})
        registerTrigger(trigger);

    auto http = std::make_unique<HttpServer>(*this, logger_, clock_);
    http_ = http.get();
    addTrigger(std::move(http));
    auto mqtt = std::make_unique<MqttClient>(*this, logger_, clock_);
    connect(capture_.get(), &CaptureSequence::pictureSaved, mqtt.get(), &MqttClient::pictureSaved);
    connect(capture_.get(), &CaptureSequence::ended, mqtt.get(),
            [this] { mqtt_->captureEnded(lastCapture_, lastTrigger_); });
    connect(timelapse_.get(), &TimelapseStation::made, mqtt.get(),
            [client = mqtt.get()](QDate day, const QString& path, const TimelapseResult& r) {
                client->timelapseEnded(day.toString(Qt::ISODate), path, r.frames, r.bytes, {});
            });
    connect(timelapse_.get(), &TimelapseStation::failed, mqtt.get(),
            [client = mqtt.get()](QDate day, const QString& error) {
                client->timelapseEnded(day.toString(Qt::ISODate), {}, 0, 0, error);
            });
    mqtt_ = mqtt.get();
    addTrigger(std::move(mqtt));

    context_ = std::make_unique<StationContext>(
        StationContext::Parts{.setup = setup_,
                              .settings = settings_,
                              .saveSettings = [this] { SaveSettings(); },
                              .logger = logger_,
                              .clock = clock_,
                              .regional = regional_,
                              .control = *this,
                              .capture = *capture_,
                              .countdown = *countdown_,
                              .video = *video_,
                              .uploads = *uploads_,
                              .catalogue = *catalogue_,
                              .outbox = *outbox_,
                              .status = [this] { return stationStatus(); },
                              .startTime = [this] { return startTime_; },
                              .owner = *this});
    StationEvents& events = context_->events();
    connect(capture_.get(), &CaptureSequence::captureEnabledChanged, &events,
            &StationEvents::captureEnabledChanged);
    connect(capture_.get(), &CaptureSequence::pictureSaved, &events, &StationEvents::pictureSaved);
    connect(capture_.get(), &CaptureSequence::ended, &events,
            [this] { emit context_->events().captureEnded(lastCapture_, lastTrigger_); });
    connect(&events, &StationEvents::statusLine, this, &Engine::statusLine);
    connect(&events, &StationEvents::picMessage, this, &Engine::picMessage);
    connect(&events, &StationEvents::alert, this, &Engine::alert);

    statusTimer_.setObjectName(QStringLiteral("Timer1"));
    statusTimer_.setInterval(200);
    connect(&statusTimer_, &QTimer::timeout, this, &Engine::statusTick);
}

Engine::~Engine() {
    statusTimer_.stop();
    triggers_.clear();
    // In the reverse order of installation: a module may hold on to an earlier one's parts.
    while (!modules_.empty())
        modules_.pop_back();
    pluginTriggers_.clear();
    telnet_.reset();
    serial_.reset();
    serialPort_.reset();
    // The capture holds the video and the uploads, so it goes first.
    capture_.reset();
    budget_.reset();
    outbox_.reset();
    catalogue_.reset();
    ftpCheck_.reset();
    uploads_.reset();
    credentials_.reset();
    pluginTargets_.clear();
    ftp_.reset();
    video_.reset();
    countdown_.reset();
}

void Engine::loadSettings() {
    const QFileInfo ini(setup_.iniPath);
    const QDateTime lastSave = ini.exists() ? ini.lastModified() : QDateTime();
    store_.LoadSettings(settings_);
    if (settings_.KeepCRFlag != 0 && lastSave.isValid()) {
        const FileNamer namer(settings_, clock_, regional_, {});
        if (const auto next = CounterRecovery::readingAfterUnsaved(settings_, namer, lastSave)) {
            log(QStringLiteral("CounterReading %1 -> %2: pictures newer than the saved settings "
                               "are not overwritten")
                    .arg(settings_.CounterReading)
                    .arg(*next));
            settings_.CounterReading = *next;
        }
    }
    SaveSettings();
}

void Engine::SaveSettings() {
    const SettingsStore::SaveOutcome outcome = store_.SaveSettings(settings_);
    if (outcome.refused)
        log(QStringLiteral("[ERROR] ") + outcome.refused->description());
    // Every save fails while the disk or folder does: one line until a save succeeds again.
    if (outcome.writeError && !saveFailing_)
        log(QStringLiteral("[ERROR] Settings not saved to %1: %2")
                .arg(setup_.iniPath, *outcome.writeError));
    saveFailing_ = outcome.writeError.has_value();
}

bool Engine::prepareImageFolder() {
    const QString defaultImages = QDir(setup_.dataDirectory).filePath(QStringLiteral("Images"));
    if (settings_.LocalCapturePath == defaultImages)
        QDir().mkpath(defaultImages);
    if (!OptionsRules::DirExists(settings_.LocalCapturePath))
        return false;
    capture_->removeStaleTemporaries();
    catalogue_->open();
    return true;
}

void Engine::applyCounterStartRule() {
    if (settings_.KeepCRFlag == 0)
        settings_.CounterReading = settings_.CounterStart;
    if (settings_.FtpKeepCRFlag == 0)
        settings_.FtpCounterReading = settings_.FTPCounterStart;
}

void Engine::addUploadTarget(const QStringList& schemes, std::unique_ptr<UploadTarget> target) {
    uploads_->add(schemes, *target);
    pluginTargets_.push_back(std::move(target));
}

void Engine::setFrameSource(FrameSource* source) {
    capture_->setFrameSource(source);
}

VideoController::Choice Engine::FillDeviceList(bool forceDialog) {
    return video_->FillDeviceList(forceDialog);
}

void Engine::buildGraph(bool forceDialog) {
    video_->buildGraph(forceDialog);
}

void Engine::applyLanguage(const CaptionTable& table) {
    settings_.Language = table.code();
    SaveSettings();
    ftp_->setFtpErrorMessage(table.ftpErrorMessage());
    sftp_->setFtpErrorMessage(table.ftpErrorMessage());
    s3_->setFtpErrorMessage(table.ftpErrorMessage());
}

void Engine::openComPort() {
    serial_->OpenComPort();
}

void Engine::testFtpConnection(const QString& servers, const QString& paths, const QString& users,
                               const QString& passwords) {
    uploads_->SplitFtpServer(servers, paths, users, passwords, settings_.LocalCapturePath,
                             settings_.Filename, settings_.FileExtension, settings_.FTPFilename,
                             settings_.FTPFileExtension, true);
}

void Engine::applyOptions() {
    countdown_->reload();
    configureTimelapse();
    checkUploadLists();
    // A server entry back in the list or uploads switched on again: the queue is looked at.
    outbox_->kick();
    try {
        restartTelnet();
    } catch (const Failure& failure) {
        log(QStringLiteral("[ERROR] Telnet server cannot listen on port %1: %2")
                .arg(settings_.TelnetPort)
                .arg(failure.description()));
    }
    // A module or trigger that cannot start (the web server's port in use) leaves the options as
    // they stand and says why.
    for (const auto& module : modules_) {
        try {
            module->applySettings();
        } catch (const Failure& failure) {
            log(QStringLiteral("[ERROR] ") + failure.description());
        }
    }
    for (const auto& trigger : pluginTriggers_) {
        try {
            trigger->applySettings();
        } catch (const Failure& failure) {
            log(QStringLiteral("[ERROR] ") + failure.description());
        }
    }
}

void Engine::syncCountdownTimer() {
    countdown_->resumeAfterCapture();
}

void Engine::registerTrigger(CaptureTrigger* trigger) {
    triggers_.append(trigger);
    connect(trigger, &CaptureTrigger::captureRequested, this,
            [this, trigger](bool inTimeSlot) { request(trigger->triggerName(), inTimeSlot); });
}

void Engine::addTrigger(std::unique_ptr<CaptureTrigger> trigger) {
    registerTrigger(trigger.get());
    pluginTriggers_.push_back(std::move(trigger));
}

void Engine::install(std::unique_ptr<StationModule> module) {
    module->install(*context_);
    modules_.push_back(std::move(module));
}

void Engine::install(std::vector<std::unique_ptr<StationModule>> modules) {
    for (auto& module : modules)
        install(std::move(module));
}

void Engine::startTriggers() {
    countdown_->start();
    checkUploadLists();
    outbox_->start();
    budget_->start();
    budget_->clean();
    configureTimelapse();
    for (const auto& module : modules_)
        module->start();
    for (const auto& trigger : pluginTriggers_)
        trigger->applySettings();
    statusTimer_.start();
    statusTick();
}

void Engine::shutdown() {
    statusTimer_.stop();
    outbox_->stop();
    budget_->stop();
    timelapse_->shutdown();
    telnet_->stop();
    serial_->close();
    for (const auto& module : modules_)
        module->shutdown();
    for (const auto& trigger : pluginTriggers_)
        trigger->shutdown();
}

void Engine::checkUploadLists() {
    if (const std::optional<QString> problem = uploads_->listProblem())
        log(QStringLiteral("[ERROR] ") + *problem);
}

void Engine::configureTimelapse() {
    TimelapseStation::Config c;
    c.enabled = settings_.MakeTimelapse == 1;
    c.at = TimelapseSchedule::timeOf(settings_.TimelapseAt);
    c.options = {settings_.TimelapseFps, settings_.TimelapseFormat, settings_.TimelapseWidth};
    c.imageFolder = settings_.LocalCapturePath;
    timelapse_->configure(c);
}

// A finished video goes to every upload target through the outbox; it stays in the image folder
// whatever CaptureLocal says. Its remote name follows FTPuseLocalFileName as a picture's does:
// the local "<day>.<suffix>", or "timelapse_<day>.<suffix>" in place of the FTPFileName list.
// With SendFTP off nothing is sent, and there is nothing to report.
void Engine::sendVideo(const QString& path) {
    if (settings_.TimelapseSend != 1 || settings_.SendFTP != 1)
        return;
    const QFileInfo file(path);
    CapturedPicture video{file.absolutePath() + '/', file.completeBaseName(), '.' + file.suffix(),
                          QStringLiteral("timelapse_") + file.completeBaseName(),
                          '.' + file.suffix()};
    if (!outbox_->send(video, QStringLiteral("timelapse")))
        log(QStringLiteral("[ERROR] Time-lapse video not queued for upload: ") + path);
}

bool Engine::makeTimelapse(QDate day, QString* why) {
    return timelapse_->make(day, why);
}

QList<PictureFolder::Picture> Engine::newestPictures(int limit) const {
    QList<PictureFolder::Picture> list;
    const QString folder = QDir(settings_.LocalCapturePath).absolutePath();
    for (const PictureCatalogue::Picture& p : catalogue_->newest(limit)) {
        const QFileInfo file(p.path);
        if (file.absolutePath() == folder && PictureFolder::isPictureName(file.fileName()))
            list.append({file.fileName(), p.time, p.size});
    }
    return list;
}

bool Engine::transferRunning() const {
    return transfer_ && transfer_->stillExecuting();
}

void Engine::cancelTransfer() {
    if (transfer_)
        transfer_->cancel();
}

CaptureControl::Outcome Engine::request(const QString& trigger, bool inTimeSlot) {
    requester_ = trigger;
    return capture_->cmdCapture_Click(inTimeSlot);
}

bool Engine::captureEnabled() const {
    return capture_->captureEnabled();
}

void Engine::cmdCapture_Click() {
    emit userTrigger_.captureRequested(true);
}

void Engine::ToggleCountDown() {
    countdown_->ToggleCountDown();
}

void Engine::setPreviewFlag(bool on) {
    settings_.PreviewFlag = on ? 1 : 0;
    SaveSettings();
    emit previewFlagChanged(on);
}

void Engine::switchPreview(bool on) {
    log(on ? QStringLiteral("Switch Preview On.") : QStringLiteral("Switch Preview Off."));
    setPreviewFlag(on);
}

void Engine::showDeviceSettings() {
    video_->displayAction();
}

void Engine::showDriverInfo() {
    video_->driverInfoAction();
}

VideoController::Choice Engine::chooseSource() {
    const bool wasRunning = countdown_->countDownRunning();
    if (wasRunning)
        countdown_->ToggleCountDown();
    const VideoController::Choice choice = video_->chooseSource();
    if (choice == VideoController::Choice::Chosen && wasRunning)
        countdown_->ToggleCountDown();
    return choice;
}

void Engine::statusTick() {
    StatusView view;
    view.dateTime = StatusTexts::dateTimePanel(clock_.now(), regional_);
    view.automatic = settings_.AutoCaptureInterval >= 1;
    if (view.automatic) {
        view.countDown = QString::number(countdown_->countDown());
        view.barMax = countdown_->intervalSeconds();
        view.barValue = countdown_->countDown();
    }
    view.trayTip = StatusTexts::trayTooltip(setup_.productName, setup_.version, setup_.releaseTag,
                                            settings_.AutoCaptureInterval, countdown_->countDown(),
                                            countdown_->countDownRunning());
    const SerialTrigger::CountdownGate gate = serial_->statusTick();
    if (gate != SerialTrigger::CountdownGate::NotGated)
        countdown_->applyCtsGate(gate == SerialTrigger::CountdownGate::MayRun,
                                 capture_->lockRunning());
    view.comPanel = serial_->portPanel();
    for (const auto& module : modules_)
        module->statusTick(view);
    emit statusChanged(view);
}

void Engine::restartTelnet() {
    if (settings_.AllowTelnet != 1) {
        telnet_->stop();
        return;
    }
    telnet_->start();
}

quint16 Engine::telnetPort() const {
    return telnet_->state() == TelnetServer::State::Stopped ? 0 : telnet_->serverPort();
}

bool Engine::countDownRunning() const {
    return countdown_->countDownRunning();
}

void Engine::runCountDown(bool run) {
    countdown_->runCountDown(run);
}

std::int32_t Engine::countDown() const {
    return countdown_->countDown();
}

void Engine::setCountDown(std::int32_t seconds) {
    countdown_->setCountDown(seconds);
}

RemoteControl::MemoryFigures Engine::memoryFigures() const {
    const MemoryInfo memory;
    return MemoryFigures{memory.MemoryLoad(),    memory.TotalPhys(),     memory.AvailPhys(),
                         memory.TotalPageFile(), memory.AvailPageFile(), memory.TotalVirtual(),
                         memory.AvailVirtual()};
}

RemoteControl::DriveSpace Engine::driveSpace(const QString& folder) const {
    DiskSpace disk(regional_.thousandsSeparator);
    disk.setDrive(folder);
    return DriveSpace{disk.mountPoint(), disk.UserFree()};
}

QString Engine::expandBanner(const QString& pattern) const {
    return capture_->namer().ReplaceDatePatterns(pattern);
}

StationStatus Engine::stationStatus() const {
    StationStatus s;
    s.version = setup_.version + setup_.releaseTag;
    s.cameraName = settings_.DeviceName;
    s.cameraLostSince = video_->lostSince();
    s.width = video_->VideoWidth();
    s.height = video_->VideoHeight();
    s.automatic = settings_.AutoCaptureInterval >= 1;
    s.countDown = countdown_->countDown();
    s.countDownRunning = countdown_->countDownRunning();
    s.captureEnabled = capture_->captureEnabled();
    s.lastCapture = lastCapture_;
    s.uploads = uploads_->lastResults();
    s.outbox = outbox_->queued();
    const QStorageInfo storage(settings_.LocalCapturePath);
    if (storage.isValid())
        s.freeBytes = storage.bytesAvailable();
    const QFileInfo logFile(setup_.log.logFilePath);
    if (setup_.log.fileLogging && logFile.exists())
        s.logFileSize = logFile.size();
    for (const auto& module : modules_)
        module->contribute(s);
    return s;
}
