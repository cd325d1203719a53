#pragma once

#include <QColor>

namespace ov {

// The 19 colour roles every screen draws with. A value type: themes, schemes and accents make
// modified copies.
struct OvColors {
    QColor background;  // page background
    QColor surface;     // cards, sheets, input fields
    QColor raised;      // small raised elements on a card: selected segment, badges, small buttons
    QColor higher;      // one step above raised: toasts, pop-up menus, dragged chips
    QColor hairline;    // thin borders, dividers
    QColor line;        // stronger lines: ghost button outlines, drag handles, sheet borders
    QColor text;
    QColor text2;  // secondary text, captions
    QColor muted;  // hints, faint text
    QColor accent;
    QColor accentSoft;  // background of a selected chip
    QColor accentText;  // accent-coloured text on the page
    QColor onAccent;    // text on an accent fill
    QColor up;          // rising, buy, profit
    QColor down;        // falling, sell, loss, errors
    QColor warning;
    QColor onWarning;
    QColor blue;    // neutral marks: study series, level lines
    QColor purple;  // neutral marks

    // A copy with up and down replaced.
    OvColors withCandles(const QColor& upColour, const QColor& downColour) const;
    // A copy whose four accent roles are derived from one colour.
    OvColors withAccent(const QColor& colour, bool light) const;
    // Theme changes are animated by switching sets half way, never by mixing colours.
    OvColors lerp(const OvColors& other, double t) const { return t >= 0.5 ? other : *this; }

    bool operator==(const OvColors&) const = default;
};

}  // namespace ov
