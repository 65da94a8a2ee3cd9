#pragma once

#include "CaptureGraph.h"
#include "DeviceEnumerator.h"
#include "capture/FrameSource.h"
#include "settings/Settings.h"
#include "support/RegionalFormat.h"

#include <QObject>
#include <memory>

class VideoChooser;

// The video side of the program: the device choice, the capture graph of the chosen device
// with its stream format file, and the Display, Source and Driver Info actions. The preview
// shows whichever graph previewChanged() last announced.
class VideoController : public QObject, public FrameSource {
    Q_OBJECT
public:
    enum class Choice { Chosen, Closed, NoDevice };

    VideoController(Settings& settings, QString dataDir, VideoChooser& chooser,
                    QObject* parent = nullptr);
    ~VideoController() override;

    // Lists the devices, selects the remembered one and shows the device dialog when forced or
    // when the remembered one is not listed. Chosen: DeviceName holds the choice and is saved.
    // Closed / NoDevice: the program must end at once.
    Choice FillDeviceList(bool forceDialog);

    // Builds and runs the graph of the selected device; forceDialog shows the format dialog.
    void buildGraph(bool forceDialog);

    void displayAction();
    // The device dialog, then the format dialog and a new graph.
    Choice chooseSource();
    void driverInfoAction();

    // Writes the newest frame of the running graph; throws Failure when there is none.
    void writeSnapshot(const QString& path) override;

    bool hasGrabber() const { return grabber_ != nullptr; }
    CaptureGraph* graph() const { return graph_.get(); }
    int VideoWidth() const { return videoWidth_; }
    int VideoHeight() const { return videoHeight_; }
    const QStringList& deviceNames() const { return names_; }

signals:
    void logLine(const QString& text);
    void settingsChanged();
    // The size of the frames of a newly built graph.
    void videoSizeChanged(int width, int height);
    // The graph the preview shows from now on (nullptr while a new one is built).
    void previewChanged(CaptureGraph* graph);

private:
    Settings& settings_;
    QString dataDir_;
    VideoChooser& chooser_;
    QList<VideoDevice> devices_;
    QStringList names_;
    QString selected_;
    std::unique_ptr<CaptureGraph> graph_;
    std::unique_ptr<FrameGrabber> grabber_;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
};
