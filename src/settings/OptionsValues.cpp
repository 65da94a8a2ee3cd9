#include "OptionsValues.h"

#include "IniText.h"
#include "OptionsRules.h"
#include "TextToNumber.h"

#include <algorithm>
#include <cmath>

namespace {

using Field = OptionsRules::Field;

QString decimal(double v) {
    return QString::number(v, 'g', 15);
}

int position(int value, int count) {
    return value >= 0 && value < count ? value : -1;
}

// A typed whole number for a setting of type T, or the refusal naming its control.
template <typename T>
std::optional<OptionsValues::Refusal> whole(const QString& text, const QString& control,
                                            const QString& label, T& out) {
    const std::optional<double> v = OptionsRules::strictNumber(text);
    if (!v)
        return OptionsValues::Refusal{control, label + QStringLiteral(": \"") + text.trimmed() +
                                                   QStringLiteral("\" is not a number.")};
    try {
        out = toWhole<T>(*v);
    } catch (const Failure&) {
        return OptionsValues::Refusal{control, label + QStringLiteral(": ") + text.trimmed() +
                                                   QStringLiteral(" is too large.")};
    }
    return std::nullopt;
}

std::optional<OptionsValues::Refusal> number(const QString& text, const QString& control,
                                             const QString& label, double& out) {
    const std::optional<double> v = OptionsRules::strictNumber(text);
    if (!v)
        return OptionsValues::Refusal{control, label + QStringLiteral(": \"") + text.trimmed() +
                                                   QStringLiteral("\" is not a number.")};
    out = *v;
    return std::nullopt;
}

// The stored passwords are scrambled by their Latin-1 codes; any other character would be lost.
std::optional<OptionsValues::Refusal> storablePassword(const QString& text, const QString& control,
                                                       const QString& label) {
    const bool latin1 =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (latin1)
        return std::nullopt;
    return OptionsValues::Refusal{
        control, label + QStringLiteral(": only Latin-1 characters (no others) can be stored.")};
}

} // namespace

const QStringList& OptionsValues::portSpeeds() {
    static const QStringList speeds = {"300",   "600",    "1200",  "2400",  "4800",
                                       "9600",  "14400",  "19200", "28800", "38400",
                                       "56000", "128000", "256000"};
    return speeds;
}

const QStringList& OptionsValues::parities() {
    static const QStringList list = {"E", "M", "N", "O", "S"};
    return list;
}

const QStringList& OptionsValues::timeUnits() {
    static const QStringList list = {"seconds", "minutes"};
    return list;
}

OptionsValues OptionsValues::fromSettings(const Settings& s) {
    OptionsValues v;
    v.bannerText = s.BannerText;
    v.jpegQuality = std::clamp(s.JPEG_Quality, 1, 100);
    v.jpegQualityText = QString::number(v.jpegQuality);
    v.portNumber = s.PortNumber >= 1 && s.PortNumber <= 16 ? s.PortNumber - 1 : -1;
    v.fileType = int(ImageTypes().indexOf(s.FileType));
    v.portSpeed = portSpeeds().contains(QString::number(s.PortSpeed)) ? QString::number(s.PortSpeed)
                                                                      : QString();
    v.dataBits = position(s.DataBits - 4, 5);
    v.parity = parities().contains(s.Parity) ? s.Parity : QString();
    v.stopBits = position(s.StopBits - 1, 2);
    v.tsFromHour = position(s.TimeSlotFromHour, 24);
    v.tsToHour = position(s.TimeSlotToHour, 24);
    v.tsFromMinute = position(s.TimeSlotFromMinute, 60);
    v.tsToMinute = position(s.TimeSlotToMinute, 60);
    v.autoCaptureInterval = position(s.AutoCaptureInterval, 1441);
    v.timeUnit = timeUnits().contains(s.AutoCaptureTimeUnit) ? s.AutoCaptureTimeUnit : QString();
    v.bannerBackgroundColor = s.BannerBackgroundColor;

    v.bannerTransparent = s.BannerTransparent == 1;
    v.invertVertical = s.InvertVertical == 1;
    v.invertHorizontal = s.InvertHorizontal == 1;
    v.invertNegative = s.InvertNegative == 1;
    v.captureLocal = s.CaptureLocal == 1;
    v.cts = s.CTS_Capture == 1;
    v.ctsAutoCapture = s.CTS_AutoCapture == 1;
    v.sendFtp = s.SendFTP == 1;
    v.telnet = s.AllowTelnet == 1;
    v.keepCounter = s.KeepCRFlag == 1;
    v.ftpKeepCounter = s.FtpKeepCRFlag == 1;
    v.ftpUseLocalFileName = s.FTPuseLocalFileName != 0;

    if (s.ImgRotate == u"none")
        v.rotate = 0;
    else if (s.ImgRotate == u"left")
        v.rotate = 1;
    else
        v.rotate = 2;

    v.fileName = s.Filename;
    v.fileExtension = s.FileExtension;
    v.ftpServer = s.FTPServer;
    v.ftpPath = s.FTPPath;
    v.ftpFileName = s.FTPFilename;
    v.ftpFileExtension = s.FTPFileExtension;
    v.ftpLeadChar = s.FTPLeadChar;
    v.ftpUser = s.FTPUsername;
    v.ftpPassword = s.FTPPassword;
    v.telnetUser = s.TelnetUser;
    v.telnetPassword = s.TelnetPassword;
    v.captureString = s.CaptureString;
    v.counterStart = QString::number(s.CounterStart);
    v.counterEnd = QString::number(s.CounterEnd);
    v.counterDigits = QString::number(s.CounterDigits);
    v.ftpCounterStart = QString::number(s.FTPCounterStart);
    v.ftpCounterEnd = QString::number(s.FTPCounterEnd);
    v.ftpCounterDigits = QString::number(s.FTPCounterDigits);
    v.ftpTimeout = QString::number(s.FTPTimeout);
    v.telnetPort = QString::number(s.TelnetPort);

    v.localCapturePath = s.LocalCapturePath;

    v.gammaText = decimal(s.Gamma);
    v.gamma = OptionsRules::sliderValueFor(Field::Gamma, v.gammaText).value_or(100);
    v.brightnessText = decimal(s.Brightness);
    v.brightness = OptionsRules::sliderValueFor(Field::Brightness, v.brightnessText).value_or(0);
    v.contrastText = decimal(s.Contrast);
    v.contrast = OptionsRules::sliderValueFor(Field::Contrast, v.contrastText).value_or(0);

    if (s.ColorDepth == u"16bits")
        v.colorDepth = 1;
    else if (s.ColorDepth == u"greyscale")
        v.colorDepth = 2;
    else
        v.colorDepth = 0;
    return v;
}

std::optional<OptionsValues::Refusal> OptionsValues::applyTo(Settings& target) const {
    Settings s = target;
    // A list without a selection leaves its setting as it is.
    const auto listed = [](int pos, auto& setting) {
        if (pos >= 0)
            setting = static_cast<std::remove_reference_t<decltype(setting)>>(pos);
    };
    listed(tsFromHour, s.TimeSlotFromHour);
    listed(tsFromMinute, s.TimeSlotFromMinute);
    listed(tsToHour, s.TimeSlotToHour);
    listed(tsToMinute, s.TimeSlotToMinute);
    listed(autoCaptureInterval, s.AutoCaptureInterval);
    if (!timeUnit.trimmed().isEmpty())
        s.AutoCaptureTimeUnit = timeUnit.trimmed();
    s.LocalCapturePath = localCapturePath;
    s.Filename = fileName.trimmed();
    s.FileExtension = fileExtension.trimmed();

    // The numeric fields, each refused with its own control.
    double timeoutValue = 0;
    double gammaValue = 0;
    double ignored = 0;
    const std::optional<Refusal> refusals[] = {
        whole(counterStart, "txtCounterStart", "Startvalue", s.CounterStart),
        whole(counterEnd, "txtCounterEnd", "Endvalue", s.CounterEnd),
        whole(counterDigits, "txtCounterDigits", "Digits", s.CounterDigits),
        number(jpegQualityText, "txtJPEGQuality", "JPEG Quality", ignored),
        number(gammaText, "txtGamma", "Gamma", gammaValue),
        number(brightnessText, "txtBrightness", "Brightness", ignored),
        number(contrastText, "txtContrast", "Contrast", ignored),
        portSpeed.trimmed().isEmpty() ? std::nullopt
                                      : whole(portSpeed, "cboxSpeed", "Port Speed", s.PortSpeed),
        whole(ftpCounterStart, "txtFtpCounterStart", "FTP Startvalue", s.FTPCounterStart),
        whole(ftpCounterEnd, "txtFtpCounterEnd", "FTP Endvalue", s.FTPCounterEnd),
        whole(ftpCounterDigits, "txtFtpCounterDigits", "FTP Digits", s.FTPCounterDigits),
        number(ftpTimeout, "txtFtpTimeout", "FTP Timeout", timeoutValue),
        whole(telnetPort, "txtTelnetPort", "Telnet Port", s.TelnetPort),
        storablePassword(ftpPassword.trimmed(), "txtFtpPassword", "FTP Password"),
        storablePassword(telnetPassword.trimmed(), "txtTelnetPassword", "Telnet Password"),
    };
    for (const std::optional<Refusal>& r : refusals)
        if (r)
            return r;
    try {
        s.FTPTimeout = toWhole<std::int32_t>(std::abs(timeoutValue));
    } catch (const Failure&) {
        return Refusal{QStringLiteral("txtFtpTimeout"), QStringLiteral("FTP Timeout: ") +
                                                            ftpTimeout.trimmed() +
                                                            QStringLiteral(" is too large.")};
    }

    s.KeepCRFlag = keepCounter;
    s.BannerTransparent = bannerTransparent;
    s.InvertVertical = invertVertical;
    s.InvertHorizontal = invertHorizontal;
    s.InvertNegative = invertNegative;
    s.CaptureLocal = captureLocal;
    s.CTS_Capture = cts;
    s.CTS_AutoCapture = ctsAutoCapture;
    s.SendFTP = sendFtp;
    s.FTPuseLocalFileName = ftpUseLocalFileName;
    s.FtpKeepCRFlag = ftpKeepCounter;
    s.AllowTelnet = telnet;
    s.BannerBackgroundColor = bannerBackgroundColor;
    s.ImgRotate = rotate == 0   ? QStringLiteral("none")
                  : rotate == 1 ? QStringLiteral("left")
                                : QStringLiteral("right");
    s.BannerText = bannerText;
    if (fileType >= 0 && fileType < ImageTypes().size())
        s.FileType = ImageTypes().at(fileType);
    s.JPEG_Quality = jpegQuality;
    s.PortNumber = static_cast<Settings::Byte>(portNumber + 1);
    s.DataBits = static_cast<Settings::Byte>(dataBits + 4);
    s.Parity = parity.trimmed();
    s.StopBits = static_cast<Settings::Byte>(stopBits + 1);
    s.FTPServer = ftpServer.trimmed();
    s.FTPPath = ftpPath.trimmed();
    s.FTPFilename = ftpFileName.trimmed();
    s.FTPFileExtension = ftpFileExtension.trimmed();
    s.FTPUsername = ftpUser.trimmed();
    s.FTPPassword = ftpPassword.trimmed();
    s.FTPLeadChar = ftpLeadChar == u" " ? QString() : ftpLeadChar;
    s.TelnetUser = telnetUser.trimmed();
    s.TelnetPassword = telnetPassword.trimmed();
    if (s.TelnetPort < 1 || s.TelnetPort > 65535)
        s.TelnetPort = 23;
    s.CaptureString = captureString;
    s.Gamma = gammaValue;
    s.Brightness = brightness;
    s.Contrast = contrast;
    s.ColorDepth = colorDepth == 1   ? QStringLiteral("16bits")
                   : colorDepth == 2 ? QStringLiteral("greyscale")
                                     : QStringLiteral("24bits");
    target = s;
    return std::nullopt;
}
