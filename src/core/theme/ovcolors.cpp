/*
 * Makes changed copies of a colour set, leaving the source as it was. One copy swaps the rising
 * and falling pair, the other rebuilds the accent roles from a single colour.
 */
#include "core/theme/ovcolors.h"

#include <algorithm>
#include <cmath>

#include "core/theme/colours.h"

namespace ov {

namespace {

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlpha(static_cast<int>(std::lround(255.0 * opacity)));
    return colour;
}

QColor lighten(const QColor& colour, double amount) {
    Hsl hsl = toHsl(colour);
    // A lightness above 0.72 raised by 0.28 stops at 1, which is white.
    hsl.lightness = std::clamp(hsl.lightness + amount, 0.0, 1.0);
    return fromHsl(hsl);
}

}  // namespace

OvColors OvColors::withCandles(const QColor& upColour, const QColor& downColour) const {
    OvColors c = *this;
    c.up = upColour;
    c.down = downColour;
    return c;
}

OvColors OvColors::withAccent(const QColor& colour, bool light) const {
    OvColors c = *this;
    c.accent = colour;
    // Rounded to 8 bits, 0.12 becomes alpha 31 and 0.13 becomes 33.
    c.accentSoft = withOpacity(colour, light ? 0.12 : 0.13);
    c.accentText = light ? colour : lighten(colour, 0.28);
    // Dark text only on clearly bright accents; exactly 0.45 still gets white.
    c.onAccent =
        relativeLuminance(colour) > 0.45 ? QColor::fromRgba(0xFF04110E) : QColor(Qt::white);
    return c;
}

}  // namespace ov
