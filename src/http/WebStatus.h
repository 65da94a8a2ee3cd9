#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// The end of one capture: `number` counts the captures of the run (0: none yet), `file` is the
// picture's name in the image folder, `error` empty when it succeeded.
struct CaptureOutcome {
    quint64 number = 0;
    QDateTime time;
    QString file;
    QString error;
};

// What /status.json reports about the station.
struct WebStatus {
    QString version;
    QString cameraName;
    QDateTime cameraLostSince; // invalid while the camera runs
    int width = 0;
    int height = 0;
    bool automatic = false; // AutoCaptureInterval is set
    int countDown = 0;
    bool countDownRunning = false;
    bool captureEnabled = true;
    CaptureOutcome lastCapture;
    // The last result of each server entry ("ok" or the failure), in the order of the list.
    QList<QPair<QString, QString>> uploads;
    // Motion: watched (MotionCapture on), and the last motion that asked for a capture.
    bool motionWatching = false;
    QDateTime lastMotion; // invalid before the first
    double lastMotionPercent = 0;
    qint64 freeBytes = -1;   // on the image folder's file system; -1 unknown
    qint64 logFileSize = -1; // -1: no log file
    int outboxQueued = 0;    // uploads waiting in the outbox
};

// The status as the JSON object /status.json answers with; `requestToken` is what a POST
// of this server must carry (X-Lumivo-Token), for tools that read it here.
QByteArray statusJson(const WebStatus& status, const QByteArray& requestToken);
