#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace ov {

// Hue in degrees [0, 360), saturation, lightness and alpha in [0, 1], computed from the 8-bit
// channels. A grey has hue 0 and saturation 0.
struct Hsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
    double alpha = 1;
};

Hsl toHsl(const QColor& colour);
// Channels rounded to 8 bits.
QColor fromHsl(const Hsl& hsl);

// WCAG 2 relative luminance.
double relativeLuminance(const QColor& colour);

// Whether two colours are too close to tell apart at a glance.
bool coloursTooClose(const QColor& a, const QColor& b);

// "#abc", "09AE94", " 0x8009ae94 " and the like; nothing for a null or unreadable text.
std::optional<QColor> parseHexColor(const QString& text);

}  // namespace ov
