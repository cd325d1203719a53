#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace ov {

// The line icons of the account screens, drawn so they take any colour.
enum class AccountIcon {
    flask,
    bolt,
    candles,
    swap,  // two opposed arrows
    palette,
    bell,
    speaker,
    shield,
    calculator,
    receipt,
    bank,
    document,
    padlock,
    devices,
    logout,
    server,
    mail,
    phone,
    globe,
    place,
    badge,
    openNew,
    chevronRight,
};

// The icon in a square box (the icon's size).
void paintAccountIcon(QPainter& painter, const QRectF& box, AccountIcon icon, const QColor& colour);

}  // namespace ov
