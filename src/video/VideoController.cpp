#include "VideoController.h"

#include "DeviceSelection.h"
#include "StreamConfig.h"
#include "VideoChooser.h"
#include "support/Failure.h"
#include "support/StatusLine.h"

#include <QFile>

namespace {

// How long the build waits for the first frame to learn the video size; a new graph for a lost
// camera gets as long to deliver it.
constexpr int kFirstFrameTimeoutMs = 5000;
// How often the camera is checked: while it runs whether its device is still there, once it is
// lost whether it is back. LUMIVO_CAMERA_WATCH_MS (100 to 60000) sets another interval, for
// whole-program tests that take test cameras away.
constexpr int kWatchIntervalMs = 3000;

int watchIntervalMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("LUMIVO_CAMERA_WATCH_MS", &ok);
    return ok && ms >= 100 && ms <= 60000 ? ms : kWatchIntervalMs;
}

// The stored format when the file holds one the device offers; the device's own otherwise.
void loadStoredFormat(StreamConfig& config, const std::optional<QString>& file) {
    if (config.IsSupported() && file && QFile::exists(*file) && config.LoadFromFile(*file) &&
        !config.offered().contains(*config.format()))
        config.setFormat(std::nullopt);
}

// The moment the camera was lost, in local time; a lost camera may wait for days.
QString localTime(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

VideoController::VideoController(Settings& settings, const Clock& clock, QString dataDir,
                                 VideoChooser& chooser, QObject* parent)
    : QObject(parent), settings_(settings), clock_(clock), dataDir_(std::move(dataDir)),
      chooser_(chooser) {
    watchTimer_.setObjectName(QStringLiteral("TimerCameraWatch"));
    watchTimer_.setInterval(watchIntervalMs());
    connect(&watchTimer_, &QTimer::timeout, this, &VideoController::watchCamera);
}

VideoController::~VideoController() {
    grabber_.reset();
    graph_.reset();
}

VideoController::Choice VideoController::FillDeviceList(bool forceDialog) {
    devices_ = DeviceEnumerator::Devices();
    QStringList names;
    for (const VideoDevice& d : devices_)
        names << d.Name();
    names_ = DeviceSelection::sorted(names);
    bool found = false;
    int index = DeviceSelection::selectedIndex(names_, settings_.DeviceName, &found);

    if (forceDialog || !found) {
        const std::optional<int> chosen = chooser_.chooseDevice(names_, index);
        if (!chosen)
            return Choice::Closed;
        if (names_.isEmpty())
            return Choice::NoDevice;
        index = *chosen >= 0 ? *chosen : 0;
    }
    selected_ = names_.value(index);
    settings_.DeviceName = selected_;
    emit settingsChanged();
    return Choice::Chosen;
}

void VideoController::buildGraph(bool forceDialog) {
    std::optional<QString> configFile;
    const VideoDevice* device = nullptr;
    try {
        configFile = StreamConfig::deviceConfigFile(dataDir_, settings_.DeviceName);
        // A new build starts the watch afresh, for whichever camera it opens.
        watchTimer_.stop();
        attempt_.invalidate();
        device_.reset();
        if (lostSince_.isValid()) {
            lostSince_ = QDateTime();
            emit previewNotice(QString());
        }
        emit previewChanged(nullptr);
        replaceGraph();
        if (!gst_element_factory_find("appsink") || !gst_element_factory_find("videoconvert"))
            throw Failure(QStringLiteral("The GStreamer base plugins are missing"),
                          QStringLiteral("GStreamer"));
        for (const VideoDevice& d : devices_) {
            if (d.Name() == selected_) {
                device = &d;
                break;
            }
        }
    } catch (const Failure& f) {
        chooser_.showFailure(f.report(QStringLiteral("ShowActiveMovie")));
        return;
    }

    // From here every step is attempted and a failing one is skipped.
    StreamConfig config(device ? device->formats() : FormatList{});
    loadStoredFormat(config, configFile);
    if (device && forceDialog) {
        config.setFormat(chooser_.chooseFormat(config.offered(), config.format()));
    }
    if (device) {
        device_ = *device;
        watchTimer_.start();
    }
    if (device && graph_->build(*device, config.format()) && graph_->Run())
        grabber_ = std::make_unique<FrameGrabber>(*graph_);

    emit previewChanged(graph_.get());

    if (grabber_ && graph_->waitForFrame(kFirstFrameTimeoutMs)) {
        const QSize size = graph_->frameSize();
        videoWidth_ = size.width();
        videoHeight_ = size.height();
    }
    emit logLine(QStringLiteral("Device Name is \"%1\"").arg(settings_.DeviceName));
    emit logLine(QStringLiteral("Video Resolution is %1x%2").arg(videoWidth_).arg(videoHeight_));
    if (videoHeight_ > 0)
        emit videoSizeChanged(videoWidth_, videoHeight_);
    // The format the device delivers, or the chosen one when the graph does not run.
    if (config.IsSupported() && configFile) {
        const std::optional<VideoFormat> current =
            grabber_ ? graph_->currentFormat() : config.format();
        if (current)
            config.SaveToFile(*configFile, *current);
    }
}

void VideoController::displayAction() {
    if (!graph_ || !graph_->sourceElement())
        return;
    QString path;
    for (const VideoDevice& d : devices_)
        if (d.Name() == selected_)
            path = d.devicePath();
    // The dialog works on this graph's source: no new graph may replace it meanwhile.
    const bool watching = watchTimer_.isActive();
    watchTimer_.stop();
    chooser_.showDeviceProperties(graph_->sourceElement(), path);
    if (watching)
        watchTimer_.start();
}

VideoController::Choice VideoController::chooseSource() {
    const Choice choice = FillDeviceList(true);
    if (choice == Choice::Chosen)
        buildGraph(true);
    return choice;
}

void VideoController::driverInfoAction() {
    chooser_.showDriverInfo();
}

void VideoController::copyNewestFrame(FreeImageSupport::Bitmap& frame) {
    if (lostSince_.isValid())
        throw Failure(QStringLiteral("No picture from the camera: \"%1\" is missing since %2")
                          .arg(selected_, localTime(lostSince_)));
    if (!grabber_)
        throw Failure(QStringLiteral("There is no running capture graph"));
    grabber_->TakeSnapshot(frame);
}

void VideoController::replaceGraph() {
    grabber_.reset();
    graph_ = std::make_unique<CaptureGraph>();
    connect(graph_.get(), &CaptureGraph::graphFailed, this, &VideoController::cameraFailed);
    // A new graph's frames count once the camera is back (cameraBack), not before.
    connect(graph_.get(), &CaptureGraph::frameArrived, this, [this] {
        if (!lostSince_.isValid())
            emit frameArrived();
    });
}

CaptureGraph::HeldFrame VideoController::holdNewestFrame() const {
    if (lostSince_.isValid() || !graph_ || graph_->failed())
        return {};
    return graph_->holdNewest();
}

QString VideoController::lostText() const {
    return QStringLiteral("Video device \"%1\" lost since %2")
        .arg(selected_, localTime(lostSince_));
}

void VideoController::cameraFailed(const QString& message) {
    // A new graph for a camera that is already lost failed as well: the search goes on quietly.
    if (lostSince_.isValid())
        return;
    lostSince_ = clock_.now();
    emit logLine(QStringLiteral("[ERROR] Video device \"%1\" lost: %2").arg(selected_, message));
    emit statusLine(stampedStatus(lostSince_, QStringLiteral(" [ERROR] ") + lostText()));
    emit previewNotice(lostText());
}

void VideoController::watchCamera() {
    if (!device_)
        return;
    if (!lostSince_.isValid()) {
        // A device node that vanished, or a test camera taken off its list, may leave the
        // source without an error of its own; the graph is told so it fails like any other.
        if (graph_ && !DeviceEnumerator::isPresent(*device_))
            graph_->reportDeviceGone();
        return;
    }
    if (grabber_ && !graph_->failed() && attempt_.isValid() &&
        !attempt_.hasExpired(kFirstFrameTimeoutMs))
        return;
    for (const VideoDevice& d : DeviceEnumerator::Devices()) {
        if (d.isSameCamera(*device_)) {
            reopen(d);
            return;
        }
    }
}

void VideoController::reopen(const VideoDevice& device) {
    device_ = device;
    for (VideoDevice& d : devices_)
        if (d.Name() == device.Name())
            d = device;
    replaceGraph();
    StreamConfig config(device.formats());
    loadStoredFormat(config, StreamConfig::deviceConfigFile(dataDir_, device.Name()));
    attempt_.start();
    if (graph_->build(device, config.format()) && graph_->Run()) {
        grabber_ = std::make_unique<FrameGrabber>(*graph_);
        connect(graph_.get(), &CaptureGraph::frameArrived, this, &VideoController::cameraBack,
                Qt::SingleShotConnection);
    }
}

void VideoController::cameraBack() {
    attempt_.invalidate();
    lostSince_ = QDateTime();
    const QString back = QStringLiteral("Video device \"%1\" is back").arg(selected_);
    emit logLine(back);
    emit statusLine(stampedStatus(clock_.now(), u' ' + back));
    emit previewNotice(QString());
    emit previewChanged(graph_.get());
    const QSize size = graph_->frameSize();
    if (size.height() > 0 && size != QSize(videoWidth_, videoHeight_)) {
        videoWidth_ = size.width();
        videoHeight_ = size.height();
        emit videoSizeChanged(videoWidth_, videoHeight_);
    }
}
