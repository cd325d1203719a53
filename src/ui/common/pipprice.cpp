/*
 * Sets a price as three runs of text in different sizes on one base line and shrinks the line when
 * its box is too narrow. splitPips cuts the price and measure adds up the runs; the widget keeps
 * price, colour and size and leaves the drawing to paintPipPrice, which painted lists call
 * directly. The factors 0.68, 1 and 0.58 appear in pipPriceWidth, runs and paintPipPrice and must
 * stay equal there, or measured and painted widths differ.
 */
#include "ui/common/pipprice.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "core/theme/ovtext.h"

namespace ov {

namespace {

struct Metrics {
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
};

// Widths add up because the runs stand side by side. Ascent and descent are each the largest of
// the three, because the runs share a base line.
Metrics measure(const std::array<PipPrice::Run, 3>& runs) {
    Metrics m;
    for (const PipPrice::Run& run : runs) {
        const QFontMetricsF metrics(ov(Qt::black, run.size, run.weight).font);
        m.width += metrics.horizontalAdvance(run.text);
        m.ascent = std::max(m.ascent, metrics.ascent());
        m.descent = std::max(m.descent, metrics.descent());
    }
    return m;
}

}  // namespace

qreal pipPriceWidth(const QString& price, qreal size) {
    const PipParts parts = splitPips(price);
    return measure({PipPrice::Run{parts.lead, 0.68 * size, 400},
                    PipPrice::Run{parts.pips, size, 600},
                    PipPrice::Run{parts.last, 0.58 * size, 400}})
        .width;
}

PipPrice::PipPrice(const QString& price, const QColor& color, qreal size, QWidget* parent)
    : QWidget(parent), m_price(price), m_color(color), m_size(size) {
    setAccessibleName(price);
    // The width may fall below the hint, since painting scales down to fit; the height is fixed.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PipPrice::setPrice(const QString& price) {
    // The same price again costs neither a layout pass nor a repaint.
    if (price == m_price) return;
    m_price = price;
    setAccessibleName(price);
    updateGeometry();
    update();
}

void PipPrice::setColor(const QColor& color) {
    m_color = color;
    update();
}

void PipPrice::setSize(qreal size) {
    m_size = size;
    updateGeometry();
    update();
}

std::array<PipPrice::Run, 3> PipPrice::runs() const {
    const PipParts parts = splitPips(m_price);
    return {Run{parts.lead, 0.68 * m_size, 400}, Run{parts.pips, m_size, 600},
            Run{parts.last, 0.58 * m_size, 400}};
}

QSizeF PipPrice::naturalSize() const {
    const Metrics m = measure(runs());
    return QSizeF(m.width, m.ascent + m.descent);
}

qreal PipPrice::scale() const {
    const QSizeF natural = naturalSize();
    // Avoids dividing by zero when there is no text to measure.
    if (natural.width() <= 0) return 1;
    return std::min(1.0, width() / natural.width());
}

QSize PipPrice::sizeHint() const {
    const QSizeF natural = naturalSize();
    return QSize(int(std::ceil(natural.width())), int(std::ceil(natural.height())));
}

// Zero width lets a layout squeeze the price freely, while the height stays that of the unscaled
// line.
QSize PipPrice::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void PipPrice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPipPrice(painter, rect(), m_price, m_color, m_size);
}

void paintPipPrice(QPainter& painter, const QRectF& box, const QString& price, const QColor& color,
                   qreal size) {
    const PipParts split = splitPips(price);
    const std::array<PipPrice::Run, 3> parts = {PipPrice::Run{split.lead, 0.68 * size, 400},
                                                PipPrice::Run{split.pips, size, 600},
                                                PipPrice::Run{split.last, 0.58 * size, 400}};
    const Metrics m = measure(parts);
    if (m.width <= 0) return;
    const qreal k = std::min(1.0, box.width() / m.width);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    // Right-aligned, centred vertically, all runs on one base line.
    painter.translate(box.right() - m.width * k,
                      box.top() + (box.height() - (m.ascent + m.descent) * k) / 2);
    // Must follow translate, whose offset is in box units. From here on x and the base line are in
    // unscaled units.
    painter.scale(k, k);
    painter.setPen(color);
    qreal x = 0;
    for (const PipPrice::Run& run : parts) {
        const QFont font = ov(color, run.size, run.weight).font;
        painter.setFont(font);
        painter.drawText(QPointF(x, m.ascent), run.text);
        x += QFontMetricsF(font).horizontalAdvance(run.text);
    }
    painter.restore();
}

}  // namespace ov
