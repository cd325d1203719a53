#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace ov::test {

// The widget alone, on a transparent canvas, so that sampled pixels are its own colours.
inline QImage render(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Compared as premultiplied channels, as the canvas stores them, within a small rounding step.
inline bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    const QRgb p = qPremultiply(a.rgba());
    const QRgb q = qPremultiply(b.rgba());
    return std::abs(qRed(p) - qRed(q)) <= tolerance &&
           std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
           std::abs(qBlue(p) - qBlue(q)) <= tolerance &&
           std::abs(qAlpha(p) - qAlpha(q)) <= tolerance;
}

// A translucent colour laid over another.
inline QColor over(const QColor& top, const QColor& below) {
    const qreal a = top.alphaF();
    const qreal b = below.alphaF() * (1 - a);
    const qreal out = a + b;
    auto mix = [&](qreal t, qreal u) { return qRound((t * a + u * b) / out); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()),
                  mix(top.blue(), below.blue()), qRound(out * 255));
}

// Whether some fully opaque pixel in the area has this colour (text is antialiased, but the
// stems of glyphs are solid).
inline bool hasSolidPixel(const QImage& image, const QRect& area, const QColor& colour) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p.alpha() == 255 && near(p, colour, 1)) return true;
        }
    return false;
}

// How many pixels in the area are painted at all.
inline int paintedPixels(const QImage& image, const QRect& area) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) ++n;
    return n;
}

}  // namespace ov::test
