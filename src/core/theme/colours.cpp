/*
 * Works on 8-bit colour channels: it converts to HSL and back, measures luminance, judges whether
 * two colours look alike and reads hex texts. The likeness test compares colours in HSL, so it
 * depends on toHsl giving greys a hue and saturation of 0. The functions share no state and can be
 * called in any order.
 */
#include "core/theme/colours.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

int channel8(double unit) {
    return std::clamp(static_cast<int>(std::lround(unit * 255.0)), 0, 255);
}

bool isHexDigit(QChar ch) {
    const char16_t u = ch.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Undoes the sRGB transfer curve for one channel. The straight part near black covers channels 0
// to 10, since 10 / 255 is 0.0392.
double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Hsl toHsl(const QColor& colour) {
    const double r = colour.red() / 255.0;
    const double g = colour.green() / 255.0;
    const double b = colour.blue() / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;

    Hsl hsl;
    hsl.alpha = colour.alpha() / 255.0;
    hsl.lightness = (max + min) / 2.0;
    // Equal channels leave hue and saturation at 0 and must return here, before the divisions by
    // delta.
    if (delta <= 0) return hsl;

    double hue;
    if (max == r) {
        hue = std::fmod((g - b) / delta, 6.0);
        // fmod keeps the sign, so a red leaning to blue starts negative: channels 255, 0, 128 give
        // about -0.5, then 5.5, which is 330 degrees.
        if (hue < 0) hue += 6.0;
    } else if (max == g) {
        hue = (b - r) / delta + 2.0;
    } else {
        hue = (r - g) / delta + 4.0;
    }
    hsl.hue = std::fmod(hue * 60.0, 360.0);
    // The largest delta this lightness allows; the ratio to it is the saturation, and the clamp
    // absorbs rounding error.
    const double span = 1.0 - std::abs(2.0 * hsl.lightness - 1.0);
    hsl.saturation = span <= 0 ? 0.0 : std::clamp(delta / span, 0.0, 1.0);
    return hsl;
}

QColor fromHsl(const Hsl& hsl) {
    const double chroma = (1.0 - std::abs(2.0 * hsl.lightness - 1.0)) * hsl.saturation;
    const double h = hsl.hue / 60.0;
    const double secondary = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    const double match = hsl.lightness - chroma / 2.0;
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = chroma, g = secondary;
    } else if (h < 2) {
        r = secondary, g = chroma;
    } else if (h < 3) {
        g = chroma, b = secondary;
    } else if (h < 4) {
        g = secondary, b = chroma;
    } else if (h < 5) {
        r = secondary, b = chroma;
    } else {
        r = chroma, b = secondary;
    }
    return QColor(channel8(r + match), channel8(g + match), channel8(b + match),
                  channel8(hsl.alpha));
}

double relativeLuminance(const QColor& colour) {
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

bool coloursTooClose(const QColor& a, const QColor& b) {
    const Hsl x = toHsl(a);
    const Hsl y = toHsl(b);
    const double lightnessGap = std::abs(x.lightness - y.lightness);
    // Two greys differ only in lightness.
    if (x.saturation < 0.12 && y.saturation < 0.12) return lightnessGap < 0.2;
    double hueGap = std::abs(x.hue - y.hue);
    // Hue is a circle: 350 and 10 are 340 apart by subtraction but really 20.
    if (hueGap > 180) hueGap = 360 - hueGap;
    if (hueGap >= 32) return false;
    return lightnessGap < 0.3;
}

std::optional<QColor> parseHexColor(const QString& text) {
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    digits.remove(QLatin1String("0x"));
    digits.remove(QLatin1String("0X"));
    if (digits.size() == 3) {
        QString doubled;
        for (const QChar ch : digits) doubled += QString(2, ch);
        digits = doubled;
    }
    // The eight-digit form carries alpha first, so six digits get an opaque alpha in front: "#abc"
    // becomes AABBCC, then FFAABBCC.
    if (digits.size() == 6) digits.prepend(QLatin1String("FF"));
    if (digits.size() != 8) return std::nullopt;
    // Digits only: no sign, no inner spaces.
    for (const QChar ch : digits) {
        if (!isHexDigit(ch)) return std::nullopt;
    }
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgba(argb);
}

}  // namespace ov
