#pragma once

#include "StreamHub.h"
#include "StreamPacer.h"
#include "capture/FreeImageSupport.h"
#include "web/WebRoute.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>

class CaptureGraph;
class UiCalls;
class VideoController;

// The camera as an MJPEG stream for every web client at once: while anyone watches, a precise
// timer asks for a part; the newest frame is copied on the interface thread, encoded once on
// one worker thread and handed to the clients there once StreamPacer lets it go. While the
// camera is lost a CameraLostPicture goes out once a second; while a new graph is built the last
// part goes on.
class MjpegStreamer {
public:
    // `graph`: the camera's graph while there is one (the server follows it).
    MjpegStreamer(VideoController& video, const QPointer<CaptureGraph>& graph, const UiCalls& ui);

    // The JPEG quality (1..100) and the most parts a second (1..30).
    void applySettings(int quality, int maxFps);
    // One more client (on a server thread).
    WebStream open();
    // A new camera frame (interface thread).
    void frameArrived() { frameFresh_ = true; }

    // The server starts: a new stream, whose first part may go at once.
    void reopen();
    // The server stops: every client's stream ends.
    void close();
    // After the daemon stopped: nothing is encoded or asked for any more.
    void finish();

private:
    void start();
    void tick();
    // Hands a part to the clients on the encoder's thread, once `period` has passed since the
    // last one: `make` gives its JPEG (empty: nothing is sent), or without it the last part
    // goes out again.
    void sendPaced(std::function<QByteArray()> make, StreamPacer::Clock::duration period);

    VideoController& video_;
    const QPointer<CaptureGraph>& graph_;
    const UiCalls& ui_;

    StreamHub hub_;
    std::atomic<int> clients_ = 0;
    std::atomic<int> quality_ = 70;
    std::atomic<bool> encoding_ = false;
    FreeImageSupport::Bitmap frame_; // read by the encoder while encoding_ is set
    bool frameFresh_ = false;
    QTimer timer_;
    StreamPacer pacer_;
    // The part shown while the camera is lost, made once for each loss.
    QByteArray lostPart_;
    QDateTime lostPartOf_;
    QThreadPool encoder_;
};
