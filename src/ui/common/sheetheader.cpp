/*
 * Paints a sheet's top, a centred handle with one title line below it, and builds the column that
 * starts with it. sizeHint() and paintEvent() add up the same constants from the top, so a new
 * vertical part must go into both. sheetScaffold() places the header, and the caller fills the
 * returned column, through addBody() for inset sections.
 */
#include "ui/common/sheetheader.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/common/metrics.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr qreal kTop = 10;
constexpr qreal kGap = 14;
constexpr qreal kBottom = 10;

OvText titleStyle() {
    return text::sheetTitleStrong(OvContext::colors().text);
}

}  // namespace

SheetHeader::SheetHeader(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void SheetHeader::setTitle(const QString& title) {
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QRectF SheetHeader::handleRect() const {
    return QRectF((width() - kHandle.width()) / 2.0, kTop, kHandle.width(), kHandle.height());
}

QSize SheetHeader::sizeHint() const {
    const QFontMetricsF metrics(titleStyle().font);
    const qreal h = kTop + kHandle.height() + kGap + metrics.height() + kBottom;
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_title) + 2 * kSheetSide)),
                 int(std::ceil(h)));
}

// Only as wide as the handle, so a long title does not keep the sheet from narrowing; the height
// never goes below the full hint.
QSize SheetHeader::minimumSizeHint() const {
    return QSize(kHandle.width(), sizeHint().height());
}

void SheetHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OvContext::colors().line);
    painter.drawRoundedRect(handleRect(), 2, 2);
    const OvText style = titleStyle();
    const qreal top = kTop + kHandle.height() + kGap;
    const QRectF titleBox(kSheetSide, top, width() - 2 * kSheetSide,
                          QFontMetricsF(style.font).height());
    drawTextLine(painter, titleBox, Qt::AlignLeft | Qt::AlignVCenter, style, m_title);
}

// `content` must not have a layout yet, as Qt gives a widget only one. Header and column belong to
// it, so the returned pointers last no longer than it does.
SheetScaffold sheetScaffold(QWidget* content, const QString& title, const SheetLayout& layout) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(layout.margins);
    column->setSpacing(layout.spacing);
    auto* header = new SheetHeader(title, content);
    column->addWidget(header);
    return {header, column};
}

// Each call appends another body below the earlier parts. The side insets add to the column's own
// margins, so a body in an insetSheet() column is inset twice.
QVBoxLayout* SheetScaffold::addBody(int top, int spacing, int bottom) const {
    auto* body = new QVBoxLayout;
    body->setContentsMargins(kSheetSide, top, kSheetSide, bottom);
    body->setSpacing(spacing);
    column->addLayout(body);
    return body;
}

}  // namespace ov
