#include "VideoController.h"

#include "DeviceSelection.h"
#include "StreamConfig.h"
#include "VideoChooser.h"
#include "support/Failure.h"

#include <QFile>

namespace {

// How long the build waits for the first frame to learn the video size.
constexpr int kFirstFrameTimeoutMs = 5000;

} // namespace

VideoController::VideoController(Settings& settings, QString dataDir, VideoChooser& chooser,
                                 QObject* parent)
    : QObject(parent), settings_(settings), dataDir_(std::move(dataDir)), chooser_(chooser) {}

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
        emit previewChanged(nullptr);
        grabber_.reset();
        graph_ = std::make_unique<CaptureGraph>();
        connect(graph_.get(), &CaptureGraph::graphFailed, this, [this](const QString& message) {
            emit logLine(QStringLiteral("[ERROR] Video device \"%1\": %2").arg(selected_, message));
        });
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
    if (config.IsSupported() && configFile && QFile::exists(*configFile) &&
        config.LoadFromFile(*configFile) && !config.offered().contains(*config.format()))
        config.setFormat(std::nullopt);
    if (device && forceDialog) {
        config.setFormat(chooser_.chooseFormat(config.offered(), config.format()));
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
    chooser_.showDeviceProperties(graph_->sourceElement(), path);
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

void VideoController::writeSnapshot(const QString& path) {
    if (!grabber_)
        throw Failure(QStringLiteral("There is no running capture graph"));
    grabber_->SetTargetFile(path);
    grabber_->TakeSnapshot();
}
