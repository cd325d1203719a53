/*
 * Lays out label/value pairs two to a row and paints them. cellHeight adds up the two font heights
 * and the gap between them, and both heightForWidth and cellRect build on it, so the height asked
 * of the layout matches what paintEvent fills. The fonts and colours come from OvContext at the
 * time of each call, which is why a theme change needs no stored style to be refreshed.
 */
#include "ui/common/detailgrid.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr qreal kLabelGap = 2;

OvText labelStyle(const OvColors& c) {
    return text::microTightCaps(c.text2);
}

OvText valueStyle(const QColor& colour) {
    return text::calloutMedium(colour);
}

}  // namespace

DetailGrid::DetailGrid(const QList<DetailItem>& items, QWidget* parent)
    : QWidget(parent), m_items(items) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    repaintOnThemeChange(this);
}

// The number of items decides the height, so the layout is told to ask again before the repaint.
void DetailGrid::setItems(const QList<DetailItem>& items) {
    m_items = items;
    updateGeometry();
    update();
}

qreal DetailGrid::cellHeight() const {
    const OvColors& c = OvContext::colors();
    return QFontMetricsF(labelStyle(c).font).height() + kLabelGap +
           QFontMetricsF(valueStyle(c.text).font).height();
}

QRectF DetailGrid::cellRect(int i, qreal width) const {
    // Two cells and one gap fill the width: 320 gives (320 - 12) / 2 = 154 per cell, and the
    // second column starts at 166.
    const qreal cellWidth = (width - kGapX) / 2;
    const int row = i / 2;
    const int column = i % 2;
    return QRectF(column * (cellWidth + kGapX), row * (cellHeight() + kGapY), cellWidth,
                  cellHeight());
}

int DetailGrid::heightForWidth(int) const {
    // Rounds up, so an odd last item gets a row of its own: 5 items make 3 rows with 2 gaps
    // between them.
    const int rows = int((m_items.size() + 1) / 2);
    if (rows == 0) return 0;
    return int(std::ceil(rows * cellHeight() + (rows - 1) * kGapY));
}

QSize DetailGrid::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

QSize DetailGrid::minimumSizeHint() const {
    // At kGapX wide both cells shrink to nothing; any narrower and cellRect would give negative
    // widths.
    return QSize(kGapX, heightForWidth(kGapX));
}

void DetailGrid::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const OvText label = labelStyle(c);
    const qreal labelHeight = QFontMetricsF(label.font).height();
    for (int i = 0; i < m_items.size(); ++i) {
        const DetailItem& item = m_items[i];
        const QRectF cell = cellRect(i, width());
        drawTextLine(painter, QRectF(cell.left(), cell.top(), cell.width(), labelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, label, item.label.toUpper());
        const QRectF valueBox(cell.left(), cell.top() + labelHeight + kLabelGap, cell.width(),
                              cell.height() - labelHeight - kLabelGap);
        drawTextLine(painter, valueBox, Qt::AlignLeft | Qt::AlignVCenter,
                     valueStyle(item.color.value_or(c.text)), item.value);
    }
}

}  // namespace ov
