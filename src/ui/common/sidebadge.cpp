/*
 * Derives a pill's text and colours from a Side, at construction and again in setSide().
 */
#include "ui/common/sidebadge.h"

#include "ui/common/ovpaint.h"

namespace ov {

namespace {

// The function holds the side, not a colour, so each call answers from the theme colours it is
// given.
Pill::ColourFn coloursFor(Side side) {
    return [side](const OvColors& c) {
        const QColor colour = side == Side::buy ? c.up : c.down;
        return Pill::Colours{colour, withOpacity(colour, 0.12)};
    };
}

QString labelFor(Side side) {
    return side == Side::buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
}

}  // namespace

SideBadge::SideBadge(Side side, QWidget* parent)
    : Pill(labelFor(side), coloursFor(side), parent), m_side(side) {}

void SideBadge::setSide(Side side) {
    m_side = side;
    setLabel(labelFor(side));
    setColours(coloursFor(side));
}

}  // namespace ov
