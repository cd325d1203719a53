/*
 * Scales a list of values to a canvas and strokes them as one line, with a widget to host it.
 * SparkView keeps its painter by value and lets a new one decide against it whether to repaint.
 */
#include "ui/common/sparkpainter.h"

#include <QPainter>

#include <algorithm>

namespace ov {

QList<QPointF> SparkPainter::points(const QSizeF& size) const {
    const qsizetype n = m_values.size();
    if (n < 2) return {};
    const auto [lo, hi] = std::minmax_element(m_values.cbegin(), m_values.cend());
    // Equal values would divide by zero; a range of 1 puts them all at height - 2, a flat line
    // near the bottom.
    const double range = *hi - *lo == 0 ? 1.0 : *hi - *lo;
    QList<QPointF> out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double x = double(i) / double(n - 1) * size.width();
        // The y axis points down, so the lowest value comes out lowest. Values 1, 3, 2 in 100 by
        // 24 give (0, 22), (50, 2), (100, 12).
        const double y = size.height() - 2 - (m_values[i] - *lo) / range * (size.height() - 4);
        out.append(QPointF(x, y));
    }
    return out;
}

void SparkPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QList<QPointF> line = points(size);
    if (line.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line.constData(), int(line.size()));
    painter.restore();
}

// Identity of the list, as the implicitly shared data it points at.
bool SparkPainter::shouldRepaint(const SparkPainter& previous) const {
    const bool sameList = m_values.constData() == previous.m_values.constData() &&
                          m_values.size() == previous.m_values.size();
    return !sameList || m_color != previous.m_color;
}

SparkView::SparkView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SparkView::setPainter(const SparkPainter& painter) {
    // Must be asked before the assignment overwrites the old painter, whose copy of the list also
    // keeps the compared address from being reused.
    const bool repaint = painter.shouldRepaint(m_painter);
    m_painter = painter;
    if (repaint) update();
}

void SparkView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_painter.paint(painter, size());
}

}  // namespace ov
