#include "CaptureSequence.h"

#include "support/Failure.h"
#include "support/classDiskFreeSpace.h"

#include <QFile>

CaptureSequence::CaptureSequence(Settings& settings, const Clock& clock, RegionalFormat regional,
                                 std::function<void()> saveSettings, Hooks hooks, QObject* parent)
    : QObject(parent), settings_(settings), clock_(clock), regional_(regional),
      hooks_(std::move(hooks)), namer_(settings, clock, regional, std::move(saveSettings)),
      pipeline_(settings, regional,
                [this](const QString& text) { return namer_.ReplaceDatePatterns(text); }) {
    timerCapture.setObjectName(QStringLiteral("timerCapture"));
    timerCapture.setInterval(1000);
    connect(&timerCapture, &QTimer::timeout, this, [this] {
        setButton(true);
        timerCapture.stop();
    });
}

void CaptureSequence::setButton(bool enabled) {
    buttonEnabled_ = enabled;
    if (hooks_.setCaptureButtonEnabled)
        hooks_.setCaptureButtonEnabled(enabled);
}

void CaptureSequence::status(const QString& text) const {
    if (hooks_.setStatusLine)
        hooks_.setStatusLine(clock_.now().toString(QStringLiteral("HH:mm:ss")) + text);
}

void CaptureSequence::cmdCapture_Click() {
    if (hooks_.reloadCountDown)
        hooks_.reloadCountDown();
    if (buttonEnabled_ && (!hooks_.inTimeSlot || hooks_.inTimeSlot()))
        CaptureImage();
    if (hooks_.grantTimeSlot)
        hooks_.grantTimeSlot();
}

void CaptureSequence::CaptureImage() {
    try {
        log(QStringLiteral("==================== Capture ===================="));
        if (hooks_.hidePicMessage)
            hooks_.hidePicMessage();
        setButton(false);
        if (hooks_.pauseCountDown)
            hooks_.pauseCountDown();
        if (hooks_.setFlashing)
            hooks_.setFlashing(true);

        const FileNamer::Names names = namer_.resolveNames();
        QString folder = settings_.LocalCapturePath;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        const QString temp = folder + QStringLiteral("image.tmp");
        if (QFile::exists(temp) && !QFile::remove(temp))
            throw Failure(QStringLiteral("Permission denied: ") + temp);

        if (!hooks_.takeSnapshot)
            throw Failure(QStringLiteral("No frame grabber"));
        hooks_.takeSnapshot(temp);

        classDiskFreeSpace disk(regional_.thousandsSeparator);
        disk.setDrive(settings_.LocalCapturePath);
        log(disk.UserFree() + QStringLiteral(" Bytes free on Drive ") + disk.Drive());

        const QString image = folder + names.local + settings_.FileExtension;
        pipeline_.process(temp, image,
                          CaptureSinks{[this](const QString& t) { log(t); },
                                       [this](const QString& t) { status(t); },
                                       hooks_.processEvents});
        log(QStringLiteral("Image Type: ") + settings_.FileType);
        log(QStringLiteral("Save: ") + image);
        status(QStringLiteral(" Capture: ") + names.local + settings_.FileExtension);

        if (hooks_.SplitFtpServer)
            hooks_.SplitFtpServer(folder, names.local, settings_.FileExtension, names.ftp,
                                  settings_.FTPFileExtension);

        if (settings_.CaptureLocal != 1) {
            log(QStringLiteral("Delete local tempfile: ") + image);
            if (!QFile::remove(image))
                throw Failure(QStringLiteral("Permission denied: ") + image);
        }
        finish();
        log(QStringLiteral("DONE"));
    } catch (const Failure& f) {
        log(QStringLiteral("[ERROR] ") + f.description());
        if (hooks_.ShowPicMessage)
            hooks_.ShowPicMessage(QStringLiteral("ERROR, see Log!"));
        status(QStringLiteral(" [ERROR] ") + f.description());
        finish();
    }
}

void CaptureSequence::finish() {
    timerCapture.start();
    if (hooks_.setFlashing)
        hooks_.setFlashing(false);
    if (hooks_.restoreCountDown)
        hooks_.restoreCountDown();
}
