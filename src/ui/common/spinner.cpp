/*
 * Repaints a circular indicator from an endless animation that the show and hide events start and
 * stop. Each animation step asks for an update, and paintEvent() reads the current value as the
 * turn.
 */
#include "ui/common/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"

namespace ov {

Spinner::Spinner(QWidget* parent, int size, qreal stroke)
    : QWidget(parent), m_turn(new QVariantAnimation(this)), m_stroke(stroke) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(900);
    // Loops until stopped. The value rises evenly, so 225 ms into a 900 ms turn it is 0.25.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    repaintOnThemeChange(this);
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The accent is looked up at each paint, so it follows a theme change.
    const QColor colour = m_color.isValid() ? m_color : OvContext::colors().accent;
    paintSpinner(p, QRectF(rect()), colour, m_stroke, m_turn->currentValue().toReal());
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_turn->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_turn->stop();
}

}  // namespace ov
