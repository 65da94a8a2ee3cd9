#pragma once

#include "CaptureGraph.h"
#include "DeviceEnumerator.h"
#include "VideoWindow.h"
#include "frmDevices.h"
#include "settings/Settings.h"
#include "support/RegionalFormat.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

// The video side of the main window: the device choice, the capture graph with its live
// preview in the preview box, the stream format file of each device, and the Display, Source
// and Driver Info actions.
class VideoController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        std::function<void()> saveSettings;
        std::function<void(const QString&)> setImagePanel; // status bar panel 2
        std::function<void()> clearPreviewBox;             // removes the start-up text
        std::function<bool()> countdownRunning;            // the Source action holds it
        std::function<void()> toggleCountDown;
    };
    enum class Choice { Chosen, Closed, NoDevice };

    VideoController(Settings& settings, QString dataDir, QString programTitle, QWidget* previewBox,
                    QWidget* dialogParent, Hooks hooks);
    ~VideoController() override;

    // Lists the devices, selects the remembered one and shows the device dialog when forced or
    // when the remembered one is not listed. Chosen: DeviceName holds the choice and is saved.
    // Closed / NoDevice: the program must end at once.
    Choice FillDeviceList(bool forceDialog);

    // Builds and runs the graph of the selected device; forceDialog shows the format dialog.
    void ShowActiveMovie(bool forceDialog);

    void displayAction();
    // Device dialog and format dialog, then a new graph; the countdown is held meanwhile.
    Choice sourceAction();
    void driverInfoAction();

    // The grabber of the running graph, nullptr when there is none.
    FrameGrabber* grabber() const { return grabber_.get(); }
    CaptureGraph* graph() const { return graph_.get(); }
    VideoWindow* videoWindow() const { return window_; }
    int VideoWidth() const { return videoWidth_; }
    int VideoHeight() const { return videoHeight_; }
    const QStringList& deviceNames() const { return names_; }
    frmDevices* deviceDialog() const { return dialog_; }

    // "Img: WxH (ratio)" with the ratio as "#.##" (1.33, 1.78, "2.").
    static QString imagePanelText(int width, int height, const RegionalFormat& regional);

private:
    void log(const QString& text) const {
        if (hooks_.log)
            hooks_.log(text);
    }

    Settings& settings_;
    QString dataDir_;
    QString title_;
    QPointer<QWidget> previewBox_;
    QPointer<QWidget> dialogParent_;
    Hooks hooks_;
    QList<VideoDevice> devices_;
    QStringList names_;
    QString selected_;
    QPointer<frmDevices> dialog_;
    std::unique_ptr<CaptureGraph> graph_;
    std::unique_ptr<FrameGrabber> grabber_;
    QPointer<VideoWindow> window_;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
};
