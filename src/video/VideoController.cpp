#include "VideoController.h"

#include "DeviceSelection.h"
#include "FilterPropertyDialog.h"
#include "PinFormatDialog.h"
#include "StreamConfig.h"
#include "VideoWindow.h"
#include "frmDevices.h"
#include "frmDrvInfo.h"
#include "support/Failure.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QVBoxLayout>
#include <cmath>

namespace {

// How long the build waits for the first frame to learn the video size.
constexpr int kFirstFrameTimeoutMs = 5000;

} // namespace

VideoController::VideoController(Settings& settings, QString dataDir, QString programTitle,
                                 QWidget* previewBox, QWidget* dialogParent, Hooks hooks)
    : settings_(settings), dataDir_(std::move(dataDir)), title_(std::move(programTitle)),
      previewBox_(previewBox), dialogParent_(dialogParent), hooks_(std::move(hooks)) {}

VideoController::~VideoController() {
    if (window_)
        window_->setGraph(nullptr);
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
        if (!dialog_)
            dialog_ = new frmDevices(dialogParent_);
        dialog_->setDevices(names_, index);
        if (!dialog_->choose())
            return Choice::Closed;
        if (names_.isEmpty())
            return Choice::NoDevice;
        index = dialog_->selectedIndex() >= 0 ? dialog_->selectedIndex() : 0;
    }
    selected_ = names_.value(index);
    settings_.DeviceName = selected_;
    if (hooks_.saveSettings)
        hooks_.saveSettings();
    return Choice::Chosen;
}

QString VideoController::imagePanelText(int width, int height, const RegionalFormat& regional) {
    return QStringLiteral("Img: %1x%2 (%3)")
        .arg(width)
        .arg(height)
        .arg(regional.ratio(double(width) / height));
}

void VideoController::ShowActiveMovie(bool forceDialog) {
    std::optional<QString> configFile;
    const VideoDevice* device = nullptr;
    try {
        configFile = StreamConfig::deviceConfigFile(dataDir_, settings_.DeviceName);
        if (window_)
            window_->setGraph(nullptr);
        grabber_.reset();
        graph_ = std::make_unique<CaptureGraph>();
        connect(graph_.get(), &CaptureGraph::graphFailed, this, [this](const QString& message) {
            log(QStringLiteral("[ERROR] Video device \"%1\": %2").arg(selected_, message));
        });
        if (hooks_.clearPreviewBox)
            hooks_.clearPreviewBox();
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
        QApplication::beep();
        MessageBox::show(dialogParent_, title_,
                         QStringLiteral("Desc: ") + f.description() + QStringLiteral("\r\nSrc: ") +
                             f.source() + QStringLiteral("\r\nIn: ShowActiveMovie"),
                         MessageBox::Icon::Critical);
        return;
    }

    // From here every step is attempted and a failing one is skipped.
    StreamConfig config(device ? device->formats() : FormatList{});
    if (config.IsSupported() && configFile && QFile::exists(*configFile) &&
        config.LoadFromFile(*configFile) && !config.offered().contains(*config.format()))
        config.setFormat(std::nullopt);
    if (device && forceDialog) {
        PinFormatDialog dialog(config.offered(), config.format(), dialogParent_);
        config.setFormat(dialog.ShowDialog());
    }
    if (device && graph_->build(*device, config.format()) && graph_->Run())
        grabber_ = std::make_unique<FrameGrabber>(*graph_);

    if (previewBox_) {
        if (!window_) {
            window_ = new VideoWindow(previewBox_);
            auto* layout = new QVBoxLayout(previewBox_);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(window_);
        }
        window_->setGraph(graph_.get());
        window_->show();
        previewBox_->show();
        if (QWidget* top = previewBox_->window())
            top->activateWindow();
    }

    if (grabber_ && graph_->waitForFrame(kFirstFrameTimeoutMs)) {
        const QSize size = graph_->frameSize();
        videoWidth_ = size.width();
        videoHeight_ = size.height();
    }
    log(QStringLiteral("Device Name is \"%1\"").arg(settings_.DeviceName));
    log(QStringLiteral("Video Resolution is %1x%2").arg(videoWidth_).arg(videoHeight_));
    if (videoHeight_ > 0 && hooks_.setImagePanel)
        hooks_.setImagePanel(imagePanelText(videoWidth_, videoHeight_, RegionalFormat::system()));
    if (config.IsSupported() && configFile && grabber_) {
        if (const auto current = graph_->currentFormat())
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
    FilterPropertyDialog dialog(graph_->sourceElement(), path, dialogParent_);
    dialog.ShowDialog();
}

VideoController::Choice VideoController::sourceAction() {
    const bool wasRunning = hooks_.countdownRunning && hooks_.countdownRunning();
    if (wasRunning && hooks_.toggleCountDown)
        hooks_.toggleCountDown();
    const Choice choice = FillDeviceList(true);
    if (choice != Choice::Chosen)
        return choice;
    ShowActiveMovie(true);
    if (wasRunning && hooks_.toggleCountDown)
        hooks_.toggleCountDown();
    return choice;
}

void VideoController::driverInfoAction() {
    frmDrvInfo dialog(dialogParent_);
    if (MessageBox::automation()) {
        MessageBox::printAutomationLine(dialog.windowTitle(), QString());
        return;
    }
    dialog.exec();
}
