#include "ColorFilter.h"

void ApplyColorFilter(FIBITMAP* bitmap, const Settings& s, const RegionalFormat& regional,
                      const CaptureSinks& sinks) {
    auto num = [&regional](double v) { return regional.number(v); };

    if (s.Gamma != 1 || s.Brightness != 0 || s.Contrast != 0) {
        sinks.toLog(QStringLiteral("Adjust Colors. Brightness: ") + num(s.Brightness) +
                    QStringLiteral(", Contrast: ") + num(s.Contrast) + QStringLiteral(", Gamma: ") +
                    num(s.Gamma));
        if (!FreeImage_AdjustColors(bitmap, s.Brightness, s.Contrast, s.Gamma, FALSE))
            sinks.toLog(QStringLiteral("Colors could not be adjusted."));
    }
    if (s.Gamma != 1) {
        sinks.toLog(QStringLiteral("Adjust Gamma to: ") + num(s.Gamma));
        if (!FreeImage_AdjustGamma(bitmap, s.Gamma))
            sinks.toLog(QStringLiteral("Gamma Value could not be adjusted."));
    }
    if (s.Brightness != 0) {
        sinks.toLog(QStringLiteral("Adjust Brightness to: ") + num(s.Brightness));
        if (!FreeImage_AdjustBrightness(bitmap, s.Brightness))
            sinks.toLog(QStringLiteral("Brightness could not be adjusted."));
    }
    if (s.Contrast != 0) {
        sinks.toLog(QStringLiteral("Adjust Contrast to: ") + num(s.Contrast));
        if (!FreeImage_AdjustContrast(bitmap, s.Contrast))
            sinks.toLog(QStringLiteral("Contrast could not be adjusted."));
    }

    struct Toggle {
        Settings::Byte value;
        const char* text;
        const char* failure;
        BOOL (*apply)(FIBITMAP*);
    };
    const Toggle toggles[] = {
        {s.InvertNegative, "Invert (negative)", "Unable to invert.", &FreeImage_Invert},
        {s.InvertVertical, "flip vertical", "Unable to flip vertical.", &FreeImage_FlipVertical},
        {s.InvertHorizontal, "flip horizontal", "Unable to flip horizontal.",
         &FreeImage_FlipHorizontal},
    };
    for (const Toggle& t : toggles) {
        if (t.value != 1)
            continue;
        const QString text = QString::fromLatin1(t.text);
        sinks.toLog(text);
        sinks.toStatus(u' ' + text);
        if (!t.apply(bitmap))
            sinks.toLog(QString::fromLatin1(t.failure));
    }
}
