#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace ov {

// Line icons of the market screens, drawn in a square box in any colour.
enum class MarketIcon { star, starFilled, chart, info, chevronRight, chevronDown, bin, refresh };

void paintMarketIcon(QPainter& painter, const QRectF& box, MarketIcon icon, const QColor& colour);

}  // namespace ov
