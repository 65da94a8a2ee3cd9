#pragma once

#include "Settings.h"

#include <QString>
#include <optional>

// What the options dialog's controls hold, without the controls: list positions (-1 for no
// selection), check marks and texts as typed. fromSettings fills them as the dialog's load step
// does; applyTo is OK's copy table.
struct OptionsValues {
    // Image
    int autoCaptureInterval = -1;
    QString timeUnit;
    int tsFromHour = -1;
    int tsFromMinute = -1;
    int tsToHour = -1;
    int tsToMinute = -1;
    QString bannerText;
    bool bannerTransparent = false;
    std::int32_t bannerBackgroundColor = 0;
    bool invertVertical = false;
    bool invertHorizontal = false;
    int rotate = 2; // optRotate: 0 none, 1 left, 2 right
    QString jpegQualityText;
    int jpegQuality = 75; // the slider
    int fileType = -1;

    // Filter
    QString gammaText;
    int gamma = 10; // the slider, in tenths
    QString brightnessText;
    int brightness = 0;
    QString contrastText;
    int contrast = 0;
    bool invertNegative = false;
    int colorDepth = 0; // optColorDepth: 0 24 bits, 1 16 bits, 2 greyscale

    // Local file
    bool captureLocal = false;
    QString localCapturePath;
    QString fileName;
    QString fileExtension;
    QString counterStart;
    QString counterEnd;
    QString counterDigits;
    bool keepCounter = false;

    // Serial port
    bool cts = false;
    bool ctsAutoCapture = false;
    int portNumber = -1;
    QString portSpeed;
    int dataBits = -1;
    QString parity;
    int stopBits = -1;
    QString captureString;

    // FTP
    bool sendFtp = false;
    QString ftpServer;
    QString ftpPath;
    QString ftpFileName;
    QString ftpFileExtension;
    bool ftpUseLocalFileName = false;
    QString ftpUser;
    QString ftpPassword;
    QString ftpTimeout;
    QString ftpLeadChar;
    QString ftpCounterStart;
    QString ftpCounterEnd;
    QString ftpCounterDigits;
    bool ftpKeepCounter = false;

    // Telnet
    bool telnet = false;
    QString telnetUser;
    QString telnetPassword;
    QString telnetPort;

    // The list entries the dialog offers, in their order.
    static const QStringList& portSpeeds();
    static const QStringList& parities();
    static const QStringList& timeUnits();

    // The controls as the load step fills them from the settings.
    static OptionsValues fromSettings(const Settings& s);

    // Why OK refuses: the control's object name and the message shown on it.
    struct Refusal {
        QString control;
        QString message;
    };
    // OK's copy table into `s`. A field that does not hold what its setting needs (a number, a
    // whole number in range, a password the INI can keep) refuses the whole copy and leaves
    // `s` as it was.
    std::optional<Refusal> applyTo(Settings& s) const;
};
