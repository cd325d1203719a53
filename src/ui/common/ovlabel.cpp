/*
 * Paints plain text in a style computed from the theme's colours at each use, and reports the
 * sizes that layouts need. Unwrapped text goes through drawTextLine; wrapped text goes through
 * layOut, which serves both heightForWidth and painting, so the height reserved is the height
 * drawn. Changes that can alter the size go through changed(), while an alignment change only
 * repaints.
 */
#include "ui/common/ovlabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"

namespace ov {

namespace {

// Lines of the text wrapped to width, each line box `lineHeight` tall with the glyphs centred
// in it. Returns the total height.
qreal layOut(QTextLayout& layout, const OvText& style, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setFont(style.font);
    layout.setTextOption(option);
    const QFontMetricsF metrics(style.font);
    // A style with a height of 0 falls back to the font's own line spacing.
    const qreal box = style.height ? style.lineHeight() : metrics.lineSpacing();
    const qreal glyphs = metrics.ascent() + metrics.descent();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a box of 20 and glyphs of 16, the first line sits at 2 and the second at 22.
        line.setPosition(QPointF(0, y + (box - glyphs) / 2));
        y += box;
    }
    layout.endLayout();
    return y;
}

// QTextLayout handles a single paragraph and breaks lines at the separator character, not at a
// newline.
QString withLineSeparators(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

}  // namespace

OvLabel::OvLabel(const QString& text, Style style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(std::move(style)) {
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&OvContext::instance(), &OvContext::themeChanged, this, [this] { changed(); });
}

void OvLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(m_text);
    changed();
}

void OvLabel::setTextStyle(Style style) {
    // Stored functions can't be compared, so unlike setText this always refreshes.
    m_style = std::move(style);
    changed();
}

OvText OvLabel::textStyle() const {
    return m_style(OvContext::colors());
}

void OvLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void OvLabel::setWordWrap(bool wrap) {
    m_wrap = wrap;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    // A fixed policy would cap a wrapped text at the height of one line.
    if (wrap && policy.verticalPolicy() == QSizePolicy::Fixed)
        policy.setVerticalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
    changed();
}

// Both calls are needed: the first makes the layout ask for the sizes again, the second repaints
// even when the size stays the same.
void OvLabel::changed() {
    updateGeometry();
    update();
}

QSize OvLabel::sizeHint() const {
    const OvText style = textStyle();
    const QFontMetricsF metrics(style.font);
    qreal width = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    const qreal box = style.height ? style.lineHeight() : metrics.lineSpacing();
    // Counts only the breaks written in the text; lines added by wrapping show up in
    // heightForWidth. With a box of 20, "a\nb" gives 40 wrapped and 20 unwrapped.
    const int lines = m_wrap ? int(m_text.count(QLatin1Char('\n'))) + 1 : 1;
    // Rounds up and adds a spare pixel, so a width of 57.3 asks for 59. Empty text still asks for
    // one line.
    return QSize(int(std::ceil(width)) + 1, int(std::ceil(box * lines)));
}

// A minimum width of 0 lets a layout squeeze the label below its text's width.
QSize OvLabel::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

int OvLabel::heightForWidth(int width) const {
    if (!m_wrap) return sizeHint().height();
    QTextLayout layout(withLineSeparators(m_text));
    return int(std::ceil(layOut(layout, textStyle(), std::max(1, width))));
}

void OvLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const OvText style = textStyle();
    if (!m_wrap) {
        drawTextLine(painter, rect(), m_alignment, style, m_text);
        return;
    }
    QTextLayout layout(withLineSeparators(m_text));
    const qreal height = layOut(layout, style, width());
    qreal top = 0;
    // In a label 100 tall, 60 of text starts at 20 when centred and at 40 at the bottom.
    if (m_alignment & Qt::AlignVCenter) top = (this->height() - height) / 2;
    if (m_alignment & Qt::AlignBottom) top = this->height() - height;
    painter.setPen(style.color);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        qreal left = 0;
        // The natural width is that of the glyphs; layOut gave each line the label's full width,
        // which would leave nothing to shift.
        if (m_alignment & Qt::AlignHCenter) left = (width() - line.naturalTextWidth()) / 2;
        if (m_alignment & Qt::AlignRight) left = width() - line.naturalTextWidth();
        // Drawing adds the position layOut gave the line, so top moves the whole block.
        line.draw(&painter, QPointF(left, top));
    }
}

}  // namespace ov
