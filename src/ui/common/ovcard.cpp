/*
 * Paints a rounded surface and holds one child in a layout, masked to the same rounded shape. The
 * mask depends on both the card's size and the child's position, so clipChild runs when either
 * changes: from resizeEvent, from the event filter on the child and when a child is set.
 */
#include "ui/common/ovcard.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"

namespace ov {

OvCard::OvCard(QWidget* child, const QMargins& padding, const QMargins& margin, QWidget* parent)
    : QWidget(parent), m_padding(padding), m_margin(margin) {
    auto* box = new QVBoxLayout(this);
    // The two add up side by side: a margin of 8 and a padding of 16 put the child 24 in from the
    // widget's edge.
    box->setContentsMargins(margin + padding);
    box->setSpacing(0);
    repaintOnThemeChange(this);
    if (child) setChild(child);
}

void OvCard::setChild(QWidget* child) {
    // Without this, passing the current child again would delete it and then use it.
    if (child == m_child) return;
    if (m_child) {
        m_child->removeEventFilter(this);
        delete m_child;
    }
    m_child = child;
    if (!child) return;
    layout()->addWidget(child);
    child->installEventFilter(this);
    clipChild();
}

QRectF OvCard::cardRect() const {
    return QRectF(rect().marginsRemoved(m_margin));
}

void OvCard::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, cardRect(), kRadius, c.surface, c.hairline);
}

bool OvCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_child && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        clipChild();
    return QWidget::eventFilter(watched, event);
}

void OvCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    clipChild();
}

// The child is masked to the card's rounded shape, so content reaching the edge keeps the
// rounded corners.
void OvCard::clipChild() {
    if (!m_child) return;
    QPainterPath shape;
    // A mask is in the child's own coordinates: with the child at (24, 24), a card starting at (8,
    // 8) becomes a shape starting at (-16, -16).
    shape.addRoundedRect(cardRect().translated(-m_child->pos()), kRadius, kRadius);
    m_child->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

}  // namespace ov
