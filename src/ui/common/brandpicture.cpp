/*
 * Draws an SVG resource scaled to a fixed widget size.
 */
#include "ui/common/brandpicture.h"

#include <QPainter>

namespace ov {

BrandPicture::BrandPicture(const QString& resource, QSize size, QWidget* parent)
    : QWidget(parent), m_svg(resource), m_size(size) {
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
}

BrandPicture* BrandPicture::withHeight(const QString& resource, int height, QWidget* parent) {
    // The probe only reads the proportions: a 200 × 50 view box at height 40 gives a width of 160.
    // An unreadable picture or one without height becomes a square.
    QSvgRenderer probe(resource);
    const QSizeF own = probe.isValid() ? probe.viewBoxF().size() : QSizeF(height, height);
    const int width = own.height() > 0 ? qRound(own.width() * height / own.height()) : height;
    return new BrandPicture(resource, QSize(width, height), parent);
}

void BrandPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_svg.render(&p, QRectF(QPointF(0, 0), QSizeF(m_size)));
}

}  // namespace ov
