#include "core/theme/ovtext.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// Sizes are logical pixels and often fractional (10.5, 12.5). QFont::setPixelSize only takes
// whole pixels, so the size is set in points through the logical DPI, which Qt turns back into
// the same logical pixels when it lays the text out.
qreal logicalDpi() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const qreal dpi = screen->logicalDotsPerInchY();
            if (dpi > 0) return dpi;
        }
    }
    return 96.0;
}

qreal g_textScale = 1.0;

}  // namespace

qreal textScale() {
    return g_textScale;
}

void setTextScale(qreal scale) {
    g_textScale = clampTextScale(scale);
}

qreal clampTextScale(qreal scale) {
    if (!(scale == scale)) return 1.0;  // not a number
    return std::clamp(scale, 0.85, 1.15);
}

qreal standardTextDpi() {
#ifdef Q_OS_MACOS
    return 72.0;
#else
    return 96.0;
#endif
}

qreal systemTextScale(qreal logicalDpi, qreal standardDpi) {
    if (!(logicalDpi > 0) || !(standardDpi > 0) || !std::isfinite(logicalDpi / standardDpi))
        return 1.0;
    return logicalDpi / standardDpi;
}

qreal OvText::lineHeight() const {
    if (height) return size * *height;
    return QFontMetricsF(font).lineSpacing();
}

OvText ov(const QColor& color, qreal size, int weight, std::optional<qreal> height,
          std::optional<qreal> spacing) {
    size *= g_textScale;
    QFont font(kOvFontFamily);
    font.setStyleHint(QFont::SansSerif);
    if (size > 0) font.setPointSizeF(size * 72.0 / logicalDpi());
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    if (spacing) font.setLetterSpacing(QFont::AbsoluteSpacing, *spacing);
    return OvText{color, font, size, height};
}

}  // namespace ov
