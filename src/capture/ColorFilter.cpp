#include "ColorFilter.h"

#include "FreeImageSupport.h"

#include <array>

namespace {

// The adjustments and the negative change every colour byte through one table of 256 values,
// the same for red, green and blue. Running them on a strip holding each value 0-255 once
// gives the table of all of them together, which then changes the picture in a single pass:
// the same result as running each over the whole picture.
class ValueStrip {
public:
    ValueStrip() : strip_(FreeImage_Allocate(256, 1, 24)) {
        if (!strip_)
            return;
        BYTE* p = FreeImage_GetScanLine(strip_.get(), 0);
        for (int v = 0; v < 256; ++v)
            p[3 * v] = p[3 * v + 1] = p[3 * v + 2] = static_cast<BYTE>(v);
    }
    FIBITMAP* get() const { return strip_.get(); }
    bool changed() const { return changed_; }
    void markChanged() { changed_ = true; }

    // Applies the table of all steps to every colour byte of a 24-bit picture.
    void applyTo(FIBITMAP* bitmap) const {
        std::array<BYTE, 256> table{};
        const BYTE* p = FreeImage_GetScanLine(strip_.get(), 0);
        for (int v = 0; v < 256; ++v)
            table[v] = p[3 * v];
        const unsigned rowBytes = FreeImage_GetWidth(bitmap) * 3;
        for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
            BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
            for (unsigned i = 0; i < rowBytes; ++i)
                row[i] = table[row[i]];
        }
    }

private:
    FreeImageSupport::Bitmap strip_;
    bool changed_ = false;
};

} // namespace

void ApplyColorFilter(FIBITMAP* bitmap, const Settings& s, const RegionalFormat& regional,
                      const CaptureSinks& sinks) {
    auto num = [&regional](double v) { return regional.number(v); };
    ValueStrip strip;
    // A strip that could not be made, or a picture that is not 24-bit, leaves each step to work
    // on the picture itself.
    const bool viaStrip = strip.get() && FreeImage_GetBPP(bitmap) == 24 &&
                          FreeImage_GetImageType(bitmap) == FIT_BITMAP;
    FIBITMAP* target = viaStrip ? strip.get() : bitmap;
    auto step = [&](bool ok, const char* failure) {
        strip.markChanged();
        if (!ok)
            sinks.toLog(QString::fromLatin1(failure));
    };

    if (s.Gamma != 1 || s.Brightness != 0 || s.Contrast != 0) {
        sinks.toLog(QStringLiteral("Adjust Colors. Brightness: ") + num(s.Brightness) +
                    QStringLiteral(", Contrast: ") + num(s.Contrast) + QStringLiteral(", Gamma: ") +
                    num(s.Gamma));
        step(FreeImage_AdjustColors(target, s.Brightness, s.Contrast, s.Gamma, FALSE),
             "Colors could not be adjusted.");
    }
    if (s.Gamma != 1) {
        sinks.toLog(QStringLiteral("Adjust Gamma to: ") + num(s.Gamma));
        step(FreeImage_AdjustGamma(target, s.Gamma), "Gamma Value could not be adjusted.");
    }
    if (s.Brightness != 0) {
        sinks.toLog(QStringLiteral("Adjust Brightness to: ") + num(s.Brightness));
        step(FreeImage_AdjustBrightness(target, s.Brightness), "Brightness could not be adjusted.");
    }
    if (s.Contrast != 0) {
        sinks.toLog(QStringLiteral("Adjust Contrast to: ") + num(s.Contrast));
        step(FreeImage_AdjustContrast(target, s.Contrast), "Contrast could not be adjusted.");
    }
    if (s.InvertNegative == 1) {
        sinks.toLog(QStringLiteral("Invert (negative)"));
        sinks.toStatus(QStringLiteral(" Invert (negative)"));
        step(FreeImage_Invert(target), "Unable to invert.");
    }
    if (viaStrip && strip.changed())
        strip.applyTo(bitmap);

    if (s.InvertVertical == 1) {
        sinks.toLog(QStringLiteral("flip vertical"));
        sinks.toStatus(QStringLiteral(" flip vertical"));
        if (!FreeImage_FlipVertical(bitmap))
            sinks.toLog(QStringLiteral("Unable to flip vertical."));
    }
    if (s.InvertHorizontal == 1) {
        sinks.toLog(QStringLiteral("flip horizontal"));
        sinks.toStatus(QStringLiteral(" flip horizontal"));
        if (!FreeImage_FlipHorizontal(bitmap))
            sinks.toLog(QStringLiteral("Unable to flip horizontal."));
    }
}
