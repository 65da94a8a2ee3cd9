#include "SettingsStore.h"

#include "IniFile.h"
#include "IniText.h"
#include "TextToNumber.h"
#include "support/Failure.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

namespace {

using Byte = Settings::Byte;
using Member = std::variant<QString Settings::*, Byte Settings::*, std::int16_t Settings::*,
                            std::int32_t Settings::*, double Settings::*>;

// What the load does with a value after reading it.
enum class Rule {
    None,
    Upper,
    Lower,
    Absolute,
    AtLeastOne,
    FirstChar,
    Password,
    Port,
    Gamma,
    Percent,
};

struct Key {
    const char* section;
    const char* name;
    Member member;
    // The default text handed to ReadEntry; may depend on what was loaded before it.
    std::function<QString(const Settings&, const QString& dataDir)> fallback;
    Rule rule = Rule::None;
};

auto text(const char* t) {
    return [t](const Settings&, const QString&) { return QString::fromUtf8(t); };
}

// The fixed key table in load and save order. The window's width and height come last, so a
// new file holds them at the end of ProgramSettings.
const std::vector<Key>& keyTable() {
    static const std::vector<Key> table = {
        {"ProgramSettings", "Language", &Settings::Language, text("EN"), Rule::Upper},
        {"ProgramSettings", "MainWindowTop", &Settings::MainWindowTop, text("100")},
        {"ProgramSettings", "MainWindowLeft", &Settings::MainWindowLeft, text("100")},

        {"ImageSettings", "TimeSlotFromHour", &Settings::TimeSlotFromHour, text("0")},
        {"ImageSettings", "TimeSlotFromMinute", &Settings::TimeSlotFromMinute, text("0")},
        {"ImageSettings", "TimeSlotToHour", &Settings::TimeSlotToHour, text("0")},
        {"ImageSettings", "TimeSlotToMinute", &Settings::TimeSlotToMinute, text("0")},
        {"ImageSettings", "PreviewFlag", &Settings::PreviewFlag, text("1")},
        {"ImageSettings", "AutoCaptureInterval", &Settings::AutoCaptureInterval, text("5")},
        {"ImageSettings", "AutoCaptureTimeUnit", &Settings::AutoCaptureTimeUnit, text("minutes"),
         Rule::Lower},
        {"ImageSettings", "InvertVertical", &Settings::InvertVertical, text("0")},
        {"ImageSettings", "InvertHorizontal", &Settings::InvertHorizontal, text("0")},
        {"ImageSettings", "InvertNegative", &Settings::InvertNegative, text("0")},
        {"ImageSettings", "ImgRotate", &Settings::ImgRotate, text("none"), Rule::Lower},
        {"ImageSettings", "CaptureLocal", &Settings::CaptureLocal, text("1")},
        {"ImageSettings", "LocalCapturePath", &Settings::LocalCapturePath,
         [](const Settings&, const QString& dataDir) {
             return QDir(dataDir).filePath(QStringLiteral("Images"));
         }},
        {"ImageSettings", "Filename", &Settings::Filename,
         text("lumivo_%YYYY-%MM-%DD_%hh-%nn-%ss")},
        {"ImageSettings", "FileExtension", &Settings::FileExtension, text(".jpg")},
        {"ImageSettings", "CounterStart", &Settings::CounterStart, text("1"), Rule::Absolute},
        {"ImageSettings", "CounterEnd", &Settings::CounterEnd, text("1"), Rule::Absolute},
        {"ImageSettings", "CounterDigits", &Settings::CounterDigits, text("1"), Rule::AtLeastOne},
        {"ImageSettings", "KeepCRFlag", &Settings::KeepCRFlag, text("0"), Rule::Absolute},
        {"ImageSettings", "CounterReading", &Settings::CounterReading,
         [](const Settings& s, const QString&) { return QString::number(s.CounterStart); },
         Rule::Absolute},
        {"ImageSettings", "FileType", &Settings::FileType,
         [](const Settings&, const QString&) { return ImageTypes().first(); }},
        {"ImageSettings", "JPEG_Quality", &Settings::JPEG_Quality, text("75")},
        {"ImageSettings", "BannerText", &Settings::BannerText, text("")},
        {"ImageSettings", "BannerTransparent", &Settings::BannerTransparent, text("1")},
        {"ImageSettings", "BannerBackgroundColor", &Settings::BannerBackgroundColor, text("0")},

        {"COMSettings", "CTS_Capture", &Settings::CTS_Capture, text("0")},
        {"COMSettings", "CTS_AutoCapture", &Settings::CTS_AutoCapture, text("0")},
        {"COMSettings", "CaptureString", &Settings::CaptureString, text("capture")},
        {"COMSettings", "PortNumber", &Settings::PortNumber, text("1")},
        {"COMSettings", "PortSpeed", &Settings::PortSpeed, text("9600")},
        {"COMSettings", "DataBits", &Settings::DataBits, text("8")},
        {"COMSettings", "Parity", &Settings::Parity, text("N")},
        {"COMSettings", "StopBits", &Settings::StopBits, text("1")},

        {"FTPSettings", "SendFTP", &Settings::SendFTP, text("0")},
        {"FTPSettings", "FTPServer", &Settings::FTPServer,
         [](const Settings&, const QString&) { return SettingsStore::defaultFtpServer(); }},
        {"FTPSettings", "FTPPath", &Settings::FTPPath, text("")},
        {"FTPSettings", "FTPuseLocalFileName", &Settings::FTPuseLocalFileName, text("1")},
        {"FTPSettings", "FTPFilename", &Settings::FTPFilename,
         text("lumivo_%YYYY-%MM-%DD_%hh-%nn-%ss")},
        {"FTPSettings", "FTPFileExtension", &Settings::FTPFileExtension, text(".jpg")},
        {"FTPSettings", "FTPLeadChar", &Settings::FTPLeadChar, text("."), Rule::FirstChar},
        {"FTPSettings", "FTPCounterStart", &Settings::FTPCounterStart, text("1"), Rule::Absolute},
        {"FTPSettings", "FTPCounterEnd", &Settings::FTPCounterEnd, text("1"), Rule::Absolute},
        {"FTPSettings", "FTPCounterDigits", &Settings::FTPCounterDigits, text("1"),
         Rule::AtLeastOne},
        {"FTPSettings", "FtpKeepCRFlag", &Settings::FtpKeepCRFlag, text("0"), Rule::Absolute},
        {"FTPSettings", "FtpCounterReading", &Settings::FtpCounterReading,
         [](const Settings& s, const QString&) { return QString::number(s.FTPCounterStart); },
         Rule::Absolute},
        {"FTPSettings", "FTPUsername", &Settings::FTPUsername, text("ftpuser")},
        {"FTPSettings", "FTPPassword", &Settings::FTPPassword, text(""), Rule::Password},
        {"FTPSettings", "FTPTimeout", &Settings::FTPTimeout, text("90")},

        {"Telnet", "AllowTelnet", &Settings::AllowTelnet, text("0")},
        {"Telnet", "TelnetUser", &Settings::TelnetUser, text("lumivo")},
        {"Telnet", "TelnetPassword", &Settings::TelnetPassword, text(""), Rule::Password},
        {"Telnet", "TelnetPort", &Settings::TelnetPort, text("23"), Rule::Port},

        {"ImageFilter", "Gamma", &Settings::Gamma, text("1"), Rule::Gamma},
        {"ImageFilter", "Brightness", &Settings::Brightness, text("0"), Rule::Percent},
        {"ImageFilter", "Contrast", &Settings::Contrast, text("0"), Rule::Percent},
        {"ImageFilter", "ColorDepth", &Settings::ColorDepth, text("24bits"), Rule::Lower},

        {"DeviceSettings", "DeviceName", &Settings::DeviceName, text("")},

        {"ProgramSettings", "MainWindowWidth", &Settings::MainWindowWidth, text("513")},
        {"ProgramSettings", "MainWindowHeight", &Settings::MainWindowHeight, text("436")},
    };
    return table;
}

template <typename T> T wholeByRule(double value, Rule rule) {
    if (rule == Rule::Absolute)
        value = std::fabs(value);
    T whole = toWhole<T>(value);
    if (rule == Rule::AtLeastOne && whole < 1)
        whole = 1;
    if (rule == Rule::Port && (whole < 1 || whole > 65535))
        whole = 23;
    return whole;
}

QString textByRule(const QString& raw, Rule rule) {
    switch (rule) {
    case Rule::Upper:
        return raw.toUpper();
    case Rule::Lower:
        return raw.toLower();
    case Rule::FirstChar:
        return raw.left(1);
    case Rule::Password:
        return raw.isEmpty() ? raw : IniText::ScrambleText(raw, IniText::scrambleKey(), false);
    default:
        return raw;
    }
}

double realByRule(double value, Rule rule) {
    if (rule == Rule::Gamma && (value < 0.1 || value > 10))
        return 1;
    if (rule == Rule::Percent && (value < -100 || value > 100))
        return 0;
    return value;
}

QString realText(double v) {
    return QString::number(v, 'g', 15);
}

QString savedText(const Settings& s, const Key& k) {
    return std::visit(
        [&](auto member) -> QString {
            const auto& value = s.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>) {
                if (k.rule == Rule::FirstChar && value.isEmpty())
                    return QStringLiteral(" ");
                if (k.rule == Rule::Password) {
                    const bool blank = std::all_of(value.cbegin(), value.cend(),
                                                   [](QChar c) { return c == u' '; });
                    if (blank)
                        return QString();
                    return IniText::ScrambleText(value, IniText::scrambleKey(), true);
                }
                return value;
            } else if constexpr (std::is_same_v<T, double>) {
                return realText(value);
            } else {
                return QString::number(static_cast<qlonglong>(value));
            }
        },
        k.member);
}

} // namespace

const QStringList& ImageTypes() {
    static const QStringList types = {
        QStringLiteral("JPEG"),          QStringLiteral("BMP_DEFAULT"),
        QStringLiteral("PNG"),           QStringLiteral("JP2_DEFAULT"),
        QStringLiteral("PNM_DEFAULT"),   QStringLiteral("TIFF_DEFLATE"),
        QStringLiteral("TIFF_LZW"),      QStringLiteral("TIFF_NONE"),
        QStringLiteral("TIFF_PACKBITS"),
    };
    return types;
}

SettingsStore::SettingsStore(QString iniPath, QString dataDir)
    : iniPath_(std::move(iniPath)), dataDir_(std::move(dataDir)) {}

Settings SettingsStore::defaults(const QString& dataDir) {
    Settings s;
    SettingsStore(QString(), dataDir).LoadSettings(s);
    return s;
}

ProfileDocument& SettingsStore::document() {
    if (!document_ || !document_->matchesFile(iniPath_))
        document_ = ProfileDocument::load(iniPath_);
    return *document_;
}

void SettingsStore::LoadSettings(Settings& s) {
    document_ = ProfileDocument::load(iniPath_);
    const IniFile ini(iniPath_, *document_);
    for (const Key& k : keyTable()) {
        const QString raw =
            ini.ReadEntry(QString::fromLatin1(k.section), QString::fromLatin1(k.name),
                          k.fallback(s, dataDir_), 255);
        try {
            std::visit(
                [&](auto member) {
                    using T = std::decay_t<decltype(s.*member)>;
                    if constexpr (std::is_same_v<T, QString>)
                        s.*member = textByRule(raw, k.rule);
                    else if constexpr (std::is_same_v<T, double>)
                        s.*member = realByRule(TextToNumber(raw), k.rule);
                    else
                        s.*member = wholeByRule<T>(TextToNumber(raw), k.rule);
                },
                k.member);
        } catch (const Failure& f) {
            // The user has to find the line to mend: the key and what it holds.
            throw Failure(f.description() + QStringLiteral(": ") + QString::fromLatin1(k.name) +
                              u'=' + raw,
                          f.source());
        }
    }
}

SettingsStore::SaveOutcome SettingsStore::SaveSettings(const Settings& s) {
    ProfileDocument& doc = document();
    const IniFile ini(iniPath_, doc);
    SaveOutcome outcome;
    for (const Key& k : keyTable()) {
        QString value;
        try {
            value = savedText(s, k);
        } catch (const Failure&) {
            // Only a password beyond Latin-1 cannot be written; the stored one stays.
            if (!outcome.refused)
                outcome.refused =
                    Failure(QStringLiteral("%1 not stored: only Latin-1 characters can be "
                                           "scrambled")
                                .arg(QString::fromLatin1(k.name)));
            continue;
        }
        ini.StoreEntry(QString::fromLatin1(k.section), QString::fromLatin1(k.name), value);
    }
    outcome.writeError = doc.save(iniPath_);
    return outcome;
}
